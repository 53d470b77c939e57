#include "plant/Mipmaps.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

TextureFilter::TextureFilter() : b(1.0f / 3.0f), c(1.0f / 3.0f) {}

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
    const std::int32_t v = (sum + sumW / 2) / sumW;
    return static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
}

inline std::int32_t IntegerWeight(float w)
{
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
    const float scale = static_cast<float>(length) / static_cast<float>(newLength);
    const float inverseScale = 1.0f / scale;
    const float radius = filter.GetSupport() * scale;
    for (std::uint32_t k = 0; k < newLength; ++k)
    {
        const float centre = scale * (static_cast<float>(k) + 0.5f);
        std::int64_t first = static_cast<std::int64_t>(std::ceil(centre - radius + 0.5f)) - 1;
        std::int64_t end = static_cast<std::int64_t>(std::floor(centre + radius + 0.5f));
        first = std::max<std::int64_t>(first, 0);
        end = std::min<std::int64_t>(end, length);
        AxisWeights::Output output{static_cast<std::uint32_t>(first), 0, result.weights.size()};
        for (std::int64_t i = first; i < end; ++i)
        {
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
    const std::int64_t q = length / newLength;
    const std::int64_t n = 2 * q;
    // The weight of source pixel i for output k depends only on i - m, m = q k + q / 2.
    result.weights.resize(static_cast<std::size_t>(2 * n));
    for (std::int64_t j = -n; j < n; ++j)
        result.weights[static_cast<std::size_t>(j + n)] =
            IntegerWeight(filter.Evaluate((static_cast<float>(j) + 0.5f) / static_cast<float>(q)));
    result.outputs.reserve(newLength);
    for (std::int64_t k = 0; k < newLength; ++k)
    {
        const std::int64_t m = q * k + q / 2;
        const std::int64_t first = std::max<std::int64_t>(m - n, 0);
        const std::int64_t end = std::min<std::int64_t>(m + n, length);
        result.outputs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first),
                                  static_cast<std::size_t>(first - m + n)});
    }
    return result;
}

namespace {

template <bool Premultiplied>
inline void Store(const PixelAccumulator& accumulator, std::uint8_t* rgba)
{
    if (Premultiplied)
        accumulator.ResultPremultiplied(rgba);
    else
        accumulator.ResultPlain(rgba);
}

template <bool Premultiplied>
void ResampleRows(PixelView source, const AxisWeights& weights, std::uint8_t* destination)
{
    const std::size_t newWidth = weights.outputs.size();
    for (std::size_t y = 0; y < source.height; ++y)
    {
        const std::uint8_t* line = source.pixels + y * source.width * 4;
        std::uint8_t* out = destination + y * newWidth * 4;
        for (const AxisWeights::Output& output : weights.outputs)
        {
            PixelAccumulator accumulator;
            const std::uint8_t* pixel = line + std::size_t(output.first) * 4;
            const std::int32_t* weight = weights.weights.data() + output.weightOffset;
            for (std::uint32_t t = 0; t < output.count; ++t)
                accumulator.Add(pixel + std::size_t(t) * 4, weight[t]);
            Store<Premultiplied>(accumulator, out);
            out += 4;
        }
    }
}

template <bool Premultiplied>
void ResampleColumns(PixelView source, const AxisWeights& weights, std::uint8_t* destination)
{
    const std::size_t rowBytes = std::size_t(source.width) * 4;
    std::uint8_t* out = destination;
    for (const AxisWeights::Output& output : weights.outputs)
    {
        const std::uint8_t* firstRow = source.pixels + std::size_t(output.first) * rowBytes;
        const std::int32_t* weight = weights.weights.data() + output.weightOffset;
        for (std::size_t x = 0; x < source.width; ++x)
        {
            PixelAccumulator accumulator;
            const std::uint8_t* pixel = firstRow + x * 4;
            for (std::uint32_t t = 0; t < output.count; ++t)
                accumulator.Add(pixel + std::size_t(t) * rowBytes, weight[t]);
            Store<Premultiplied>(accumulator, out);
            out += 4;
        }
    }
}

void CheckShrink(std::uint32_t length, std::uint32_t newLength)
{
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
    if (axis == 0)
        premultiplied ? ResampleRows<true>(source, weights, destination)
                      : ResampleRows<false>(source, weights, destination);
    else
        premultiplied ? ResampleColumns<true>(source, weights, destination)
                      : ResampleColumns<false>(source, weights, destination);
}

namespace {

AxisWeights WeightsFor(std::uint32_t length, std::uint32_t newLength, const TextureFilter& filter)
{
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
    if (source.width == 1 && source.height == 1)
    {
        PixelRgba pixel;
        std::memcpy(&pixel, source.pixels, 4);
        return std::vector<PixelRgba>(newCount, pixel);
    }
    std::vector<PixelRgba> columns; // the x pass's result, when there is one
    PixelView current = source;
    if (newSize.width != source.width)
    {
        columns.resize(std::size_t(newSize.width) * source.height);
        ResampleAxis(source, 0, WeightsFor(source.width, newSize.width, filter), premultiplied,
                     reinterpret_cast<std::uint8_t*>(columns.data()));
        current = {reinterpret_cast<const std::uint8_t*>(columns.data()), newSize.width, source.height};
    }
    if (newSize.height != source.height)
    {
        std::vector<PixelRgba> result(newCount);
        ResampleAxis(current, 1, WeightsFor(current.height, newSize.height, filter), premultiplied,
                     reinterpret_cast<std::uint8_t*>(result.data()));
        return result;
    }
    if (!columns.empty())
        return columns;
    std::vector<PixelRgba> copy(newCount);
    std::memcpy(copy.data(), source.pixels, newCount * 4);
    return copy;
}

std::vector<MipmapLevel> BuildMipmapChain(const MipmapLevel& level0, bool premultiplied)
{
    const TextureFilter filter;
    std::vector<MipmapLevel> chain;
    chain.reserve(32); // at most one level per bit of the longer side
    const MipmapLevel* previous = &level0;
    do
    {
        const MipmapSize size{previous->width > 1 ? previous->width / 2 : 1u,
                              previous->height > 1 ? previous->height / 2 : 1u};
        const PixelView source{reinterpret_cast<const std::uint8_t*>(previous->pixels.data()), previous->width,
                               previous->height};
        chain.push_back({ResampleImage(source, size, filter, premultiplied), size.width, size.height});
        previous = &chain.back();
    } while (previous->width != 1 || previous->height != 1);
    return chain;
}

}}} // namespace Orvelin::API::Plant
