#include "gspt/PointPrimitives/Sphere.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

Sphere::Sphere(const Sphere& other)
    : samples(other.samples ? std::make_unique<Samples>(*other.samples) : nullptr),
      center(other.center), radius(other.radius), material(other.material), mergeCost(other.mergeCost)
{
}

Sphere& Sphere::operator=(const Sphere& other)
{
    if (this != &other)
    {
        samples = other.samples ? std::make_unique<Samples>(*other.samples) : nullptr;
        center = other.center;
        radius = other.radius;
        material = other.material;
        mergeCost = other.mergeCost;
    }
    return *this;
}

Sphere::~Sphere() = default;

Base::Geometry::BoundingBox3 Sphere::GetBoundingBox() const
{
    Base::Geometry::BoundingBox3 box;
    box.ExtendBySphere(center, radius);
    return box;
}

template <class Archive>
void Sphere::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Sphere>(ar, version);
    ar & boost::serialization::make_nvp("samples", samples);
    ar & boost::serialization::make_nvp("center", center);
    ar & boost::serialization::make_nvp("radius", radius);
    ar & boost::serialization::make_nvp("material", material);
}

GSPT_INSTANTIATE_SERIALIZE(Sphere)

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
