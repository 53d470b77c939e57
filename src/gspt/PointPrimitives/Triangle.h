#pragma once
#include <memory>
#include <string>
#include <vector>

#include <boost/serialization/access.hpp>

#include "Base/Math/StoredVersion.h"
#include "Base/Geometry/BoundingBox.h"
#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"
#include "gspt/Material.h"
#include "gspt/PointSample.h"
#include "gspt/PointPrimitives/ClusterMember.h"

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
    // Keeps a copy of the samples and fits the triangle, its normal and material to them.
    explicit Triangle(const Samples& samples);
    // As above; with corners given (three positions) they are kept, scaled by cornerScale about
    // the fitted centre, and a refit keeps them too.
    Triangle(const Samples& samples, const Position* givenCorners, float cornerScale);
    // Triangles cannot be clustered: fails with std::logic_error "not implemented, yet".
    explicit Triangle(const std::vector<ClusterMember<Triangle>>& members);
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
    void SetMergeCost(float value) { mergeCost = value; }
    const Samples* GetSamples() const { return samples.get(); }
    void SetSamples(std::unique_ptr<Samples> list) { samples = std::move(list); }

    // The cube around the centre whose half side is extent[0]; the maximum is exclusive.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;
    Base::Math::LengthF GetFirstExtent() const { return extent[0]; }

    // Half the length of (corner1 - corner0) x (corner2 - corner0).
    float GetArea() const;
    // Radius of the disc of equal area.
    float GetEquivalentRadius() const;
    // Not available for triangles: fails with std::logic_error "not implemented, yet".
    float GetEffectiveArea() const;

    // Centre, axes and extents (2 * shapeScale * eigenvalue) from the principal axes of the
    // samples; corners, normal and material stay. Left unchanged without samples.
    void FitToSamples(float shapeScale);
    // An isosceles triangle inscribed in the circle of radius extent[0] about the centre, its
    // proportions following the two extents.
    void SetCornersFromFit();
    // Unit normal of the corners, (0, 0, 1) for a degenerate triangle.
    void UpdateNormal();
    // Material = mean material of the samples; left unchanged without samples.
    void AverageMaterial();
    // Moves every corner away from the centre by `factor`.
    void ScaleCorners(float factor);
    // Fits again and rebuilds the corners unless they were given.
    void Refit(float shapeScale);
    // Lets go of the sample list.
    void ClearSamples() { samples.reset(); }
    // A copy under the column-major 4 x 4 transformation m (16 floats): corners and centre move
    // projectively, the normal by the inverse transpose of the upper-left block (not
    // renormalised). Throws std::invalid_argument "singular matrix detected" for a singular block.
    Triangle Transformed(const float* m) const;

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

// The triangle that replaces `first` and `second` in a merge: the larger one scaled so that its
// area is the sum of both. No random choice and no measurements; name may be null.
Triangle MergeTriangles(const Triangle& first, const Triangle& second, float modelDiagonal, std::string* name);

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
