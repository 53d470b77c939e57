#pragma once
#include <memory>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include "Base/Math/StoredVersion.h"
#include "Base/Geometry/BoundingBox.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"
#include "gspt/Material.h"
#include "gspt/PointSample.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

// Configuration of ellipsoid point trees; it has no members and is stored empty.
struct EllipsoidConfig
{
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<EllipsoidConfig>(ar, version);
    }
};

// An oriented ellipsoid with a material and five shape parameters standing for a cloud of leaf
// samples. The samples it was fitted to are shared and not stored.
class Ellipsoid
{
public:
    using Position = Base::Math::Vector<Base::Math::LengthF, 3>;
    using Samples = std::vector<PointSample>;
    static constexpr unsigned ShapeParameterCount = 5;

    // Identity orientation, zero extents, shape parameters 1, 0, 1, 1, 1, flag off.
    Ellipsoid();
    // The copy gets its own copy of the sample list; assignment shares the list.
    Ellipsoid(const Ellipsoid& other);
    Ellipsoid& operator=(const Ellipsoid& other) = default;
    Ellipsoid(Ellipsoid&&) noexcept = default;
    Ellipsoid& operator=(Ellipsoid&&) noexcept = default;
    ~Ellipsoid();

    const Position& GetCenter() const { return center; }
    Position& GetCenter() { return center; }
    const Position& GetExtents() const { return extents; }
    Position& GetExtents() { return extents; }
    const Position& GetInitialExtents() const { return initialExtents; }
    Position& GetInitialExtents() { return initialExtents; }
    const Base::Math::Matrix3f& GetOrientation() const { return orientation; }
    Base::Math::Matrix3f& GetOrientation() { return orientation; }
    const Material& GetMaterial() const { return material; }
    Material& GetMaterial() { return material; }
    float GetShapeParameter(unsigned i) const { return shapeParameters[i]; }
    void SetShapeParameter(unsigned i, float value) { shapeParameters[i] = value; }
    float GetRadiusScale() const { return shapeParameters[4]; }
    bool GetFlag() const { return flag; }
    void SetFlag(bool value) { flag = value; }
    float GetMergeCost() const { return mergeCost; }
    bool HasSamples() const { return samples != nullptr; }
    const std::shared_ptr<const Samples>& GetSamples() const { return samples; }

    // The box around the eight corners (+-extent along each orientation row), moved to the
    // centre. It contains the ellipsoid but is not the tightest box.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    std::shared_ptr<const Samples> samples; // not stored
    Position center;
    Position extents;
    Base::Math::Matrix3f orientation;
    Material material;
    Position initialExtents;
    float mergeCost; // not stored
    float shapeParameters[ShapeParameterCount];
    bool flag;
};

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::PointPrimitives::Ellipsoid, 6)
