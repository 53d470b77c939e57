#include "plant/LevelOfDetail.h"

#include "plant/Instance.h"
#include "plant/Model.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

const float InvLn2 = 1.0f / static_cast<float>(std::log(2.0));

namespace {

// float(log(double(x))) for a float x, bit for bit, without the library call for nearly every x.
// x = 2^k z with z in [kOffset, 2 kOffset); z is brought near 1 by a table of reciprocals c
// (28 significant bits, so z c - 1 = r is exact) and log x = k ln 2 - log c + log(1 + r), with
// |r| < 2^-7 and log(1 + r) to degree 6 (truncation below 2^-51). The double result lies within
// 2^-47 (1 + |k|) of the true logarithm, and so does the library's (well within one unit in the
// last place); when both ends of that interval round to the same float, that float is the
// library's result. Otherwise (about one x in four million), and for zero, subnormals,
// negatives, infinities and NaN, the library answers.
class LogTable
{
public:
    static constexpr int kBits = 6;
    static constexpr std::uint32_t kOffset = 0x3f330000; // 0.69921875

    LogTable()
    {
        for (std::uint32_t i = 0; i < (1u << kBits); ++i)
        {
            const float low = FromBits(kOffset + (i << (23 - kBits)));
            const float high = FromBits(kOffset + ((i + 1) << (23 - kBits)));
            double reciprocal = 2.0 / (static_cast<double>(low) + static_cast<double>(high));
            std::uint64_t bits;
            std::memcpy(&bits, &reciprocal, sizeof bits);
            bits &= ~((std::uint64_t(1) << 24) - 1);
            std::memcpy(&reciprocal, &bits, sizeof bits);
            entries[i] = {reciprocal, -std::log(reciprocal)};
        }
    }

    // x a positive normal float.
    LogEstimate Estimate(float x) const
    {
        const std::uint32_t ix = Bits(x);
        const std::uint32_t shifted = ix - kOffset;
        const Entry& entry = entries[(shifted >> (23 - kBits)) & ((1u << kBits) - 1)];
        const int k = static_cast<std::int32_t>(shifted) >> 23;
        const double z = FromBits(ix - (shifted & 0xff800000u));
        const double r = z * entry.reciprocal - 1.0;
        const double ln2High = 0x1.62e42fefa3800p-1; // k ln2High is exact for |k| < 2^11
        const double ln2Low = 0x1.ef35793c76730p-45;
        const double tail = r * r * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6)))));
        return {(k * ln2High + entry.minusLogC) + (r + (k * ln2Low + tail)),
                0x1p-47 * (1.0 + std::fabs(static_cast<double>(k)))};
    }

    float Log(float x) const
    {
        if (Bits(x) - 0x00800000u >= 0x7f800000u - 0x00800000u) // not a positive normal float
            return static_cast<float>(std::log(static_cast<double>(x)));
        const LogEstimate estimate = Estimate(x);
        const float below = static_cast<float>(estimate.value - estimate.margin);
        if (below == static_cast<float>(estimate.value + estimate.margin))
            return below;
        return static_cast<float>(std::log(static_cast<double>(x)));
    }

private:
    struct Entry
    {
        double reciprocal;
        double minusLogC;
    };
    static float FromBits(std::uint32_t bits)
    {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    static std::uint32_t Bits(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    Entry entries[1u << kBits];
};

const LogTable logTable;

inline float Log2(float x)
{
    return logTable.Log(x) * InvLn2;
}

} // namespace

float LogOfFloat(float x)
{
    return logTable.Log(x);
}

LogEstimate EstimateLogOfFloat(float x)
{
    return logTable.Estimate(x);
}

// A variant without levels wraps to 2^32 - 1, as unsigned arithmetic does.
inline float LastLevel(std::size_t levels)
{
    return static_cast<float>(static_cast<std::uint32_t>(levels - 1));
}

// 2^-(level + 1) for a whole level from 0 to 125.
inline float HalfToThePowerOfLevelPlusOne(float level)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(127 - 1 - static_cast<int>(level)) << 23;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// log2(2 lodBase / projected height), clamped to [0, lastLevel]. Every comparison is written so
// that a NaN passes through unchanged.
inline float Model::LodLevelFromSize(float lastLevel, float size) const
{
    const float v = lod.inverseBase * (lod.height * size);
    // Most instances of a field sit at one of the clamped ends, which need no logarithm. Above 1
    // the logarithm is positive (for the smallest float above 1 too), so -log2 is negative and
    // becomes +0. At or below 2^-(lastLevel + 1), -log2 is at least lastLevel + 1 less a few
    // units of rounding, above lastLevel while that stays below 2^20; it becomes lastLevel.
    // A NaN, a negative value and exactly 1 (whose -log2 is -0) take the full road.
    if (v > 1.0f)
        return 0.0f;
    if (lastLevel <= 64.0f && v >= 0.0f && v <= HalfToThePowerOfLevelPlusOne(lastLevel))
        return lastLevel;
    float x = -Log2(v);
    if (x > lastLevel)
        x = lastLevel;
    if (0.0f > x)
        x = 0.0f;
    return x;
}

float Model::GetLodLevel(std::size_t variant, float size) const
{
    if (variant >= variants.size())
        throw std::out_of_range("invalid variant index");
    return LodLevelFromSize(LastLevel(variants[variant].size()), size);
}

// Runs for every instance in every frame: float32 throughout, no allocation.
float Instance::GetLodLevel(float factor) const
{
    const Model::LodInputs& lod = model->lod;
    if (lod.levels - 1 == 0)
        return 0.0f;
    const ViewParameters& view = model->view->parameters;
    const float dx = view.eye[0] - matrix[12];
    const float dy = view.eye[1] - matrix[13];
    const float dz = view.eye[2] - matrix[14];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz) - lod.top;
    if (0.01f > d)
        d = 0.01f;
    // The factor acts fully near the eye and fades out until 1000 units from the model's top.
    float l = d * 0.001f;
    if (l > 1.0f)
        l = 1.0f;
    const float size = ((1.0f - l) * factor + l) * (view.viewportHeight / d) * scale;
    return model->LodLevelFromSize(LastLevel(lod.levels), size);
}

float GetInstanceLodLevel(InstanceHandle instance, float factor)
{
    return (*instance)->GetLodLevel(factor);
}

}}} // namespace Orvelin::API::Plant
