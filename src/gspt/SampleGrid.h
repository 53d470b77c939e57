#pragma once
// The geometric grids of calibration searches: the step between neighbouring samples is a power
// of floats taken in double precision, and the samples are integer powers of that step taken by
// squaring in single precision, so every search builds its grid the same way.
#include <cmath>

namespace Orvelin { namespace Gspt { namespace Data {

// base^exponent evaluated in double precision and rounded to float once.
inline float Power(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// base^|i| by exponentiation by squaring in single precision, inverted for negative i.
inline float PowerBySquaring(float base, int i)
{
    float result = 1.0f, power = base;
    for (unsigned bits = static_cast<unsigned>(i < 0 ? -i : i); bits != 0; bits >>= 1)
    {
        if (bits & 1u)
            result *= power;
        power *= power;
    }
    return i < 0 ? 1.0f / result : result;
}

}}} // namespace Orvelin::Gspt::Data
