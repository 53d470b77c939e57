/*
 * Serializes materials and point samples, and averages sample materials into one. MeanMaterial
 * gives every sample weight 1 and divides by the count, while WeightedMeanMaterial uses each
 * sample's weight and divides by their total.
 */
#include "gspt/PointSample.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

template <class Archive>
void Material::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Material>(ar, version);
    ar & boost::serialization::make_nvp("color", color);
    ar & boost::serialization::make_nvp("ambient", ambient);
    ar & boost::serialization::make_nvp("secondary", secondary);
}

template <class Archive>
void PointSample::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<PointSample>(ar, version);
    ar & boost::serialization::make_nvp("position", position);
    ar & boost::serialization::make_nvp("normal", normal);
    ar & boost::serialization::make_nvp("material", material);
    // Archives older than version 2 hold no weight, so loading them leaves the weight as it was;
    // saving always writes it.
    if (Archive::is_saving::value || version >= 2)
        ar & boost::serialization::make_nvp("weight", weight);
}

namespace {
// Sums of the five material values, each sample scaled by weightOf(sample).
template <class Weight>
Material AverageOf(const std::vector<PointSample>& samples, Weight weightOf, bool divideByCount)
{
    float sums[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float totalWeight = 0.0f;
    for (const PointSample& sample : samples)
    {
        const Material& m = sample.GetMaterial();
        const float w = weightOf(sample);
        sums[0] += w * m.GetColor().channels[0];
        sums[1] += w * m.GetColor().channels[1];
        sums[2] += w * m.GetColor().channels[2];
        sums[3] += w * m.GetAmbient();
        sums[4] += w * m.GetSecondary();
        totalWeight += w;
    }
    // Dividing the weighted sums by the count instead of the total weight gives a mean only when
    // all weights are 1, as they are in MeanMaterial.
    if (divideByCount)
    {
        const float inverse = 1.0f / float(samples.size());
        for (float& sum : sums)
            sum *= inverse;
    }
    else
    {
        // With weights 1 and 1 the total is 2, so each sum is halved; weights summing to zero give
        // not-a-number values.
        for (float& sum : sums)
            sum /= totalWeight;
    }
    return Material(Base::Image::Pixel<float, 3>(sums[0], sums[1], sums[2]), sums[3], sums[4]);
}
} // namespace

Material MeanMaterial(const std::vector<PointSample>& samples)
{
    return AverageOf(samples, [](const PointSample&) { return 1.0f; }, true);
}

Material WeightedMeanMaterial(const std::vector<PointSample>& samples)
{
    return AverageOf(samples, [](const PointSample& s) { return s.GetWeight(); }, false);
}

GSPT_INSTANTIATE_SERIALIZE(Material)
GSPT_INSTANTIATE_SERIALIZE(PointSample)

}}} // namespace Orvelin::Gspt::Data
