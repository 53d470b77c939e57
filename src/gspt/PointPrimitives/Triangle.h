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

// Configuration of triangle point trees; it has no members and is stored empty.
struct TriangleConfig
{
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<TriangleConfig>(ar, version);
    }
};

// A flat triangle with a normal and a material standing for a cloud of point samples.
class Triangle
{
public:
    using Position = Base::Math::Vector<Base::Math::LengthF, 3>;
    using Extent = Base::Math::Vector<Base::Math::LengthF, 2>;
    using Samples = std::vector<PointSample>;

    Triangle() : fixedCorners(false), mergeCost(0.0f) {}
    Triangle(const Triangle& other);
    Triangle& operator=(const Triangle& other);
    Triangle(Triangle&&) noexcept = default;
    Triangle& operator=(Triangle&&) noexcept = default;
    ~Triangle();

    const Position& GetCorner(unsigned i) const { return corners[i]; }
    Position& GetCorner(unsigned i) { return corners[i]; }
    const Base::Math::Vector3f& GetAxis(unsigned i) const { return axes[i]; }
    Base::Math::Vector3f& GetAxis(unsigned i) { return axes[i]; }
    const Base::Math::Vector3f& GetNormal() const { return normal; }
    Base::Math::Vector3f& GetNormal() { return normal; }
    const Position& GetCenter() const { return center; }
    Position& GetCenter() { return center; }
    const Extent& GetExtent() const { return extent; }
    Extent& GetExtent() { return extent; }
    const Material& GetMaterial() const { return material; }
    Material& GetMaterial() { return material; }
    bool HasFixedCorners() const { return fixedCorners; }
    void SetFixedCorners(bool value) { fixedCorners = value; }
    float GetMergeCost() const { return mergeCost; }
    const Samples* GetSamples() const { return samples.get(); }
    void SetSamples(std::unique_ptr<Samples> list) { samples = std::move(list); }

    // The cube around the centre whose half side is extent[0]; the maximum is exclusive.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    std::unique_ptr<Samples> samples;
    Position corners[3];
    Base::Math::Vector3f axes[2];
    Base::Math::Vector3f normal;
    Position center;
    Extent extent;
    Material material;
    bool fixedCorners;
    float mergeCost; // not stored
};

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
