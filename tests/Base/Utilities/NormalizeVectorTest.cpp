/*
 * Checks which vectors get normalised: lengths near 1.4e-11 are left as they are and reported
 * unchanged, while length 2e-10 is scaled to unit length. The in-place, copying and
 * three-consecutive-float forms follow the same rule.
 */
#include "Base/Math/NormalizeVector.h"

#include <gtest/gtest.h>

namespace {

using namespace Orvelin::Base::Math;

struct NormalizeCase {
  Float3 input;
  bool changed;
  Float3 expected;
};

TEST(NormalizeVector, ThresholdAndResult) {
  const NormalizeCase cases[] = {
      {{0, 3, 4}, true, {0, 0.6f, 0.8f}},
      {{1e-11f, -1e-11f, 0}, false, {1e-11f, -1e-11f, 0}},
      {{0, 0, 0}, false, {0, 0, 0}},
      {{-2e-10f, 0, 0}, true, {-1, 0, 0}},
      {{0, 0, -7}, true, {0, 0, -1}},
  };
  for (const NormalizeCase& c : cases) {
    Float3 v = c.input;
    EXPECT_EQ(c.changed, NormalizeVector(v));
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(c.expected[i], v[i]);
    const Float3 copy = NormalizedVector(c.input);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(c.expected[i], copy[i]);
  }
}

TEST(NormalizeVector, PointerFormWorksOnConsecutiveFloats) {
  struct {
    float x, y, z;
  } v{3, 0, 4};
  // The pointer form reads and writes the three floats that start at the address, here x, y and z
  // of the struct.
  EXPECT_TRUE(NormalizeVector(&v.x));
  EXPECT_FLOAT_EQ(0.6f, v.x);
  EXPECT_FLOAT_EQ(0.8f, v.z);
}

}  // namespace
