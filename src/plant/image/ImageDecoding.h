#pragma once
// Texture image decoding. Only formats recognised by their signature are decoded: PNG, JPEG and
// TIFF by libpng, libjpeg and libtiff, BMP, TGA and SGI by DevIL once the structures its decoders trust (sizes,
// colour maps, run-length tables, data offsets) have been checked against the bytes, in an
// equivalent form where DevIL would misread the layout. Every path reads the image size from the
// header and refuses an image over the texture pixel budget before any pixel is allocated.
#include "plant/Texture.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

enum class ImageFormat
{
    Png,
    Jpeg,
    Bmp,
    Tga,
    Sgi,
    Tiff,
};

bool HasPngSignature(const std::uint8_t* bytes, std::size_t size);
// The fields of a TGA header hold values of their few kinds and sizes above 0 (TGA has no signature).
bool HasTgaHeader(const std::uint8_t* bytes, std::size_t size);

// The most of an image's first bytes that tell its format: a TGA header, which has no signature.
constexpr std::size_t kIdentifyingBytes = 18;

// Whether the bytes start as an accepted format does; only their first kIdentifyingBytes count.
bool IsImageStart(const std::uint8_t* bytes, std::size_t size);

// The accepted format the bytes are in, from their first kIdentifyingBytes. Throws
// std::runtime_error "cannot decode texture image" for anything else (an empty file too).
ImageFormat IdentifyImage(const std::uint8_t* bytes, std::size_t size);

// Decodes into the bound DevIL image, one depth slice: 8-bit luminance, luminance-alpha, RGB or
// RGBA from PNG, JPEG and TIFF (palettes expanded, 16-bit samples cut to their high byte, TIFF's
// first page with straight alpha); from DevIL's
// decoders what they make, a colour-index image only with a palette that covers every index; BGR
// or BGRA from BMP bit fields and 16-bit BMP pixels.
// Throws std::runtime_error "cannot decode texture image" for broken bytes and "texture image too
// large" for an image over the budget (PowerOfTwoSize).
void DecodeIntoBoundImage(ImageFormat format, const std::uint8_t* bytes, std::size_t size);

// The bytes of an image as a decoder's read callback walks them.
struct MemoryInput
{
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position;
};

// Sizes the bound DevIL image to width x height pixels of channels 8-bit samples (grey, grey and
// alpha, RGB or RGBA) and answers its pixels; std::bad_alloc where DevIL cannot.
std::uint8_t* AllocateBoundImage(std::uint32_t width, std::uint32_t height, unsigned channels);

// The one rule by which an n-bit field becomes 8 bits, whatever the format and however wide the
// field: v x 255 / (2^n - 1), truncating, as Pillow does it (full intensity gives 255; DevIL's
// shifting would give 248 for 5 bits).
inline std::uint8_t Widened(std::uint32_t value, std::uint32_t bits)
{
    assert(bits >= 1 && bits <= 32 && value <= std::uint64_t(std::uint32_t(-1) >> (32 - bits)));
    if (bits == 8)
        return static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>(std::uint64_t(value) * 255 / ((std::uint64_t(1) << bits) - 1));
}

// The parts behind DecodeIntoBoundImage, one file each; the checks in front of DevIL and the
// equivalent forms of what it misreads have headers of their own (DevilFormats.h, Normalisation.h).
[[noreturn]] void ThrowUndecodable();
void DecodePng(const std::uint8_t* bytes, std::size_t size);
void DecodeJpeg(const std::uint8_t* bytes, std::size_t size);
void DecodeTiff(const std::uint8_t* bytes, std::size_t size);

}}}} // namespace Orvelin::API::Plant::Loader
