#pragma once
// Rotations as unit quaternions of float (w, x, y, z) and their conversions to and from
// column-major rotation matrices: element (row r, column c) stands at 3c + r or 4c + r.

#include <array>

#include <boost/math/quaternion.hpp>

namespace Orvelin::Base::Math {

using Quaternion = boost::math::quaternion<float>;

// Four consecutive floats w, x, y, z (how orientations are kept outside a Quaternion).
using Float4 = std::array<float, 4>;
// 3 x 3 and 4 x 4 float matrices, column-major as OpenGL keeps them.
using ColumnMatrix3 = std::array<float, 9>;
using ColumnMatrix4 = std::array<float, 16>;

// Both normalise q first; the 4 x 4 form has no translation and 1 in element 15.
ColumnMatrix4 QuaternionToMatrix4(const Quaternion& q);
ColumnMatrix3 QuaternionToMatrix3(const Quaternion& q);

// Read only the rotation part; the result is not normalised. The pointer forms read 16 and 9
// consecutive floats.
Quaternion QuaternionFromMatrix4(const float* m16);
Quaternion QuaternionFromMatrix4(const ColumnMatrix4& m);
Quaternion QuaternionFromMatrix3(const float* m9);
Quaternion QuaternionFromMatrix3(const ColumnMatrix3& m);

// Nine floats given row by row, stored column-major.
ColumnMatrix3 SetMatrix3(float r00, float r01, float r02,
                         float r10, float r11, float r12,
                         float r20, float r21, float r22);

float QuaternionDot(const Quaternion& a, const Quaternion& b);
float QuaternionNormSquared(const Quaternion& q);
float QuaternionNorm(const Quaternion& q);
void QuaternionNormalize(Quaternion& q);

// Blends give `from` at t = 0 and `to` at t = 1.
Quaternion Nlerp(const Quaternion& from, const Quaternion& to, float t);
// Spherical blend along the shorter arc: q and -q are the same rotation, so `to` is negated when
// the two point into opposite half-spaces. The result is not normalised again.
Quaternion Slerp(const Quaternion& from, const Quaternion& to, float t);
Float4 SlerpFloat4(const Float4& from, const Float4& to, float t);

Quaternion QuaternionLog(const Quaternion& unit);
Quaternion QuaternionPow(const Quaternion& unit, float exponent);

// Squad: spherical quadrangle interpolation from q1 to q2 with inner control points s1, s2.
Quaternion SquadControlPoint(const Quaternion& a, const Quaternion& b, const Quaternion& q);
Quaternion Squad(const Quaternion& q1, const Quaternion& q2,
                 const Quaternion& s1, const Quaternion& s2, float t);
// Squad from k1 (t = 0) to k2 (t = 1), the control points taken from the neighbours k0 and k3.
Quaternion SquadKeys(Quaternion k0, Quaternion k1, Quaternion k2, Quaternion k3, float t);

}  // namespace Orvelin::Base::Math
