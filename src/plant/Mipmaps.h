#pragma once
// The resampler behind texture mipmap chains: a Mitchell-Netravali filter evaluated once per weight
// in single precision, weights scaled to integers, pixels accumulated in 32-bit integers.
#include "Base/Image/ImageLinear.h"
#include "Base/Image/Pixel.h"
#include "plant/Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Orvelin { namespace API { namespace Plant {

// Mitchell-Netravali cubic with B = C = 1/3; support radius 2.
class TextureFilter
{
public:
    TextureFilter();
    float Evaluate(float x) const;
    float GetSupport() const { return 2.0f; }

private:
    float b;
    float c;
};

// Weighted sums of one output pixel. Result divides with rounding and clamps to a byte; the
// premultiplied kind then lowers every colour channel to alpha where filtering pushed it above.
struct PixelAccumulator
{
    std::int32_t sumR = 0, sumG = 0, sumB = 0, sumA = 0, sumW = 0;

    void Add(const std::uint8_t* rgba, std::int32_t weight)
    {
        sumR += weight * rgba[0];
        sumG += weight * rgba[1];
        sumB += weight * rgba[2];
        sumA += weight * rgba[3];
        sumW += weight;
    }
    void ResultPlain(std::uint8_t* rgba) const;
    void ResultPremultiplied(std::uint8_t* rgba) const;
};

inline bool IsPowerOfTwo(std::uint32_t x) { return (x & (x - 1)) == 0; }

// Which source pixels, with which integer weights, make each output pixel along one axis.
struct AxisWeights
{
    struct Output
    {
        std::uint32_t first;      // first source index, already cut to the image
        std::uint32_t count;      // number of source pixels from first on
        std::size_t weightOffset; // index of first's weight in weights
    };
    std::vector<Output> outputs;
    std::vector<std::int32_t> weights;
};

// Shrinking a length L to N < L. The general form works for any lengths; the power-of-two form
// fills one table per pass. Both give the same source pixels with the same weights.
AxisWeights AxisWeightsGeneral(std::uint32_t length, std::uint32_t newLength, const TextureFilter& filter);
AxisWeights AxisWeightsPowerOfTwo(std::uint32_t length, std::uint32_t newLength, const TextureFilter& filter);

// A 4-byte-per-pixel image held by the caller; the resampler only sees bytes and sizes.
struct PixelView
{
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
};

// Resamples one axis (0 = x, 1 = y) of source into destination, which holds the new size:
// the new length along the axis, the source's length along the other one.
void ResampleAxis(PixelView source, int axis, const AxisWeights& weights, bool premultiplied,
                  std::uint8_t* destination);
// The same, one PixelAccumulator and one division per channel for every output pixel: the plain
// form of the arithmetic that ResampleAxis vectorises.
void ResampleAxisReference(PixelView source, int axis, const AxisWeights& weights, bool premultiplied,
                           std::uint8_t* destination);

// Whole image to a smaller or equal size, x first then y; a 1 x 1 source fills the new size.
// Throws std::invalid_argument for a side of 0 or a side that grows.
std::vector<PixelRgba> ResampleImage(PixelView source, MipmapSize newSize, const TextureFilter& filter,
                                     bool premultiplied);

// Which arithmetic a pixel type's images are filtered with.
template <class P>
struct PixelKind;
template <>
struct PixelKind<PixelRgba>
{
    static constexpr bool premultiplied = false;
};
template <>
struct PixelKind<Base::Image::PixelRgbaPremultiplied>
{
    static constexpr bool premultiplied = true;
};

// The same on an image of either pixel kind; the source is not changed.
template <class P>
Base::Image::ImageLinear<P, 2> ResampleImage(const Base::Image::ImageLinear<P, 2>& image, MipmapSize newSize,
                                             const TextureFilter& filter)
{
    static_assert(sizeof(P) == 4, "texture pixels are 4 bytes, R, G, B, A");
    const PixelView view{reinterpret_cast<const std::uint8_t*>(image.GetPixels().data()), image.GetWidth(),
                         image.GetHeight()};
    const std::vector<PixelRgba> pixels = ResampleImage(view, newSize, filter, PixelKind<P>::premultiplied);
    Base::Image::ImageLinear<P, 2> result(newSize.width, newSize.height);
    std::memcpy(static_cast<void*>(result.GetPixels().data()), pixels.data(), pixels.size() * 4);
    return result;
}

// The chain below level 0: each level halves both sides of the previous one (never below 1)
// and the chain ends with a 1 x 1 level, so a 1 x 1 level 0 still gets one copy of its pixel.
std::vector<MipmapLevel> BuildMipmapChain(const MipmapLevel& level0, bool premultiplied);

}}} // namespace Orvelin::API::Plant
