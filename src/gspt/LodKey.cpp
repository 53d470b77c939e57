/*
 * Maps between resolution and level by linear interpolation over a key table, and serializes each
 * key as its resolution and level. InterpolateLodKeys expects resolutions falling along the table,
 * and InterpolateResolution expects levels rising along it. Each scans from the front for the
 * first key past the query, clamps at either end and blends the two keys around it.
 */
#include "gspt/LodKey.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

template <class Archive>
void LodKey::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<LodKey>(ar, version);
    ar & boost::serialization::make_nvp("resolution", resolution);
    ar & boost::serialization::make_nvp("level", level);
}

GSPT_INSTANTIATE_SERIALIZE(LodKey)

float InterpolateLodKeys(const LodKeys& keys, float resolution)
{
    const std::size_t n = keys.size();
    if (n == 0)
        return 0.0f;
    std::size_t i = 0;
    // Stops at the first key whose resolution lies below the query. For keys (4, level 0) and (2,
    // level 1) and a query of 3, this gives i = 1 and t = (3 - 4) / (2 - 4) = 0.5, so the level is
    // 0.5.
    while (i < n && !(resolution > keys[i].resolution.GetValue()))
        ++i;
    if (i == n)
        return keys[n - 1].level;
    if (i == 0)
        return keys[0].level;
    const float r0 = keys[i - 1].resolution.GetValue(), r1 = keys[i].resolution.GetValue();
    // Because the loop exits only when r1 < resolution <= r0, r1 - r0 is never zero here.
    const float t = (resolution - r0) / (r1 - r0);
    return (1.0f - t) * keys[i - 1].level + t * keys[i].level;
}

float InterpolateResolution(const LodKeys& keys, float level)
{
    const std::size_t n = keys.size();
    if (n == 0)
        return 0.0f;
    std::size_t i = 0;
    // Stops at the first key with a level above the query, so l0 <= level < l1 and the division
    // below never divides by zero.
    while (i < n && !(level < keys[i].level))
        ++i;
    if (i == n)
        return keys[n - 1].resolution.GetValue();
    if (i == 0)
        return keys[0].resolution.GetValue();
    const float l0 = keys[i - 1].level, l1 = keys[i].level;
    const float t = (level - l0) / (l1 - l0);
    return t * keys[i].resolution.GetValue() + (1.0f - t) * keys[i - 1].resolution.GetValue();
}

float LevelToPixelSize(const LodKeys& keys, float level)
{
    // Level 0 skips the table lookup.
    if (level == 0.0f)
        return 0.0f;
    return 1.0f / InterpolateResolution(keys, level);
}

}}} // namespace Orvelin::Gspt::Data
