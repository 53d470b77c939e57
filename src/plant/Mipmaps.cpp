/*
 * Shrinks RGBA8 images with a separable cubic filter and builds mipmap chains by halving. For each
 * axis, every output pixel gets a window of source pixels with integer weights (255 times the
 * filter value). When both lengths are powers of two, the windows share one table. MakePlan adds
 * each output's divisor and, where the division is exact, a 32-bit reciprocal and the weights
 * packed as 16-bit pairs. Each row or column is then filtered by the SSE2 path or by the scalar
 * accumulator. ResampleImage runs the x pass into a temporary image and the y pass into the
 * result, and BuildMipmapChain feeds each level into the next.
 */
#include "plant/Mipmaps.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvelin { namespace API { namespace Plant {

// b = c = 1/3 are the Mitchell–Netravali parameters for this cubic.
TextureFilter::TextureFilter() : b(1.0f / 3.0f), c(1.0f / 3.0f) {}

// A piecewise cubic in |x| that is zero from 2 on; at x = 0 it gives (6 - 2b) / 6, which is 8/9
// for b = 1/3.
float TextureFilter::Evaluate(float x) const
{
    const float oneSixth = 1.0f / 6.0f;
    const float t = std::fabs(x);
    const float tt = t * t;
    if (t < 1.0f)
        return ((12 - 9 * b - 6 * c) * (t * tt) + (-18 + 12 * b + 6 * c) * tt + (6 - 2 * b)) * oneSixth;
    if (t < 2.0f)
        return ((-b - 6 * c) * (t * tt) + (6 * b + 30 * c) * tt + (-12 * b - 48 * c) * t + (8 * b + 24 * c)) * oneSixth;
    return 0.0f;
}

namespace {

// Weights are never all cut away: the source pixel nearest an output centre always carries a
// large positive weight, so the divisor below is positive.
inline std::uint8_t Divide(std::int32_t sum, std::int32_t sumW)
{
    assert(sumW > 0);
    // Adding half the divisor rounds to nearest: sum 382 with sumW 255 gives (382 + 127) / 255 =
    // 1. A negative numerator truncates toward zero and is then clamped to 0.
    const std::int32_t v = (sum + sumW / 2) / sumW;
    return static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
}

inline std::int32_t IntegerWeight(float w)
{
    // Rounds 255 w to the nearest integer: 8/9 becomes 226.67 + 0.5, floored to 227.
    return static_cast<std::int32_t>(std::floor(255.0f * w + 0.5f));
}

} // namespace

void PixelAccumulator::ResultPlain(std::uint8_t* rgba) const
{
    rgba[0] = Divide(sumR, sumW);
    rgba[1] = Divide(sumG, sumW);
    rgba[2] = Divide(sumB, sumW);
    rgba[3] = Divide(sumA, sumW);
}

void PixelAccumulator::ResultPremultiplied(std::uint8_t* rgba) const
{
    // Premultiplied colour cannot exceed alpha, so each colour channel is capped at the rounded
    // alpha.
    const std::uint8_t a = Divide(sumA, sumW);
    rgba[0] = std::min(Divide(sumR, sumW), a);
    rgba[1] = std::min(Divide(sumG, sumW), a);
    rgba[2] = std::min(Divide(sumB, sumW), a);
    rgba[3] = a;
}

AxisWeights AxisWeightsGeneral(std::uint32_t length, std::uint32_t newLength, const TextureFilter& filter)
{
    assert(newLength > 0 && newLength < length);
    AxisWeights result;
    result.outputs.reserve(newLength);
    // scale is source pixels per output pixel; widening the radius by it lets one output take
    // every source pixel that folds into it.
    const float scale = static_cast<float>(length) / static_cast<float>(newLength);
    const float inverseScale = 1.0f / scale;
    const float radius = filter.GetSupport() * scale;
    for (std::uint32_t k = 0; k < newLength; ++k)
    {
        const float centre = scale * (static_cast<float>(k) + 0.5f);
        // This is ceil(centre - radius - 0.5): the window holds the source pixels whose centres i
        // + 0.5 lie within radius of the output centre. Clamping to the image leaves edge outputs
        // with fewer weights, and their divisor is the smaller sum, so they stay normalised.
        std::int64_t first = static_cast<std::int64_t>(std::ceil(centre - radius + 0.5f)) - 1;
        std::int64_t end = static_cast<std::int64_t>(std::floor(centre + radius + 0.5f));
        first = std::max<std::int64_t>(first, 0);
        end = std::min<std::int64_t>(end, length);
        AxisWeights::Output output{static_cast<std::uint32_t>(first), 0, result.weights.size()};
        for (std::int64_t i = first; i < end; ++i)
        {
            // The distance is measured in output pixels, the unit the filter is defined in.
            const float x = (static_cast<float>(i) + 0.5f) * inverseScale - (static_cast<float>(k) + 0.5f);
            result.weights.push_back(IntegerWeight(filter.Evaluate(x)));
            ++output.count;
        }
        result.outputs.push_back(output);
    }
    return result;
}

AxisWeights AxisWeightsPowerOfTwo(std::uint32_t length, std::uint32_t newLength, const TextureFilter& filter)
{
    assert(newLength > 0 && newLength < length && IsPowerOfTwo(length) && IsPowerOfTwo(newLength));
    AxisWeights result;
    // q is at least 2, because both lengths are powers of two and newLength < length.
    const std::int64_t q = length / newLength;
    const std::int64_t n = 2 * q;
    // The weight of source pixel i for output k depends only on i - m, m = q k + q / 2.
    result.weights.resize(static_cast<std::size_t>(2 * n));
    // Entry j + n holds the weight at x = (j + 0.5) / q for j in [-n, n). For 8 to 4: q = 2, n =
    // 4, and x runs from -1.75 to 1.75 in steps of 0.5.
    for (std::int64_t j = -n; j < n; ++j)
        result.weights[static_cast<std::size_t>(j + n)] =
            IntegerWeight(filter.Evaluate((static_cast<float>(j) + 0.5f) / static_cast<float>(q)));
    result.outputs.reserve(newLength);
    for (std::int64_t k = 0; k < newLength; ++k)
    {
        // m is the first source pixel right of the output centre q (k + 0.5). For 8 to 4, k = 0
        // gives m = 1, window [0, 5) and offset 3, so pixel 0 (centre 0.5, half a source pixel
        // left of 1.0) takes x = -0.25.
        const std::int64_t m = q * k + q / 2;
        const std::int64_t first = std::max<std::int64_t>(m - n, 0);
        const std::int64_t end = std::min<std::int64_t>(m + n, length);
        result.outputs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first),
                                  static_cast<std::size_t>(first - m + n)});
    }
    return result;
}

namespace {

// Per output pixel: its source window and the divisor of its sums, which is the same for every
// line. Where it is exact, the division runs as a multiplication by a 32-bit reciprocal:
// with m = floor(2^32 / d) + 1, floor(n m / 2^32) = floor(n / d) for 0 <= n, n d < 2^32.
struct AxisPlan
{
    struct Output
    {
        std::uint32_t first;
        std::uint32_t count;
        std::size_t weightOffset; // into AxisWeights::weights
        std::size_t pairOffset;   // into pairs: weights two by two as packed 16-bit values
        std::int32_t divisor;
        std::uint32_t reciprocal;
        bool byReciprocal;
    };
    std::vector<Output> outputs;
    std::vector<std::int32_t> pairs;
};

// The divisor is summed from the 32-bit weights, so both paths divide by the same number.
AxisPlan MakePlan(const AxisWeights& weights)
{
    AxisPlan plan;
    for (const AxisWeights::Output& o : weights.outputs)
    {
        const std::int32_t* w = weights.weights.data() + o.weightOffset;
        std::int64_t divisor = 0, positive = 0;
        bool fitsShort = true;
        for (std::uint32_t t = 0; t < o.count; ++t)
        {
            divisor += w[t];
            positive += std::max(w[t], 0);
            fitsShort = fitsShort && w[t] >= -32768 && w[t] <= 32767;
        }
        assert(divisor > 0);
        // The largest rounded numerator: every positive weight meets 255, every negative one meets
        // 0.
        const std::int64_t largestSum = 255 * positive + divisor / 2;
        AxisPlan::Output output{o.first, o.count, o.weightOffset, plan.pairs.size(),
                                static_cast<std::int32_t>(divisor), 0, false};
        // Weights must fit 16 bits for the multiply-add. A divisor of 1 would need the reciprocal
        // 2^32 + 1, which does not fit. Example: d = 255 gives m = 16843010, and n = 510 yields
        // floor(510 m / 2^32) = 2.
        output.byReciprocal = fitsShort && divisor >= 2 && largestSum * divisor < (std::int64_t(1) << 32);
        if (output.byReciprocal)
            output.reciprocal = static_cast<std::uint32_t>((std::uint64_t(1) << 32) / std::uint64_t(divisor) + 1);
        for (std::uint32_t t = 0; t < o.count; t += 2)
        {
            const std::uint32_t low = static_cast<std::uint16_t>(w[t]);
            // For an odd count the last pair's high half is 0, which the SSE tail relies on.
            const std::uint32_t high = t + 1 < o.count ? static_cast<std::uint16_t>(w[t + 1]) : 0u;
            plan.pairs.push_back(static_cast<std::int32_t>(low | high << 16));
        }
        plan.outputs.push_back(output);
    }
    return plan;
}

// The reference form: one accumulator, one division per channel.
template <bool Premultiplied>
inline void FilterPixel(const std::uint8_t* pixel, std::size_t stride, const std::int32_t* weight,
                        std::uint32_t count, std::uint8_t* out)
{
    PixelAccumulator accumulator;
    for (std::uint32_t t = 0; t < count; ++t)
        accumulator.Add(pixel + t * stride, weight[t]);
    if (Premultiplied)
        accumulator.ResultPremultiplied(out);
    else
        accumulator.ResultPlain(out);
}

#if defined(__SSE2__)
// memcpy reads four bytes at any alignment into the lowest lane.
inline __m128i Load32(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// The same sums and quotients four channels at a time: two source pixels per multiply-add
// (bytes interleaved as 16-bit values against a pair of 16-bit weights), then the division by
// the reciprocal, for premultiplied colour the lowering of colour to alpha, and the clamp to
// 0 ... 255 by saturating packs.
template <bool Premultiplied>
inline void FilterPixelFast(const std::uint8_t* pixel, std::size_t stride, const std::int32_t* pairs,
                            const AxisPlan::Output& output, std::uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    std::uint32_t t = 0;
    for (; t + 1 < output.count; t += 2, pixel += 2 * stride)
    {
        // Interleaving the bytes gives the words a0 b0 a1 b1 a2 b2 a3 b3, so multiply-add forms
        // a_c w_t + b_c w_t+1 in lane c, one lane per channel.
        const __m128i both = _mm_unpacklo_epi8(_mm_unpacklo_epi8(Load32(pixel), Load32(pixel + stride)), zero);
        sums = _mm_add_epi32(sums, _mm_madd_epi16(both, _mm_set1_epi32(pairs[t / 2])));
    }
    if (t < output.count)
    {
        // The lone last pixel is interleaved with zero bytes, meeting the zero high half of its
        // pair.
        const __m128i one = _mm_unpacklo_epi8(_mm_unpacklo_epi8(Load32(pixel), zero), zero);
        sums = _mm_add_epi32(sums, _mm_madd_epi16(one, _mm_set1_epi32(pairs[t / 2])));
    }
    __m128i n = _mm_add_epi32(sums, _mm_set1_epi32(output.divisor / 2));
    n = _mm_andnot_si128(_mm_srai_epi32(n, 31), n); // a negative sum ends as 0 anyway
    const __m128i m = _mm_set1_epi32(static_cast<std::int32_t>(output.reciprocal));
    // _mm_mul_epu32 multiplies only lanes 0 and 2; shifting each 64-bit product right by 32 leaves
    // floor(n m / 2^32) in those lanes.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, m), 32);
    // Lanes 1 and 3 are moved down, multiplied, and only the high halves are kept; those land back
    // in lanes 1 and 3, ready to be ORed with the even results.
    const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(n, 32), m), _mm_set_epi32(-1, 0, -1, 0));
    const __m128i q = _mm_or_si128(even, odd);
    // Signed saturation to 16 bits; the byte pack below then clamps to 0 ... 255.
    __m128i words = _mm_packs_epi32(q, zero);
    if (Premultiplied)
    {
        // Colour lowered to alpha before the clamp to a byte: both are monotonic, so the order
        // does not matter, and the words stay in vector registers.
        words = _mm_min_epi16(words, _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    const std::uint32_t rgba = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, zero)));
    std::memcpy(out, &rgba, 4);
}
#endif

template <bool Premultiplied>
inline void FilterOutput(const std::uint8_t* line, std::size_t stride, const AxisWeights& weights,
                         const AxisPlan& plan, const AxisPlan::Output& output, std::uint8_t* out)
{
    const std::uint8_t* pixel = line + std::size_t(output.first) * stride;
#if defined(__SSE2__)
    // Outputs without an exact reciprocal fall back to the scalar accumulator with the unpacked
    // weights.
    if (output.byReciprocal)
    {
        FilterPixelFast<Premultiplied>(pixel, stride, plan.pairs.data() + output.pairOffset, output, out);
        return;
    }
#else
    (void)plan;
#endif
    FilterPixel<Premultiplied>(pixel, stride, weights.weights.data() + output.weightOffset, output.count, out);
}

template <bool Premultiplied>
void ResampleRows(PixelView source, const AxisWeights& weights, std::uint8_t* destination)
{
    // The plan is built once and shared by every row.
    const AxisPlan plan = MakePlan(weights);
    const std::size_t newWidth = plan.outputs.size();
    for (std::size_t y = 0; y < source.height; ++y)
    {
        // Source rows are packed at width × 4 bytes; each output row is newWidth pixels.
        const std::uint8_t* line = source.pixels + y * source.width * 4;
        std::uint8_t* out = destination + y * newWidth * 4;
        for (const AxisPlan::Output& output : plan.outputs)
        {
            FilterOutput<Premultiplied>(line, 4, weights, plan, output, out);
            out += 4;
        }
    }
}

template <bool Premultiplied>
void ResampleColumns(PixelView source, const AxisWeights& weights, std::uint8_t* destination)
{
    const AxisPlan plan = MakePlan(weights);
    const std::size_t rowBytes = std::size_t(source.width) * 4;
    std::uint8_t* out = destination;
    // Looping over output rows first writes the destination in order; the destination is
    // source.width wide and outputs.size() high.
    for (const AxisPlan::Output& output : plan.outputs)
        for (std::size_t x = 0; x < source.width; ++x)
        {
            FilterOutput<Premultiplied>(source.pixels + x * 4, rowBytes, weights, plan, output, out);
            out += 4;
        }
}

template <bool Premultiplied>
void ResampleReference(PixelView source, int axis, const AxisWeights& weights, std::uint8_t* destination)
{
    const std::size_t rowBytes = std::size_t(source.width) * 4;
    // Gives the same layouts as ResampleRows and ResampleColumns but always through FilterPixel,
    // so its output can be compared with the fast path's.
    const std::size_t lines = axis == 0 ? source.height : source.width;
    const std::size_t stride = axis == 0 ? 4 : rowBytes;
    const std::size_t lineStep = axis == 0 ? rowBytes : 4;
    const std::size_t newLength = weights.outputs.size();
    for (std::size_t l = 0; l < lines; ++l)
        for (std::size_t k = 0; k < newLength; ++k)
        {
            const AxisWeights::Output& o = weights.outputs[k];
            std::uint8_t* out = axis == 0 ? destination + (l * newLength + k) * 4 : destination + (k * lines + l) * 4;
            FilterPixel<Premultiplied>(source.pixels + l * lineStep + o.first * stride, stride,
                                       weights.weights.data() + o.weightOffset, o.count, out);
        }
}

void CheckShrink(std::uint32_t length, std::uint32_t newLength)
{
    // An equal length is allowed; only zero and growth are rejected.
    if (newLength == 0 || length == 0)
        throw std::invalid_argument("image side of length 0");
    if (newLength > length)
        throw std::invalid_argument("image resampling only shrinks");
}

} // namespace

void ResampleAxis(PixelView source, int axis, const AxisWeights& weights, bool premultiplied,
                  std::uint8_t* destination)
{
    assert(axis == 0 || axis == 1);
    // The weights must have been built for the source length along the chosen axis: axis 0 changes
    // the width, axis 1 the height.
    if (axis == 0)
        premultiplied ? ResampleRows<true>(source, weights, destination)
                      : ResampleRows<false>(source, weights, destination);
    else
        premultiplied ? ResampleColumns<true>(source, weights, destination)
                      : ResampleColumns<false>(source, weights, destination);
}

void ResampleAxisReference(PixelView source, int axis, const AxisWeights& weights, bool premultiplied,
                           std::uint8_t* destination)
{
    assert(axis == 0 || axis == 1);
    premultiplied ? ResampleReference<true>(source, axis, weights, destination)
                  : ResampleReference<false>(source, axis, weights, destination);
}

namespace {

AxisWeights WeightsFor(std::uint32_t length, std::uint32_t newLength, const TextureFilter& filter)
{
    // The caller uses this only for lengths that differ, which keeps the strict newLength < length
    // the two builders assert.
    return IsPowerOfTwo(length) && IsPowerOfTwo(newLength) ? AxisWeightsPowerOfTwo(length, newLength, filter)
                                                           : AxisWeightsGeneral(length, newLength, filter);
}

} // namespace

std::vector<PixelRgba> ResampleImage(PixelView source, MipmapSize newSize, const TextureFilter& filter,
                                     bool premultiplied)
{
    CheckShrink(source.width, newSize.width);
    CheckShrink(source.height, newSize.height);
    const std::size_t newCount = std::size_t(newSize.width) * newSize.height;
    // CheckShrink leaves only a 1 × 1 target here, so this is a copy of the one pixel.
    if (source.width == 1 && source.height == 1)
    {
        PixelRgba pixel;
        std::memcpy(&pixel, source.pixels, 4);
        return std::vector<PixelRgba>(newCount, pixel);
    }
    // The x pass's result, when there is one; only ever overwritten, so left uninitialised.
    std::unique_ptr<PixelRgba[]> columns;
    PixelView current = source;
    if (newSize.width != source.width)
    {
        // The x pass writes newSize.width × source.height pixels, which the y pass then reads in
        // place of the source.
        columns.reset(new PixelRgba[std::size_t(newSize.width) * source.height]);
        ResampleAxis(source, 0, WeightsFor(source.width, newSize.width, filter), premultiplied,
                     reinterpret_cast<std::uint8_t*>(columns.get()));
        current = {reinterpret_cast<const std::uint8_t*>(columns.get()), newSize.width, source.height};
    }
    std::vector<PixelRgba> result(newCount);
    // With an unchanged height, the current view (the source, or the x pass result) already has
    // newCount pixels and is copied.
    if (newSize.height != source.height)
        ResampleAxis(current, 1, WeightsFor(current.height, newSize.height, filter), premultiplied,
                     reinterpret_cast<std::uint8_t*>(result.data()));
    else
        std::memcpy(result.data(), current.pixels, newCount * 4);
    return result;
}

std::vector<MipmapLevel> BuildMipmapChain(const MipmapLevel& level0, bool premultiplied)
{
    const TextureFilter filter;
    std::vector<MipmapLevel> chain;
    chain.reserve(32); // at most one level per bit of the longer side
    const MipmapLevel* previous = &level0;
    // level0 itself is not in the chain. Sides halve, rounding down, and a side of 1 stays 1: 5 ×
    // 3 gives 2 × 1, then 1 × 1. A 1 × 1 level0 still yields one 1 × 1 level.
    do
    {
        const MipmapSize size{previous->width > 1 ? previous->width / 2 : 1u,
                              previous->height > 1 ? previous->height / 2 : 1u};
        const PixelView source{reinterpret_cast<const std::uint8_t*>(previous->pixels.data()), previous->width,
                               previous->height};
        chain.push_back({ResampleImage(source, size, filter, premultiplied), size.width, size.height});
        // previous is taken only after push_back, so it always points at the element as it now
        // sits in the vector.
        previous = &chain.back();
    } while (previous->width != 1 || previous->height != 1);
    return chain;
}

}}} // namespace Orvelin::API::Plant
