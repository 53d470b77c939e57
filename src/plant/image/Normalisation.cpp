#include "plant/image/Normalisation.h"

#include "plant/image/ByteOrder.h"
#include "plant/image/ImageDecoding.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <new>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

void Require(bool condition)
{
    if (!condition)
        ThrowUndecodable();
}


// A 16-bit TGA pixel or colour-map entry (5 bits each of blue, green and red from the lowest; the
// top bit is not alpha) as 8-bit blue, green and red.
void WidenedBgr555(const std::uint8_t* in, std::uint8_t* bgr)
{
    const std::uint32_t pixel = LittleEndian16(in);
    bgr[0] = Widened(pixel & 31, 5);
    bgr[1] = Widened(pixel >> 5 & 31, 5);
    bgr[2] = Widened(pixel >> 10 & 31, 5);
}

// One field of a bit-field pixel as 8 bits: fields of up to 8 bits through a table of their
// values, wider ones by the rule itself.
class WidenedField
{
public:
    explicit WidenedField(std::uint32_t mask)
        : mask_(mask), shift_(static_cast<std::uint32_t>(__builtin_ctz(mask))),
          bits_(static_cast<std::uint32_t>(__builtin_popcount(mask)))
    {
        assert(mask != 0 && ((mask >> shift_) & ((mask >> shift_) + 1)) == 0);
        if (bits_ <= 8)
            for (std::uint32_t value = 0; value < std::uint32_t(1) << bits_; ++value)
                table_[value] = Widened(value, bits_);
    }

    std::uint8_t operator()(std::uint32_t pixel) const
    {
        const std::uint32_t value = (pixel & mask_) >> shift_;
        return bits_ <= 8 ? table_[value] : Widened(value, bits_);
    }

private:
    std::uint32_t mask_, shift_, bits_;
    std::array<std::uint8_t, 256> table_{};
};

std::uint32_t LittleEndian(const std::uint8_t* p, std::uint32_t bytes)
{
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        value |= std::uint32_t(p[i]) << (8 * i);
    return value;
}

// --- BMP: the 40-byte header over the same palette and pixel data -------------------------------

// DevIL reads 2 and 16 palette entries for 1- and 4-bit images whatever the header says, the
// colours used for 8-bit ones.
std::uint32_t DevilPaletteEntries(const BmpLayout& layout)
{
    assert(layout.bits <= 8 || layout.paletteEntries == 0);
    return layout.bits > 8 ? 0 : layout.bits == 8 ? layout.paletteEntries : std::uint32_t(1) << layout.bits;
}

// The file's palette as DevIL's 4-byte entries (blue, green, red, unused), padded with black to
// DevilPaletteEntries.
std::vector<std::uint8_t> DevilPalette(const BmpLayout& layout, const std::uint8_t* bytes)
{
    const std::uint32_t entryBytes = BmpPaletteEntryBytes(layout);
    assert(layout.paletteEntries <= DevilPaletteEntries(layout));
    std::vector<std::uint8_t> palette(4 * std::size_t(DevilPaletteEntries(layout)));
    for (std::uint32_t i = 0; i < layout.paletteEntries; ++i)
        std::copy_n(bytes + layout.paletteOffset + std::uint64_t(entryBytes) * i, entryBytes, &palette[4 * i]);
    return palette;
}

// Uncompressed pixels behind a 40-byte header written from the layout, the palette where DevIL
// reads it: the form of the long headers and of the 12-byte one (whose files DevIL refuses below
// 54 bytes, which the 1- and 24-bit ones of a few pixels are).
std::vector<std::uint8_t> InfoHeaderBmp(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    assert(layout.compression == 0 && !layout.fields && layout.dataOffset <= size);
    const std::vector<std::uint8_t> palette = DevilPalette(layout, bytes);
    const std::uint64_t dataOffset = BmpInfoHeaderEnd + palette.size();
    const std::uint64_t dataBytes = size - layout.dataOffset;
    std::vector<std::uint8_t> out(dataOffset + dataBytes);
    out[0] = 'B';
    out[1] = 'M';
    StoreLittleEndian32(&out[2], static_cast<std::uint32_t>(out.size()));
    StoreLittleEndian32(&out[10], static_cast<std::uint32_t>(dataOffset));
    StoreLittleEndian32(&out[14], 40);
    StoreLittleEndian32(&out[18], layout.size.width);
    // Rows from the top keep their order through a negative height.
    StoreLittleEndian32(&out[22], layout.topDown ? 0u - layout.size.height : layout.size.height);
    StoreLittleEndian16(&out[26], 1);
    StoreLittleEndian16(&out[28], layout.bits);
    StoreLittleEndian32(&out[46], static_cast<std::uint32_t>(palette.size() / 4));
    std::copy(palette.begin(), palette.end(), out.begin() + BmpInfoHeaderEnd);
    std::copy_n(bytes + layout.dataOffset, dataBytes, out.begin() + std::ptrdiff_t(dataOffset));
    return out;
}

// Run-length codes (RLE8, or RLE4 with two indices a byte, the high nibble first) read row by row
// as the format and Pillow mean them: a run stays in its row and what passes the row's end is
// dropped (writers pad rows of 1 and 2 pixels with such runs), an end of line moves to the start
// of the next row, a delta moves right and up, the end of the bitmap ends the image. Indices land
// in out (width x height, rows in the file's order); pixels no code reaches keep what out held.
// The bytes must last until the end of the bitmap or the image is full.
void ExpandBmpRuns(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size, std::uint8_t* out)
{
    const bool nibbles = layout.compression == 2;
    const std::uint64_t width = layout.size.width, height = layout.size.height;
    std::uint64_t x = 0, y = 0;
    std::uint64_t p = layout.dataOffset;
    const auto put = [&](std::uint32_t index) { out[y * width + x++] = static_cast<std::uint8_t>(index); };
    while (y < height)
    {
        if (p + 2 > size)
        {
            // Cut short: only the end of the bitmap may be missing.
            if (y + 1 == height && x >= width)
                return;
            ThrowUndecodable();
        }
        const std::uint32_t count = bytes[p], value = bytes[p + 1];
        p += 2;
        if (count > 0)
        {
            for (std::uint32_t i = 0; i < count && x < width; ++i)
                put(nibbles ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        switch (value)
        {
        case 0: x = 0; ++y; break;
        case 1: return;
        case 2:
            Require(p + 2 <= size);
            x += bytes[p];
            y += bytes[p + 1];
            p += 2;
            break;
        default: {
            // Indices as they stand, padded to a 2-byte boundary.
            const std::uint64_t dataBytes = nibbles ? (value + 1) / 2 : value;
            Require(p + (dataBytes + 1) / 2 * 2 <= size);
            for (std::uint32_t i = 0; i < value && x < width; ++i)
                put(nibbles ? (i % 2 == 0 ? bytes[p + i / 2] >> 4 : bytes[p + i / 2] & 15) : bytes[p + i]);
            p += (dataBytes + 1) / 2 * 2;
            break;
        }
        }
    }
}

// --- TGA ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> TgaWithHeader(std::uint32_t imageType, const TgaLayout& layout, std::uint32_t depth,
                                        std::uint32_t descriptor, std::uint64_t bodyBytes)
{
    std::vector<std::uint8_t> out(TgaHeaderSize + bodyBytes);
    out[2] = static_cast<std::uint8_t>(imageType);
    StoreLittleEndian16(&out[12], layout.size.width);
    StoreLittleEndian16(&out[14], layout.size.height);
    out[16] = static_cast<std::uint8_t>(depth);
    out[17] = static_cast<std::uint8_t>(descriptor);
    return out;
}

// The pixels of an image without a colour map, pixelBytes each, in the file's row order: where
// they stand, or expanded from run-length packets into expanded.
const std::uint8_t* TgaPixels(const TgaLayout& layout, const std::uint8_t* bytes, std::size_t size,
                              std::uint64_t pixelBytes, std::vector<std::uint8_t>& expanded)
{
    if (!(layout.imageType & 8))
        return bytes + layout.dataOffset;
    const std::uint64_t pixels = std::uint64_t(layout.size.width) * layout.size.height;
    expanded.resize(pixelBytes * pixels);
    ExpandTgaPackets(bytes, size, layout.dataOffset, pixels, pixelBytes, expanded.data());
    return expanded.data();
}

// Grey and alpha (a byte each, in that order) as uncompressed 32-bit BGRA in the same row order.
std::vector<std::uint8_t> BgraTga(const TgaLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    const std::uint64_t pixels = std::uint64_t(layout.size.width) * layout.size.height;
    std::vector<std::uint8_t> expanded;
    const std::uint8_t* pairs = TgaPixels(layout, bytes, size, 2, expanded);
    const std::uint32_t rowsFromTop = layout.descriptor & 0x20;
    std::vector<std::uint8_t> out = TgaWithHeader(2, layout, 32, rowsFromTop | 8, 4 * pixels);
    std::uint8_t* bgra = &out[TgaHeaderSize];
    for (std::uint64_t i = 0; i < pixels; ++i, pairs += 2, bgra += 4)
    {
        bgra[0] = bgra[1] = bgra[2] = pairs[0];
        bgra[3] = pairs[1];
    }
    return out;
}

// 15- and 16-bit true colour as uncompressed 24-bit BGR in the same row order.
std::vector<std::uint8_t> BgrTga(const TgaLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    const std::uint64_t pixels = std::uint64_t(layout.size.width) * layout.size.height;
    std::vector<std::uint8_t> expanded;
    const std::uint8_t* in = TgaPixels(layout, bytes, size, 2, expanded);
    std::vector<std::uint8_t> out = TgaWithHeader(2, layout, 24, layout.descriptor & 0x20, 3 * pixels);
    std::uint8_t* bgr = &out[TgaHeaderSize];
    for (std::uint64_t i = 0; i < pixels; ++i, in += 2, bgr += 3)
        WidenedBgr555(in, bgr);
    return out;
}

// The pixels that follow a colour map in an image that does not use it, behind a header without one.
std::vector<std::uint8_t> TgaWithoutMap(const TgaLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    assert(layout.dataOffset <= size);
    const std::uint64_t dataBytes = size - layout.dataOffset;
    std::vector<std::uint8_t> out = TgaWithHeader(layout.imageType, layout, layout.depth, layout.descriptor, dataBytes);
    std::copy_n(bytes + layout.dataOffset, dataBytes, out.begin() + std::ptrdiff_t(TgaHeaderSize));
    return out;
}

// A colour map laid out from index 0, as DevIL reads every map: entries before the map's first
// index are zeros (black, and transparent in 32-bit entries), as Pillow makes them. 15- and 16-bit
// entries become 24-bit ones, which DevIL reads; 24- and 32-bit entries keep their bytes. 8-bit
// indices reach 256 entries at most.
std::vector<std::uint8_t> MapFromIndexZeroTga(const TgaLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    const bool widened = layout.mapEntryBits <= 16;
    const std::uint32_t inBytes = (layout.mapEntryBits + 7) / 8;
    const std::uint32_t outBytes = widened ? 3 : inBytes;
    const std::uint32_t entries = std::min<std::uint32_t>(layout.mapFirst + layout.mapLength, 256);
    const std::uint64_t mapBytes = outBytes * std::uint64_t(entries);
    assert(layout.dataOffset <= size);
    const std::uint64_t dataBytes = size - layout.dataOffset;
    std::vector<std::uint8_t> out =
        TgaWithHeader(layout.imageType, layout, 8, layout.descriptor, mapBytes + dataBytes);
    out[1] = 1;
    StoreLittleEndian16(&out[5], entries);
    out[7] = static_cast<std::uint8_t>(8 * outBytes);
    for (std::uint32_t index = layout.mapFirst; index < entries; ++index)
    {
        const std::uint8_t* in = bytes + layout.mapOffset + inBytes * std::uint64_t(index - layout.mapFirst);
        std::uint8_t* entry = &out[TgaHeaderSize + outBytes * std::uint64_t(index)];
        if (widened)
            WidenedBgr555(in, entry);
        else
            std::copy_n(in, outBytes, entry);
    }
    std::copy_n(bytes + layout.dataOffset, dataBytes, out.begin() + std::ptrdiff_t(TgaHeaderSize + mapBytes));
    return out;
}

// --- SGI ---------------------------------------------------------------------------------------

// The high byte of every 16-bit sample, stored verbatim: one plane after the other, rows from the
// bottom, as the offset table of a run-length file lists them.
std::vector<std::uint8_t> EightBitSgi(const SgiLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    const std::uint64_t width = layout.size.width;
    const std::uint64_t rows = std::uint64_t(layout.size.height) * layout.channels;
    std::vector<std::uint8_t> out(SgiHeaderSize + width * rows);
    std::copy_n(bytes, SgiHeaderSize, out.begin());
    out[2] = 0; // verbatim
    out[3] = 1; // 8-bit samples
    // The smallest and largest sample: below 0, DevIL would take the samples as signed.
    StoreBigEndian32(&out[12], 0);
    StoreBigEndian32(&out[16], 255);
    std::uint8_t* samples = &out[SgiHeaderSize];
    if (!layout.runLength)
    {
        for (std::uint64_t i = 0; i < width * rows; ++i)
            samples[i] = bytes[SgiHeaderSize + 2 * i];
        return out;
    }
    ExpandSgiRows(bytes, size, width, rows, 2, samples);
    return out;
}

// The equivalent passes the checks a file would: DevIL sees nothing else.
EquivalentFile Checked(ILenum type, std::vector<std::uint8_t> bytes)
{
    switch (type)
    {
    case IL_BMP: CheckBmp(bytes.data(), bytes.size()); break;
    case IL_TGA: CheckTga(bytes.data(), bytes.size()); break;
    default: CheckSgi(bytes.data(), bytes.size()); break;
    }
    return {type, std::move(bytes)};
}

} // namespace

std::optional<EquivalentFile> EquivalentBmp(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    assert(!layout.fields);
    if (layout.headerSize == 40)
        return std::nullopt;
    assert(layout.compression == 0);
    return Checked(IL_BMP, InfoHeaderBmp(layout, bytes, size));
}

std::optional<EquivalentFile> EquivalentTga(const TgaLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    const std::uint32_t kind = layout.imageType & 7;
    if (kind == 3 && layout.depth == 16)
        return Checked(IL_TGA, BgraTga(layout, bytes, size));
    // DevIL widens 5-bit fields by shifting.
    if (kind == 2 && layout.depth <= 16)
        return Checked(IL_TGA, BgrTga(layout, bytes, size));
    // DevIL misreads 15- and 16-bit entries and takes every map to start at index 0.
    if (kind == 1 && (layout.mapEntryBits <= 16 || layout.mapFirst > 0))
        return Checked(IL_TGA, MapFromIndexZeroTga(layout, bytes, size));
    // DevIL reads the pixels of other kinds right after the identification field.
    if (kind != 1 && layout.dataOffset > layout.mapOffset)
        return Checked(IL_TGA, TgaWithoutMap(layout, bytes, size));
    return std::nullopt;
}

std::optional<EquivalentFile> EquivalentSgi(const SgiLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    if (layout.sampleBytes == 1)
        return std::nullopt;
    return Checked(IL_SGI, EightBitSgi(layout, bytes, size));
}

void DecodeBmpRunLength(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    assert((layout.compression == 1 && layout.bits == 8) || (layout.compression == 2 && layout.bits == 4));
    std::vector<std::uint8_t> palette = DevilPalette(layout, bytes);
    if (!ilTexImage(layout.size.width, layout.size.height, 1, 1, IL_COLOUR_INDEX, IL_UNSIGNED_BYTE, nullptr))
        throw std::bad_alloc();
    ILubyte* indices = ilGetData();
    std::fill_n(indices, std::size_t(layout.size.width) * layout.size.height, 0);
    ExpandBmpRuns(layout, bytes, size, indices);
    ilRegisterPal(palette.data(), static_cast<ILuint>(palette.size()), IL_PAL_BGR32);
}

void DecodeBmpBitFields(const BmpLayout& layout, const std::uint8_t* bytes, std::size_t size)
{
    assert(layout.fields.has_value());
    const BmpBitFields& fields = *layout.fields;
    const std::uint64_t stride = (std::uint64_t(layout.size.width) * fields.bits + 31) / 32 * 4;
    const std::uint32_t pixelBytes = fields.bits / 8;
    // The last row may lack its padding.
    assert(layout.dataOffset + stride * (layout.size.height - 1) + std::uint64_t(layout.size.width) * pixelBytes <=
           size);
    (void)size;
    const bool alpha = fields.alpha != 0;
    const WidenedField red(fields.red), green(fields.green), blue(fields.blue);
    const WidenedField opacity(alpha ? fields.alpha : 1); // read only with alpha
    const ILubyte channels = alpha ? 4 : 3;
    if (!ilTexImage(layout.size.width, layout.size.height, 1, channels, alpha ? IL_BGRA : IL_BGR, IL_UNSIGNED_BYTE,
                    nullptr))
        throw std::bad_alloc();
    ILubyte* out = ilGetData();
    for (std::uint64_t y = 0; y < layout.size.height; ++y)
    {
        const std::uint8_t* in = bytes + layout.dataOffset + y * stride;
        for (std::uint32_t x = 0; x < layout.size.width; ++x, in += pixelBytes, out += channels)
        {
            const std::uint32_t pixel = LittleEndian(in, pixelBytes);
            out[0] = blue(pixel);
            out[1] = green(pixel);
            out[2] = red(pixel);
            if (alpha)
                out[3] = opacity(pixel);
        }
    }
}

}}}} // namespace Orvelin::API::Plant::Loader
