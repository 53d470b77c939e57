#pragma once
// Single-precision vector arithmetic shared by the primitives: positions are length quantities,
// directions plain floats; these helpers move between the two and do the products.
#include <cmath>

#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives { namespace Ops {

using Position = Base::Math::Vector<Base::Math::LengthF, 3>;
using Vec3 = Base::Math::Vector3f;

inline Vec3 Plain(const Position& p) { return Vec3(p[0].GetValue(), p[1].GetValue(), p[2].GetValue()); }
inline Position AsPosition(const Vec3& v)
{
    return Position(Base::Math::LengthF(v[0]), Base::Math::LengthF(v[1]), Base::Math::LengthF(v[2]));
}

inline float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}
inline float Length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
inline float Distance(const Position& a, const Position& b) { return Length(Plain(a) - Plain(b)); }

// M * (x, y, z, 1) divided by the fourth coordinate; m is column-major (row r, column c at 4c + r).
inline Position TransformPoint(const float* m, const Position& p)
{
    const Vec3 v = Plain(p);
    float out[4];
    for (unsigned r = 0; r < 4; ++r)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
    return AsPosition(Vec3(out[0] / out[3], out[1] / out[3], out[2] / out[3]));
}

// The upper-left 3 x 3 block of a column-major 4 x 4 matrix times a direction.
inline Vec3 TransformDirection(const float* m, const Vec3& v)
{
    return Vec3(m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
                m[2] * v[0] + m[6] * v[1] + m[10] * v[2]);
}

}}}}} // namespace Orvelin::Gspt::Data::PointPrimitives::Ops
