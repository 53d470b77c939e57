/*
 * Copying, bounding and storing for triangle primitives. A copy owns a duplicate of the sample
 * list, assignment builds such a copy and moves it in, and serialization writes every field except
 * the merge cost.
 */
#include "gspt/PointPrimitives/Triangle.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

Triangle::Triangle(const Triangle& other)
    : samples(other.samples ? std::make_unique<Samples>(*other.samples) : nullptr),
      corners{other.corners[0], other.corners[1], other.corners[2]}, axes{other.axes[0], other.axes[1]},
      normal(other.normal), center(other.center), extent(other.extent), material(other.material),
      fixedCorners(other.fixedCorners), mergeCost(other.mergeCost)
{
}

Triangle& Triangle::operator=(const Triangle& other)
{
    if (this != &other)
    {
        // Copying first and then moving in leaves *this untouched if duplicating the samples
        // throws.
        Triangle copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Triangle::~Triangle() = default;

Base::Geometry::BoundingBox3 Triangle::GetBoundingBox() const
{
    Base::Geometry::BoundingBox3 box;
    // Only extent[0] sets the box, used as a sphere radius about the centre.
    box.ExtendBySphere(center, extent[0]);
    return box;
}

// The corners and axes are stored one after the other, without a count.
template <class Archive>
void Triangle::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Triangle>(ar, version);
    using boost::serialization::make_nvp;
    // The field order is the stored format and loading reads the same sequence, so reordering
    // these lines breaks existing archives.
    ar & make_nvp("samples", samples);
    ar & make_nvp("corner0", corners[0]);
    ar & make_nvp("corner1", corners[1]);
    ar & make_nvp("corner2", corners[2]);
    ar & make_nvp("axis0", axes[0]);
    ar & make_nvp("axis1", axes[1]);
    ar & make_nvp("normal", normal);
    ar & make_nvp("center", center);
    ar & make_nvp("extent", extent);
    ar & make_nvp("material", material);
    ar & make_nvp("fixedCorners", fixedCorners);
}

GSPT_INSTANTIATE_SERIALIZE(Triangle)

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
