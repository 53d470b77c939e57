// The BMP, TGA and SGI structures DevIL's decoders trust, checked against the bytes before DevIL
// sees them. DevIL reads from memory by seeking to offsets taken from the file (a negative or
// far one makes it read outside the bytes), writes run-length data where the file says (past the
// row in SGI files), and turns colour indices into colours without looking at the palette's
// length; what it would misread is refused here. The pixel budget is checked as soon as the
// header gives the size. Byte counts are summed in 64 bits.
#include "plant/image/ImageDecoding.h"

#include "plant/TextureImage.h"
#include "plant/image/ByteOrder.h"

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

const std::size_t BmpFileHeader = 14;
const std::size_t BmpInfoHeaderEnd = BmpFileHeader + 40; // BITMAPINFOHEADER
const std::size_t BmpCoreHeaderEnd = BmpFileHeader + 12; // BITMAPCOREHEADER (OS/2)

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
    case 1: return bits == 8;                 // RLE8
    case 2: return bits == 4;                 // RLE4
    case 3: return bits == 16 || bits == 32;  // bit fields
    default: return false;
    }
}

// DevIL reads the palette right after the core header: 3-byte entries, 2, 16 or 256 of them.
MipmapSize CheckOs2Bmp(const std::uint8_t* bytes, std::size_t size)
{
    Require(size >= BmpCoreHeaderEnd);
    const std::uint64_t dataOffset = LittleEndian32(bytes + 10);
    const std::uint32_t width = LittleEndian16(bytes + 18);
    const std::uint32_t height = LittleEndian16(bytes + 20);
    const std::uint32_t bits = LittleEndian16(bytes + 24);
    Require(LittleEndian16(bytes + 22) == 1 && width > 0 && height > 0);
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 24);
    PowerOfTwoSize(width, height);
    const std::uint64_t paletteBytes = bits == 24 ? 0 : std::uint64_t(3) << bits;
    Require(BmpCoreHeaderEnd + paletteBytes <= size);
    Require(dataOffset >= BmpCoreHeaderEnd && dataOffset + BmpRowBytes(width, height, bits) <= size);
    return {width, height};
}

// --- TGA --------------------------------------------------------------------------------------

const std::size_t TgaHeaderSize = 18;

struct TgaHeader
{
    std::uint32_t idLength, mapType, imageType, mapLength, mapEntryBits, width, height, depth, descriptor;
};

TgaHeader ReadTgaHeader(const std::uint8_t* bytes)
{
    return {bytes[0],
            bytes[1],
            bytes[2],
            LittleEndian16(bytes + 5),
            bytes[7],
            LittleEndian16(bytes + 12),
            LittleEndian16(bytes + 14),
            bytes[16],
            bytes[17]};
}

// Every run-length packet must lie inside the bytes and end inside the image.
void CheckTgaPackets(const std::uint8_t* bytes, std::size_t size, std::uint64_t position, std::uint64_t pixels,
                     std::uint64_t pixelBytes)
{
    while (pixels > 0)
    {
        Require(position < size);
        const std::uint8_t packet = bytes[position++];
        const std::uint64_t count = (packet & 0x7Fu) + 1;
        Require(count <= pixels);
        position += (packet & 0x80u) ? pixelBytes : count * pixelBytes;
        Require(position <= size);
        pixels -= count;
    }
}

// --- SGI --------------------------------------------------------------------------------------

const std::size_t SgiHeaderSize = 512;

// One row as DevIL's run-length reader takes it (8-bit samples): the codes it reads must lie
// inside the bytes, no run may pass the end of the row (DevIL would write on past it), and the row
// must come out whole (DevIL refuses it otherwise).
void CheckSgiRow(const std::uint8_t* bytes, std::size_t size, std::uint64_t position, std::uint64_t length,
                 std::uint64_t width)
{
    std::uint64_t consumed = 0;
    std::uint64_t filled = 0;
    while (consumed < length && filled < width)
    {
        Require(position < size);
        const std::uint8_t code = bytes[position++];
        const std::uint64_t count = code & 0x7Fu;
        if (count == 0)
            break;
        Require(filled + count <= width);
        const std::uint64_t data = (code & 0x80u) ? count : 1;
        Require(position + data <= size);
        position += data;
        consumed += data + 1;
        filled += count;
    }
    Require(filled == width);
}

// The offset and length tables: one entry per row and channel, all offsets first.
void CheckSgiRows(const std::uint8_t* bytes, std::size_t size, std::uint64_t width, std::uint64_t rows)
{
    const std::uint64_t tableBytes = rows * 4;
    Require(SgiHeaderSize + 2 * tableBytes <= size);
    const std::uint8_t* offsets = bytes + SgiHeaderSize;
    const std::uint8_t* lengths = offsets + tableBytes;
    for (std::uint64_t row = 0; row < rows; ++row)
        CheckSgiRow(bytes, size, BigEndian32(offsets + 4 * row), BigEndian32(lengths + 4 * row), width);
}

} // namespace

MipmapSize CheckBmp(const std::uint8_t* bytes, std::size_t size)
{
    Require(size >= BmpFileHeader + 4);
    const std::uint32_t headerSize = LittleEndian32(bytes + BmpFileHeader);
    if (headerSize == 12)
        return CheckOs2Bmp(bytes, size);
    // DevIL knows no later header (V4, V5).
    Require(headerSize == 40 && size >= BmpInfoHeaderEnd);
    const std::uint64_t dataOffset = LittleEndian32(bytes + 10);
    const std::int32_t width = static_cast<std::int32_t>(LittleEndian32(bytes + 18));
    const std::int32_t height = static_cast<std::int32_t>(LittleEndian32(bytes + 22));
    const std::uint32_t bits = LittleEndian16(bytes + 28);
    const std::uint32_t compression = LittleEndian32(bytes + 30);
    const std::uint32_t colours = LittleEndian32(bytes + 46);
    // A negative height means rows from the top.
    Require(LittleEndian16(bytes + 26) == 1 && width > 0 && height != 0 && height != INT32_MIN);
    Require(IsBmpLayout(bits, compression));
    const std::uint32_t rows = static_cast<std::uint32_t>(std::abs(height));
    PowerOfTwoSize(width, rows);

    // DevIL reads 2 palette entries for 1-bit images and 16 for 4-bit ones whatever the header
    // says, and for 8-bit ones the colours used (0 for all 256); entries are 4 bytes.
    std::uint64_t paletteEntries = 0;
    if (bits == 1 || bits == 4)
        paletteEntries = std::uint64_t(1) << bits;
    else if (bits == 8)
        paletteEntries = colours == 0 ? 256 : colours;
    Require(paletteEntries <= 256 && BmpInfoHeaderEnd + 4 * paletteEntries <= size);

    // With bit fields DevIL reads the three masks from the 12 bytes before the pixel data.
    const std::uint64_t firstDataOffset = compression == 3 ? BmpInfoHeaderEnd + 12 : BmpInfoHeaderEnd;
    Require(dataOffset >= firstDataOffset && dataOffset <= size);
    // Run-length data is read until it ends or the bytes do; DevIL keeps its runs inside the image.
    if (compression == 0 || compression == 3)
        Require(dataOffset + BmpRowBytes(std::uint32_t(width), rows, bits) <= size);
    return {std::uint32_t(width), rows};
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

MipmapSize CheckTga(const std::uint8_t* bytes, std::size_t size)
{
    Require(HasTgaHeader(bytes, size));
    const TgaHeader h = ReadTgaHeader(bytes);
    PowerOfTwoSize(h.width, h.height);
    std::uint64_t mapBytes = 0;
    switch (h.imageType & 7)
    {
    case 1:
        // 8-bit indices into a colour map of 24- or 32-bit entries: for other entry sizes DevIL
        // makes no palette, or fills only the first entry of a 16-bit one.
        Require(h.mapType == 1 && h.depth == 8 && h.mapLength > 0 && (h.mapEntryBits == 24 || h.mapEntryBits == 32));
        mapBytes = std::uint64_t(h.mapLength) * (h.mapEntryBits / 8);
        break;
    case 2:
        // DevIL makes 8-bit true colour into indices without a palette.
        Require(h.depth != 8);
        break;
    default:
        // Grey is one byte a pixel in DevIL's image whatever the file says.
        Require(h.depth == 8);
        break;
    }
    // DevIL reads true colour and grey right after the identification field, also where a colour
    // map stands there.
    const std::uint64_t dataStart = TgaHeaderSize + h.idLength + mapBytes;
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height;
    const std::uint64_t pixelBytes = (h.depth + 7) / 8;
    if (h.imageType & 8)
        CheckTgaPackets(bytes, size, dataStart, pixels, pixelBytes);
    else
        Require(dataStart + pixels * pixelBytes <= size);
    return {h.width, h.height};
}

MipmapSize CheckSgi(const std::uint8_t* bytes, std::size_t size)
{
    Require(size >= SgiHeaderSize);
    const std::uint32_t storage = bytes[2];
    const std::uint32_t bytesPerChannel = bytes[3];
    const std::uint32_t width = BigEndian16(bytes + 6);
    const std::uint32_t height = BigEndian16(bytes + 8);
    const std::uint32_t channels = BigEndian16(bytes + 10);
    // DevIL reads 16-bit channels into an image two slices deep, and two channels not at all.
    Require(storage <= 1 && bytesPerChannel == 1 && BigEndian16(bytes + 4) != 0 && width > 0 && height > 0);
    Require(channels == 1 || channels == 3 || channels == 4);
    PowerOfTwoSize(width, height);
    if (storage == 0)
        Require(SgiHeaderSize + std::uint64_t(width) * height * channels <= size);
    else
        CheckSgiRows(bytes, size, width, std::uint64_t(height) * channels);
    return {width, height};
}

}}}} // namespace Orvelin::API::Plant::Loader
