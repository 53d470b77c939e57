/*
 * Builds ellipsoids from parts, from weighted samples, or from a weighted cluster, and keeps their
 * derived quantities (area, box, axes) and scales consistent. Samples are held in a shared list
 * that FitToSamples reads to set centre, orientation and extents, after which AverageMaterial sets
 * the material. Shape parameter 4, the radius scale, multiplies every fitted extent.
 * SetRadiusScale rescales extents and initial extents together, while SetShapeScale derives
 * extents from the initial extents. In the cluster constructor the flag must be set before the
 * fit, so that elongation limiting applies, and the fit must come before the area-based radius
 * scaling.
 */
#include "gspt/PointPrimitives/Ellipsoid.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "gspt/Archives.h"
#include "gspt/PointPrimitives/VectorOps.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

Ellipsoid::Ellipsoid()
    : orientation(Base::Math::Matrix3f::Identity()), mergeCost(0.0f), shapeParameters{1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      flag(false)
{
}

// Unlike the defaulted assignment, which shares the list, this deep-copies the sample list, so
// later changes to one copy's list cannot reach the other.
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

Ellipsoid::Ellipsoid(const Position& center, const Position& extents, const Base::Math::Matrix3f& orientation,
                     const Material& material, float p0, float p1, float p2, float p3)
    : center(center), extents(extents), orientation(orientation), material(material), initialExtents(extents),
      mergeCost(0.0f), shapeParameters{p0, p1, p2, p3, 1.0f}, flag(false)
{
}

// Delegating to the default constructor sets the radius scale to 1 before fitting, so fitted
// extents are 2 * sqrt(eigenvalue).
Ellipsoid::Ellipsoid(const Samples& list, bool setInitialExtents) : Ellipsoid()
{
    // The list must be in place before FitToSamples and AverageMaterial, which both read it.
    samples = std::make_shared<const Samples>(list);
    FitToSamples();
    AverageMaterial();
    // When false, the initial extents stay zero from the default constructor, so a later
    // SetShapeScale yields zero extents.
    if (setInitialExtents)
        initialExtents = extents;
}

namespace {
// The samples a cluster is fitted to: each member's samples with the member's ambient value and
// their weights scaled by the member's weight, or one sample at the centre of a member without.
Ellipsoid::Samples CollectClusterSamples(const std::vector<ClusterMember<Ellipsoid>>& members)
{
    Ellipsoid::Samples collected;
    for (const ClusterMember<Ellipsoid>& member : members)
    {
        const Ellipsoid& e = member.primitive;
        if (e.HasSamples())
        {
            for (PointSample sample : *e.GetSamples())
            {
                // The loop variable is a copy, so the member's own samples are untouched; only the
                // collected copy takes the member's ambient value and scaled weight.
                sample.GetMaterial().SetAmbient(e.GetMaterial().GetAmbient());
                sample.SetWeight(sample.GetWeight() * member.weight);
                collected.push_back(sample);
            }
        }
        else
        {
            collected.emplace_back(e.GetCenter(), Base::Math::Vector3f(0.0f, 0.0f, 0.0f), e.GetMaterial(), member.weight);
        }
    }
    return collected;
}
} // namespace

Ellipsoid::Ellipsoid(const std::vector<ClusterMember<Ellipsoid>>& members) : Ellipsoid()
{
    samples = std::make_shared<const Samples>(CollectClusterSamples(members));
    mergeCost = 0.0f;
    // Must precede FitToSamples so that the elongation limit inside the fit is applied to cluster
    // ellipsoids.
    flag = true;
    FitToSamples();
    // Captured before the radius scaling; SetRadiusScale then rescales these initial extents
    // alongside the extents.
    initialExtents = extents;
    float memberArea = 0.0f, totalWeight = 0.0f;
    for (const ClusterMember<Ellipsoid>& member : members)
    {
        memberArea += member.weight * member.primitive.GetArea();
        totalWeight += member.weight;
    }
    // Area grows with the square of a uniform extent scale, so the square root of the ratio makes
    // the area equal the weighted member area. For example, a member area of 8 over a fitted area
    // of 2 gives scale 2.
    SetRadiusScale(std::sqrt(memberArea / GetArea()));
    // 0.7213475 times ln w is log2(w) / 2; a total weight of 4 gives 1 + 1 = 2.
    shapeParameters[0] = shapeParameters[2] = std::log(totalWeight) * 0.7213475f + 1.0f;
    AverageMaterial();
}

void Ellipsoid::FitToSamples()
{
    if (!samples)
        return;
    std::vector<WeightedPoint> points;
    points.reserve(samples->size());
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float totalWeight = 0.0f;
    for (const PointSample& sample : *samples)
    {
        const Position& p = sample.GetPosition();
        const float w = sample.GetWeight();
        points.push_back(WeightedPoint{p[0].GetValue(), p[1].GetValue(), p[2].GetValue(), w});
        for (unsigned a = 0; a < 3; ++a)
            sum[a] += w * p[a].GetValue();
        totalWeight += w;
    }
    for (unsigned a = 0; a < 3; ++a)
        center[a] = Base::Math::LengthF(sum[a] / totalWeight);

    // Row i of the orientation is eigenvector i. Each eigenvalue is floored at epsilon, and extent
    // i = 2 * sqrt(eigenvalue) * radius scale, so eigenvalue 0.25 with scale 1 gives extent 1.
    const std::vector<EigenPair> pairs = ComputePrincipalAxes(points);
    const float epsilon = 1.1920929e-7f;
    const float scale = shapeParameters[4];
    for (unsigned i = 0; i < 3; ++i)
    {
        for (unsigned j = 0; j < 3; ++j)
            orientation(i, j) = pairs[i].vector[j];
        const float lambda = epsilon > pairs[i].value ? epsilon : pairs[i].value;
        const float r = std::sqrt(lambda) * scale * 2.0f;
        // The floor keeps every extent positive, so the ratio below never divides by zero.
        extents[i] = Base::Math::LengthF(epsilon > r ? epsilon : r);
    }

    // Pull very elongated ellipsoids together: each pass keeps the product of the extents and
    // shrinks the logarithm of every ratio by 0.9. A non-finite ratio (an extent that overflowed)
    // cannot be brought below the limit and ends the loop.
    if (flag)
    {
        const auto ratio = [this] { return extents[0].GetValue() / extents[2].GetValue(); };
        for (float q = ratio(); q > 10.0f && std::isfinite(q); q = ratio())
        {
            // g is the geometric mean of the extents. Extents 100, 10, 1 give g = 10 and new
            // extents of about 79.4, 10 and 1.26, so the ratio drops from 100 to about 63, since
            // each pass raises it to the power 0.9.
            const float g = std::pow(extents[1].GetValue() * extents[2].GetValue() * extents[0].GetValue(), 0.33333334f);
            for (unsigned i = 0; i < 3; ++i)
                extents[i] = Base::Math::LengthF(std::pow(extents[i].GetValue() * (1.0f / g), 0.9f) * g);
        }
    }
}

void Ellipsoid::AverageMaterial()
{
    if (samples)
        material = WeightedMeanMaterial(*samples);
}

float Ellipsoid::GetArea() const
{
    const float a = extents[0].GetValue(), b = extents[1].GetValue(), c = extents[2].GetValue();
    float area;
    // A very flat ellipsoid (c below a thousandth of b) counts both faces of its ellipse, 2 * pi *
    // a * b.
    if (0.001f * b > c)
    {
        area = 6.2831855f * a * b;
    }
    else
    {
        const float p = 1.6075f;
        const float ap = std::pow(a, p), bp = std::pow(b, p), cp = std::pow(c, p);
        // The outer exponent is the inverse of p; a unit sphere gives 4 * pi.
        area = 12.566371f * std::pow((cp * (bp + ap) + bp * ap) * 0.33333334f, 0.622084f);
    }
    return area * shapeParameters[3];
}

std::vector<Base::Math::Vector3f> Ellipsoid::GetAxes() const
{
    std::vector<Base::Math::Vector3f> axes;
    for (unsigned i = 0; i < 3; ++i)
        axes.emplace_back(orientation(i, 0), orientation(i, 1), orientation(i, 2));
    return axes;
}

void Ellipsoid::SetRadiusScale(float x)
{
    // Dividing by the old radius scale first makes the change relative: extents of 4 with old
    // scale 2 and x = 3 become 6.
    const float inverse = 1.0f / shapeParameters[4];
    for (unsigned i = 0; i < 3; ++i)
    {
        extents[i] = Base::Math::LengthF(inverse * extents[i].GetValue() * x);
        initialExtents[i] = Base::Math::LengthF(inverse * initialExtents[i].GetValue() * x);
    }
    shapeParameters[4] = x;
}

// Ignores the radius scale because the initial extents already carry it.
void Ellipsoid::SetShapeScale(float s) { extents = initialExtents * s; }

void Ellipsoid::SetParameters(const float* shapeScale, const float* p0, const float* p1, const float* p2,
                              const float* p3)
{
    if (shapeScale)
        SetShapeScale(*shapeScale);
    const float* values[4] = {p0, p1, p2, p3};
    for (unsigned i = 0; i < 4; ++i)
        if (values[i])
            shapeParameters[i] = *values[i];
}

Ellipsoid Ellipsoid::Transformed(const float* m) const
{
    Ellipsoid copy;
    // Assignment shares the list and the reset drops it, so no sample list is duplicated. Extents
    // are carried over unchanged.
    copy = *this; // shares the list instead of copying it
    copy.samples.reset();
    copy.center = Ops::TransformPoint(m, center);
    for (unsigned i = 0; i < 3; ++i)
    {
        const Ops::Vec3 axis = Ops::TransformDirection(m, Ops::Vec3(orientation(i, 0), orientation(i, 1), orientation(i, 2)));
        for (unsigned j = 0; j < 3; ++j)
            copy.orientation(i, j) = axis[j];
    }
    return copy;
}

Base::Geometry::BoundingBox3 Ellipsoid::GetBoundingBox() const
{
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Each of the eight sign combinations gives a corner as the sum of the orientation rows scaled
    // by plus or minus the extents; per world axis, the min and max over the corners are kept.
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
    // Saving always writes every field below; the sample list and merge cost are never written.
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
