#include "plant/LevelOfDetail.h"

#include "plant/Instance.h"
#include "plant/Model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// log2(2 lodBase / projected height), clamped to [0, lastLevel], from 0.5 / lodBase, the model's
// height and the size factor. Every comparison is written so that a NaN passes through unchanged.
inline float LevelFromSize(float inverseBase, float height, float lastLevel, float size)
{
    const float v = inverseBase * (height * size);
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

} // namespace

inline float Model::LodLevelFromSize(float lastLevel, float size) const
{
    return LevelFromSize(lod.inverseBase, lod.height, lastLevel, size);
}

float Model::GetLodLevel(std::size_t variant, float size) const
{
    if (variant >= variants.size())
        throw std::out_of_range("invalid variant index");
    return LodLevelFromSize(LastLevel(variants[variant].size()), size);
}

// Runs for every instance in every frame: float32 throughout, no allocation.
namespace {

// The size factor of an instance for Model::GetLodLevel: its size on screen, with the level-of-
// detail factor acting fully near the eye and fading out until 1000 units from the model's top.
inline float SizeFactor(const float eye[3], const float translation[3], float top, float viewportHeight,
                        float scale, float factor)
{
    const float dx = eye[0] - translation[0];
    const float dy = eye[1] - translation[1];
    const float dz = eye[2] - translation[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz) - top;
    if (0.01f > d)
        d = 0.01f;
    float l = d * 0.001f;
    if (l > 1.0f)
        l = 1.0f;
    return ((1.0f - l) * factor + l) * (viewportHeight / d) * scale;
}

} // namespace

float Instance::GetLodLevel(float factor) const
{
    const Model::LodInputs& lod = model->lod;
    if (lod.levels - 1 == 0)
        return 0.0f;
    const ViewParameters& view = model->view->parameters;
    const float size = SizeFactor(view.eye, matrix + 12, lod.top, view.viewportHeight, scale, factor);
    return model->LodLevelFromSize(LastLevel(lod.levels), size);
}

float GetInstanceLodLevel(InstanceHandle instance, float factor)
{
    return (*instance)->GetLodLevel(factor);
}

namespace {

// A field is computed a chunk at a time: first what the size factor needs is gathered from the
// instances and their models (reading ahead, so many memory accesses are under way at once),
// then the size factors of the chunk are computed four at a time, then each level from its
// size. Every lane performs the operations of SizeFactor in the same order, so the values are
// the same bit for bit.
constexpr std::size_t kChunk = 64;

struct FieldChunk
{
    alignas(16) float eye[3][kChunk];
    alignas(16) float translation[3][kChunk];
    alignas(16) float top[kChunk];
    alignas(16) float viewportHeight[kChunk];
    alignas(16) float scale[kChunk];
    alignas(16) float size[kChunk];
    // What LevelFromSize needs of the model: as Model keeps it for its instances.
    float inverseBase[kChunk];
    float height[kChunk];
    float lastLevel[kChunk];
    bool singleLevel[kChunk];
};

void Gather(const InstanceHandle* instances, std::size_t first, std::size_t count, std::size_t total,
            FieldChunk& chunk)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        PrefetchAhead(instances, first + i, total);
        const Instance& instance = **instances[first + i];
        const Model& model = *instance.GetModel();
        const ViewParameters& view = model.GetView().parameters;
        const float* matrix = instance.GetMatrix();
        for (int axis = 0; axis < 3; ++axis)
        {
            chunk.eye[axis][i] = view.eye[axis];
            chunk.translation[axis][i] = matrix[12 + axis];
        }
        chunk.top[i] = model.GetBoundingBox().GetMax()[2];
        chunk.viewportHeight[i] = view.viewportHeight;
        chunk.scale[i] = instance.GetScale();
        chunk.inverseBase[i] = 0.5f / static_cast<float>(model.GetLodBase());
        chunk.height[i] = model.GetBoundingBox().GetExtent(2);
        chunk.lastLevel[i] = LastLevel(model.GetNumLevels());
        chunk.singleLevel[i] = model.GetNumLevels() - 1 == 0;
    }
}

#if defined(__SSE2__)
inline __m128 Select(__m128 mask, __m128 whenSet, __m128 otherwise)
{
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}
#endif

void ComputeSizes(FieldChunk& chunk, std::size_t count, float factor)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 f = _mm_set1_ps(factor);
    const __m128 hundredth = _mm_set1_ps(0.01f);
    const __m128 thousandth = _mm_set1_ps(0.001f);
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 dx = _mm_sub_ps(_mm_load_ps(chunk.eye[0] + i), _mm_load_ps(chunk.translation[0] + i));
        const __m128 dy = _mm_sub_ps(_mm_load_ps(chunk.eye[1] + i), _mm_load_ps(chunk.translation[1] + i));
        const __m128 dz = _mm_sub_ps(_mm_load_ps(chunk.eye[2] + i), _mm_load_ps(chunk.translation[2] + i));
        const __m128 squares = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        __m128 d = _mm_sub_ps(_mm_sqrt_ps(squares), _mm_load_ps(chunk.top + i));
        d = Select(_mm_cmplt_ps(d, hundredth), hundredth, d); // 0.01 > d, false for NaN
        __m128 l = _mm_mul_ps(d, thousandth);
        l = Select(_mm_cmpgt_ps(l, one), one, l);
        const __m128 fading = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, l), f), l);
        const __m128 onScreen = _mm_mul_ps(fading, _mm_div_ps(_mm_load_ps(chunk.viewportHeight + i), d));
        _mm_store_ps(chunk.size + i, _mm_mul_ps(onScreen, _mm_load_ps(chunk.scale + i)));
    }
#endif
    for (; i < count; ++i)
    {
        const float eye[3] = {chunk.eye[0][i], chunk.eye[1][i], chunk.eye[2][i]};
        const float translation[3] = {chunk.translation[0][i], chunk.translation[1][i], chunk.translation[2][i]};
        chunk.size[i] = SizeFactor(eye, translation, chunk.top[i], chunk.viewportHeight[i], chunk.scale[i], factor);
    }
}

// The levels of a chunk from its size factors. Instances at a clamped end (see LevelFromSize)
// are settled without branching on their values, which a field's random mix would mispredict
// at every other instance; the logarithm then runs for the others only.
void FinishLevels(FieldChunk& chunk, std::size_t count, float* levels)
{
    std::uint32_t between[kChunk];
    std::size_t betweenCount = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const float v = chunk.inverseBase[i] * (chunk.height[i] * chunk.size[i]);
        const float last = chunk.lastLevel[i];
        const bool low = v > 1.0f;
        const bool high = last <= 64.0f && v >= 0.0f && v <= HalfToThePowerOfLevelPlusOne(std::min(last, 64.0f));
        const bool single = chunk.singleLevel[i];
        levels[i] = (single | low) ? 0.0f : last;
        chunk.size[i] = v;
        between[betweenCount] = static_cast<std::uint32_t>(i);
        betweenCount += !(single | low | high);
    }
    for (std::size_t k = 0; k < betweenCount; ++k)
    {
        const std::uint32_t i = between[k];
        const float last = chunk.lastLevel[i];
        float x = -Log2(chunk.size[i]);
        if (x > last)
            x = last;
        if (0.0f > x)
            x = 0.0f;
        levels[i] = x;
    }
}

} // namespace

void GetInstanceLodLevels(const InstanceHandle* instances, std::size_t count, float factor, float* levels)
{
    FieldChunk chunk;
    for (std::size_t first = 0; first < count; first += kChunk)
    {
        const std::size_t n = std::min(kChunk, count - first);
        Gather(instances, first, n, count, chunk);
        ComputeSizes(chunk, n, factor);
        FinishLevels(chunk, n, levels + first);
    }
}

}}} // namespace Orvelin::API::Plant
