// Hostile texture images, each loaded in a child process under an address-space limit and a time
// budget: every one must be refused with the system's text (or, where the bytes are a cut but
// readable image, load) instead of crashing, hanging or asking for gigabytes. Most are fixtures
// made by ImageMagick with a field changed; PNG files are built chunk by chunk (TextureImageBytes.h),
// TIFF files whose strips share one stream from liblzma's and zlib's streams (TiffStreamBytes.h).
#include "TextureImageBytes.h"
#include "TexturePixels.h"
#include "TiffStreamBytes.h"
#include "common/BoundedRun.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using namespace PlantTest;
using ArborTest::BoundedOutcome;

namespace {

Bytes Patched(Bytes bytes, std::size_t offset, std::initializer_list<unsigned> values)
{
    for (unsigned v : values)
        bytes.at(offset++) = static_cast<unsigned char>(v);
    return bytes;
}

Bytes LittleEndian(std::uint32_t v, std::size_t size)
{
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return bytes;
}

Bytes PatchedLE(Bytes bytes, std::size_t offset, std::uint32_t v, std::size_t size)
{
    const Bytes value = LittleEndian(v, size);
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

Bytes PatchedBE(Bytes bytes, std::size_t offset, std::uint32_t v, std::size_t size)
{
    Bytes value = LittleEndian(v, size);
    std::reverse(value.begin(), value.end());
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// --- JPEG ------------------------------------------------------------------------------------------

std::size_t FindMarker(const Bytes& jpeg, unsigned marker, bool last = false)
{
    std::size_t found = jpeg.size();
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
        {
            found = i;
            if (!last)
                break;
        }
    if (found == jpeg.size())
        throw std::runtime_error("marker missing");
    return found;
}

// A progressive JPEG whose last scan (from its start-of-scan marker to the end-of-image marker)
// comes again and again.
Bytes WithRepeatedLastScan(const Bytes& jpeg, std::size_t times)
{
    const std::size_t scan = FindMarker(jpeg, 0xDA, true);
    const Bytes last(jpeg.begin() + std::ptrdiff_t(scan), jpeg.end() - 2);
    Bytes bytes(jpeg.begin(), jpeg.end() - 2);
    for (std::size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), last.begin(), last.end());
    return Joined({bytes, {0xFF, 0xD9}});
}

// --- TGA: 18-byte header, colour map, pixels ------------------------------------------------------

Bytes TgaHeader(unsigned mapType, unsigned imageType, unsigned mapLength, unsigned mapEntryBits, unsigned width,
                unsigned height, unsigned depth)
{
    return Joined({{0, static_cast<unsigned char>(mapType), static_cast<unsigned char>(imageType), 0, 0},
                   LittleEndian(mapLength, 2),
                   {static_cast<unsigned char>(mapEntryBits), 0, 0, 0, 0},
                   LittleEndian(width, 2),
                   LittleEndian(height, 2),
                   {static_cast<unsigned char>(depth), 0}});
}

// --- SGI: 512-byte header, then the offset and length tables of run-length files ---------------

std::uint32_t BigEndian32At(const Bytes& bytes, std::size_t offset)
{
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

struct Case
{
    std::string what;
    Bytes bytes;
    BoundedOutcome outcome;
    const char* message;
    int seconds = 10; // time budget of the child
};

const char* const undecodable = "cannot decode texture image";
const char* const tooLarge = "texture image too large";

std::vector<Case> HostileImages()
{
    const Bytes palette8Bmp = ImageBytes("stripes-palette8.bmp");
    const Bytes rle8Bmp = ImageBytes("stripes-rle8.bmp");
    const Bytes os2Bmp = ImageBytes("stripes-os2.bmp");
    const Bytes rgbBmp = ImageBytes("corners.bmp");
    const Bytes rleTga = ImageBytes("stripes-palette-rle.tga");
    const Bytes sgi = ImageBytes("stripes.sgi"); // run-length, 24 x 10 x 3: 30 rows in the tables
    // Layouts that reach DevIL in an equivalent form: version 4 and 5 BMP headers, 16-bit colour
    // maps, grey-and-alpha TGA, 16-bit SGI; all 32 x 16.
    const Bytes v5Bmp = ImageBytes("leaf-v5-alpha.bmp"); // 32-bit bit fields, data at 138
    const Bytes v4Bmp = ImageBytes("leaf-v4-alpha.bmp");
    const Bytes v5PaletteBmp = ImageBytes("leaf-palette-v5.bmp"); // 256 entries from 138
    const Bytes v5Palette16Bmp = ImageBytes("leaf-palette16-v5.bmp"); // 16 entries from 138, data at 202
    const auto dataAt202 = v5Palette16Bmp.begin() + 202;
    const Bytes v5Palette17Bmp = PatchedLE(PatchedLE(Joined({Bytes(v5Palette16Bmp.begin(), dataAt202), Bytes(4),
                                                             Bytes(dataAt202, v5Palette16Bmp.end())}),
                                                     46, 17, 4),
                                           10, 206, 4);
    const Bytes v5Rle8Bmp = ImageBytes("leaf-rle8-v5.bmp");
    const Bytes v5Rgb565Bmp = ImageBytes("leaf-v5-rgb565.bmp");
    const Bytes map16Tga = ImageBytes("leaf-map16.tga"); // 200 entries of 2 bytes
    const Bytes greyAlphaRleTga = ImageBytes("leaf-la-rle.tga");
    const Bytes sgi16 = ImageBytes("leaf16.sgi");         // verbatim RGBA
    const Bytes rleSgi16 = ImageBytes("leaf16-rle.sgi");  // run-length RGB: 48 rows in the tables
    const std::size_t sgi16FirstRow = BigEndian32At(rleSgi16, 512);
    const std::size_t sgi16LastRow = BigEndian32At(rleSgi16, 512 + 47 * 4);
    // Run-length BMP rows, expanded here; OS/2 BMP under 54 bytes, 16-bit BMP behind the 40-byte
    // header, 16-bit true-colour TGA and TGA with a map its pixels do not use, all in equivalent forms.
    const Bytes rampRle8 = ImageBytes("ramp2-rle8.bmp"); // 2 x 16, codes from 1078, each row ends 0 0
    const Bytes rampRle4 = ImageBytes("ramp1-rle4.bmp"); // 1 x 16
    const Bytes tinyOs2 = ImageBytes("tiny-os2-1.bmp");  // 30 bytes: one 24-bit pixel
    const Bytes rgb565Bmp = ImageBytes("leaf-rgb565.bmp"); // masks at 54, data at 66
    const Bytes rgb16Tga = ImageBytes("leaf-rgb16.tga");
    const Bytes rgb16RleTga = ImageBytes("leaf-rgb16-rle.tga");
    const Bytes greyAlphaMapTga = ImageBytes("leaf-la-map.tga"); // 5 entries of 3 bytes
    // Bit fields decoded by their masks: masks at 54 (red, green, blue, then alpha in long headers).
    const Bytes rgb444Bmp = ImageBytes("bitfields/rgb-4-4-4.bmp");           // 16-bit, data at 66
    const Bytes rgb101010Bmp = ImageBytes("bitfields/rgb-10-10-10.bmp");     // 32-bit, data at 66
    const Bytes argb1555Bmp = ImageBytes("bitfields/argb-1-5-5-5-v5.bmp");   // 16-bit, 124-byte header
    const Bytes argb4444Bmp = ImageBytes("bitfields/argb-4-4-4-4-v4.bmp");   // 16-bit, 108-byte header
    Bytes longRuns; // 16 rows of one run of 255 pixels
    for (int row = 0; row < 16; ++row)
        longRuns.insert(longRuns.end(), {255, 7, 0, 0});

    const Bytes cmykJpeg = ImageBytes("leaf-ycck.jpg"); // ImageMagick's CMYK: YCCK
    const std::size_t cmykSof = FindMarker(cmykJpeg, 0xC0);
    const Bytes jpeg = ImageBytes("halves.jpg");
    const Bytes progressiveJpeg = ImageBytes("halves-progressive.jpg"); // 10 scans
    const std::size_t sof = FindMarker(jpeg, 0xC0);
    const std::size_t sgiFirstRow = BigEndian32At(sgi, 512);
    const Bytes onePixel = {0, 0, 0, 0};
    const Bytes pngText = {0, 0, 0, 16, 't', 'E', 'X', 't'};

    return {
        // Formats that are not accepted, also those DevIL would guess.
        {"empty file", {}, BoundedOutcome::Threw, undecodable},
        {"one byte", {0x89}, BoundedOutcome::Threw, undecodable},
        {"text", Text("not an image at all, but long enough for a header"), BoundedOutcome::Threw, undecodable},
        {"8-byte GIF asking for 2.4 GB", Text("GIF89a\xff\xff"), BoundedOutcome::Threw, undecodable},
        {"ICNS", Joined({Text("icns"), {0, 0, 2, 0xDE}, Text("it32"), {0, 0, 2, 0xD6}, Bytes(726, 0x80)}),
         BoundedOutcome::Threw, undecodable},

        // PNG.
        {"PNG header chunk, then an ancillary chunk cut at the end (41 bytes)",
         Joined({PngHeader(1, 1, 8, 2), pngText}), BoundedOutcome::Threw, undecodable},
        {"PNG cut inside its image data", ImageBytes("truncated.png"), BoundedOutcome::Threw, undecodable},
        {"PNG of width 0", Joined({PngHeader(0, 1, 8, 2), PngChunk("IEND", {})}), BoundedOutcome::Threw, undecodable},
        {"whole 1-bit PNG of 16384 x 16384", BlackBilevelPng(16384), BoundedOutcome::Threw, tooLarge},
        {"PNG of 1 x 2^27 pixels and no data", Joined({PngHeader(1, 1u << 27, 8, 0), PngChunk("IDAT", {})}),
         BoundedOutcome::Threw, tooLarge},

        // JPEG.
        {"JPEG frame of 65000 x 65000", PatchedBE(PatchedBE(jpeg, sof + 5, 65000, 2), sof + 7, 65000, 2),
         BoundedOutcome::Threw, tooLarge},
        {"JPEG cut inside its frame header", Cut(jpeg, sof + 6), BoundedOutcome::Threw, undecodable},
        {"JPEG of tables only", Joined({{0xFF, 0xD8}, Bytes(jpeg.begin() + 2, jpeg.begin() + std::ptrdiff_t(sof)),
                                        {0xFF, 0xD9}}),
         BoundedOutcome::Threw, undecodable},
        {"JPEG cut inside its scan decodes to its end", Cut(jpeg, jpeg.size() - 10), BoundedOutcome::Returned, ""},
        // Each scan is a pass over the whole image: thousands of them take minutes.
        {"progressive JPEG of 101 scans", WithRepeatedLastScan(progressiveJpeg, 91), BoundedOutcome::Threw,
         undecodable},
        {"progressive JPEG of 100 scans", WithRepeatedLastScan(progressiveJpeg, 90), BoundedOutcome::Returned, ""},
        {"CMYK JPEG cut inside its scan decodes to its end", Cut(cmykJpeg, cmykJpeg.size() - 10),
         BoundedOutcome::Returned, ""},
        {"CMYK JPEG frame of 65000 x 65000",
         PatchedBE(PatchedBE(cmykJpeg, cmykSof + 5, 65000, 2), cmykSof + 7, 65000, 2), BoundedOutcome::Threw,
         tooLarge},

        // TGA: colour maps DevIL would leave without a palette, pixels it would read as indices.
        {"22-byte colour-mapped TGA whose 15-bit map is cut short",
         Joined({TgaHeader(1, 1, 3, 15, 1, 1, 8), onePixel}), BoundedOutcome::Threw, undecodable},
        {"colour-mapped TGA with 8-bit map entries", Joined({TgaHeader(1, 1, 1, 8, 1, 1, 8), onePixel}),
         BoundedOutcome::Threw, undecodable},
        {"colour-mapped TGA whose index is past its 16-bit map",
         Joined({TgaHeader(1, 1, 1, 16, 1, 1, 8), {0, 0, 1, 0}}), BoundedOutcome::Threw, undecodable},
        {"colour-mapped TGA without its map", Joined({TgaHeader(0, 1, 0, 24, 1, 1, 8), onePixel}),
         BoundedOutcome::Threw, undecodable},
        {"colour-mapped TGA whose index is past its map", Joined({TgaHeader(1, 1, 1, 24, 1, 1, 8), {1, 2, 3, 5}}),
         BoundedOutcome::Threw, undecodable},
        {"true-colour TGA of 8-bit pixels", Joined({TgaHeader(0, 2, 0, 0, 2, 2, 8), onePixel}), BoundedOutcome::Threw,
         undecodable},
        {"grey-and-alpha TGA cut inside its pixels", Joined({TgaHeader(0, 3, 0, 0, 2, 2, 16), onePixel}),
         BoundedOutcome::Threw, undecodable},
        {"run-length TGA cut inside its packets", Cut(rleTga, 60), BoundedOutcome::Threw, undecodable},
        {"TGA of 65535 x 65535 pixels", Joined({TgaHeader(0, 2, 0, 0, 65535, 65535, 24), onePixel}),
         BoundedOutcome::Threw, tooLarge},

        // SGI: run-length tables pointing outside the file or past the row.
        {"SGI row offset far outside the file", PatchedBE(sgi, 512, 0xFFFFFFF0u, 4), BoundedOutcome::Threw,
         undecodable},
        {"SGI row offset just past the file", PatchedBE(sgi, 512 + 4, static_cast<std::uint32_t>(sgi.size()), 4),
         BoundedOutcome::Threw, undecodable},
        {"SGI run past the end of its row", Patched(sgi, sgiFirstRow, {0x7F}), BoundedOutcome::Threw, undecodable},
        {"SGI copy past the end of its row", Patched(sgi, sgiFirstRow, {0xFF}), BoundedOutcome::Threw, undecodable},
        {"SGI row of length 0", PatchedBE(sgi, 512 + 30 * 4, 0, 4), BoundedOutcome::Threw, undecodable},
        {"SGI tables cut off", Cut(sgi, 600), BoundedOutcome::Threw, undecodable},
        {"SGI of 8-bit rows declared 16-bit", Patched(sgi, 3, {2}), BoundedOutcome::Threw, undecodable},
        {"SGI of 2 channels", PatchedBE(sgi, 10, 2, 2), BoundedOutcome::Threw, undecodable},
        {"SGI of 65535 x 65535 pixels", PatchedBE(PatchedBE(sgi, 6, 65535, 2), 8, 65535, 2), BoundedOutcome::Threw,
         tooLarge},

        // BMP: palette counts, data offsets and sizes from the header.
        {"BMP of 2^30 palette colours", PatchedLE(palette8Bmp, 46, 1u << 30, 4), BoundedOutcome::Threw, undecodable},
        {"BMP whose indices are past its 2 palette colours", PatchedLE(palette8Bmp, 46, 2, 4), BoundedOutcome::Threw,
         undecodable},
        {"BMP data offset far outside the file", PatchedLE(palette8Bmp, 10, 0xFFFFFFF0u, 4), BoundedOutcome::Threw,
         undecodable},
        {"BMP cut inside its rows", Cut(palette8Bmp, palette8Bmp.size() - 30), BoundedOutcome::Threw, undecodable},
        {"BMP with bit-field masks inside the header", Patched(PatchedLE(rgbBmp, 30, 3, 4), 28, {32}),
         BoundedOutcome::Threw, undecodable},
        {"BMP whose version 5 header runs into its pixels", PatchedLE(palette8Bmp, 14, 124, 4), BoundedOutcome::Threw,
         undecodable},
        {"BMP of 2 planes", PatchedLE(palette8Bmp, 26, 2, 2), BoundedOutcome::Threw, undecodable},
        {"run-length BMP of 16384 x 16384", PatchedLE(PatchedLE(rle8Bmp, 18, 16384, 4), 22, 16384, 4),
         BoundedOutcome::Threw, tooLarge},
        {"BMP of 2^31 - 1 x 1", PatchedLE(palette8Bmp, 18, 0x7FFFFFFF, 4), BoundedOutcome::Threw, tooLarge},
        {"OS/2 BMP cut inside its palette", Cut(os2Bmp, 100), BoundedOutcome::Threw, undecodable},

        // BMP with version 4 and 5 headers: masks, palette and data where the header says.
        {"version 5 BMP cut inside its masks", Cut(v5Bmp, 14 + 40 + 8), BoundedOutcome::Threw, undecodable},
        {"version 4 BMP whose red mask is not contiguous", PatchedLE(v4Bmp, 54, 0xF00F0000, 4),
         BoundedOutcome::Threw, undecodable},
        {"version 5 BMP of 2^30 palette colours", PatchedLE(v5PaletteBmp, 46, 1u << 30, 4), BoundedOutcome::Threw,
         undecodable},
        {"version 5 BMP of 4-bit pixels with 17 palette colours", v5Palette17Bmp, BoundedOutcome::Threw,
         undecodable},
        {"version 5 BMP cut inside its palette", Cut(v5PaletteBmp, 14 + 124 + 100), BoundedOutcome::Threw,
         undecodable},
        {"version 5 BMP whose data offset is inside its palette", PatchedLE(v5PaletteBmp, 10, 14 + 124 + 8, 4),
         BoundedOutcome::Threw, undecodable},
        {"version 5 BMP data offset far outside the file", PatchedLE(v5Bmp, 10, 0xFFFFFFF0u, 4),
         BoundedOutcome::Threw, undecodable},
        {"version 5 BMP of bit fields cut inside its rows", Cut(v5Bmp, v5Bmp.size() - 100), BoundedOutcome::Threw,
         undecodable},
        {"version 5 BMP of 16-bit pixels cut inside its rows", Cut(v5Rgb565Bmp, v5Rgb565Bmp.size() - 1),
         BoundedOutcome::Threw, undecodable},
        {"run-length version 5 BMP cut inside its data", Cut(v5Rle8Bmp, v5Rle8Bmp.size() - 100),
         BoundedOutcome::Threw, undecodable},
        {"version 5 BMP of 16384 x 16384", PatchedLE(PatchedLE(v5Bmp, 18, 16384, 4), 22, 16384, 4),
         BoundedOutcome::Threw, tooLarge},

        // TGA of grey and alpha or with a 16-bit colour map.
        {"run-length grey-and-alpha TGA cut inside its packets", Cut(greyAlphaRleTga, 100), BoundedOutcome::Threw,
         undecodable},
        {"run-length grey-and-alpha TGA whose run passes the image",
         Joined({TgaHeader(0, 11, 0, 0, 2, 1, 16), {0x82, 1, 2}}), BoundedOutcome::Threw, undecodable},
        {"grey-and-alpha TGA of 65535 x 65535 pixels", Joined({TgaHeader(0, 3, 0, 0, 65535, 65535, 16), onePixel}),
         BoundedOutcome::Threw, tooLarge},
        {"TGA whose 16-bit colour map is cut short", Cut(map16Tga, 18 + 100), BoundedOutcome::Threw, undecodable},

        // SGI of 16-bit samples.
        {"16-bit SGI run past the end of its row", Patched(rleSgi16, sgi16FirstRow + 1, {0x7F}),
         BoundedOutcome::Threw, undecodable},
        {"16-bit SGI copy past the end of its row", Patched(rleSgi16, sgi16FirstRow + 1, {0xFF}),
         BoundedOutcome::Threw, undecodable},
        {"16-bit SGI row offset far outside the file", PatchedBE(rleSgi16, 512, 0xFFFFFFF0u, 4),
         BoundedOutcome::Threw, undecodable},
        {"16-bit SGI cut inside its last row", Cut(rleSgi16, sgi16LastRow + 3), BoundedOutcome::Threw, undecodable},
        {"16-bit SGI tables cut off", Cut(rleSgi16, 600), BoundedOutcome::Threw, undecodable},
        {"verbatim 16-bit SGI cut inside its samples", Cut(sgi16, sgi16.size() - 2), BoundedOutcome::Threw,
         undecodable},
        {"16-bit SGI of 65535 x 65535 pixels", PatchedBE(PatchedBE(sgi16, 6, 65535, 2), 8, 65535, 2),
         BoundedOutcome::Threw, tooLarge},

        // Run-length BMP: codes cut short, deltas and runs past the image.
        {"run-length BMP whose bytes end before its last row", Cut(rampRle8, rampRle8.size() - 8),
         BoundedOutcome::Threw, undecodable},
        {"run-length BMP cut inside an absolute run", Joined({Cut(rampRle8, 1078), {0, 200, 1, 2, 3}}),
         BoundedOutcome::Threw, undecodable},
        {"run-length BMP cut inside a delta", Joined({Cut(rampRle8, 1078), {0, 2, 1}}), BoundedOutcome::Threw,
         undecodable},
        {"run-length BMP whose delta jumps past the image", Joined({Cut(rampRle8, 1078), {0, 2, 255, 255, 1, 1}}),
         BoundedOutcome::Returned, ""},
        {"run-length BMP whose runs pass the end of the image", Joined({Cut(rampRle8, 1078), longRuns}),
         BoundedOutcome::Returned, ""},
        {"run-length 4-bit BMP cut inside its codes", Cut(rampRle4, rampRle4.size() - 7), BoundedOutcome::Threw,
         undecodable},
        // OS/2 BMP of a few pixels and 16-bit BMP behind the 40-byte header.
        {"OS/2 BMP of one pixel cut inside its pixel", Cut(tinyOs2, tinyOs2.size() - 2), BoundedOutcome::Threw,
         undecodable},
        {"OS/2 BMP of 65535 x 65535", PatchedLE(PatchedLE(tinyOs2, 18, 65535, 2), 20, 65535, 2),
         BoundedOutcome::Threw, tooLarge},
        {"16-bit BMP cut inside its bit fields", Cut(rgb565Bmp, 60), BoundedOutcome::Threw, undecodable},
        {"16-bit BMP cut inside its rows", Cut(rgb565Bmp, rgb565Bmp.size() - 1), BoundedOutcome::Threw, undecodable},
        // Bit fields that no mask-by-mask reading can widen.
        {"BMP whose green mask is not contiguous", PatchedLE(rgb444Bmp, 58, 0xB0, 4), BoundedOutcome::Threw,
         undecodable},
        {"BMP whose red mask passes its 16-bit pixel", PatchedLE(rgb444Bmp, 54, 0x1F000, 4), BoundedOutcome::Threw,
         undecodable},
        {"BMP whose blue mask is 0", PatchedLE(rgb444Bmp, 62, 0, 4), BoundedOutcome::Threw, undecodable},
        {"32-bit BMP whose red mask alone is 0", PatchedLE(rgb101010Bmp, 54, 0, 4), BoundedOutcome::Threw,
         undecodable},
        {"version 5 BMP whose alpha mask is not contiguous", PatchedLE(argb1555Bmp, 66, 0x9000, 4),
         BoundedOutcome::Threw, undecodable},
        {"version 4 BMP whose alpha mask passes its 16-bit pixel", PatchedLE(argb4444Bmp, 66, 0x1F000, 4),
         BoundedOutcome::Threw, undecodable},
        {"BMP of 10-bit fields cut inside its masks", Cut(rgb101010Bmp, 60), BoundedOutcome::Threw, undecodable},
        {"BMP of 10-bit fields cut inside its rows", Cut(rgb101010Bmp, rgb101010Bmp.size() - 1),
         BoundedOutcome::Threw, undecodable},
        // 16-bit true-colour TGA and TGA with a colour map in front of pixels that do not use it.
        {"16-bit TGA cut inside its pixels", Cut(rgb16Tga, rgb16Tga.size() - 1), BoundedOutcome::Threw, undecodable},
        {"run-length 16-bit TGA cut inside its packets", Cut(rgb16RleTga, rgb16RleTga.size() - 1),
         BoundedOutcome::Threw, undecodable},
        {"run-length 16-bit TGA whose run passes the image", Joined({TgaHeader(0, 10, 0, 0, 2, 1, 16), {0x82, 1, 2}}),
         BoundedOutcome::Threw, undecodable},
        {"16-bit TGA of 65535 x 65535 pixels", Joined({TgaHeader(0, 2, 0, 0, 65535, 65535, 16), onePixel}),
         BoundedOutcome::Threw, tooLarge},
        {"grey-and-alpha TGA whose colour map runs past the file", PatchedLE(greyAlphaMapTga, 5, 65535, 2),
         BoundedOutcome::Threw, undecodable},
        {"grey-and-alpha TGA whose colour map leaves too few pixels", PatchedLE(greyAlphaMapTga, 5, 30, 2),
         BoundedOutcome::Threw, undecodable},
        {"true-colour TGA whose colour map is cut short", Joined({TgaHeader(1, 2, 2, 24, 1, 1, 24), {1, 2, 3}}),
         BoundedOutcome::Threw, undecodable},

        // Found by fuzzing: a run-length BMP of 24 x 65546 pixels, ended early, is a legitimate
        // texture of 2^22 pixels, but ILU and the mipmap chain take seconds on so thin an image
        // (more under the sanitizers). The same shape at a quarter of the size, with a longer budget.
        {"thin run-length BMP", PatchedLE(rle8Bmp, 22, 16385, 4), BoundedOutcome::Returned, "", 60},
        // Found by fuzzing: a JPEG frame of 16 x 56592 pixels whose data ends at once decodes to its
        // end in grey. The same at a quarter of the size.
        {"thin JPEG cut inside its scan", Cut(PatchedBE(jpeg, sof + 5, 16385, 2), jpeg.size() - 10),
         BoundedOutcome::Returned, "", 60},
    };
}

// TIFF strips that share one stream, each shape beside its control of the same size (the bytes
// libtiff reads of each strip, the fill order, the blocks and dictionaries liblzma passes through).
// Before libtiff's reading of each strip was taken into account, every shape took 15 to 30 s.
std::vector<Case> SharedStreamTiffs()
{
    const std::map<std::string, std::pair<BoundedOutcome, const char*>> outcomes = {
        {"lzma-reversed-fill-order", {BoundedOutcome::Returned, ""}},
        {"deflate-reversed-fill-order", {BoundedOutcome::Returned, ""}},
        {"lzma-empty-blocks-after-the-data", {BoundedOutcome::Threw, undecodable}},
        {"lzma-zeros-after-the-data", {BoundedOutcome::Returned, ""}},
        {"lzma-alternating-dictionaries", {BoundedOutcome::Threw, undecodable}},
        {"lzma-one-dictionary", {BoundedOutcome::Threw, undecodable}}, // 20,000 empty blocks a strip
        {"deflate-empty-blocks", {BoundedOutcome::Returned, ""}},
        {"lzma-dictionary-alternating-by-strip", {BoundedOutcome::Threw, undecodable}},
        {"lzma-one-dictionary-by-strip", {BoundedOutcome::Returned, ""}},
    };
    std::vector<Case> cases;
    for (const auto& [name, shape] : SharedStreamShapes())
    {
        const auto& [outcome, message] = outcomes.at(name);
        cases.push_back({name, StripsSharingOneStream(shape), outcome, message, 5});
    }
    // libtiff reads at most 10 x 1 byte and 4 KiB of the one-pixel strip declaring 8 MB: liblzma
    // never sees the block behind the first, which declares 4 GiB. Declared whole, the strip is read
    // whole, and the block reached on the walk (its chunk, which decodes to the pixel, takes 64 KiB).
    const std::string stream = XzStreamBehindAChunk(64 << 10);
    const auto strip = [&](std::uint32_t declared) {
        return StripsSharingOneStream({1, COMPRESSION_LZMA, FILLORDER_MSB2LSB, stream, declared});
    };
    cases.push_back({"an LZMA block of 4 GiB past what libtiff reads of a strip declaring 8 MB", strip(8000000),
                     BoundedOutcome::Returned, "", 5});
    cases.push_back({"an LZMA block of 4 GiB in a strip declaring its stream whole",
                     strip(static_cast<std::uint32_t>(stream.size())), BoundedOutcome::Threw, undecodable, 5});
    return cases;
}

} // namespace

TEST(TextureImageHostile, RefusedCleanlyInBoundedTimeAndMemory)
{
    std::vector<Case> cases = HostileImages();
    const std::vector<Case> tiffs = SharedStreamTiffs();
    cases.insert(cases.end(), tiffs.begin(), tiffs.end());
    for (const Case& c : cases)
    {
        ArborTest::BoundedLimits limits;
        // The test process takes about 80 MiB; a decoded 16384 x 16384 image alone would need 256.
        limits.addressSpaceBytes = std::size_t(256) << 20;
        limits.wallTime = std::chrono::seconds(c.seconds);
        const ArborTest::BoundedResult result = ArborTest::RunBounded([&] { TextureFromBytes(c.bytes, true, true); },
                                                                      limits);
        EXPECT_EQ(result.outcome, c.outcome)
            << c.what << ": " << ArborTest::ToString(result.outcome) << " " << result.message;
        EXPECT_EQ(result.message, c.message) << c.what;
    }
}

// Found by fuzzing: libpng allocates and clears the length a text chunk declares before it reads
// the chunk (past its chunk limit it only warns): 1.7 GB for a file of 117 bytes. The same holds for
// the other chunks of text, profiles and parameters, which the loader now skips unread. Measured by
// the child's peak memory, with room for the allocation to succeed.
TEST(TextureImageHostile, ChunksOfHugeDeclaredLengthAreNotAllocated)
{
    const auto peakKiB = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    ArborTest::BoundedLimits limits;
    limits.addressSpaceBytes = std::size_t(8) << 30;
    for (const char* chunk : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "pCAL", "sCAL"})
    {
        const Bytes png = Joined({PngHeader(1, 1, 8, 2), {0x65, 0x65, 0x65, 0x65}, Text(chunk), Text("eeee")});
        const ArborTest::BoundedResult result = ArborTest::RunBounded(
            [&] {
                const long before = peakKiB();
                try
                {
                    TextureFromBytes(png);
                }
                catch (const std::runtime_error& e)
                {
                    if (std::string(e.what()) != undecodable)
                        throw;
                }
                if (peakKiB() - before > 64 * 1024)
                    throw std::runtime_error("more than 64 MiB");
            },
            limits);
        EXPECT_EQ(result.outcome, BoundedOutcome::Returned)
            << chunk << ": " << ArborTest::ToString(result.outcome) << " " << result.message;
    }
}
