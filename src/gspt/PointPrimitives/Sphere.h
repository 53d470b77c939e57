#pragma once
#include <cstdint>
#include <map>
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
    // Keeps a copy of the samples, fits centre and radius to them and takes their mean material.
    explicit Sphere(const Samples& samples);
    // Spheres cannot be clustered: fails with std::logic_error "not implemented, yet".
    explicit Sphere(const std::vector<ClusterMember<Sphere>>& members);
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
    void SetMergeCost(float value) { mergeCost = value; }
    const Samples* GetSamples() const { return samples.get(); }
    void SetSamples(std::unique_ptr<Samples> list) { samples = std::move(list); }

    // Per axis: minimum centre - radius, maximum the float just above centre + radius.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;

    // Centre = mean sample position; radius = shapeScale * sqrt(|per-axis sample variances|).
    // Weights and normals play no part. A sphere without samples (merged, transformed or
    // loaded without them) is left unchanged.
    void FitToSamples(float shapeScale);
    // Material = mean material of the samples; left unchanged without samples.
    void AverageMaterial();
    // A copy under the column-major 4 x 4 transformation m (16 floats): the centre is
    // transformed projectively, the radius kept; the copy has no samples.
    Sphere Transformed(const float* m) const;
    // Not available for spheres: fail with std::logic_error "not implemented, yet".
    float GetEffectiveArea() const;
    void ClearSamples();

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    std::unique_ptr<Samples> samples;
    Position center;
    Base::Math::LengthF radius;
    Material material;
    float mergeCost; // not stored
};

// The sphere that replaces `first` and `second` in a merge, chosen at random from the low 48 bits
// of `seed`: either the larger sphere grows to stand for both ("Sphere, grow, randomized") or the
// two are blended ("Sphere, merge, randomized"). Its merge cost grows with the ratio of the radii
// and the distance relative to modelDiagonal. name and measurements may be null.
Sphere MergeSpheres(const Sphere& first, const Sphere& second, std::uint64_t seed, float modelDiagonal,
                    std::string* name, std::map<std::string, float>* measurements);

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
