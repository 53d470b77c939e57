#pragma once
// Small vector, matrix and list operations of the skeleton mesh generator. Everything works in
// single precision; matrices are 16 floats in column-major order (element 4*c + r is row r of
// column c, the translation in elements 12 to 14) and points are column vectors.

#include <array>
#include <vector>

namespace skel {

struct float3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct Matrix {
  std::array<float, 16> m;

  // The identity.
  Matrix();
  // Sixteen floats in storage order.
  explicit Matrix(const float* values);

  float& operator[](int i) { return m[static_cast<std::size_t>(i)]; }
  float operator[](int i) const { return m[static_cast<std::size_t>(i)]; }
  const float* data() const { return m.data(); }
  float* data() { return m.data(); }

  float3 Translation() const { return {m[12], m[13], m[14]}; }
  void SetTranslation(const float3& p);
};

// float3 arithmetic, componentwise.
float3 operator+(const float3& a, const float3& b);
float3 operator-(const float3& a, const float3& b);
float3 operator*(const float3& a, float s);
float3 operator/(const float3& a, float s);  // the product with 1/s
float3 operator-(const float3& a);           // each component times -1
float3 Midpoint(const float3& a, const float3& b);  // a + (b - a) * 0.5
float Lerp(float a, float b, float t);              // (1 - t) * a + t * b
float Dot(const float3& a, const float3& b);
float3 Cross(const float3& a, const float3& b);
float Length(const float3& a);
void Set(float3& a, float x, float y, float z);
void Copy(float3& to, const float3& from);
void Clear(float3& a);
bool IsNearZero(const float3& a);  // every |component| <= 1e-8
int MaxZero(int i);
template <class T>
bool IsEmpty(const std::vector<T>& list) {
  return list.empty();
}

// Normalisation through the base utilities: a vector whose components are all tiny comes back
// unchanged (a zero vector stays zero).
float3 Normalized(const float3& v);
bool Normalize(float3& v);

// Matrices and frames.
float3 TransformPoint(const float3& p, const Matrix& m);
float3 TransformDirection(const float3& d, const Matrix& m);
Matrix MultiplyMatrices(const Matrix& a, const Matrix& b);  // B * A: A applied first
float MatrixDeterminant(const Matrix& m);
Matrix InvertMatrix(const Matrix& m);  // the identity when the determinant is exactly 0
Matrix ScaleMatrix(float s);
Matrix RotationZ(float a);
Matrix RotationX(float a);
void PostRotateZ(Matrix& m, float a);  // m = m * RotationZ(a)
void PostRotateX(Matrix& m, float a);  // m = m * RotationX(a)
void RotateAboutAxis(const float3& axis, float angle, Matrix& m);
Matrix AxisAngleMatrix(const float3& axis, float angle);
// Frame at `position` whose local z axis points along `direction`.
Matrix FrameFromDirection(const float3& direction, const float3& position);
// Frame whose z axis points along `direction`, whose y axis is the reference's y axis made
// perpendicular to it, and whose origin is the reference's origin.
Matrix FrameAlongDirection(const float3& direction, const Matrix& reference);

// Moves the last element to the front k times; k may be negative.
void RotateRight(std::vector<int>& list, int k);
void RotateRight(std::vector<float>& list, int k);
void RotateRight(std::vector<float3>& list, int k);

// Quaternions are (w, x, y, z); 3 x 3 matrices are 9 floats in column-major order.
Matrix QuaternionToMatrix4(const std::array<float, 4>& q);
std::array<float, 9> QuaternionToMatrix3(const std::array<float, 4>& q);
std::array<float, 4> QuaternionFromMatrix4(const Matrix& m);
std::array<float, 4> QuaternionFromMatrix3(const std::array<float, 9>& m);

}  // namespace skel
