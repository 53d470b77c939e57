#pragma once
#include <memory>
#include <vector>

#include <boost/serialization/access.hpp>

#include "Base/Math/StoredVersion.h"
#include "Base/Geometry/BoundingBox.h"
#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"
#include "gspt/Material.h"
#include "gspt/PointSample.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

// Configuration of sphere point trees; it has no members and is stored empty.
struct SphereConfig
{
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<SphereConfig>(ar, version);
    }
};

// A sphere with a material standing for a cloud of point samples, which it may own.
class Sphere
{
public:
    using Position = Base::Math::Vector<Base::Math::LengthF, 3>;
    using Samples = std::vector<PointSample>;

    Sphere() : mergeCost(0.0f) {}
    Sphere(const Sphere& other);
    Sphere& operator=(const Sphere& other);
    Sphere(Sphere&&) noexcept = default;
    Sphere& operator=(Sphere&&) noexcept = default;
    ~Sphere();

    const Position& GetCenter() const { return center; }
    Position& GetCenter() { return center; }
    Base::Math::LengthF GetRadius() const { return radius; }
    Base::Math::LengthF& GetRadius() { return radius; }
    const Material& GetMaterial() const { return material; }
    Material& GetMaterial() { return material; }
    float GetMergeCost() const { return mergeCost; }
    const Samples* GetSamples() const { return samples.get(); }
    void SetSamples(std::unique_ptr<Samples> list) { samples = std::move(list); }

    // Per axis: minimum centre - radius, maximum the float just above centre + radius.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    std::unique_ptr<Samples> samples;
    Position center;
    Base::Math::LengthF radius;
    Material material;
    float mergeCost; // not stored
};

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
