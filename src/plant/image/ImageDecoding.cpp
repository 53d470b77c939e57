/*
 * Picks a format from the first kIdentifyingBytes by signature, with TGA last, and sends the bytes
 * to that format's decoder. BMP, TGA and SGI go through the DevilFormats checks first. DevIL then
 * reads either the original bytes or an equivalent file built from them, through LoadWithDevil.
 * Some BMP layouts skip DevIL's decoder and are written straight into the bound image instead.
 * Every DevIL path ends in CheckDevilImage, which holds the result to the size that passed the
 * budget. The other decoders size the bound image through AllocateBoundImage.
 */
#include "plant/image/ImageDecoding.h"

#include "plant/image/DevilFormats.h"
#include "plant/image/Normalisation.h"

#include <IL/il.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

bool StartsWith(const std::uint8_t* bytes, std::size_t size, const std::uint8_t* signature, std::size_t length)
{
    return size >= length && std::memcmp(bytes, signature, length) == 0;
}

// A format outside this list gives 0 channels, which CheckDevilImage takes as a refusal.
ILint ChannelsOf(ILint format)
{
    switch (format)
    {
    case IL_COLOUR_INDEX:
    case IL_LUMINANCE: return 1;
    case IL_LUMINANCE_ALPHA: return 2;
    case IL_RGB:
    case IL_BGR: return 3;
    case IL_RGBA:
    case IL_BGRA: return 4;
    default: return 0;
    }
}

bool IsKnownPalette(ILint type)
{
    switch (type)
    {
    case IL_PAL_RGB24:
    case IL_PAL_RGB32:
    case IL_PAL_RGBA32:
    case IL_PAL_BGR24:
    case IL_PAL_BGR32:
    case IL_PAL_BGRA32: return true;
    default: return false;
    }
}

// DevIL turns indices into colours without looking at the palette's length, in the gamma
// correction and in every conversion, so the palette must exist and cover every index.
void CheckPalette(std::size_t pixels)
{
    if (!IsKnownPalette(ilGetInteger(IL_PALETTE_TYPE)) || ilGetPalette() == nullptr)
        ThrowUndecodable();
    const ILint colours = ilGetInteger(IL_PALETTE_NUM_COLS);
    const ILubyte* indices = ilGetData();
    // The scan covers width x height index bytes, which CheckDevilImage has just confirmed at one
    // byte per pixel. With 16 colours, a single index of 16 refuses the image; a palette of 0
    // colours refuses it too.
    if (colours < 1 || *std::max_element(indices, indices + pixels) >= colours)
        ThrowUndecodable();
}

// What DevIL made must be the image whose size passed the budget: one slice of the header's size,
// one byte per channel, as many bytes per pixel as the format has channels.
void CheckDevilImage(MipmapSize expected)
{
    const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
    const ILint type = ilGetInteger(IL_IMAGE_TYPE);
    const ILint channels = ChannelsOf(format);
    // Requiring bytes per pixel to equal the channel count also refuses wider samples. For
    // example, an RGB image must report 3 bytes per pixel.
    if (ilGetInteger(IL_IMAGE_WIDTH) != static_cast<ILint>(expected.width) ||
        ilGetInteger(IL_IMAGE_HEIGHT) != static_cast<ILint>(expected.height) || ilGetInteger(IL_IMAGE_DEPTH) != 1 ||
        channels == 0 || (type != IL_UNSIGNED_BYTE && type != IL_BYTE) || ilGetInteger(IL_IMAGE_BPP) != channels ||
        ilGetData() == nullptr)
        ThrowUndecodable();
    if (format == IL_COLOUR_INDEX)
        CheckPalette(std::size_t(expected.width) * expected.height);
}

// DevIL decodes the checked bytes, or the equivalent file built in their place.
void LoadWithDevil(ILenum type, MipmapSize size, const std::optional<EquivalentFile>& equivalent,
                   const std::uint8_t* bytes, std::size_t length)
{
    // The equivalent file may use a different DevIL type from the caller's, so the type is
    // replaced together with the bytes.
    if (equivalent)
    {
        type = equivalent->type;
        bytes = equivalent->bytes.data();
        length = equivalent->bytes.size();
    }
    // ilLoadL takes its length as an ILuint, so a longer buffer is refused rather than cut short.
    if (length > std::numeric_limits<ILuint>::max() || !ilLoadL(type, bytes, static_cast<ILuint>(length)))
        ThrowUndecodable();
    CheckDevilImage(size);
}

void DecodeBmp(const std::uint8_t* bytes, std::size_t size)
{
    const BmpLayout layout = CheckBmp(bytes, size);
    // Bit-field and 16-bit pixels and RLE4 and RLE8 rows are decoded straight into the bound
    // image, without DevIL's decoder. After that decoding, only the image check below applies.
    if (layout.fields)
        DecodeBmpBitFields(layout, bytes, size);
    else if (layout.compression == 1 || layout.compression == 2)
        DecodeBmpRunLength(layout, bytes, size);
    else
    {
        LoadWithDevil(IL_BMP, layout.size, EquivalentBmp(layout, bytes, size), bytes, size);
        return;
    }
    // The direct decoders must leave the same one-slice, one-byte-per-channel image that DevIL
    // would.
    CheckDevilImage(layout.size);
}

void DecodeTga(const std::uint8_t* bytes, std::size_t size)
{
    const TgaLayout layout = CheckTga(bytes, size);
    LoadWithDevil(IL_TGA, layout.size, EquivalentTga(layout, bytes, size), bytes, size);
}

void DecodeSgi(const std::uint8_t* bytes, std::size_t size)
{
    const SgiLayout layout = CheckSgi(bytes, size);
    LoadWithDevil(IL_SGI, layout.size, EquivalentSgi(layout, bytes, size), bytes, size);
}

} // namespace

void ThrowUndecodable()
{
    throw std::runtime_error("cannot decode texture image");
}

std::uint8_t* AllocateBoundImage(std::uint32_t width, std::uint32_t height, unsigned channels)
{
    // This array is indexed by channels minus 1: 1 gives luminance, 2 luminance-alpha, 3 RGB and 4
    // RGBA.
    static const ILenum formats[] = {IL_LUMINANCE, IL_LUMINANCE_ALPHA, IL_RGB, IL_RGBA};
    assert(channels >= 1 && channels <= 4);
    if (!ilTexImage(width, height, 1, static_cast<ILubyte>(channels), formats[channels - 1], IL_UNSIGNED_BYTE, nullptr))
        throw std::bad_alloc();
    return ilGetData();
}

bool HasPngSignature(const std::uint8_t* bytes, std::size_t size)
{
    static const std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return StartsWith(bytes, size, signature, sizeof signature);
}

namespace {

bool FindImageFormat(const std::uint8_t* bytes, std::size_t size, ImageFormat& format)
{
    static const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    static const std::uint8_t bmp[] = {'B', 'M'};
    static const std::uint8_t sgi[] = {0x01, 0xDA};
    // TIFF and BigTIFF, in either byte order.
    static const std::uint8_t tiff[][4] = {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
    static_assert(TgaHeaderSize <= kIdentifyingBytes, "a TGA header tells a TGA image");
    // Only the leading bytes count here, so IsImageStart and IdentifyImage agree on a header
    // alone, whatever follows it.
    size = std::min(size, kIdentifyingBytes);
    // Format is set before each test, so on success it names the format that matched; when nothing
    // matches it is left at Tga and false is returned.
    format = ImageFormat::Png;
    if (HasPngSignature(bytes, size))
        return true;
    format = ImageFormat::Jpeg;
    if (StartsWith(bytes, size, jpeg, sizeof jpeg))
        return true;
    format = ImageFormat::Bmp;
    if (StartsWith(bytes, size, bmp, sizeof bmp))
        return true;
    format = ImageFormat::Sgi;
    if (StartsWith(bytes, size, sgi, sizeof sgi))
        return true;
    format = ImageFormat::Tiff;
    for (const std::uint8_t* signature : tiff)
        if (StartsWith(bytes, size, signature, 4))
            return true;
    // TGA has no signature; it comes last, as in every decoder that guesses it.
    format = ImageFormat::Tga;
    // A TGA guess fails on fewer than 18 bytes. It also fails on an unknown type or depth, a map
    // type above 1, or a zero size.
    return HasTgaHeader(bytes, size);
}

} // namespace

bool IsImageStart(const std::uint8_t* bytes, std::size_t size)
{
    ImageFormat format;
    return FindImageFormat(bytes, size, format);
}

ImageFormat IdentifyImage(const std::uint8_t* bytes, std::size_t size)
{
    ImageFormat format;
    if (!FindImageFormat(bytes, size, format))
        ThrowUndecodable();
    return format;
}

void DecodeIntoBoundImage(ImageFormat format, const std::uint8_t* bytes, std::size_t size)
{
    switch (format)
    {
    case ImageFormat::Png: DecodePng(bytes, size); return;
    case ImageFormat::Jpeg: DecodeJpeg(bytes, size); return;
    case ImageFormat::Bmp: DecodeBmp(bytes, size); return;
    case ImageFormat::Tga: DecodeTga(bytes, size); return;
    case ImageFormat::Sgi: DecodeSgi(bytes, size); return;
    case ImageFormat::Tiff: DecodeTiff(bytes, size); return;
    }
    // This line is reached only by a value outside the enumerators, since every named format
    // returns above.
    ThrowUndecodable();
}

}}}} // namespace Orvelin::API::Plant::Loader
