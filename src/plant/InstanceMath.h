#pragma once
// 4 x 4 float matrices in column order (element 4 c + r is row r of column c, translation in
// elements 12 to 14) for placing instances, and the singular values that measure their scale.

namespace Orvelin { namespace API { namespace Plant {

struct Matrix4
{
    float m[16];

    static Matrix4 Identity();
    static Matrix4 Translation(float x, float y, float z);
    static Matrix4 Scale(float x, float y, float z);
    // The 3 x 3 block (column order) in the upper left, 0 in the rest of the fourth row and
    // column, 1 in element 15.
    static Matrix4 From3x3(const float block[9]);
};

void CopyMatrix(float destination[16], const float source[16]);
// m becomes m . x, each element summed from k = 0 upwards.
void MultiplyMatrix(Matrix4& m, const Matrix4& x);
void GetMatrixRow(const Matrix4& m, int row, float out[4]);

float VectorLength(const float v[4]);
float VectorSquaredLength(const float v[4]);
void MultiplyVector(float v[4], float factor);
// Divides the four components by the vector's length when it is above 0.
void NormalizeQuaternion(float v[4]);

// Rotation by angle (radians) about the axis (x, y, z, 0), counter-clockwise seen from the axis tip.
Matrix4 RotationMatrix(const float axis[4], float angle);

// Singular values of a 3 x 3 matrix (a[r][c]) by Householder bidiagonalisation and implicitly
// shifted QR sweeps, in the order the diagonalisation leaves them (not sorted). A value that does
// not converge within 30 sweeps ends the computation with the values as they stand.
void SingularValues3(const double a[3][3], double values[3]);

}}} // namespace Orvelin::API::Plant
