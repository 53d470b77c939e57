#include "gspt/PointPrimitives/Ellipsoid.h"

#include <cfloat>
#include <stdexcept>

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

Ellipsoid::Ellipsoid()
    : orientation(Base::Math::Matrix3f::Identity()), mergeCost(0.0f), shapeParameters{1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      flag(false)
{
}

Ellipsoid::Ellipsoid(const Ellipsoid& other)
    : samples(other.samples ? std::make_shared<const Samples>(*other.samples) : nullptr), center(other.center),
      extents(other.extents), orientation(other.orientation), material(other.material),
      initialExtents(other.initialExtents), mergeCost(other.mergeCost),
      shapeParameters{other.shapeParameters[0], other.shapeParameters[1], other.shapeParameters[2],
                      other.shapeParameters[3], other.shapeParameters[4]},
      flag(other.flag)
{
}

Ellipsoid::~Ellipsoid() = default;

Base::Geometry::BoundingBox3 Ellipsoid::GetBoundingBox() const
{
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2)
            {
                const float x = sx * extents[0].GetValue(), y = sy * extents[1].GetValue(), z = sz * extents[2].GetValue();
                for (unsigned i = 0; i < 3; ++i)
                {
                    const float c = x * orientation(0, i) + y * orientation(1, i) + z * orientation(2, i);
                    if (c < lo[i])
                        lo[i] = c;
                    if (c > hi[i])
                        hi[i] = c;
                }
            }
    Base::Geometry::BoundingBox3 box;
    for (unsigned i = 0; i < 3; ++i)
    {
        box.GetMin()[i] = Base::Math::LengthF(lo[i]) + center[i];
        box.GetMax()[i] = Base::Math::LengthF(hi[i]) + center[i];
    }
    return box;
}

template <class Archive>
void Ellipsoid::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Ellipsoid>(ar, version);
    using boost::serialization::make_nvp;
    if (Archive::is_loading::value && version < 6)
        throw std::logic_error("old ellipsoids not supported");
    ar & make_nvp("center", center);
    ar & make_nvp("extents", extents);
    ar & make_nvp("initialExtents", initialExtents);
    ar & make_nvp("orientation", orientation);
    ar & make_nvp("material", material);
    ar & make_nvp("shape0", shapeParameters[0]);
    ar & make_nvp("shape1", shapeParameters[1]);
    ar & make_nvp("shape2", shapeParameters[2]);
    ar & make_nvp("shape3", shapeParameters[3]);
    ar & make_nvp("shape4", shapeParameters[4]);
    ar & make_nvp("flag", flag);
}

GSPT_INSTANTIATE_SERIALIZE(Ellipsoid)

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
