#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
#include "gspt/PointPrimitives/ClusterMember.h"
#include "gspt/PointPrimitives/PrincipalAxes.h"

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
    // From parts: no samples, initial extents = extents, radius scale 1, flag off.
    Ellipsoid(const Position& center, const Position& extents, const Base::Math::Matrix3f& orientation,
              const Material& material, float p0, float p1, float p2, float p3);
    // Keeps a copy of the samples, fits centre, orientation and extents to them (weighted) and
    // takes their weighted mean material. The initial extents become the fitted extents, or stay
    // zero when setInitialExtents is false.
    explicit Ellipsoid(const Samples& samples, bool setInitialExtents = true);
    // The ellipsoid of a cluster: fitted to the members' samples (a member without samples counts
    // as one sample at its centre), scaled so that its effective area is the weighted sum of the
    // members' areas, elongation limited, detail values 1 + log2(total weight) / 2.
    explicit Ellipsoid(const std::vector<ClusterMember<Ellipsoid>>& members);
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
    void SetMergeCost(float value) { mergeCost = value; }
    Base::Math::LengthF GetFirstExtent() const { return extents[0]; }
    Base::Math::LengthF GetMeanExtent() const { return (extents[0] + extents[1] + extents[2]) / 3.0f; }
    bool HasSamples() const { return samples != nullptr; }
    const std::shared_ptr<const Samples>& GetSamples() const { return samples; }

    // The box around the eight corners (+-extent along each orientation row), moved to the
    // centre. It contains the ellipsoid but is not the tightest box.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;
    // Effective area: the surface area (Thomsen's approximation; both faces of the ellipse for a
    // flat one) times the density threshold (shape parameter 3).
    float GetArea() const;
    float GetEffectiveArea() const { return GetArea(); }
    // The orientation rows in order.
    std::vector<Base::Math::Vector3f> GetAxes() const;

    // Rescales extents and initial extents from the old radius scale to x.
    void SetRadiusScale(float x);
    // Extents = initial extents * s.
    void SetShapeScale(float s);
    void ClearSamples() { samples.reset(); }
    // Each value given (non-null) is applied: a shape scale sets extents = initial extents *
    // scale, p0 to p3 replace shape parameters 0 to 3.
    void SetParameters(const float* shapeScale, const float* p0, const float* p1, const float* p2, const float* p3);
    // A copy under the column-major 4 x 4 transformation m (16 floats): the centre moves
    // projectively, each axis by the upper-left block; the copy has no samples.
    Ellipsoid Transformed(const float* m) const;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend Ellipsoid MergeEllipsoids(const Ellipsoid&, const Ellipsoid&, std::uint64_t, float, std::string*,
                                     std::map<std::string, float>*);

    // Centre, orientation and extents from the weighted samples; unchanged without samples.
    void FitToSamples();
    // Weight-averaged material of the samples; unchanged without samples.
    void AverageMaterial();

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

// Merging two ellipsoids. The heuristic draws its choices from two 48-bit generators that both
// start from the low 48 bits of `state`, so the same inputs always give the same ellipsoid: it
// either grows the larger one ("Ellipsoid, grow, randomized") or blends both ("Ellipsoid, merge,
// randomized"). name and measurements may be null; then no measurement is computed.
Ellipsoid MergeEllipsoids(const Ellipsoid& first, const Ellipsoid& second, std::uint64_t state, float modelDiagonal,
                          std::string* name, std::map<std::string, float>* measurements);

// For each axis of `larger`, the index of the best-aligned remaining axis of `smaller`.
std::array<unsigned, 3> MatchAxes(const Ellipsoid& larger, const Ellipsoid& smaller);

// Centre, extents and orientation of the blend of two ellipsoids.
struct EllipsoidShape
{
    Ellipsoid::Position center;
    Ellipsoid::Position extents;
    Base::Math::Matrix3f orientation;
};
// t weights the smaller ellipsoid, c scales its extents, s scales the result's extents.
EllipsoidShape MergeEllipsoidShapes(const Ellipsoid& larger, const Ellipsoid& smaller, float t, float c, float s);

// Orientation difference (1 - |qL . qS|), extent difference (product of ratios >= 1) and extent
// difference 2 (sum of differences over the larger first extent), over matched axes.
std::array<float, 3> CompareEllipsoidShapes(const Ellipsoid& larger, const Ellipsoid& smaller);

// Share of the two bounding boxes' projected faces not covered by their overlap, averaged over
// the three axes: 1 for disjoint projections, 0.5 for identical boxes.
float BoxOverlapFactor(const Ellipsoid& larger, const Ellipsoid& smaller);

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::PointPrimitives::Ellipsoid, 6)
