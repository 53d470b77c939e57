#pragma once
#include <cfloat>
#include <cmath>

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include "Base/Math/StoredVersion.h"

#include "Base/Math/Quantity.h"
#include "Base/Math/Range.h"
#include "Base/Math/Vector.h"

namespace Orvelin { namespace Base { namespace Geometry {

namespace Detail {
template <class Q>
struct Scalar
{
    static float Get(const Q& q) { return q.GetValue(); }
    static Q Make(float v) { return Q(v); }
};
template <>
struct Scalar<float>
{
    static float Get(float v) { return v; }
    static float Make(float v) { return v; }
};

// The smallest float strictly above v; infinities stay as they are, and both zeros give the
// smallest positive denormal.
inline float NextAbove(float v)
{
    if (std::isinf(v))
        return v;
    return std::nextafter(v, HUGE_VALF);
}
} // namespace Detail

// Axis-aligned box over coordinates of type Q (a length quantity or a float). The upper corner
// is exclusive: every point added lies strictly below it, so a box holding one point is not
// empty. A box is empty when its maximum is at or below its minimum in some coordinate.
template <class Q, unsigned N>
class BoundingBox
{
public:
    using Point = Math::Vector<Q, N>;

    // The initial empty form: every minimum +FLT_MAX, every maximum -FLT_MAX.
    BoundingBox()
    {
        for (unsigned i = 0; i < N; ++i)
        {
            range.min[i] = Detail::Scalar<Q>::Make(FLT_MAX);
            range.max[i] = Detail::Scalar<Q>::Make(-FLT_MAX);
        }
    }

    BoundingBox(const Point& min, const Point& max) : range(min, max) {}

    const Point& GetMin() const { return range.min; }
    const Point& GetMax() const { return range.max; }
    Point& GetMin() { return range.min; }
    Point& GetMax() { return range.max; }

    // Extent in coordinate i, max - min.
    float GetExtent(unsigned i) const
    {
        return Detail::Scalar<Q>::Get(range.max[i]) - Detail::Scalar<Q>::Get(range.min[i]);
    }

    bool IsEmpty() const
    {
        for (unsigned i = 0; i < N; ++i)
            if (!(Detail::Scalar<Q>::Get(range.max[i]) > Detail::Scalar<Q>::Get(range.min[i])))
                return true;
        return false;
    }

    void Extend(const Point& point)
    {
        for (unsigned i = 0; i < N; ++i)
        {
            const float p = Detail::Scalar<Q>::Get(point[i]);
            if (Detail::Scalar<Q>::Get(range.min[i]) > p)
                range.min[i] = Detail::Scalar<Q>::Make(p);
            if (p >= Detail::Scalar<Q>::Get(range.max[i]))
                range.max[i] = Detail::Scalar<Q>::Make(Detail::NextAbove(p));
        }
    }

    // Grows the box to hold the sphere's axis-aligned cube: per coordinate the minimum becomes
    // the smaller of itself and centre - radius, and when centre + radius is not below the
    // maximum, the maximum becomes the float just above it.
    void ExtendBySphere(const Point& center, Q radius)
    {
        for (unsigned i = 0; i < N; ++i)
        {
            const float c = Detail::Scalar<Q>::Get(center[i]), r = Detail::Scalar<Q>::Get(radius);
            const float low = c - r, high = c + r;
            if (low < Detail::Scalar<Q>::Get(range.min[i]))
                range.min[i] = Detail::Scalar<Q>::Make(low);
            if (!(high < Detail::Scalar<Q>::Get(range.max[i])))
                range.max[i] = Detail::Scalar<Q>::Make(Detail::NextAbove(high));
        }
    }

    void Unite(const BoundingBox& source)
    {
        if (source.IsEmpty())
            return;
        for (unsigned i = 0; i < N; ++i)
        {
            const float smin = Detail::Scalar<Q>::Get(source.range.min[i]);
            const float smax = Detail::Scalar<Q>::Get(source.range.max[i]);
            if (smin < Detail::Scalar<Q>::Get(range.min[i]))
                range.min[i] = source.range.min[i];
            if (smax > Detail::Scalar<Q>::Get(range.max[i]))
                range.max[i] = source.range.max[i];
        }
    }

    friend bool operator==(const BoundingBox& a, const BoundingBox& b)
    {
        return a.range.min == b.range.min && a.range.max == b.range.max;
    }
    friend bool operator!=(const BoundingBox& a, const BoundingBox& b) { return !(a == b); }

    Math::Range<Point> range;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<BoundingBox>(ar, version);
        ar & boost::serialization::make_nvp("range", range);
    }
};

using BoundingBox3 = BoundingBox<Math::LengthF, 3>;

}}} // namespace Orvelin::Base::Geometry
