/*
 * Scales three-float vectors to unit length in place, unless every component is tiny. The array
 * form and the copying form both go through the pointer form.
 */
#include "Base/Math/NormalizeVector.h"

#include <cmath>

namespace Orvelin::Base::Math {
namespace {

// Each magnitude is taken in float and compared in double.
bool NearZero(const float* v) {
  for (int i = 0; i < 3; ++i)
    if (static_cast<double>(std::fabs(v[i])) > 1e-10) return false;
  return true;
}

}  // namespace

bool NormalizeVector(float* xyz) {
  if (NearZero(xyz)) return false;
  // The reciprocal is taken once and then multiplied in. For example, (3, 4, 0) gives a sum of 25
  // and a scale of 0.2, so the result is (0.6, 0.8, 0).
  const float scale = 1.0f / std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
  for (int i = 0; i < 3; ++i) xyz[i] *= scale;
  return true;
}

bool NormalizeVector(Float3& v) { return NormalizeVector(v.data()); }

Float3 NormalizedVector(const Float3& v) {
  Float3 copy = v;
  NormalizeVector(copy);
  return copy;
}

}  // namespace Orvelin::Base::Math
