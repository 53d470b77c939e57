#pragma once
// Normalisation of three-float directions (x, y, z) in single precision.

#include <array>

namespace Orvelin::Base::Math {

using Float3 = std::array<float, 3>;

// Scales the vector to unit length and answers true; a vector with no component above 1e-10 in
// magnitude is left as it is and the answer is false. The pointer form works on three consecutive
// floats.
bool NormalizeVector(float* xyz);
bool NormalizeVector(Float3& v);

// The normalised copy; a near-zero vector comes back unchanged (a zero vector stays zero).
Float3 NormalizedVector(const Float3& v);

}  // namespace Orvelin::Base::Math
