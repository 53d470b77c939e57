// TIFF through libtiff into the bound DevIL image: the first directory (page) of the file, its rows
// in the order the file stores them (the Orientation tag is not applied, as ImageMagick reads them
// too), in every compression libtiff has a codec for. Grey, grey and alpha, RGB and RGBA keep their
// channels, palettes become RGB; 16-bit samples keep their high byte, 1-, 2- and 4-bit grey is
// widened to v x 255 / (2^n - 1); signed and untyped samples are taken by their bits, as if
// unsigned, as libtiff's RGBA reader takes them, and a directory without a Photometric tag as grey
// in its first sample. Alpha comes out straight: unassociated alpha as stored, associated
// (premultiplied) colour divided by its alpha, since the loader premultiplies itself when asked.
// YCbCr is turned into RGB by libjpeg inside JPEG strips and here elsewhere, of every subsampling,
// by the file's coefficients and reference black and white; every other kind libtiff knows (CMYK,
// CIE L*a*b*, LogL and LogLuv) goes through libtiff's RGBA reader and its colour conversions. That
// reader is not trusted with the kinds read here: it drops the alpha of 16-bit grey and of palettes
// and an unspecified extra sample after grey, and walks cut blocks of 4 x 4 subsampled YCbCr
// wrongly.
// libtiff never reaches the console: its errors and warnings go to handlers of this handle only,
// and every failure of a read refuses the image. What the codecs' own libraries would allocate by
// what a strip says rather than by the image is checked first: the header inside a JBIG strip, the
// dictionaries an LZMA strip's stream declares and how often liblzma would reserve them.
#include "plant/image/ImageDecoding.h"
#include "plant/image/XzStream.h"

#include "plant/TextureImage.h"

#include <IL/il.h>
#include <tiffio.h>
extern "C" {
#include <jbig.h> // C declarations without a guard of their own
}

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// --- The bytes, as a file libtiff maps: strips are decoded straight from them ----------------------

MemoryInput& FileOf(thandle_t handle)
{
    return *static_cast<MemoryInput*>(handle);
}

tmsize_t ReadFile(thandle_t handle, void* out, tmsize_t count)
{
    MemoryInput& file = FileOf(handle);
    if (count <= 0 || file.position >= file.size)
        return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(count), file.size - file.position);
    std::memcpy(out, file.bytes + file.position, n);
    file.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteFile(thandle_t, void*, tmsize_t)
{
    return -1;
}

// Positions past the end are allowed, as for a file: reading there gives nothing. A negative offset
// arrives as its two's complement, so the sum wraps to the position meant.
toff_t SeekFile(thandle_t handle, toff_t offset, int whence)
{
    MemoryInput& file = FileOf(handle);
    const std::size_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.size : 0;
    file.position = base + offset;
    return file.position;
}

int CloseFile(thandle_t)
{
    return 0;
}

toff_t FileSize(thandle_t handle)
{
    return FileOf(handle).size;
}

// libtiff reads a mapped file in place and copies what it must change (bit-reversed strips).
int MapFile(thandle_t handle, void** base, toff_t* size)
{
    const MemoryInput& file = FileOf(handle);
    *base = const_cast<std::uint8_t*>(file.bytes);
    *size = file.size;
    return 1;
}

void UnmapFile(thandle_t, void*, toff_t) {}

int Quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // handled: libtiff's process-wide handlers, which print, are not called
}

struct CloseTiff
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

struct FreeOptions
{
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The first directory read, no single allocation of libtiff's above limit bytes.
TiffHandle Open(MemoryInput& file, std::uint64_t limit)
{
    const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limit));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
    file.position = 0;
    TiffHandle tiff(TIFFClientOpenExt("texture image", "r", &file, ReadFile, WriteFile, SeekFile, CloseFile,
                                      FileSize, MapFile, UnmapFile, options.get()));
    if (!tiff)
        ThrowUndecodable();
    return tiff;
}

// --- Allocation limits: what libtiff needs for this image and no more ----------------------------

// libtiff's largest allocation of its own, whatever the file: the LZW code table, 5119 entries of
// 16 bytes. The RGBA reader's conversion tables stay below it (at most 64 KiB).
const std::uint64_t LibtiffTableBytes = 5119 * 16;

// The directory's arrays hold at most one entry for each byte of the file, and libtiff keeps each in
// at most 8 bytes (a parsed directory entry takes 24 bytes for the 12 of the file). A strip read
// into a buffer of libtiff's (JBIG's are never read in place) takes at most the file's bytes too.
std::uint64_t DirectoryLimit(std::uint64_t fileBytes)
{
    return std::max(LibtiffTableBytes, 8 * fileBytes);
}

// --- The layout of the first directory ------------------------------------------------------------

struct TiffLayout
{
    std::uint32_t width, height;
    std::uint16_t compression;
    std::uint16_t photometric; // as decoded: YCbCr in JPEG strips becomes RGB
    std::uint16_t bits;        // per sample: 1, 2, 4, 8 or 16 where this decoder reads the samples
    std::uint16_t samples;     // per pixel
    std::uint16_t colours;     // samples of colour: 1 (grey or a palette index) or 3
    bool alpha;                // the sample after the colours
    bool associated;           // alpha premultiplied into the colours
    bool separate;             // each sample in planes of its own
    bool rgbaReader;           // a kind this decoder does not read itself, left to libtiff's RGBA reader
    bool tiled;
    std::uint32_t rowsPerStrip;            // as the directory says (tiles and single strips may exceed the image)
    std::uint32_t blockWidth, blockHeight; // a tile, or the image's width by the rows of a strip
    std::uint16_t unitWidth, unitHeight;   // pixels sharing one chroma pair of interleaved YCbCr; 1 x 1 otherwise
    std::uint64_t blockBytes;              // one strip or tile decoded (of one plane)
    std::uint64_t rowBytes;                // one row of it: of units, unitHeight rows of pixels
};

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step)
{
    return (value + step - 1) / step * step;
}

// What a codec allocates through libtiff besides the strip or tile it decodes into, for this image.
std::uint64_t CodecWorkBytes(const TiffLayout& layout)
{
    const std::uint64_t blockPixels = std::uint64_t(layout.blockWidth) * layout.blockHeight;
    switch (layout.compression)
    {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // Run arrays of 16 bytes a pixel of a row, rounded up to 32 pixels, one more.
        return 16 * RoundUp(std::uint64_t(layout.blockWidth) + 1, 32);
    case COMPRESSION_PIXARLOG:
    {
        // 16 bits a sample of a strip of the image's width and the rows per strip the directory
        // gives (tiles too), and of one pixel more.
        const std::uint64_t stride = layout.separate ? 1 : layout.samples;
        const std::uint64_t rows = std::min(layout.rowsPerStrip, layout.height);
        return 2 * stride * (std::uint64_t(layout.width) * rows + 1);
    }
    case COMPRESSION_SGILOG:
    case COMPRESSION_SGILOG24:
        // 32 bits a pixel of the block as coded (LogL 16), more than the block where the directory
        // declares samples of 8 bits.
        return 4 * blockPixels;
    case COMPRESSION_LERC:
        // The block decoded, a third more and a margin (100 bytes in libtiff 4.5, 256 later), into
        // which Deflate or Zstandard around the LERC data is also inflated.
        return 256 + layout.blockBytes + layout.blockBytes / 3;
    case COMPRESSION_OJPEG:
    {
        // A row of MCUs as libjpeg hands it out before upsampling: up to 4 x 8 lines of luma and
        // 8 of each chroma, the lines rounded up to whole MCUs of up to 4 x 8 pixels. The stream,
        // not only the directory, may set the subsampling, so the largest it takes counts.
        const std::uint64_t line = RoundUp(layout.blockWidth, 32);
        return 32 * line + 2 * 8 * line;
    }
    default: return 0;
    }
}

// libtiff's RGBA reader holds a strip or tile of every plane it reads (three colours, and alpha or
// black) in one buffer.
std::uint64_t ReaderWorkBytes(const TiffLayout& layout)
{
    return layout.rgbaReader && layout.separate ? 4 * layout.blockBytes : 0;
}

// The decoding limit: the directory, a strip or tile decoded, and what its codec and the RGBA
// reader need beside it.
std::uint64_t DecodingLimit(const TiffLayout& layout, std::uint64_t fileBytes)
{
    return std::max({DirectoryLimit(fileBytes), layout.blockBytes, CodecWorkBytes(layout), ReaderWorkBytes(layout)});
}

std::uint16_t ColoursOf(std::uint16_t photometric)
{
    switch (photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE: return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR: return 3;
    default: return 0;
    }
}

std::uint16_t FieldDefaulted(TIFF* tiff, ttag_t tag)
{
    std::uint16_t value = 0;
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

// Whether ExtraSamples says its first sample holds premultiplied alpha; an undeclared or
// unspecified alpha is taken as straight, as ImageMagick does.
bool DeclaresAssociatedAlpha(TIFF* tiff, std::uint16_t& extraSamples)
{
    const std::uint16_t* kinds = nullptr;
    return TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraSamples, &kinds) && extraSamples > 0 &&
           kinds[0] == EXTRASAMPLE_ASSOCALPHA;
}

// Whether the first extra sample, which ExtraSamples describes when it follows the colours, holds
// premultiplied alpha.
bool IsAssociated(TIFF* tiff, const TiffLayout& layout)
{
    std::uint16_t count = 0;
    return layout.alpha && DeclaresAssociatedAlpha(tiff, count) && layout.samples - count == layout.colours;
}

// libjpeg turns YCbCr into RGB inside JPEG strips, interleaved, of 8-bit samples and no alpha.
bool IsJpegYCbCr(std::uint16_t compression, const TiffLayout& layout)
{
    return compression == COMPRESSION_JPEG && !layout.separate && layout.samples == 3 && layout.bits == 8;
}

// YCbCr elsewhere of 8-bit samples and no alpha: interleaved in blocks of 1, 2 or 4 pixels across by
// 1, 2 or 4 down, each block's luma followed by the chroma pair the block shares (as libtiff sizes
// strips and tiles of it, and defaults the blocks to 2 x 2), or unsubsampled in planes.
bool ReadsYCbCr(TIFF* tiff, TiffLayout& layout)
{
    std::uint16_t across = 2, down = 2;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
    const auto allowed = [](std::uint16_t pixels) { return pixels == 1 || pixels == 2 || pixels == 4; };
    if (layout.bits != 8 || layout.samples != 3 || !allowed(across) || !allowed(down) ||
        (layout.separate && across * down != 1))
        return false;
    if (!layout.separate)
    {
        layout.unitWidth = across;
        layout.unitHeight = down;
    }
    return true;
}

// Samples of integers: unsigned, or signed or untyped, which are read by their bits.
bool HasIntegerSamples(TIFF* tiff)
{
    const std::uint16_t format = FieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT);
    return format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_VOID;
}

// Complex samples stand for no colour; libtiff's RGBA reader would take them by their bits.
bool HasComplexSamples(TIFF* tiff)
{
    const std::uint16_t format = FieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT);
    return format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP;
}

bool IsFax(std::uint16_t compression)
{
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// A directory without a Photometric tag holds grey in its first sample, of white 0 in the fax
// codecs, as libtiff's RGBA reader takes it; libtiff makes every sample after it an extra one.
std::uint16_t PhotometricOf(TIFF* tiff, std::uint16_t compression)
{
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = IsFax(compression) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    return photometric;
}

// The kinds this decoder reads itself: samples of integers of 1 to 16 bits of grey, palette or RGB,
// with alpha or not, and 8-bit YCbCr. Fills in what their conversion needs.
bool ReadsNatively(TIFF* tiff, TiffLayout& layout)
{
    if (!HasIntegerSamples(tiff))
        return false;
    layout.photometric = PhotometricOf(tiff, layout.compression);
    layout.colours = ColoursOf(layout.photometric);
    const bool knownBits = layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8 ||
                           layout.bits == 16;
    if (layout.colours == 0 || !knownBits || layout.samples < layout.colours ||
        (layout.photometric == PHOTOMETRIC_PALETTE && layout.bits > 8))
        return false;
    if (layout.photometric == PHOTOMETRIC_YCBCR && IsJpegYCbCr(layout.compression, layout))
    {
        if (!TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            ThrowUndecodable();
        layout.photometric = PHOTOMETRIC_RGB;
    }
    else if (layout.photometric == PHOTOMETRIC_YCBCR && !ReadsYCbCr(tiff, layout))
        return false;
    layout.alpha = layout.samples > layout.colours;
    layout.associated = IsAssociated(tiff, layout);
    return true;
}

// A row of units of interleaved YCbCr: for every unitWidth pixels of the block's width (the last
// ones too, however few the block still has) the luma of unitWidth x unitHeight pixels and their
// chroma pair, 8 bits each. libtiff's own row of it is that divided by unitHeight, rounded down.
std::uint64_t UnitRowBytes(const TiffLayout& layout)
{
    const std::uint64_t units = (std::uint64_t(layout.blockWidth) + layout.unitWidth - 1) / layout.unitWidth;
    return units * (layout.unitWidth * layout.unitHeight + 2);
}

// Strips or tiles, and the bytes one of them decodes to; the image counts with its tiles whole,
// which the budget holds as it holds the image itself.
void ReadBlocks(TIFF* tiff, TiffLayout& layout)
{
    layout.tiled = TIFFIsTiled(tiff) != 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
    if (layout.tiled)
    {
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.blockWidth) ||
            !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.blockHeight) || layout.blockWidth == 0 ||
            layout.blockHeight == 0)
            ThrowUndecodable();
        PowerOfTwoSize(static_cast<std::int64_t>(RoundUp(layout.width, layout.blockWidth)),
                       static_cast<std::int64_t>(RoundUp(layout.height, layout.blockHeight)));
        layout.blockBytes = TIFFTileSize64(tiff);
        layout.rowBytes = TIFFTileRowSize64(tiff);
    }
    else
    {
        if (layout.rowsPerStrip == 0)
            ThrowUndecodable();
        layout.blockWidth = layout.width;
        layout.blockHeight = std::min(layout.rowsPerStrip, layout.height);
        layout.blockBytes = TIFFStripSize64(tiff);
        layout.rowBytes = TIFFScanlineSize64(tiff);
    }
    if (layout.unitWidth * layout.unitHeight > 1)
        layout.rowBytes = UnitRowBytes(layout);
}

// Rows of a strip or tile as stored: of units where they are taller than a pixel.
std::uint64_t StoredRows(const TiffLayout& layout, std::uint32_t rows)
{
    return (std::uint64_t(rows) + layout.unitHeight - 1) / layout.unitHeight;
}

// The samples of the image as stored, its strips or tiles whole, take at most 8 bytes a pixel of
// the budget, which 16-bit RGBA fills: more extra samples than alpha fit only in smaller images.
void CheckStoredBytes(const TiffLayout& layout)
{
    const std::uint64_t blocks = RoundUp(layout.width, layout.blockWidth) / layout.blockWidth *
                                 (RoundUp(layout.height, layout.blockHeight) / layout.blockHeight) *
                                 (layout.separate ? layout.samples : 1);
    if (layout.blockBytes == 0 || layout.rowBytes == 0)
        ThrowUndecodable();
    if (layout.blockBytes > TexturePixelBudget * 8 / blocks)
        throw std::runtime_error("texture image too large");
}

// The rows this decoder reads itself must be where its conversion looks for them: a row holds the
// samples of its units, pixels or blocks of YCbCr.
void CheckRows(const TiffLayout& layout)
{
    const bool ycbcrUnits = layout.photometric == PHOTOMETRIC_YCBCR && !layout.separate;
    const std::uint64_t unitSamples = ycbcrUnits ? layout.unitWidth * layout.unitHeight + 2u
                                                 : layout.separate ? 1u : layout.samples;
    const std::uint64_t units = (std::uint64_t(layout.blockWidth) + layout.unitWidth - 1) / layout.unitWidth;
    const std::uint64_t rowBits = units * unitSamples * layout.bits;
    if (layout.rowBytes < (rowBits + 7) / 8 ||
        layout.blockBytes / layout.rowBytes < StoredRows(layout, layout.blockHeight))
        ThrowUndecodable();
}

// Everything about the first directory the decoding needs, checked against the budget and the
// layouts read here before any pixel is decoded. What neither this decoder nor the RGBA reader
// reads is refused by the reader itself.
TiffLayout ReadLayout(TIFF* tiff)
{
    TiffLayout layout{};
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height))
        ThrowUndecodable();
    PowerOfTwoSize(layout.width, layout.height); // the budget, at once
    layout.compression = FieldDefaulted(tiff, TIFFTAG_COMPRESSION);
    if (!TIFFIsCODECConfigured(layout.compression))
        ThrowUndecodable();
    layout.bits = FieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE);
    layout.samples = FieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL);
    layout.separate = FieldDefaulted(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE && layout.samples > 1;
    layout.unitWidth = layout.unitHeight = 1;
    layout.rgbaReader = !ReadsNatively(tiff, layout);
    if (layout.rgbaReader && HasComplexSamples(tiff))
        ThrowUndecodable();
    ReadBlocks(tiff, layout);
    CheckStoredBytes(layout);
    if (!layout.rgbaReader)
        CheckRows(layout);
    return layout;
}

// jbig-kit sizes and decodes the image that the header inside the strip describes, whatever the
// directory says, and ends the process when it cannot allocate it. The header must describe the
// image libtiff asks for, as libtiff's writer makes it: one plane, the image's width, at most its
// height (after a NEWLEN marker, which libtiff has jbig-kit apply first). libtiff decodes JBIG in
// one strip only, and reverses its bits in the default fill order, as its writer reversed them.
void CheckJbigHeader(TIFF* tiff, const MemoryInput& file, const TiffLayout& layout)
{
    const std::size_t headerBytes = 20;
    if (TIFFNumberOfStrips(tiff) != 1)
        ThrowUndecodable();
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, 0);
    if (offset >= file.size || file.size - offset < headerBytes)
        ThrowUndecodable();
    const std::uint64_t count = std::min<std::uint64_t>(TIFFGetStrileByteCount(tiff, 0), file.size - offset);
    const std::uint8_t* const strip = file.bytes + offset;
    std::vector<unsigned char> bie(strip, strip + std::max<std::uint64_t>(count, headerBytes));
    if (FieldDefaulted(tiff, TIFFTAG_FILLORDER) == FILLORDER_MSB2LSB)
        TIFFReverseBits(bie.data(), static_cast<tmsize_t>(bie.size()));
    jbg_newlen(bie.data(), bie.size());
    const auto bigEndian = [&](std::size_t at) {
        return std::uint32_t(bie[at]) << 24 | std::uint32_t(bie[at + 1]) << 16 | std::uint32_t(bie[at + 2]) << 8 |
               bie[at + 3];
    };
    const unsigned planes = bie[2];
    if (planes != 1 || bigEndian(4) != layout.width || bigEndian(8) > layout.height)
        ThrowUndecodable();
}

// The strip or tile of one plane that holds pixel (x, y).
std::uint32_t BlockAt(TIFF* tiff, const TiffLayout& layout, std::uint32_t x, std::uint32_t y, std::uint16_t plane)
{
    return layout.tiled ? TIFFComputeTile(tiff, x, y, 0, plane) : TIFFComputeStrip(tiff, y, plane);
}

// --- LZMA streams: what liblzma reserves for them --------------------------------------------------

// xz's largest preset dictionary (preset 9): the largest libtiff's writer gives an LZMA strip.
const std::uint64_t LargestPresetDictionary = std::uint64_t(64) << 20;

// Writers give every strip and tile of an image one filter chain and one preset (libtiff's writer,
// tifffile and Pillow one block a strip, xz's blocks of a stream alike), so that liblzma reserves
// one dictionary for the whole image. A change costs a reservation: liblzma lets the old dictionary
// go and reserves the new one, whose unmapping and mapping cost what the system makes them (12 us
// for 64 MiB where first measured, 70 us on a virtual machine, the decoding of some 80 one-row
// strips): at most one for every 8 strips or tiles, 16 however few, holds a file of changes to a
// bounded multiple of the same file without them, in proportion to its strips (the multiple is the
// machine's: 2 to 15 times where measured), and lets through an image whose strips another writer
// rewrote in places.
const std::uint32_t StripsPerReservationChange = 8;
const std::uint32_t LeastReservationChanges = 16;

// liblzma's decoder takes as long to pass a block as to decode a few hundred bytes, also a block
// that decodes to nothing, which it passes after the strip's bytes are out. Writers make blocks
// of the whole strip (libtiff's writer, tifffile and Pillow one a strip) or of hundreds of KiB
// (xz's threads, three dictionaries each): a stream may take liblzma through at most one block for
// every 4 KiB the strip or tile decodes to, and 2 besides (the block after one that fills it).
const std::uint64_t BytesPerBlock = 4096;
const std::uint64_t BlocksBesides = 2;

std::uint64_t BlocksAllowed(std::uint64_t wanted)
{
    return BlocksBesides + wanted / BytesPerBlock;
}

// libtiff decodes a strip or tile from its bytes in the file: as many as its byte count says, but of
// a count above 1 MiB at most 10 times a whole strip or tile decoded and 4 KiB (TIFFFillStrip and
// TIFFFillTile, mapped or read), and none where those do not all lie inside the file, which it then
// refuses to read. The stream's bytes where libtiff decodes them, or an empty stream.
struct LzmaStream
{
    std::uint64_t offset, count, wanted; // wanted: the bytes it decodes to
    std::uint32_t walk;                  // its walk among the distinct streams'

    bool operator<(const LzmaStream& o) const
    {
        return std::tie(offset, count, wanted) < std::tie(o.offset, o.count, o.wanted);
    }
    bool SameBytes(const LzmaStream& o) const { return offset == o.offset && count == o.count && wanted == o.wanted; }
};

LzmaStream StreamOf(TIFF* tiff, const MemoryInput& file, const TiffLayout& layout, std::uint32_t block,
                    std::uint32_t rows)
{
    const std::uint64_t fillLimit = std::uint64_t(1) << 20, slack = 4096;
    std::uint64_t count = TIFFGetStrileByteCount(tiff, block);
    if (count > fillLimit && layout.blockBytes != 0 && (count - slack) / 10 > layout.blockBytes)
        count = layout.blockBytes * 10 + slack;
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, block);
    if (count > file.size || offset > file.size - count)
        count = 0;
    const std::uint64_t wanted = layout.tiled ? layout.blockBytes : TIFFVStripSize64(tiff, rows);
    return {offset, count, wanted, 0};
}

// The LZMA streams of the strips or tiles the decoding reads, in its order: strips or tiles row by
// row, and of each those of the planes read.
std::vector<LzmaStream> StreamsInDecodingOrder(TIFF* tiff, const MemoryInput& file, const TiffLayout& layout,
                                               std::uint16_t planes)
{
    std::vector<LzmaStream> streams;
    for (std::uint32_t y = 0; y < layout.height; y += layout.blockHeight)
    {
        const std::uint32_t rows = std::min(layout.blockHeight, layout.height - y);
        for (std::uint32_t x = 0; x < layout.width; x += layout.blockWidth)
            for (std::uint16_t p = 0; p < planes; ++p)
                streams.push_back(StreamOf(tiff, file, layout, BlockAt(tiff, layout, x, y, p), rows));
    }
    return streams;
}

// liblzma reserves the dictionary each block of an LZMA strip's or tile's stream declares, whole,
// when it reaches the block's header, whatever the block holds: a few bytes can declare 4 GiB. No
// writer needs more than its largest preset or a dictionary larger than what the stream decodes
// to, so a block the decoder reaches that declares more than both is refused; and it reserves again
// wherever the reservation changes, within a stream or from one strip's to the next, which is
// refused past the changes allowed. Every distinct stream (its bytes, and what it decodes to) is
// walked once, however many strips share it, before anything is decoded: the walks read no more of
// the file than libtiff's decoding, and liblzma's, would.
void CheckLzmaStreams(TIFF* tiff, const MemoryInput& file, const TiffLayout& layout, std::uint16_t planes)
{
    if (layout.compression != COMPRESSION_LZMA)
        return;
    std::vector<LzmaStream> streams = StreamsInDecodingOrder(tiff, file, layout, planes);
    const std::uint32_t allowed =
        std::max<std::uint32_t>(LeastReservationChanges, static_cast<std::uint32_t>(streams.size() / StripsPerReservationChange));
    const bool reversed = FieldDefaulted(tiff, TIFFTAG_FILLORDER) == FILLORDER_LSB2MSB;
    std::vector<std::uint32_t> byBytes(streams.size());
    for (std::uint32_t i = 0; i < byBytes.size(); ++i)
        byBytes[i] = i;
    std::sort(byBytes.begin(), byBytes.end(), [&](std::uint32_t a, std::uint32_t b) { return streams[a] < streams[b]; });
    std::vector<XzBlocksReached> walks;
    for (std::size_t i = 0; i < byBytes.size(); ++i)
    {
        LzmaStream& stream = streams[byBytes[i]];
        if (i > 0 && stream.SameBytes(streams[byBytes[i - 1]]))
        {
            stream.walk = streams[byBytes[i - 1]].walk;
            continue;
        }
        stream.walk = static_cast<std::uint32_t>(walks.size());
        const XzWalkLimits limits{allowed, BlocksAllowed(stream.wanted)};
        walks.push_back(stream.count == 0 ? XzBlocksReached{}
                                          : WalkXzStream(file.bytes + stream.offset, static_cast<std::size_t>(stream.count),
                                                         stream.wanted, reversed, limits));
        const XzBlocksReached& walk = walks.back();
        if (walk.largest > std::max(LargestPresetDictionary, stream.wanted) || walk.changes > limits.changes ||
            walk.blocks > limits.blocks)
            ThrowUndecodable();
    }
    std::uint64_t reservation = 0;
    std::uint32_t changes = 0;
    for (const LzmaStream& stream : streams)
    {
        const XzBlocksReached& walk = walks[stream.walk];
        if (walk.first == 0)
            continue;
        changes += walk.changes + (reservation != 0 && walk.first != reservation);
        reservation = walk.last;
        if (changes > allowed)
            ThrowUndecodable();
    }
}

// --- Samples to 8-bit channels --------------------------------------------------------------------

// The TIFF equations from YCbCr to RGB, with the file's coefficients (the parts of red, green and
// blue in luma) and reference black and white: the codes scale to luma of 0 to 255 and chroma of
// -127 to 127, red and blue are luma and their chroma's part, green what remains of luma. Each code's
// part is held in a table, so that a pixel costs three sums and a division; the channels are
// rounded to the nearest and held to 0 to 255.
struct YCbCrToRgb
{
    std::array<double, 256> luma, redOfCr, blueOfCb;
    double lumaRed, lumaGreen, lumaBlue;
};

// How one row of samples becomes one row of the image: flat, built once per image.
struct Conversion
{
    std::uint32_t bits;
    std::uint32_t step;     // samples from one pixel to the next in a row of a plane
    std::uint32_t colours;  // colour samples read: 1 or 3
    std::uint32_t channels; // written: 1 or 3 colours (a palette gives 3), then alpha
    bool alpha, associated, whiteIsZero, palette, ycbcr;
    std::uint32_t unitWidth, unitHeight; // of interleaved YCbCr
    std::array<std::uint8_t, 3 * 256> colourMap; // a palette's entries as 8-bit RGB
    YCbCrToRgb toRgb;
};

// Codes scaled by the reference black and white to the range given. Black and white must differ
// and every value be finite, or the scale says nothing.
std::array<double, 256> Scaled(double black, double white, double range)
{
    if (!std::isfinite(black) || !std::isfinite(white) || white == black)
        ThrowUndecodable();
    std::array<double, 256> values;
    for (int code = 0; code < 256; ++code)
        values[code] = (code - black) * range / (white - black);
    return values;
}

YCbCrToRgb YCbCrToRgbOf(TIFF* tiff)
{
    const float* coefficients = nullptr;
    const float* reference = nullptr;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRCOEFFICIENTS, &coefficients) ||
        !TIFFGetFieldDefaulted(tiff, TIFFTAG_REFERENCEBLACKWHITE, &reference))
        ThrowUndecodable();
    YCbCrToRgb toRgb{};
    toRgb.lumaRed = coefficients[0];
    toRgb.lumaGreen = coefficients[1];
    toRgb.lumaBlue = coefficients[2];
    if (!std::isfinite(toRgb.lumaRed) || !std::isfinite(toRgb.lumaBlue) || !std::isfinite(toRgb.lumaGreen) ||
        toRgb.lumaGreen == 0)
        ThrowUndecodable();
    toRgb.luma = Scaled(reference[0], reference[1], 255);
    toRgb.blueOfCb = Scaled(reference[2], reference[3], 127);
    toRgb.redOfCr = Scaled(reference[4], reference[5], 127);
    for (double& part : toRgb.blueOfCb)
        part *= 2 - 2 * toRgb.lumaBlue;
    for (double& part : toRgb.redOfCr)
        part *= 2 - 2 * toRgb.lumaRed;
    return toRgb;
}

// A palette's entries are 16 bits; a map whose entries all fit in 8 bits was written so by old
// writers and is read as it is, as libtiff's RGBA reader and ImageMagick read it.
void ReadColourMap(TIFF* tiff, Conversion& conversion)
{
    const std::uint16_t* maps[3] = {};
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &maps[0], &maps[1], &maps[2]))
        ThrowUndecodable();
    const std::size_t entries = std::size_t(1) << conversion.bits;
    bool eightBit = true;
    for (const std::uint16_t* map : maps)
        eightBit = eightBit && std::all_of(map, map + entries, [](std::uint16_t v) { return v < 256; });
    for (std::size_t i = 0; i < entries; ++i)
        for (int c = 0; c < 3; ++c)
            conversion.colourMap[3 * i + c] = static_cast<std::uint8_t>(eightBit ? maps[c][i] : maps[c][i] >> 8);
}

Conversion ConversionOf(TIFF* tiff, const TiffLayout& layout)
{
    Conversion conversion{};
    conversion.bits = layout.bits;
    conversion.step = layout.separate ? 1 : layout.samples;
    conversion.colours = layout.colours;
    conversion.palette = layout.photometric == PHOTOMETRIC_PALETTE;
    conversion.whiteIsZero = layout.photometric == PHOTOMETRIC_MINISWHITE;
    conversion.alpha = layout.alpha;
    conversion.associated = layout.associated && !conversion.palette;
    conversion.channels = (conversion.palette ? 3 : layout.colours) + (layout.alpha ? 1 : 0);
    conversion.ycbcr = layout.photometric == PHOTOMETRIC_YCBCR;
    conversion.unitWidth = layout.unitWidth;
    conversion.unitHeight = layout.unitHeight;
    if (conversion.palette)
        ReadColourMap(tiff, conversion);
    if (conversion.ycbcr)
        conversion.toRgb = YCbCrToRgbOf(tiff);
    return conversion;
}

// Sample i of a row of Bits-bit samples, packed from the high bit (libtiff has put them in that
// order and 16-bit samples in the machine's byte order).
template <unsigned Bits>
std::uint32_t SampleAt(const std::uint8_t* row, std::size_t i)
{
    if constexpr (Bits == 16)
    {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    else if constexpr (Bits == 8)
        return row[i];
    else
    {
        const std::size_t bit = i * Bits;
        return std::uint32_t(row[bit / 8] >> (8 - Bits - bit % 8)) & ((1u << Bits) - 1);
    }
}

// 16-bit samples keep their high byte; narrower ones are widened by the one rule.
template <unsigned Bits>
std::uint8_t EightBits(std::uint32_t v)
{
    if constexpr (Bits == 16)
        return static_cast<std::uint8_t>(v >> 8);
    else
        return Widened(v, Bits);
}

// One pixel's samples at their depth: the colours, then alpha. Premultiplied colour is divided by
// its alpha at that depth, rounding down, as ImageMagick takes it back (a colour above its alpha
// stops at full intensity; under alpha 0 the colour stays as stored).
template <unsigned Bits>
void Straighten(std::uint32_t* samples, std::uint32_t colours)
{
    const std::uint32_t max = (1u << Bits) - 1;
    const std::uint32_t a = samples[colours];
    if (a == 0)
        return;
    for (std::uint32_t c = 0; c < colours; ++c)
        samples[c] = std::min(max, samples[c] * max / a);
}

// One row of pixels from the rows of the planes it is in (all in the first when interleaved).
template <unsigned Bits>
void ConvertRow(const Conversion& conversion, const std::uint8_t* const* planes, std::uint32_t pixels,
                std::uint8_t* out)
{
    const std::uint32_t read = conversion.colours + (conversion.alpha ? 1 : 0);
    const std::uint32_t max = (1u << Bits) - 1;
    for (std::uint32_t x = 0; x < pixels; ++x)
    {
        std::uint32_t samples[4];
        for (std::uint32_t c = 0; c < read; ++c)
            samples[c] = conversion.step == 1 ? SampleAt<Bits>(planes[c], x)
                                              : SampleAt<Bits>(planes[0], std::size_t(x) * conversion.step + c);
        if (conversion.associated)
            Straighten<Bits>(samples, conversion.colours);
        if (conversion.palette)
        {
            assert(samples[0] <= 255);
            std::memcpy(out, &conversion.colourMap[3 * samples[0]], 3);
            out += 3;
        }
        else
            for (std::uint32_t c = 0; c < conversion.colours; ++c)
                *out++ = EightBits<Bits>(conversion.whiteIsZero ? max - samples[c] : samples[c]);
        if (conversion.alpha)
            *out++ = EightBits<Bits>(samples[conversion.colours]);
    }
}

// The nearest of 0 to 255, halves rounded up: what std::lround gives, without its call.
std::uint8_t RoundedChannel(double value)
{
    const double held = std::clamp(value, 0.0, 255.0);
    const int whole = static_cast<int>(held);
    return static_cast<std::uint8_t>(whole + (held - whole >= 0.5));
}

void PutRgb(const YCbCrToRgb& toRgb, std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t* out)
{
    const double luma = toRgb.luma[y];
    const double red = toRgb.redOfCr[cr] + luma;
    const double blue = toRgb.blueOfCb[cb] + luma;
    const double green = (luma - toRgb.lumaBlue * blue - toRgb.lumaRed * red) / toRgb.lumaGreen;
    out[0] = RoundedChannel(red);
    out[1] = RoundedChannel(green);
    out[2] = RoundedChannel(blue);
}

// One row of pixels of YCbCr: from the planes, or from row subRow of each block of a row of units,
// each block's chroma standing for all its pixels (as libtiff's reader takes it, whatever the file
// says of where the chroma was sampled).
void ConvertYCbCrRow(const Conversion& conversion, const std::uint8_t* const* planes, std::uint32_t subRow,
                     std::uint32_t pixels, std::uint8_t* out)
{
    assert(conversion.bits == 8 && subRow < conversion.unitHeight);
    if (conversion.step == 1)
    {
        for (std::uint32_t x = 0; x < pixels; ++x, out += 3)
            PutRgb(conversion.toRgb, planes[0][x], planes[1][x], planes[2][x], out);
        return;
    }
    const std::uint32_t across = conversion.unitWidth, lumaSamples = across * conversion.unitHeight;
    const std::uint8_t* unit = planes[0];
    for (std::uint32_t x = 0; x < pixels; x += across, unit += lumaSamples + 2)
    {
        const std::uint8_t* luma = unit + subRow * across;
        for (std::uint32_t i = 0; i < across && x + i < pixels; ++i, out += 3)
            PutRgb(conversion.toRgb, luma[i], unit[lumaSamples], unit[lumaSamples + 1], out);
    }
}

// 8-bit grey or RGB with straight alpha or none, interleaved, are already the image's bytes.
bool IsStoredAsWritten(const Conversion& conversion)
{
    return conversion.bits == 8 && conversion.step == conversion.channels && !conversion.palette &&
           !conversion.whiteIsZero && !conversion.associated && !conversion.ycbcr;
}

// One row of pixels from the rows of the planes it is in; rows of subsampled YCbCr hold units of
// several rows of pixels, of which subRow is wanted.
void ConvertRows(const Conversion& conversion, const std::uint8_t* const* planes, std::uint32_t subRow,
                 std::uint32_t pixels, std::uint8_t* out)
{
    if (conversion.ycbcr)
    {
        ConvertYCbCrRow(conversion, planes, subRow, pixels, out);
        return;
    }
    switch (conversion.bits)
    {
    case 1: ConvertRow<1>(conversion, planes, pixels, out); return;
    case 2: ConvertRow<2>(conversion, planes, pixels, out); return;
    case 4: ConvertRow<4>(conversion, planes, pixels, out); return;
    case 8:
        if (IsStoredAsWritten(conversion))
            std::memcpy(out, planes[0], std::size_t(pixels) * conversion.channels);
        else
            ConvertRow<8>(conversion, planes, pixels, out);
        return;
    default: ConvertRow<16>(conversion, planes, pixels, out); return;
    }
}

// --- Strips and tiles -----------------------------------------------------------------------------

// One strip or tile of one plane, decoded whole: a short one (its bytes end early, or fail to
// decode) refuses the image.
void ReadBlock(TIFF* tiff, const TiffLayout& layout, std::uint32_t x, std::uint32_t y,
               std::uint16_t plane, std::uint32_t rows, std::uint8_t* out)
{
    const std::uint32_t block = BlockAt(tiff, layout, x, y, plane);
    const tmsize_t size = static_cast<tmsize_t>(layout.blockBytes);
    const tmsize_t decoded = layout.tiled ? TIFFReadEncodedTile(tiff, block, out, size)
                                          : TIFFReadEncodedStrip(tiff, block, out, size);
    const std::uint64_t expected = layout.tiled ? layout.blockBytes : layout.rowBytes * StoredRows(layout, rows);
    if (decoded < 0 || static_cast<std::uint64_t>(decoded) != expected)
        ThrowUndecodable();
}

// The planes of each strip or tile decoded here: the one of interleaved samples, or those of the
// colours and alpha.
std::uint16_t PlanesDecoded(const TiffLayout& layout, const Conversion& conversion)
{
    return static_cast<std::uint16_t>(layout.separate ? conversion.colours + (conversion.alpha ? 1 : 0) : 1);
}

void DecodeSamples(TIFF* tiff, const TiffLayout& layout, const Conversion& conversion, std::uint8_t* image)
{
    const std::uint16_t planes = PlanesDecoded(layout, conversion);
    std::vector<std::uint8_t> blocks(layout.blockBytes * planes);
    const std::uint8_t* rows[4] = {};
    for (std::uint32_t y = 0; y < layout.height; y += layout.blockHeight)
    {
        const std::uint32_t height = std::min(layout.blockHeight, layout.height - y);
        for (std::uint32_t x = 0; x < layout.width; x += layout.blockWidth)
        {
            const std::uint32_t width = std::min(layout.blockWidth, layout.width - x);
            for (std::uint16_t p = 0; p < planes; ++p)
                ReadBlock(tiff, layout, x, y, p, height, &blocks[layout.blockBytes * p]);
            for (std::uint32_t r = 0; r < height; ++r)
            {
                for (std::uint16_t p = 0; p < planes; ++p)
                    rows[p] = &blocks[layout.blockBytes * p + layout.rowBytes * (r / layout.unitHeight)];
                const std::size_t at = std::size_t(y + r) * layout.width + x;
                ConvertRows(conversion, rows, r % layout.unitHeight, width, image + at * conversion.channels);
            }
        }
    }
}

// --- libtiff's RGBA reader -----------------------------------------------------------------------

// The reader and what this decoder adds to it. libtiff hands the routines that put pixels the
// address of the image, which is that of the whole.
struct RgbaReader
{
    TIFFRGBAImage image;
    tileContigRoutine convertInks; // libtiff's own CMYK to RGB, where alpha is put in beside it
    bool associated;               // the file says its first extra sample is premultiplied alpha
};

void StraightenInks(unsigned char* pixel)
{
    std::uint32_t samples[5];
    std::copy_n(pixel, 5, samples);
    Straighten<8>(samples, 4);
    for (int c = 0; c < 4; ++c)
        pixel[c] = static_cast<unsigned char>(samples[c]);
}

// libtiff turns 8-bit CMYK into RGB and leaves every pixel opaque, but the sample after the inks is
// alpha there as after other colours: it is put in straight, the inks of premultiplied alpha divided
// by it first, as colour is elsewhere. Rows of samples and of the raster are the block's width
// plus the skews apart, as libtiff's own routine walks them.
void PutInksWithAlpha(TIFFRGBAImage* image, std::uint32_t* out, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height, std::int32_t fromSkew, std::int32_t toSkew, unsigned char* samples)
{
    const RgbaReader& reader = *reinterpret_cast<const RgbaReader*>(image);
    assert(image->bitspersample == 8 && image->samplesperpixel > 4);
    const std::ptrdiff_t step = image->samplesperpixel;
    const std::ptrdiff_t sampleRow = (std::ptrdiff_t(width) + fromSkew) * step;
    const std::ptrdiff_t outRow = std::ptrdiff_t(width) + toSkew;
    if (reader.associated)
        for (std::uint32_t r = 0; r < height; ++r)
            for (std::uint32_t i = 0; i < width; ++i)
                StraightenInks(samples + r * sampleRow + i * step);
    reader.convertInks(image, out, x, y, width, height, fromSkew, toSkew, samples);
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t i = 0; i < width; ++i)
        {
            std::uint32_t& pixel = out[r * outRow + i];
            pixel = (pixel & 0x00FFFFFFu) | std::uint32_t(samples[r * sampleRow + i * step + 4]) << 24;
        }
}

void AddInkAlpha(RgbaReader& reader)
{
    TIFFRGBAImage& image = reader.image;
    if (image.photometric != PHOTOMETRIC_SEPARATED || !image.isContig || image.samplesperpixel <= 4)
        return;
    assert(image.put.contig && image.bitspersample == 8);
    reader.convertInks = image.put.contig;
    image.put.contig = PutInksWithAlpha;
}

// Packed words of red in the low byte to alpha in the high one become bytes in that order. The
// reader's kinds come out straight: CMYK's alpha is put in beside its colour, the others have none.
void UnpackWords(std::uint8_t* pixels, std::size_t count)
{
    for (std::uint8_t* p = pixels; p != pixels + 4 * count; p += 4)
    {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        p[0] = static_cast<std::uint8_t>(TIFFGetR(word));
        p[1] = static_cast<std::uint8_t>(TIFFGetG(word));
        p[2] = static_cast<std::uint8_t>(TIFFGetB(word));
        p[3] = static_cast<std::uint8_t>(TIFFGetA(word));
    }
}

// The planes of a strip or tile the reader decodes: the one plane of interleaved samples; of
// separate planes, the three colours' and then alpha's, as which it also takes CMYK's fourth ink.
// Of its kinds it reads only CMYK in planes.
std::uint16_t PlanesRead(const TIFFRGBAImage& image)
{
    assert(image.isContig || image.photometric == PHOTOMETRIC_SEPARATED);
    return static_cast<std::uint16_t>(image.isContig ? 1 : 3 + (image.alpha ? 1 : 0));
}

struct EndRgbaImage
{
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// libtiff's RGBA reader, rows as stored: it flips nothing when the orientation it is asked for is
// the one it takes the file to have.
void DecodeThroughRgbaReader(TIFF* tiff, const MemoryInput& file, const TiffLayout& layout)
{
    char message[1024];
    RgbaReader reader{};
    if (!TIFFRGBAImageBegin(&reader.image, tiff, 1, message))
        ThrowUndecodable();
    const std::unique_ptr<TIFFRGBAImage, EndRgbaImage> end(&reader.image);
    CheckLzmaStreams(tiff, file, layout, PlanesRead(reader.image));
    std::uint8_t* const pixels = AllocateBoundImage(layout.width, layout.height, 4);
    reader.image.orientation = ORIENTATION_TOPLEFT;
    reader.image.req_orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraSamples = 0;
    reader.associated = DeclaresAssociatedAlpha(tiff, extraSamples);
    AddInkAlpha(reader);
    // The image whole, as libtiff reads it: libtiff adapts a request wider or taller than the image
    // in ways of its own (Debian's 4.5 shrinks the width and moves the raster down).
    if (!TIFFRGBAImageGet(&reader.image, reinterpret_cast<std::uint32_t*>(pixels), layout.width, layout.height))
        ThrowUndecodable();
    UnpackWords(pixels, std::size_t(layout.width) * layout.height);
}

} // namespace

void DecodeTiff(const std::uint8_t* bytes, std::size_t size)
{
    MemoryInput file{bytes, size, 0};
    // The directory is read twice: under a limit the file's size sets, for the layout, then under
    // the limit that layout sets, for the pixels. The two readings can differ (libtiff splits one
    // uncompressed strip into many only where its limit lets it allocate their arrays), so the
    // pixels are decoded from the second reading alone, which passes every check the first did; an
    // allocation it would need beyond the first one's limit libtiff refuses like any other.
    const std::uint64_t limit = DecodingLimit(ReadLayout(Open(file, DirectoryLimit(size)).get()), size);
    const TiffHandle tiff = Open(file, limit);
    const TiffLayout layout = ReadLayout(tiff.get());
    if (layout.compression == COMPRESSION_JBIG)
        CheckJbigHeader(tiff.get(), file, layout);
    if (layout.rgbaReader)
        DecodeThroughRgbaReader(tiff.get(), file, layout);
    else
    {
        const Conversion conversion = ConversionOf(tiff.get(), layout);
        CheckLzmaStreams(tiff.get(), file, layout, PlanesDecoded(layout, conversion));
        DecodeSamples(tiff.get(), layout, conversion, AllocateBoundImage(layout.width, layout.height, conversion.channels));
    }
}

}}}} // namespace Orvelin::API::Plant::Loader
