/*
 * Tests the skel geometry helpers: frames built from a direction, matrix multiply, inverse,
 * determinant and rotations, list rotation, small vector helpers and quaternion round trips.
 * Matrices are read as 16 floats with column c at indices 4c onward. The bottom row, at indices 3,
 * 7, 11 and 15, is expected to be 0, 0, 0, 1. The frame tests share one set of directions that
 * includes near-degenerate ones next to the z axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "skel/Geometry.h"

using skel::float3;
using skel::Matrix;

namespace {

// Column c is elements 4c..4c+2; the fourth element is left out.
float3 Column(const Matrix& m, int c) { return {m[4 * c], m[4 * c + 1], m[4 * c + 2]}; }

void ExpectNear(const float3& a, const float3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Unit, mutually perpendicular columns with x × y = z (so no reflection), and a bottom row of
// exactly 0, 0, 0, 1.
void ExpectOrthonormalRightHanded(const Matrix& m) {
  const float3 x = Column(m, 0), y = Column(m, 1), z = Column(m, 2);
  EXPECT_NEAR(skel::Dot(x, x), 1.0f, 1e-5f);
  EXPECT_NEAR(skel::Dot(y, y), 1.0f, 1e-5f);
  EXPECT_NEAR(skel::Dot(z, z), 1.0f, 1e-5f);
  EXPECT_NEAR(skel::Dot(x, y), 0.0f, 1e-5f);
  EXPECT_NEAR(skel::Dot(y, z), 0.0f, 1e-5f);
  EXPECT_NEAR(skel::Dot(x, z), 0.0f, 1e-5f);
  ExpectNear(skel::Cross(x, y), z);
  EXPECT_EQ(m[3], 0.0f);
  EXPECT_EQ(m[7], 0.0f);
  EXPECT_EQ(m[11], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
}

// Compares against a default-constructed Matrix, which these tests treat as the identity.
void ExpectIdentity(const Matrix& m, float tolerance = 1e-5f) {
  const Matrix identity;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], identity[i], tolerance) << "element " << i;
}

// The 26 directions of a cube's faces, edges and corners, plus directions just off +z and -z.
std::vector<float3> TestDirections() {
  // The 3x3x3 loop minus the origin gives 26 vectors, scaled by 2.5 so none is unit length; the
  // four added after it lie within 1e-4 or less of ±z.
  std::vector<float3> directions;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z)
        if (x || y || z) directions.push_back({2.5f * x, 2.5f * y, 2.5f * z});
  directions.push_back({1e-4f, 0.0f, 1.0f});
  directions.push_back({0.0f, -1e-4f, -1.0f});
  directions.push_back({1e-7f, 1e-7f, 1.0f});
  directions.push_back({-1e-7f, 0.0f, -3.0f});
  return directions;
}

}  // namespace

TEST(SkelGeometry, FrameFromDirectionIsOrthonormalAlongTheDirection) {
  const float3 p{1.0f, -2.0f, 3.0f};
  for (const float3& d : TestDirections()) {
    SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
    const Matrix m = skel::FrameFromDirection(d, p);
    ExpectOrthonormalRightHanded(m);
    // The tilt comes from a single-precision arccos, which cannot resolve angles below about
    // 3e-4 next to the z axis.
    ExpectNear(Column(m, 2), skel::Normalized(d), 5e-4f);
    // Tolerance 0: the origin must be copied exactly.
    ExpectNear(m.Translation(), p, 0.0f);
    // The inverse is checked on both sides.
    ExpectIdentity(skel::MultiplyMatrices(skel::InvertMatrix(m), m));
    ExpectIdentity(skel::MultiplyMatrices(m, skel::InvertMatrix(m)));
  }
}

TEST(SkelGeometry, FrameAlongDirectionKeepsReferenceOriginAndY) {
  // One identity reference and one general frame with origin (4, 5, 6).
  const Matrix references[2] = {Matrix(), skel::FrameFromDirection({1.0f, 2.0f, 0.5f}, {4, 5, 6})};
  for (const Matrix& reference : references) {
    for (const float3& d : TestDirections()) {
      SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
      const Matrix m = skel::FrameAlongDirection(d, reference);
      ExpectOrthonormalRightHanded(m);
      ExpectNear(Column(m, 2), skel::Normalized(d), 1e-5f);
      ExpectNear(m.Translation(), reference.Translation(), 0.0f);
      // The new y axis is the reference's y with its component along d removed, when there is one.
      const float3 refY = Column(reference, 1);
      const float3 n = skel::Normalized(d);
      const float3 projected = refY - n * skel::Dot(refY, n);
      // Skipped when d is almost parallel to the reference's y, where the projection nearly
      // vanishes.
      if (skel::Length(projected) > 1e-3f) ExpectNear(Column(m, 1), skel::Normalized(projected), 1e-4f);
      ExpectIdentity(skel::MultiplyMatrices(skel::InvertMatrix(m), m));
    }
  }
}

TEST(SkelGeometry, FrameSpecialCases) {
  ExpectIdentity(skel::FrameFromDirection({0, 0, 5}, {0, 0, 0}));
  const Matrix pure = skel::FrameFromDirection({0, 0, 5}, {1, 2, 3});
  // Exact values show that a +z direction leaves the x column untouched by rounding.
  EXPECT_EQ(pure[0], 1.0f);
  EXPECT_EQ(pure[4], 0.0f);
  ExpectNear(pure.Translation(), {1, 2, 3}, 0.0f);
  // The frame's z axis maps onto the given direction.
  ExpectNear(skel::TransformDirection({0, 0, 1}, skel::FrameFromDirection({1, 0, 0}, {})), {1, 0, 0});
  // Parallel to the reference's y axis: the reference's x axis takes its place.
  const Matrix m = skel::FrameAlongDirection({0, 3, 0}, Matrix());
  ExpectNear(Column(m, 2), {0, 1, 0});
  ExpectOrthonormalRightHanded(m);
  ExpectNear(Column(m, 0), {1, 0, 0});
  // With z = (0, 1, 0) and x = (1, 0, 0), right-handedness forces y = z × x = (0, 0, -1).
  ExpectNear(Column(m, 1), {0, 0, -1});
}

TEST(SkelGeometry, MatrixOperations) {
  // MultiplyMatrices(A, B) applies A first.
  const Matrix a = skel::RotationZ(1.5707964f);
  const Matrix b = Matrix(skel::ScaleMatrix(2.0f).data());
  Matrix bt = b;
  bt.SetTranslation({10, 0, 0});
  // a turns (1, 0, 0) into (0, 1, 0); bt then scales it to (0, 2, 0) and shifts it to (10, 2, 0).
  ExpectNear(skel::TransformPoint({1, 0, 0}, skel::MultiplyMatrices(a, bt)), {10, 2, 0});
  // Directions ignore the translation, leaving exactly (2, 0, 0).
  ExpectNear(skel::TransformDirection({1, 0, 0}, bt), {2, 0, 0}, 0.0f);

  float zeros[16] = {};
  // A singular all-zero matrix inverts to exactly the identity.
  ExpectIdentity(skel::InvertMatrix(Matrix(zeros)), 0.0f);
  // A uniform scale of 3 on three axes gives 3^3 = 27.
  EXPECT_NEAR(skel::MatrixDeterminant(skel::ScaleMatrix(3.0f)), 27.0f, 1e-4f);

  Matrix general = skel::FrameFromDirection({1, 2, 3}, {4, -5, 6});
  // No longer orthonormal, so an inverse that only transposed would fail the check below.
  general[0] *= 2.0f;  // not a rotation any more
  ExpectIdentity(skel::MultiplyMatrices(skel::InvertMatrix(general), general));

  const Matrix before = bt;
  Matrix unchanged = bt;
  // A 1e-9 rad rotation must leave every element bit-identical.
  skel::RotateAboutAxis({0, 0, 1}, 1e-9f, unchanged);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(unchanged[i], before[i]);

  // The axis (0, 0, 2) is not unit length; a quarter turn must still map x to y.
  const Matrix quarter = skel::AxisAngleMatrix({0, 0, 2}, 1.5707964f);
  ExpectNear(skel::TransformDirection({1, 0, 0}, quarter), {0, 1, 0});
  Matrix rotated = skel::RotationX(0.3f);
  // The expected value applies the Z rotation first and then the X rotation, so PostRotateZ acts
  // on a direction before the existing rotation.
  skel::PostRotateZ(rotated, 0.2f);
  ExpectNear(skel::TransformDirection({1, 0, 0}, rotated),
             skel::TransformDirection(skel::TransformDirection({1, 0, 0}, skel::RotationZ(0.2f)),
                                      skel::RotationX(0.3f)));
}

TEST(SkelGeometry, RotateRightLists) {
  struct Case {
    int k;
    std::vector<int> expected;
  };
  // k wraps modulo the size (9 acts like 1), and a negative k turns the list left (-1 acts like
  // 3).
  const Case cases[] = {{1, {4, 1, 2, 3}}, {4, {1, 2, 3, 4}}, {0, {1, 2, 3, 4}},
                        {3, {2, 3, 4, 1}}, {-1, {2, 3, 4, 1}}, {9, {4, 1, 2, 3}}};
  for (const Case& c : cases) {
    std::vector<int> list = {1, 2, 3, 4};
    skel::RotateRight(list, c.k);
    EXPECT_EQ(list, c.expected) << "k = " << c.k;
  }
  std::vector<float> uv = {0, 1, 2, 3, 4, 5};
  // Six elements rotated right by 2: the last two move to the front.
  skel::RotateRight(uv, 2);
  EXPECT_EQ(uv, (std::vector<float>{4, 5, 0, 1, 2, 3}));
  std::vector<int> one = {7};
  // A single element stays put for any k.
  skel::RotateRight(one, 3);
  EXPECT_EQ(one, std::vector<int>{7});
}

TEST(SkelGeometry, VectorHelpers) {
  // The near-zero threshold lies between 1e-8 and 2e-8 per component.
  EXPECT_TRUE(skel::IsNearZero({1e-8f, -1e-8f, 0}));
  EXPECT_FALSE(skel::IsNearZero({2e-8f, 0, 0}));
  // A zero vector normalises to zero rather than dividing by zero.
  ExpectNear(skel::Normalized({0, 0, 0}), {0, 0, 0}, 0.0f);
  ExpectNear(skel::Normalized({0, 3, 4}), {0, 0.6f, 0.8f});
  ExpectNear(skel::Midpoint({0, 2, 4}, {2, 4, 8}), {1, 3, 6}, 0.0f);
  EXPECT_EQ(skel::MaxZero(-3), 0);
  EXPECT_EQ(skel::MaxZero(3), 3);
  EXPECT_FLOAT_EQ(skel::Lerp(2, 4, 0.25f), 2.5f);
}

TEST(SkelGeometry, QuaternionConversionsRoundTrip) {
  for (const float3& d : TestDirections()) {
    const Matrix frame = skel::FrameFromDirection(d, {});
    const auto q = skel::QuaternionFromMatrix4(frame);
    const Matrix back = skel::QuaternionToMatrix4(q);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], frame[i], 1e-4f);
    std::array<float, 9> m3{};
    // Copies the upper-left 3x3 block of the frame, column c at indices 3c..3c+2.
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) m3[3 * c + r] = frame[4 * c + r];
    const auto back3 = skel::QuaternionToMatrix3(skel::QuaternionFromMatrix3(m3));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back3[i], m3[i], 1e-4f);
  }
}
