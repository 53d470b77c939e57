/*
 * Converts between quaternions (w first) and column-major 3 x 3 or 4 x 4 rotation matrices. It
 * also provides norms, normalisation and interpolation by nlerp, slerp and squad, plus the log,
 * pow and exp steps that squad needs. Both matrix sizes are filled from one row array built by
 * RotationRows. Converting back reads either flat array through a stride. Squad derives control
 * points from neighbouring keys with SquadControlPoint, then blends two slerps.
 */
#include "Base/Math/Quaternion.h"

#include <cmath>

namespace Orvelin::Base::Math {
namespace {

struct Components {
  float w, x, y, z;
};

// Component 1 is the real part, so w comes first.
Components Split(const Quaternion& q) {
  return {q.R_component_1(), q.R_component_2(), q.R_component_3(), q.R_component_4()};
}

// Rotation of a quaternion divided by its length, as rows: r[row][column].
using Rows = float[3][3];

void RotationRows(const Quaternion& q, Rows r) {
  Components c = Split(q);
  // Dividing by the length first turns any nonzero quaternion into a pure rotation. For example,
  // (2, 0, 0, 0) becomes (1, 0, 0, 0), which gives the identity rows.
  const float length = std::sqrt(c.w * c.w + c.x * c.x + c.y * c.y + c.z * c.z);
  const float w = c.w / length, x = c.x / length, y = c.y / length, z = c.z / length;
  r[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
  r[0][1] = 2.0f * x * y - 2.0f * z * w;
  r[0][2] = 2.0f * x * z + 2.0f * y * w;
  r[1][0] = 2.0f * x * y + 2.0f * z * w;
  r[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
  r[1][2] = 2.0f * y * z - 2.0f * x * w;
  r[2][0] = 2.0f * x * z - 2.0f * y * w;
  r[2][1] = 2.0f * y * z + 2.0f * x * w;
  r[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

// `stride` is the column length of the column-major matrix (3 or 4).
Quaternion FromRotation(const float* m, int stride) {
  // Element (row, column) of a column-major array sits at stride * column + row, so R(1, 2) of a 4
  // x 4 matrix is m[9].
  auto R = [m, stride](int row, int column) { return m[stride * column + row]; };
  const float trace = R(0, 0) + R(1, 1) + R(2, 2);
  // For the identity matrix, the trace is 3, so s = 0.5 / 2 = 0.25, w = 1 and the vector part is
  // zero. The later branches build on the largest diagonal entry so that d stays away from zero.
  if (trace > 0.0f) {
    const float s = 0.5f / std::sqrt(trace + 1.0f);
    return Quaternion(0.25f / s, (R(2, 1) - R(1, 2)) * s, (R(0, 2) - R(2, 0)) * s,
                      (R(1, 0) - R(0, 1)) * s);
  }
  // Strict comparisons: ties fall through to the later branch.
  if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    // For a 180-degree turn about x, the diagonal is (1, -1, -1), so d = 2 * sqrt(4) = 4. That
    // gives w = 0 and x = 1.
    const float d = 2.0f * std::sqrt(1.0f + R(0, 0) - R(1, 1) - R(2, 2));
    return Quaternion((R(2, 1) - R(1, 2)) / d, d / 4.0f, (R(0, 1) + R(1, 0)) / d,
                      (R(0, 2) + R(2, 0)) / d);
  }
  if (R(1, 1) > R(2, 2)) {
    const float d = 2.0f * std::sqrt(1.0f + R(1, 1) - R(0, 0) - R(2, 2));
    return Quaternion((R(0, 2) - R(2, 0)) / d, (R(0, 1) + R(1, 0)) / d, d / 4.0f,
                      (R(1, 2) + R(2, 1)) / d);
  }
  const float d = 2.0f * std::sqrt(1.0f + R(2, 2) - R(0, 0) - R(1, 1));
  return Quaternion((R(1, 0) - R(0, 1)) / d, (R(0, 2) + R(2, 0)) / d, (R(1, 2) + R(2, 1)) / d,
                    d / 4.0f);
}

Quaternion Scaled(const Quaternion& q, float f) {
  Components c = Split(q);
  return Quaternion(c.w * f, c.x * f, c.y * f, c.z * f);
}

Quaternion Sum(const Quaternion& a, const Quaternion& b) {
  Components p = Split(a), q = Split(b);
  return Quaternion(p.w + q.w, p.x + q.x, p.y + q.y, p.z + q.z);
}

Quaternion DividedByLength(const Quaternion& q) {
  Components c = Split(q);
  const float length = std::sqrt(c.w * c.w + c.x * c.x + c.y * c.y + c.z * c.z);
  return Quaternion(c.w / length, c.x / length, c.y / length, c.z / length);
}

// |w - 1| below 1e-4: the difference is taken in float, the comparison in double.
bool NearIdentity(float w) {
  const float difference = w - 1.0f;
  return std::fabs(static_cast<double>(difference)) < 1e-4;
}

}  // namespace

ColumnMatrix4 QuaternionToMatrix4(const Quaternion& q) {
  Rows r;
  RotationRows(q, r);
  ColumnMatrix4 m{};
  // Row r of column c goes to m[4c + r]. The fourth row and fourth column stay zero except m[15].
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) m[4 * column + row] = r[row][column];
  m[15] = 1.0f;
  return m;
}

ColumnMatrix3 QuaternionToMatrix3(const Quaternion& q) {
  Rows r;
  RotationRows(q, r);
  ColumnMatrix3 m{};
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) m[3 * column + row] = r[row][column];
  return m;
}

Quaternion QuaternionFromMatrix4(const float* m16) { return FromRotation(m16, 4); }
Quaternion QuaternionFromMatrix4(const ColumnMatrix4& m) { return FromRotation(m.data(), 4); }
Quaternion QuaternionFromMatrix3(const float* m9) { return FromRotation(m9, 3); }
Quaternion QuaternionFromMatrix3(const ColumnMatrix3& m) { return FromRotation(m.data(), 3); }

ColumnMatrix3 SetMatrix3(float r00, float r01, float r02,
                         float r10, float r11, float r12,
                         float r20, float r21, float r22) {
  // Arguments come row by row, but storage is column by column, hence the transposed order.
  return {r00, r10, r20, r01, r11, r21, r02, r12, r22};
}

float QuaternionDot(const Quaternion& a, const Quaternion& b) {
  Components p = Split(a), q = Split(b);
  return p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
}

float QuaternionNormSquared(const Quaternion& q) { return QuaternionDot(q, q); }

float QuaternionNorm(const Quaternion& q) { return std::sqrt(QuaternionNormSquared(q)); }

void QuaternionNormalize(Quaternion& q) { q = Scaled(q, 1.0f / QuaternionNorm(q)); }

// Components are blended linearly, then divided by the length. There is no sign flip, so unlike
// Slerp this does not choose the shorter arc.
Quaternion Nlerp(const Quaternion& from, const Quaternion& to, float t) {
  Components a = Split(from), b = Split(to);
  const Quaternion r(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                     a.z + (b.z - a.z) * t);
  return DividedByLength(r);
}

Quaternion Slerp(const Quaternion& from, const Quaternion& toGiven, float t) {
  Quaternion to = toGiven;
  double d = QuaternionDot(from, to);
  // Shorter arc: without this a negative d travels the long way round and nearly opposite
  // quaternions fall into the mean below, whose length is near zero.
  if (d < 0.0) {
    to = -to;
    d = -d;
  }
  // Rounding can push d to 1 or past it, where acos would be undefined, so from is returned
  // unchanged.
  if (d >= 1.0) return from;
  const double theta = std::acos(d);
  const double s = std::sqrt(1.0 - d * d);
  // At tiny angles s is near zero and the weights below would divide by it, so the normalised mean
  // is used instead.
  if (std::fabs(s) < 0.001) return DividedByLength(Scaled(Sum(from, to), 0.5f));
  const float oneMinusT = 1.0f - t;
  // At t = 0 the weights are 1 and 0, giving from; at t = 1 they give to.
  const float a = static_cast<float>(std::sin(oneMinusT * theta) / s);
  const float b = static_cast<float>(std::sin(t * theta) / s);
  return Sum(Scaled(from, a), Scaled(to, b));
}

// Both arrays and the result are in w, x, y, z order.
Float4 SlerpFloat4(const Float4& from, const Float4& to, float t) {
  const Quaternion r = Slerp(Quaternion(from[0], from[1], from[2], from[3]),
                             Quaternion(to[0], to[1], to[2], to[3]), t);
  Components c = Split(r);
  return {c.w, c.x, c.y, c.z};
}

// For a unit quaternion (cos θ, sin θ · axis), the result is (0, θ · axis). Near identity the axis
// is undefined and n is near zero, so zero is returned instead.
Quaternion QuaternionLog(const Quaternion& unit) {
  Components c = Split(unit);
  if (NearIdentity(c.w)) return Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
  const float theta = static_cast<float>(std::acos(static_cast<double>(c.w)));
  const float n = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  return Quaternion(0.0f, theta * c.x / n, theta * c.y / n, theta * c.z / n);
}

// Scales the half-angle: (cos θ, sin θ · axis) becomes (cos θe, sin θe · axis). With w = 0, axis x
// and exponent 0.5, θ = π/2 and φ = π/4, so the result is about (0.707, 0.707, 0, 0).
Quaternion QuaternionPow(const Quaternion& unit, float exponent) {
  Components c = Split(unit);
  if (NearIdentity(c.w)) return Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
  const float theta = std::acos(c.w);
  const float phi = theta * exponent;
  const float n = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  const float sinPhi = std::sin(phi);
  return Quaternion(std::cos(phi), sinPhi * c.x / n, sinPhi * c.y / n, sinPhi * c.z / n);
}

// This computes q · exp(-(log(q⁻¹a) + log(q⁻¹b)) / 4). The conjugate equals the inverse only when
// q is unit.
Quaternion SquadControlPoint(const Quaternion& a, const Quaternion& b, const Quaternion& q) {
  const Quaternion inverse = boost::math::conj(q);
  const Quaternion logA = QuaternionLog(inverse * a);
  const Quaternion logB = QuaternionLog(inverse * b);
  return q * boost::math::exp(Scaled(Sum(logA, logB), -0.25f));
}

Quaternion Squad(const Quaternion& q1, const Quaternion& q2,
                 const Quaternion& s1, const Quaternion& s2, float t) {
  // The weight 2t(1 - t) is 0 at both ends and 0.5 at t = 0.5. So the curve passes through q1 at t
  // = 0 and q2 at t = 1.
  const float weight = 2.0f * t * (1.0f - t);
  return Slerp(Slerp(q1, q2, t), Slerp(s1, s2, t), weight);
}

// Interpolates from k1 to k2. k0 and k3 are the neighbours that shape the control points at each
// end.
Quaternion SquadKeys(Quaternion k0, Quaternion k1, Quaternion k2, Quaternion k3, float t) {
  const Quaternion c1 = SquadControlPoint(k2, k0, k1);
  const Quaternion c2 = SquadControlPoint(k3, k1, k2);
  return Squad(k1, k2, c1, c2, t);
}

}  // namespace Orvelin::Base::Math
