#include "Base/Math/Quaternion.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace Orvelin::Base::Math;

constexpr float kHalfSqrt2 = 0.70710678f;
constexpr double kPi = 3.14159265358979323846;

Quaternion AxisAngle(float x, float y, float z, double angle) {
  const float length = std::sqrt(x * x + y * y + z * z);
  const float s = static_cast<float>(std::sin(angle / 2));
  return Quaternion(static_cast<float>(std::cos(angle / 2)), s * x / length, s * y / length,
                    s * z / length);
}

void ExpectNear(const Quaternion& expected, const Quaternion& actual, float tolerance = 1e-5f) {
  EXPECT_NEAR(expected.R_component_1(), actual.R_component_1(), tolerance);
  EXPECT_NEAR(expected.R_component_2(), actual.R_component_2(), tolerance);
  EXPECT_NEAR(expected.R_component_3(), actual.R_component_3(), tolerance);
  EXPECT_NEAR(expected.R_component_4(), actual.R_component_4(), tolerance);
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& expected, const Quaternion& actual) {
  EXPECT_NEAR(std::fabs(QuaternionDot(expected, actual)),
              QuaternionNorm(expected) * QuaternionNorm(actual), 1e-5f);
}

TEST(QuaternionMatrix, NormalisesBeforeConverting) {
  const ColumnMatrix3 m = QuaternionToMatrix3(Quaternion(2, 0, 0, 0));
  const ColumnMatrix3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(identity, m);
}

TEST(QuaternionMatrix, QuarterTurnAboutZIsColumnMajor) {
  // x goes to y: column 0 is (0, 1, 0), column 1 is (-1, 0, 0).
  const ColumnMatrix4 m = QuaternionToMatrix4(AxisAngle(0, 0, 1, kPi / 2));
  const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], m[i], 1e-6f) << "element " << i;
  EXPECT_EQ(1.0f, m[15]);
  for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(0.0f, m[i]) << "element " << i;

  const ColumnMatrix3 m3 = QuaternionToMatrix3(AxisAngle(0, 0, 1, kPi / 2));
  EXPECT_NEAR(1.0f, m3[1], 1e-6f);
  EXPECT_NEAR(-1.0f, m3[3], 1e-6f);
}

// Each row reaches one branch of the matrix-to-quaternion conversion; the half-turns about
// diagonal axes have equal diagonal elements and show that ties go to the later branch.
struct FromMatrixCase {
  const char* name;
  ColumnMatrix3 matrix;
  Quaternion expected;
};

TEST(QuaternionMatrix, FromMatrixBranchesAndTies) {
  const FromMatrixCase cases[] = {
      {"identity, positive trace", {1, 0, 0, 0, 1, 0, 0, 0, 1}, Quaternion(1, 0, 0, 0)},
      {"half turn about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, Quaternion(0, 1, 0, 0)},
      {"half turn about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, Quaternion(0, 0, 1, 0)},
      {"half turn about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, Quaternion(0, 0, 0, 1)},
      // Axis (1, -1, 0): R00 = R11 > R22 takes the y branch (y positive).
      {"tie x = y", SetMatrix3(0, -1, 0, -1, 0, 0, 0, 0, -1),
       Quaternion(0, -kHalfSqrt2, kHalfSqrt2, 0)},
      // Axis (0, 1, -1): R11 = R22 > R00 takes the z branch.
      {"tie y = z", SetMatrix3(-1, 0, 0, 0, 0, -1, 0, -1, 0),
       Quaternion(0, 0, -kHalfSqrt2, kHalfSqrt2)},
      // Axis (1, 0, -1): R00 = R22 > R11 takes the z branch.
      {"tie x = z", SetMatrix3(0, 0, -1, 0, -1, 0, -1, 0, 0),
       Quaternion(0, -kHalfSqrt2, 0, kHalfSqrt2)},
  };
  for (const FromMatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(c.expected, QuaternionFromMatrix3(c.matrix));
  }
}

TEST(QuaternionMatrix, RoundTripsThroughBothSizes) {
  const Quaternion rotations[] = {
      AxisAngle(1, 2, 3, 0.3),     AxisAngle(-1, 0.5, 2, 2.0),  AxisAngle(0, 1, 0, 3.0),
      AxisAngle(1, 1, 1, kPi),     AxisAngle(0.2, -3, 1, 2.9),  AxisAngle(5, 0.1, -0.2, 3.1),
      AxisAngle(0.1, 0.2, 5, 3.05)};
  for (const Quaternion& q : rotations) {
    ExpectSameRotation(q, QuaternionFromMatrix3(QuaternionToMatrix3(q)));
    ColumnMatrix4 m = QuaternionToMatrix4(q);
    // Only the rotation part is read.
    m[12] = 7;
    m[13] = -8;
    m[14] = 9;
    ExpectSameRotation(q, QuaternionFromMatrix4(m));
    ExpectSameRotation(q, QuaternionFromMatrix4(m.data()));
  }
}

TEST(QuaternionMatrix, SetMatrix3StoresColumnMajor) {
  const ColumnMatrix3 m = SetMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9);
  const ColumnMatrix3 expected{1, 4, 7, 2, 5, 8, 3, 6, 9};
  EXPECT_EQ(expected, m);
}

TEST(QuaternionSlerp, EndsAndMidpoints) {
  const Quaternion identity(1, 0, 0, 0);
  const Quaternion quarterZ = AxisAngle(0, 0, 1, kPi / 2);
  ExpectNear(identity, Slerp(identity, quarterZ, 0));
  ExpectNear(quarterZ, Slerp(identity, quarterZ, 1));
  ExpectNear(AxisAngle(0, 0, 1, kPi / 8), Slerp(identity, quarterZ, 0.25f));

  // d = 0: both weights are sin(pi/4).
  const Quaternion a(1, 0, 0, 0), b(0, 1, 0, 0);
  ExpectNear(Quaternion(kHalfSqrt2, kHalfSqrt2, 0, 0), Slerp(a, b, 0.5f));
}

TEST(QuaternionSlerp, EqualAndOppositeGiveFrom) {
  const Quaternion q = AxisAngle(1, 2, 3, 1.0);
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
    ExpectNear(q, Slerp(q, q, t), 1e-6f);
    ExpectNear(q, Slerp(q, -q, t), 1e-6f);
  }
}

TEST(QuaternionSlerp, TakesTheShorterArc) {
  // -quarterZ is the same rotation as quarterZ; the blend must still turn 22.5 degrees, not
  // 180 - 22.5, and end on the rotation of `to`.
  const Quaternion identity(1, 0, 0, 0);
  const Quaternion quarterZ = AxisAngle(0, 0, 1, kPi / 2);
  ExpectSameRotation(AxisAngle(0, 0, 1, kPi / 8), Slerp(identity, -quarterZ, 0.25f));
  ExpectSameRotation(quarterZ, Slerp(identity, -quarterZ, 1.0f));

  // Nearly opposite quaternions (nearly the same rotation) blend to finite values near `from`.
  const Quaternion nearlyOpposite(-std::cos(1e-4f), std::sin(1e-4f), 0, 0);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    const Quaternion r = Slerp(identity, nearlyOpposite, t);
    EXPECT_TRUE(std::isfinite(QuaternionNorm(r)));
    EXPECT_NEAR(1.0f, QuaternionNorm(r), 1e-4f);
    ExpectSameRotation(identity, r);
  }
}

TEST(QuaternionSlerp, Float4KeepsTheComponentOrder) {
  const Float4 from{1, 0, 0, 0};
  const Float4 to{0, 0, 0, 1};  // half turn about z
  const Float4 half = SlerpFloat4(from, to, 0.5f);
  EXPECT_NEAR(kHalfSqrt2, half[0], 1e-6f);
  EXPECT_EQ(0.0f, half[1]);
  EXPECT_EQ(0.0f, half[2]);
  EXPECT_NEAR(kHalfSqrt2, half[3], 1e-6f);
}

TEST(QuaternionBlend, NlerpEndsAreNormalised) {
  const Quaternion from(2, 0, 0, 0), to(0, 0, 1, 0);
  ExpectNear(Quaternion(1, 0, 0, 0), Nlerp(from, to, 0));
  ExpectNear(to, Nlerp(from, to, 1));
  EXPECT_NEAR(1.0f, QuaternionNorm(Nlerp(from, to, 0.3f)), 1e-6f);
}

TEST(QuaternionBlend, LogAndPow) {
  ExpectNear(Quaternion(0, 0, 0, 0), QuaternionLog(Quaternion(1, 0, 0, 0)), 0);
  ExpectNear(Quaternion(1, 0, 0, 0), QuaternionPow(Quaternion(1, 0, 0, 0), 3), 0);

  // A rotation by 2a about n has the logarithm (0, a n); its square root turns by a.
  const Quaternion q = AxisAngle(0, 3, 4, 1.2);
  ExpectNear(Quaternion(0, 0, 0.6f * 0.6f, 0.6f * 0.8f), QuaternionLog(q));
  ExpectNear(AxisAngle(0, 3, 4, 0.6), QuaternionPow(q, 0.5f));
  ExpectNear(q, boost::math::exp(QuaternionLog(q)));
}

TEST(QuaternionBlend, SquadEndsAndUniformKeys) {
  const Quaternion q1 = AxisAngle(1, 0, 0, 0.4), q2 = AxisAngle(0, 1, 0, 0.9);
  const Quaternion s1 = AxisAngle(1, 1, 0, 0.5), s2 = AxisAngle(0, 1, 1, 0.7);
  ExpectNear(q1, Squad(q1, q2, s1, s2, 0));
  ExpectNear(q2, Squad(q1, q2, s1, s2, 1));

  // The control point is symmetric in its neighbours and equals the key for keys evenly spaced
  // about one axis, where squad follows slerp.
  const Quaternion k0 = AxisAngle(0, 0, 1, 0.0), k1 = AxisAngle(0, 0, 1, 0.5);
  const Quaternion k2 = AxisAngle(0, 0, 1, 1.0), k3 = AxisAngle(0, 0, 1, 1.5);
  ExpectNear(SquadControlPoint(k0, k2, k1), SquadControlPoint(k2, k0, k1));
  ExpectNear(k1, SquadControlPoint(k2, k0, k1));
  ExpectNear(AxisAngle(0, 0, 1, 0.75), SquadKeys(k0, k1, k2, k3, 0.5f));
  ExpectNear(k1, SquadKeys(k0, k1, k2, k3, 0));
  ExpectNear(k2, SquadKeys(k0, k1, k2, k3, 1));
}

}  // namespace
