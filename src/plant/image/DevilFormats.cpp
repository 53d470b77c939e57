// The BMP, TGA and SGI structures DevIL's decoders trust, checked against the bytes before DevIL
// sees them. DevIL reads from memory by seeking to offsets taken from the file (a negative or
// far one makes it read outside the bytes), writes run-length data where the file says (past the
// row in SGI files), and turns colour indices into colours without looking at the palette's
// length; what it would misread is refused here. Layouts it misreads but that hold a picture
// (OS/2 and long BMP headers, run-length BMP rows, BMP bit fields, 16-bit BMP and TGA pixels,
// grey-and-alpha TGA, 15- and 16-bit TGA colour maps and maps that start past index 0, TGA maps in
// front of pixels that do not use them, 16-bit SGI) pass the same checks and reach it in an
// equivalent form, or go into its image directly (Normalisation.h).
// The pixel budget is checked as soon as the header gives the size. Byte counts are summed in 64
// bits.
#include "plant/image/DevilFormats.h"

#include "plant/TextureImage.h"
#include "plant/image/ByteOrder.h"
#include "plant/image/ImageDecoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

void Require(bool condition)
{
    if (!condition)
        ThrowUndecodable();
}

// --- BMP --------------------------------------------------------------------------------------

const std::size_t BmpCoreHeaderEnd = BmpFileHeader + 12; // BITMAPCOREHEADER (OS/2)
const std::size_t BmpMasks = BmpInfoHeaderEnd;           // after the 40-byte header, inside the longer ones

// The bytes of uncompressed pixel rows, each padded to 4 bytes except (as DevIL tolerates) the last.
std::uint64_t BmpRowBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bits)
{
    const std::uint64_t row = (width * bits + 7) / 8;
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    return stride * (height - 1) + row;
}

bool IsBmpLayout(std::uint32_t bits, std::uint32_t compression)
{
    switch (compression)
    {
    case 0: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case 1: return bits == 8;                               // RLE8
    case 2: return bits == 4;                               // RLE4
    case 3: return bits == 16 || bits == 24 || bits == 32;  // bit fields
    default: return false;
    }
}

// What 16 bits without bit fields mean, and 32-bit bit fields whose masks are all 0 (as Pillow
// reads them: the fourth byte is alpha).
const BmpBitFields Rgb555 = {16, 0x7C00, 0x3E0, 0x1F, 0};
const BmpBitFields Bgra32 = {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};

// A field: one run of contiguous bits inside the pixel, so that it is a value of as many bits.
bool IsFieldMask(std::uint32_t mask, std::uint32_t bits)
{
    if (mask == 0 || (bits < 32 && mask >> bits != 0))
        return false;
    const std::uint32_t run = mask >> __builtin_ctz(mask);
    return (run & (run + 1)) == 0;
}

// The masks (red, green, blue, and alpha where the header has a fourth) as fields that each widen
// by the one rule: red, green and blue each a field, alpha a field or none. The format requires
// contiguous masks and only advises against overlap, so overlapping fields are each read on their
// own. An alpha mask with no bit inside a pixel of 16 or 24 bits means no alpha, as Pillow reads
// such pixels: long headers are written with 0xFF000000 there whatever the pixel. Anything else is
// refused.
BmpBitFields CheckBitFields(std::uint32_t bits, const std::uint8_t* masks, bool withAlpha)
{
    const std::uint32_t red = LittleEndian32(masks), green = LittleEndian32(masks + 4);
    const std::uint32_t blue = LittleEndian32(masks + 8);
    std::uint32_t alpha = withAlpha ? LittleEndian32(masks + 12) : 0;
    if (bits == 32 && red == 0 && green == 0 && blue == 0 && alpha == 0)
        return Bgra32;
    Require(IsFieldMask(red, bits) && IsFieldMask(green, bits) && IsFieldMask(blue, bits));
    if (bits < 32 && alpha << (32 - bits) == 0)
        alpha = 0;
    Require(alpha == 0 || IsFieldMask(alpha, bits));
    return {bits, red, green, blue, alpha};
}

// The fields of the 40-byte header, which the long headers begin with.
struct BmpInfo
{
    std::uint64_t dataOffset;
    std::int32_t width, height;
    std::uint32_t planes, bits, compression, colours;
};

BmpInfo ReadBmpInfo(const std::uint8_t* bytes)
{
    return {LittleEndian32(bytes + 10),
            static_cast<std::int32_t>(LittleEndian32(bytes + 18)),
            static_cast<std::int32_t>(LittleEndian32(bytes + 22)),
            LittleEndian16(bytes + 26),
            LittleEndian16(bytes + 28),
            LittleEndian32(bytes + 30),
            LittleEndian32(bytes + 46)};
}

void CheckBmpHeader(const BmpInfo& info)
{
    // A negative height means rows from the top.
    Require(info.planes == 1 && info.width > 0 && info.height != 0 && info.height != INT32_MIN);
}

// DevIL's BMP decoder has no alpha and widens 5- and 6-bit fields by shifting; it reads 24- and
// 32-bit pixels without bit fields exactly (the fourth byte is not alpha there). The masks lie at
// the same place behind every header: after the 40-byte one, at its end inside the long ones,
// which add the alpha mask.
std::optional<BmpBitFields> PixelFields(const BmpInfo& info, const std::uint8_t* bytes, bool withAlpha)
{
    if (info.compression == 3)
        return CheckBitFields(info.bits, bytes + BmpMasks, withAlpha);
    if (info.bits == 16)
        return Rgb555;
    return std::nullopt;
}

MipmapSize CheckBmpSize(const BmpInfo& info)
{
    const std::uint32_t rows = static_cast<std::uint32_t>(std::abs(info.height));
    PowerOfTwoSize(info.width, rows);
    return {static_cast<std::uint32_t>(info.width), rows};
}

void CheckBmpRows(const BmpInfo& info, MipmapSize size, std::size_t available)
{
    // Run-length data is read until it ends or the bytes do, every run kept inside its row
    // (DecodeBmpRunLength).
    if (info.compression == 0 || info.compression == 3)
        Require(info.dataOffset + BmpRowBytes(size.width, size.height, info.bits) <= available);
}

// The palette follows the core header: 3-byte entries, 2, 16 or 256 of them. Such files reach
// DevIL behind a 40-byte header (it refuses every BMP file under 54 bytes).
BmpLayout CheckOs2Bmp(const std::uint8_t* bytes, std::size_t size)
{
    Require(size >= BmpCoreHeaderEnd);
    const std::uint64_t dataOffset = LittleEndian32(bytes + 10);
    const std::uint32_t width = LittleEndian16(bytes + 18);
    const std::uint32_t height = LittleEndian16(bytes + 20);
    const std::uint32_t bits = LittleEndian16(bytes + 24);
    Require(LittleEndian16(bytes + 22) == 1 && width > 0 && height > 0);
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 24);
    PowerOfTwoSize(width, height);
    const std::uint32_t paletteEntries = bits == 24 ? 0 : std::uint32_t(1) << bits;
    Require(BmpCoreHeaderEnd + 3 * paletteEntries <= size);
    Require(dataOffset >= BmpCoreHeaderEnd && dataOffset + BmpRowBytes(width, height, bits) <= size);
    return {{width, height}, 12, bits, 0, false, BmpCoreHeaderEnd, paletteEntries, dataOffset, std::nullopt};
}

BmpLayout CheckInfoBmp(const std::uint8_t* bytes, std::size_t size)
{
    Require(size >= BmpInfoHeaderEnd);
    const BmpInfo info = ReadBmpInfo(bytes);
    CheckBmpHeader(info);
    Require(IsBmpLayout(info.bits, info.compression));
    const MipmapSize imageSize = CheckBmpSize(info);

    // DevIL reads 2 palette entries for 1-bit images and 16 for 4-bit ones whatever the header
    // says, and for 8-bit ones the colours used (0 for all 256); entries are 4 bytes.
    std::uint64_t paletteEntries = 0;
    if (info.bits == 1 || info.bits == 4)
        paletteEntries = std::uint64_t(1) << info.bits;
    else if (info.bits == 8)
        paletteEntries = info.colours == 0 ? 256 : info.colours;
    Require(paletteEntries <= 256 && BmpInfoHeaderEnd + 4 * paletteEntries <= size);

    // With bit fields the three masks follow the header, in front of the pixel data.
    const std::uint64_t firstDataOffset = info.compression == 3 ? BmpInfoHeaderEnd + 12 : BmpInfoHeaderEnd;
    Require(info.dataOffset >= firstDataOffset && info.dataOffset <= size);
    CheckBmpRows(info, imageSize, size);
    return {imageSize,          40, info.bits, info.compression, info.height < 0, BmpInfoHeaderEnd,
            std::uint32_t(paletteEntries), info.dataOffset, PixelFields(info, bytes, false)};
}

// BITMAPV4HEADER and BITMAPV5HEADER, read as Pillow reads them: the palette right after the header
// (as many entries as the colours used, 0 for all 2^bits), the masks inside the header.
BmpLayout CheckLongBmp(const std::uint8_t* bytes, std::size_t size, std::uint32_t headerSize)
{
    Require(size >= BmpFileHeader + headerSize);
    const BmpInfo info = ReadBmpInfo(bytes);
    CheckBmpHeader(info);
    Require(IsBmpLayout(info.bits, info.compression));
    const MipmapSize imageSize = CheckBmpSize(info);

    const std::uint64_t paletteOffset = BmpFileHeader + headerSize;
    std::uint64_t paletteEntries = 0;
    if (info.bits <= 8)
    {
        paletteEntries = info.colours == 0 ? std::uint64_t(1) << info.bits : info.colours;
        Require(paletteEntries <= std::uint64_t(1) << info.bits);
    }
    Require(info.dataOffset >= paletteOffset + 4 * paletteEntries && info.dataOffset <= size);
    CheckBmpRows(info, imageSize, size);
    return {imageSize,     headerSize, info.bits, info.compression, info.height < 0, paletteOffset,
            std::uint32_t(paletteEntries), info.dataOffset, PixelFields(info, bytes, true)};
}

// --- TGA --------------------------------------------------------------------------------------

struct TgaHeader
{
    std::uint32_t idLength, mapType, imageType, mapFirst, mapLength, mapEntryBits, width, height, depth, descriptor;
};

TgaHeader ReadTgaHeader(const std::uint8_t* bytes)
{
    return {bytes[0],
            bytes[1],
            bytes[2],
            LittleEndian16(bytes + 3),
            LittleEndian16(bytes + 5),
            bytes[7],
            LittleEndian16(bytes + 12),
            LittleEndian16(bytes + 14),
            bytes[16],
            bytes[17]};
}

// --- SGI --------------------------------------------------------------------------------------

// DevIL's reader of 8-bit rows: the code is a sample of its own, its low 7 bits a count, its top
// bit a copy of that many samples (else one sample repeated); a count of 0 ends the row early.
// 16-bit codes are read by their low byte, as Pillow and the writers take them.
void ExpandSgiRow(const std::uint8_t* bytes, std::size_t size, std::uint64_t position, std::uint64_t length,
                  std::uint64_t width, std::uint32_t sampleBytes, std::uint8_t* out)
{
    std::uint64_t consumed = 0;
    std::uint64_t filled = 0;
    while (consumed < length && filled < width)
    {
        Require(position + sampleBytes <= size);
        const std::uint8_t code = bytes[position + sampleBytes - 1];
        position += sampleBytes;
        const std::uint64_t count = code & 0x7Fu;
        if (count == 0)
            break;
        Require(filled + count <= width);
        const bool copied = (code & 0x80u) != 0;
        const std::uint64_t data = (copied ? count : 1) * sampleBytes;
        Require(position + data <= size);
        for (std::uint64_t i = 0; out != nullptr && i < count; ++i)
            out[filled + i] = bytes[position + (copied ? i * sampleBytes : 0)];
        position += data;
        consumed += data + sampleBytes;
        filled += count;
    }
    Require(filled == width);
}

} // namespace

BmpLayout CheckBmp(const std::uint8_t* bytes, std::size_t size)
{
    Require(size >= BmpFileHeader + 4);
    const std::uint32_t headerSize = LittleEndian32(bytes + BmpFileHeader);
    switch (headerSize)
    {
    case 12: return CheckOs2Bmp(bytes, size);
    case 40: return CheckInfoBmp(bytes, size);
    case 108:
    case 124: return CheckLongBmp(bytes, size, headerSize);
    default: ThrowUndecodable();
    }
}

bool HasTgaHeader(const std::uint8_t* bytes, std::size_t size)
{
    if (size < TgaHeaderSize)
        return false;
    const TgaHeader h = ReadTgaHeader(bytes);
    const bool knownType = h.imageType == 1 || h.imageType == 2 || h.imageType == 3 || h.imageType == 9 ||
                           h.imageType == 10 || h.imageType == 11;
    const bool knownDepth = h.depth == 8 || h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
    return knownType && knownDepth && h.mapType <= 1 && h.width > 0 && h.height > 0 && (h.descriptor & 0x10) == 0;
}

TgaLayout CheckTga(const std::uint8_t* bytes, std::size_t size)
{
    Require(HasTgaHeader(bytes, size));
    const TgaHeader h = ReadTgaHeader(bytes);
    PowerOfTwoSize(h.width, h.height);
    switch (h.imageType & 7)
    {
    case 1:
        // 8-bit indices into a colour map (DevIL makes no palette of 15-bit entries, misreads
        // 16-bit ones and takes every map to start at index 0: such maps reach it rebuilt).
        Require(h.mapType == 1 && h.depth == 8 && h.mapLength > 0 &&
                (h.mapEntryBits == 15 || h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32));
        break;
    case 2:
        // DevIL makes 8-bit true colour into indices without a palette.
        Require(h.depth != 8);
        break;
    default:
        // Grey, or grey and alpha (which DevIL reads as one byte a pixel, so it reaches it as BGRA).
        Require(h.depth == 8 || h.depth == 16);
        break;
    }
    // The format allows a colour map in front of any image; the pixels follow it. (DevIL reads
    // true colour and grey right after the identification field, so such files reach it without
    // their map.)
    const std::uint64_t mapOffset = TgaHeaderSize + h.idLength;
    const std::uint64_t mapBytes = h.mapType == 1 ? std::uint64_t(h.mapLength) * ((h.mapEntryBits + 7) / 8) : 0;
    const std::uint64_t dataStart = mapOffset + mapBytes;
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height;
    const std::uint64_t pixelBytes = (h.depth + 7) / 8;
    if (h.imageType & 8)
        ExpandTgaPackets(bytes, size, dataStart, pixels, pixelBytes, nullptr);
    else
        Require(dataStart + pixels * pixelBytes <= size);
    return {{h.width, h.height}, h.imageType, h.depth, h.descriptor, h.mapFirst, h.mapLength, h.mapEntryBits,
            mapOffset,           dataStart};
}

void ExpandTgaPackets(const std::uint8_t* bytes, std::size_t size, std::uint64_t position, std::uint64_t pixels,
                      std::uint64_t pixelBytes, std::uint8_t* out)
{
    while (pixels > 0)
    {
        Require(position < size);
        const std::uint8_t packet = bytes[position++];
        const std::uint64_t count = (packet & 0x7Fu) + 1;
        Require(count <= pixels);
        const bool repeated = (packet & 0x80u) != 0;
        const std::uint64_t data = repeated ? pixelBytes : count * pixelBytes;
        Require(position + data <= size);
        for (std::uint64_t i = 0; out != nullptr && i < count; ++i, out += pixelBytes)
            std::copy_n(bytes + position + (repeated ? 0 : i * pixelBytes), pixelBytes, out);
        position += data;
        pixels -= count;
    }
}

SgiLayout CheckSgi(const std::uint8_t* bytes, std::size_t size)
{
    Require(size >= SgiHeaderSize);
    const std::uint32_t storage = bytes[2];
    const std::uint32_t sampleBytes = bytes[3];
    const std::uint32_t width = BigEndian16(bytes + 6);
    const std::uint32_t height = BigEndian16(bytes + 8);
    const std::uint32_t channels = BigEndian16(bytes + 10);
    // DevIL reads two channels not at all, and 16-bit ones into an image two slices deep (so they
    // reach it as 8-bit ones).
    Require(storage <= 1 && (sampleBytes == 1 || sampleBytes == 2) && BigEndian16(bytes + 4) != 0 && width > 0 &&
            height > 0);
    Require(channels == 1 || channels == 3 || channels == 4);
    PowerOfTwoSize(width, height);
    if (storage == 0)
        Require(SgiHeaderSize + std::uint64_t(width) * height * channels * sampleBytes <= size);
    else
        ExpandSgiRows(bytes, size, width, std::uint64_t(height) * channels, sampleBytes, nullptr);
    return {{width, height}, storage == 1, sampleBytes, channels};
}

void ExpandSgiRows(const std::uint8_t* bytes, std::size_t size, std::uint64_t width, std::uint64_t rows,
                   std::uint32_t sampleBytes, std::uint8_t* out)
{
    const std::uint64_t tableBytes = rows * 4;
    Require(SgiHeaderSize + 2 * tableBytes <= size);
    const std::uint8_t* offsets = bytes + SgiHeaderSize;
    const std::uint8_t* lengths = offsets + tableBytes;
    for (std::uint64_t row = 0; row < rows; ++row)
        ExpandSgiRow(bytes, size, BigEndian32(offsets + 4 * row), BigEndian32(lengths + 4 * row), width, sampleBytes,
                     out == nullptr ? nullptr : out + row * width);
}

}}}} // namespace Orvelin::API::Plant::Loader
