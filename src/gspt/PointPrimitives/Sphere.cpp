/*
 * Builds and combines sphere primitives that stand for point samples. A sphere made from samples
 * keeps its own copy of them; FitToSamples then sets the centre and radius, and AverageMaterial
 * sets the material. Copying duplicates that list, while transforming and merging produce spheres
 * without samples, on which those two calls do nothing. MergeSpheres uses a seeded random stream
 * to choose whether the larger sphere grows or the two are blended, and it gives the result a
 * merge cost that serialization leaves out.
 */
#include "gspt/PointPrimitives/Sphere.h"

#include <cmath>
#include <stdexcept>

#include "gspt/Archives.h"
#include "gspt/PointPrimitives/VectorOps.h"
#include "gspt/Random48.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

// Deep copy: the sample list is duplicated, so each sphere owns its own.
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

Sphere::Sphere(const Samples& list) : samples(std::make_unique<Samples>(list)), mergeCost(0.0f)
{
    FitToSamples(1.0f);
    AverageMaterial();
}

// Always throws, so a sphere cannot be built from cluster members.
Sphere::Sphere(const std::vector<ClusterMember<Sphere>>& /*members*/) : mergeCost(0.0f)
{
    throw std::logic_error("not implemented, yet");
}

void Sphere::FitToSamples(float shapeScale)
{
    if (!samples)
        return;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float squares[3] = {0.0f, 0.0f, 0.0f};
    for (const PointSample& sample : *samples)
        for (unsigned a = 0; a < 3; ++a)
        {
            const float p = sample.GetPosition()[a].GetValue();
            sum[a] += p;
            squares[a] += p * p;
        }
    const float n = float(samples->size());
    float variance[3];
    for (unsigned a = 0; a < 3; ++a)
    {
        // c is the mean on axis a; the variance uses the n - 1 divisor.
        const float c = sum[a] * (1.0f / n);
        center[a] = Base::Math::LengthF(c);
        variance[a] = (squares[a] - n * (c * c)) * (1.0f / (n - 1.0f)); // n times the squared centre
    }
    const float length = std::sqrt(variance[0] * variance[0] + variance[1] * variance[1] + variance[2] * variance[2]);
    radius = Base::Math::LengthF(shapeScale * std::sqrt(length));
}

void Sphere::AverageMaterial()
{
    if (samples)
        material = MeanMaterial(*samples);
}

// The copy drops the samples but carries the radius, material and merge cost over unchanged.
Sphere Sphere::Transformed(const float* m) const
{
    Sphere copy;
    copy.center = Ops::TransformPoint(m, center);
    copy.radius = radius;
    copy.material = material;
    copy.mergeCost = mergeCost;
    return copy;
}

float Sphere::GetEffectiveArea() const { throw std::logic_error("not implemented, yet"); }

void Sphere::ClearSamples() { throw std::logic_error("not implemented, yet"); }

Sphere MergeSpheres(const Sphere& first, const Sphere& second, std::uint64_t seed, float modelDiagonal,
                    std::string* name, std::map<std::string, float>* measurements)
{
    Sphere result;
    // Equal radii count as the second being larger, so in a tie the second sphere becomes L.
    const bool secondIsLarger = !(first.GetRadius() > second.GetRadius());
    const Sphere& L = secondIsLarger ? second : first;
    const Sphere& S = secondIsLarger ? first : second;
    const float rL = L.GetRadius().GetValue(), rS = S.GetRadius().GetValue();
    const float d = Ops::Distance(L.GetCenter(), S.GetCenter());
    const float s = d - rL - rS;

    Random48 engine(seed);
    NormalPairs<Random48> normal(engine);
    // Ten normal draws are thrown away before the two that set the scales, and the grow choice
    // then takes the low bit of the next raw engine value.
    for (int i = 0; i < 10; ++i)
        normal();
    const float g1 = normal();
    const float g2 = normal();
    // Each scale is 2 raised to its draw: a draw of 1 doubles, and a draw of -1 halves.
    const float radiusScale = std::pow(2.0f, g1);
    const float tScale = std::pow(2.0f, g2);
    const bool grow = (engine() & 1u) != 0;

    const auto clamp01 = [](float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); };
    float t;
    if (grow)
    {
        if (name)
            *name = "Sphere, grow, randomized";
        // Grow keeps L's centre, and t only weights the material blend; for example, rS = 1, rL =
        // 3 and tScale = 1 give t = 0.25.
        t = clamp01(rS / (rS + rL) * tScale);
        result.GetCenter() = L.GetCenter();
        result.GetRadius() = Base::Math::LengthF(std::sqrt(rL * rL + rS * rS) * radiusScale);
    }
    else
    {
        if (name)
            *name = "Sphere, merge, randomized";
        float f;
        // s is the gap between the surfaces. Spheres apart give f = 1, a smaller sphere wholly
        // inside the larger gives f = 0, and in between f falls linearly, so rS = 1 and s = -1
        // give f = 0.5.
        if (s > 0.0f)
            f = 1.0f;
        else if (s < -2.0f * rS)
            f = 0.0f;
        else
            f = 1.0f - s / (-2.0f * rS);
        const float r = f * rS;
        t = clamp01(r / (r + rL) * tScale);
        // The blended centre lies a fraction t of the way from L's centre to S's.
        result.GetCenter() = Ops::AsPosition((1.0f - t) * Ops::Plain(L.GetCenter()) + t * Ops::Plain(S.GetCenter()));
        result.GetRadius() = Base::Math::LengthF(std::sqrt(rL * rL + r * r) * radiusScale);
    }
    // std::map::emplace keeps any existing entry, so keys already in the map are not overwritten
    // here or below.
    if (measurements)
        measurements->emplace("t", t);
    result.GetMaterial() = BlendMaterials(L.GetMaterial(), S.GetMaterial(), t);
    const float ambientL = L.GetMaterial().GetAmbient(), ambientS = S.GetMaterial().GetAmbient();
    // Merge cost = (rL / rS)^2 * (d / modelDiagonal) * mean ambient; rL = 2, rS = 1, d /
    // modelDiagonal = 0.1 and both ambients 0.5 give 0.2.
    result.SetMergeCost((rL * rL / (rS * rS)) * (d / modelDiagonal) * (ambientL + ambientS) * 0.5f);

    if (measurements)
    {
        const float rResult = result.GetRadius().GetValue();
        const std::pair<const char*, float> values[] = {
            {"ambient, larger", ambientL},
            {"ambient, smaller", ambientS},
            {"radius, larger", rL / modelDiagonal},
            {"radius, smaller", rS / modelDiagonal},
            {"radius, relative", rL / rS},
            {"center distance", d / modelDiagonal},
            {"center distance, relative to larger", d / rL},
            {"center distance, relative to smaller", d / rS},
            {"center distance, relative to result", d / rResult},
            {"surface distance", s / modelDiagonal},
            {"surface distance, relative to larger", s / rL},
            {"surface distance, relative to smaller", s / rS},
            {"surface distance, relative to result", s / rResult},
            {"radius scale", radiusScale},
            {"radius scale exp", g1},
            {"t scale", tScale},
            {"t scale exp", g2},
        };
        for (const auto& value : values)
            measurements->emplace(value.first, value.second);
    }
    return result;
}

Base::Geometry::BoundingBox3 Sphere::GetBoundingBox() const
{
    Base::Geometry::BoundingBox3 box;
    box.ExtendBySphere(center, radius);
    return box;
}

// mergeCost is neither written nor read, so it does not survive saving and loading.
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
