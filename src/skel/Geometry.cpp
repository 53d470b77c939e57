/*
 * Implements the skeleton generator's vector, matrix and list helpers on plain float arrays.
 * Normalisation and quaternion conversions are handed to the base math library through small
 * converters. The frame builders return rigid 4 x 4 matrices whose z column is the requested
 * direction, built either by composing plane rotations (FrameFromDirection) or from cross products
 * against a reference frame (FrameAlongDirection). InvertMatrix uses the same cofactors that
 * MatrixDeterminant expands.
 */
#include "skel/Geometry.h"

#include <cassert>
#include <cmath>

#include "Base/Math/NormalizeVector.h"
#include "Base/Math/Quaternion.h"

namespace skel {

// m{} zeroes all sixteen entries before the diagonal is set.
Matrix::Matrix() : m{} {
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Reads exactly sixteen floats from values.
Matrix::Matrix(const float* values) {
  for (int i = 0; i < 16; ++i) m[static_cast<std::size_t>(i)] = values[i];
}

void Matrix::SetTranslation(const float3& p) {
  m[12] = p.x;
  m[13] = p.y;
  m[14] = p.z;
}

float3 operator+(const float3& a, const float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float3 operator-(const float3& a, const float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float3 operator*(const float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float3 operator/(const float3& a, float s) { return a * (1.0f / s); }
float3 operator-(const float3& a) { return a * -1.0f; }
float3 Midpoint(const float3& a, const float3& b) { return a + (b - a) * 0.5f; }
float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }
float Dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float3 Cross(const float3& a, const float3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const float3& a) { return std::sqrt(Dot(a, a)); }
void Set(float3& a, float x, float y, float z) { a = {x, y, z}; }
void Copy(float3& to, const float3& from) { to = from; }
void Clear(float3& a) { a = {0.0f, 0.0f, 0.0f}; }

bool IsNearZero(const float3& a) {
  return std::fabs(a.x) <= 1e-8f && std::fabs(a.y) <= 1e-8f && std::fabs(a.z) <= 1e-8f;
}

int MaxZero(int i) { return i > 0 ? i : 0; }

namespace {

namespace math = Orvelin::Base::Math;

// The base Float3 is indexed, and base quaternions expose w, x, y and z as R_component_1 to
// R_component_4.
math::Float3 ToBase(const float3& v) { return {v.x, v.y, v.z}; }
float3 FromBase(const math::Float3& v) { return {v[0], v[1], v[2]}; }
math::Quaternion ToBase(const std::array<float, 4>& q) { return math::Quaternion(q[0], q[1], q[2], q[3]); }
std::array<float, 4> FromBase(const math::Quaternion& q) {
  return {q.R_component_1(), q.R_component_2(), q.R_component_3(), q.R_component_4()};
}

}  // namespace

float3 Normalized(const float3& v) { return FromBase(math::NormalizedVector(ToBase(v))); }

// v is overwritten with the base result in every case; the return value is whatever the base
// NormalizeVector reports.
bool Normalize(float3& v) {
  math::Float3 b = ToBase(v);
  const bool changed = math::NormalizeVector(b);
  v = FromBase(b);
  return changed;
}

// Applies the upper 3 x 4 part, translation included; row 3 is never read, so the result holds
// only for affine matrices.
float3 TransformPoint(const float3& p, const Matrix& m) {
  float3 r;
  r.x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  r.y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  r.z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  return r;
}

// Same as TransformPoint but without elements 12 to 14, so translation does not move directions.
float3 TransformDirection(const float3& d, const Matrix& m) {
  float3 r;
  r.x = m[0] * d.x + m[4] * d.y + m[8] * d.z;
  r.y = m[1] * d.x + m[5] * d.y + m[9] * d.z;
  r.z = m[2] * d.x + m[6] * d.y + m[10] * d.z;
  return r;
}

// Column c of the result is b times column c of a.
Matrix MultiplyMatrices(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += b[4 * k + row] * a[4 * c + k];
      r[4 * c + row] = sum;
    }
  }
  return r;
}

namespace {

// Determinant of the 3 x 3 matrix left after removing `row` and `col` from m.
float Minor(const Matrix& m, int row, int col) {
  float s[9];
  int n = 0;
  for (int c = 0; c < 4; ++c) {
    if (c == col) continue;
    for (int r = 0; r < 4; ++r) {
      if (r == row) continue;
      s[n++] = m[4 * c + r];
    }
  }
  // s is column-major 3 x 3.
  return s[0] * (s[4] * s[8] - s[7] * s[5]) - s[3] * (s[1] * s[8] - s[7] * s[2]) +
         s[6] * (s[1] * s[5] - s[4] * s[2]);
}

float CofactorSign(int a, int b) { return ((a + b) % 2 == 0) ? 1.0f : -1.0f; }

}  // namespace

float MatrixDeterminant(const Matrix& m) {
  // Expansion along row 0.
  float det = 0.0f;
  // Four 3 x 3 minors, each taken from row 0 with one column removed.
  for (int c = 0; c < 4; ++c) det += CofactorSign(0, c) * m[4 * c] * Minor(m, 0, c);
  return det;
}

// Each cofactor of row j, column c is written to element 4*j + c, which is row c of column j. That
// transposes the cofactor matrix into the adjugate. Only an exactly zero determinant falls back to
// the identity.
Matrix InvertMatrix(const Matrix& m) {
  const float det = MatrixDeterminant(m);
  Matrix r;
  if (det == 0.0f) return r;
  for (int j = 0; j < 4; ++j)
    for (int c = 0; c < 4; ++c) r[4 * j + c] = CofactorSign(j, c) * Minor(m, j, c) / det;
  return r;
}

// Only the three diagonal scale entries change; translation stays zero and w stays 1.
Matrix ScaleMatrix(float s) {
  Matrix r;
  r[0] = r[5] = r[10] = s;
  return r;
}

namespace {

// Rotation in the plane of axes p and q (p turning towards q), sines and cosines taken in
// double precision and narrowed.
Matrix PlaneRotation(float angle, int p, int q) {
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  // With p = 0 and q = 1, the x axis maps to (c, s); an angle of pi/2 turns x onto y.
  Matrix r;
  r[4 * p + p] = c;
  r[4 * p + q] = s;
  r[4 * q + p] = -s;
  r[4 * q + q] = c;
  return r;
}

}  // namespace

Matrix RotationZ(float a) { return PlaneRotation(a, 0, 1); }
Matrix RotationX(float a) { return PlaneRotation(a, 1, 2); }

void PostRotateZ(Matrix& m, float a) { m = MultiplyMatrices(RotationZ(a), m); }
void PostRotateX(Matrix& m, float a) { m = MultiplyMatrices(RotationX(a), m); }

void RotateAboutAxis(const float3& axis, float angle, Matrix& m) {
  // Also returns on a NaN angle, since the comparison is then false. Only the nine rotation
  // entries are written; translation and the fourth row of m are kept.
  if (!(std::fabs(angle) > 1e-8f)) return;
  const float3 n = Normalized(axis);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float h = 1.0f - c;
  m[0] = n.x * n.x * h + c;
  m[5] = n.y * n.y * h + c;
  m[10] = n.z * n.z * h + c;
  m[1] = n.x * n.y * h + n.z * s;
  m[4] = n.x * n.y * h - n.z * s;
  m[2] = n.x * n.z * h - n.y * s;
  m[8] = n.x * n.z * h + n.y * s;
  m[6] = n.y * n.z * h + n.x * s;
  m[9] = n.y * n.z * h - n.x * s;
}

Matrix AxisAngleMatrix(const float3& axis, float angle) {
  Matrix r;
  RotateAboutAxis(axis, angle, r);
  return r;
}

Matrix FrameFromDirection(const float3& d, const float3& p) {
  const float3 n = Normalized(d);
  Matrix r;
  // The tilt away from +z. A component sum times 0 is kept from the original formula: it turns
  // a non-finite direction into a NaN angle, which then leaves the frame unrotated.
  const float cosTilt = (n.y + n.x) * 0.0f + n.z;
  // Angle between the direction and +z.
  const float a = static_cast<float>(std::acos(static_cast<double>(cosTilt)));
  if (static_cast<double>(a) > 1e-8) {
    const float3 g = Normalized(float3{d.x, d.y, 0.0f});
    // Worked example: d = (1, 0, 0) gives a = pi/2 and cosTurn = 0, so b = pi/2, which is negated
    // to -pi/2 because d.x > 0. The result is Rz(pi/2) Rx(pi/2) Rz(-pi/2), which takes local z to
    // +x.
    const float cosTurn = (g.z + g.x) * 0.0f - g.y * 1.0f;
    float b = static_cast<float>(std::acos(static_cast<double>(cosTurn)));
    if (d.x > 0.0f) b = -b;
    PostRotateZ(r, -b);
    PostRotateX(r, a);
    PostRotateZ(r, b);
  }
  r.SetTranslation(p);
  return r;
}

Matrix FrameAlongDirection(const float3& d, const Matrix& ref) {
  const float3 n = Normalized(d);
  const float3 y{ref[4], ref[5], ref[6]};
  const float3 x{ref[0], ref[1], ref[2]};
  auto anyAbove = [](const float3& v) {
    return std::fabs(v.x) > 1e-8f || std::fabs(v.y) > 1e-8f || std::fabs(v.z) > 1e-8f;
  };
  // Falls back to the reference's x axis when the reference's y axis is parallel to the direction,
  // or to world x when that axis is zero as well.
  float3 c = Cross(y, n);
  if (!anyAbove(c)) c = anyAbove(x) ? x : float3{1.0f, 0.0f, 0.0f};
  const float3 e = Normalized(Cross(n, c));
  // For unit n, e is the reference y with its n component removed. f = e x n completes a
  // right-handed frame. Only the reference's origin is kept; its rotation is replaced.
  const float3 f = Normalized(Cross(e, n));
  Matrix r;
  const float3 columns[3] = {f, e, n};
  for (int k = 0; k < 3; ++k) {
    r[4 * k + 0] = columns[k].x;
    r[4 * k + 1] = columns[k].y;
    r[4 * k + 2] = columns[k].z;
    r[4 * k + 3] = 0.0f;
  }
  r[12] = ref[12];
  r[13] = ref[13];
  r[14] = ref[14];
  r[15] = 1.0f;
  return r;
}

namespace {

template <class T>
void RotateRightImpl(std::vector<T>& list, int k) {
  const long long n = static_cast<long long>(list.size());
  if (n < 2) return;
  // C++ % keeps the sign of k, so a negative shift is wrapped: k = -1 on four elements gives a
  // shift of 3.
  long long shift = static_cast<long long>(k) % n;
  if (shift < 0) shift += n;
  if (shift == 0) return;
  std::vector<T> rotated(list.size());
  // Element i moves to (i + shift) mod n, so [a, b, c, d] with k = 1 becomes [d, a, b, c].
  for (long long i = 0; i < n; ++i)
    rotated[static_cast<std::size_t>((i + shift) % n)] = list[static_cast<std::size_t>(i)];
  list.swap(rotated);
}

}  // namespace

void RotateRight(std::vector<int>& list, int k) { RotateRightImpl(list, k); }
void RotateRight(std::vector<float>& list, int k) { RotateRightImpl(list, k); }
void RotateRight(std::vector<float3>& list, int k) { RotateRightImpl(list, k); }

Matrix QuaternionToMatrix4(const std::array<float, 4>& q) {
  // The base's sixteen floats are copied in storage order.
  return Matrix(math::QuaternionToMatrix4(ToBase(q)).data());
}

std::array<float, 9> QuaternionToMatrix3(const std::array<float, 4>& q) {
  return math::QuaternionToMatrix3(ToBase(q));
}

std::array<float, 4> QuaternionFromMatrix4(const Matrix& m) {
  return FromBase(math::QuaternionFromMatrix4(m.m));
}

std::array<float, 4> QuaternionFromMatrix3(const std::array<float, 9>& m) {
  return FromBase(math::QuaternionFromMatrix3(m));
}

}  // namespace skel
