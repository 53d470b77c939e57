// TIFF kinds against what their samples stand for: small files libtiff writes in memory, of each
// kind at sizes around its units and tiles, in strips and in tiles the image cuts, in several
// compressions, decoded by the TIFF decoder and compared pixel by pixel with a conversion written
// here of the samples libtiff's codecs give back. Subsampled YCbCr by the YCbCr to RGB equations with
// the file's coefficients and reference black and white; signed and untyped samples with each
// meaning of the sample after the colours, as unsigned ones; the kinds left to libtiff's RGBA reader
// by their own conversions.
#include "plant/image/ImageDecoding.h"

#include "TexturePixels.h"

#include <IL/il.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace PlantTest;

namespace {

using Bytes = std::vector<unsigned char>;

// --- Files libtiff writes and reads in memory -------------------------------------------------------

struct MemoryFile
{
    Bytes bytes;
    std::size_t at = 0;
};

MemoryFile& FileOf(thandle_t handle)
{
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t ReadMemory(thandle_t handle, void* out, tmsize_t count)
{
    MemoryFile& file = FileOf(handle);
    const std::size_t n = file.at >= file.bytes.size() ? 0 : std::min<std::size_t>(count, file.bytes.size() - file.at);
    std::memcpy(out, file.bytes.data() + file.at, n);
    file.at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteMemory(thandle_t handle, void* in, tmsize_t count)
{
    MemoryFile& file = FileOf(handle);
    if (file.bytes.size() < file.at + count)
        file.bytes.resize(file.at + count);
    std::memcpy(file.bytes.data() + file.at, in, count);
    file.at += count;
    return count;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile& file = FileOf(handle);
    const std::size_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? file.bytes.size() : 0;
    file.at = base + offset;
    return file.at;
}

int CloseMemory(thandle_t)
{
    return 0;
}

toff_t SizeOfMemory(thandle_t handle)
{
    return FileOf(handle).bytes.size();
}

int MapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

struct CloseTiff
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, CloseTiff>;

Tiff OpenMemory(MemoryFile& file, const char* mode)
{
    file.at = 0;
    Tiff tiff(TIFFClientOpen("memory", mode, &file, ReadMemory, WriteMemory, SeekMemory, CloseMemory, SizeOfMemory,
                             MapNothing, UnmapNothing));
    if (!tiff)
        throw std::runtime_error("libtiff cannot open the file in memory");
    return tiff;
}

// --- Kinds, and how their files are laid out -------------------------------------------------------

// One pixel's samples as libtiff's codec gives them back: its colours and extra samples, or of
// subsampled YCbCr its luma and the chroma of its block.
using Samples = std::vector<std::uint32_t>;
using PixelOf = std::function<Rgba(const Samples&)>;

struct Kind
{
    std::string name;
    std::function<void(TIFF*)> tags;
    std::vector<std::uint16_t> compressions;
    // The conversion of a pixel's samples, made from the file as read back (its colour map, its
    // coefficients).
    std::function<PixelOf(TIFF*)> reference;
    // A strip's or tile's samples as written: random bytes unless the kind needs others.
    std::function<void(std::vector<std::uint8_t>&, std::mt19937&)> fill = {};
    // Set on the file read back before its samples are read (the form SGILog gives them in).
    std::function<void(TIFF*)> reading = {};
};

// Strips of stripRows rows (the whole image in one where it has fewer), or square tiles.
struct Geometry
{
    std::uint32_t width, height;
    std::uint32_t stripRows; // 0: tiles
    std::uint32_t tileSide;

    std::string Name() const
    {
        return std::to_string(width) + "x" + std::to_string(height) +
               (stripRows ? " in strips of " + std::to_string(stripRows) : " in tiles of " + std::to_string(tileSide));
    }
};

void SetSamples(TIFF* tiff, std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples)
{
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
}

void FillRandomly(std::vector<std::uint8_t>& block, std::mt19937& random)
{
    for (std::uint8_t& byte : block)
        byte = static_cast<std::uint8_t>(random());
}

// The rows of strip i of a plane.
std::uint32_t StripRows(std::uint32_t strip, const Geometry& geometry)
{
    const std::uint32_t perPlane = (geometry.height + geometry.stripRows - 1) / geometry.stripRows;
    const std::uint32_t first = strip % perPlane * geometry.stripRows;
    return std::min(geometry.stripRows, geometry.height - first);
}

Bytes Written(const Kind& kind, std::uint16_t compression, const Geometry& geometry, std::mt19937& random)
{
    MemoryFile file;
    {
        const Tiff out = OpenMemory(file, "w");
        TIFF* const tiff = out.get();
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, geometry.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, geometry.height);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        kind.tags(tiff);
        if (geometry.stripRows)
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, geometry.stripRows);
        else
        {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, geometry.tileSide);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, geometry.tileSide);
        }
        const bool tiled = geometry.stripRows == 0;
        const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        for (std::uint32_t b = 0; b < blocks; ++b)
        {
            const tmsize_t size = tiled ? TIFFTileSize(tiff) : TIFFVStripSize(tiff, StripRows(b, geometry));
            std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
            (kind.fill ? kind.fill : FillRandomly)(block, random);
            const tmsize_t written = tiled ? TIFFWriteEncodedTile(tiff, b, block.data(), size)
                                           : TIFFWriteEncodedStrip(tiff, b, block.data(), size);
            if (size <= 0 || written < 0)
                throw std::runtime_error("libtiff cannot write " + kind.name);
        }
    }
    return file.bytes;
}

// A field of one value, of 16 or 32 bits as libtiff hands the tag.
template <typename Value>
Value Field(TIFF* tiff, ttag_t tag)
{
    Value value = 0;
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

// Sample i of a row of 8- or 16-bit samples (libtiff hands 16-bit ones in the machine's order).
std::uint32_t SampleAt(const std::vector<std::uint8_t>& block, std::size_t i, std::uint16_t bits)
{
    if (bits == 8)
        return block.at(i);
    std::uint16_t v;
    std::memcpy(&v, &block.at(2 * i), 2);
    return v;
}

// The samples of every pixel of the file, row by row, as its codec gives them back: 8- or 16-bit
// samples interleaved or in planes, or YCbCr in blocks of luma followed by the chroma pair they share.
std::vector<Samples> StoredSamples(TIFF* tiff)
{
    const auto width = Field<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH);
    const auto height = Field<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH);
    const auto samples = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
    const auto bits = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
    const bool planes = Field<std::uint16_t>(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
    const bool tiled = TIFFIsTiled(tiff);
    std::uint16_t photometric = 0, h = 1, v = 1;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool units = photometric == PHOTOMETRIC_YCBCR && !planes;
    if (units)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    const std::uint32_t blockWidth = tiled ? Field<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH) : width;
    const std::uint32_t blockHeight =
        tiled ? Field<std::uint32_t>(tiff, TIFFTAG_TILELENGTH)
              : std::min(Field<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), height);
    const std::uint32_t unitsPerRow = (blockWidth + h - 1) / h, unitSamples = h * v + 2;
    const std::uint16_t planeCount = planes ? samples : 1;
    std::vector<Samples> pixels(std::size_t(width) * height, Samples(units ? 3 : samples));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff)));
    for (std::uint32_t y = 0; y < height; y += blockHeight)
        for (std::uint32_t x = 0; x < width; x += blockWidth)
            for (std::uint16_t p = 0; p < planeCount; ++p)
            {
                const tmsize_t read =
                    tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, p), block.data(), -1)
                          : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, p), block.data(), -1);
                if (read < 0)
                    throw std::runtime_error("libtiff cannot read its own file back");
                for (std::uint32_t r = 0; r < blockHeight && y + r < height; ++r)
                    for (std::uint32_t c = 0; c < blockWidth && x + c < width; ++c)
                    {
                        Samples& pixel = pixels[std::size_t(y + r) * width + x + c];
                        if (units)
                        {
                            const std::size_t unit = std::size_t(r / v) * unitsPerRow + c / h;
                            const std::size_t at = unit * unitSamples;
                            pixel = {block.at(at + r % v * h + c % h), block.at(at + h * v), block.at(at + h * v + 1)};
                        }
                        else if (planes)
                            pixel[p] = SampleAt(block, std::size_t(r) * blockWidth + c, bits);
                        else
                            for (std::uint16_t s = 0; s < samples; ++s)
                                pixel[s] = SampleAt(block, (std::size_t(r) * blockWidth + c) * samples + s, bits);
                    }
            }
    return pixels;
}

// --- The decoder's image ---------------------------------------------------------------------------

struct Image
{
    std::uint32_t width = 0, height = 0;
    std::vector<Rgba> pixels;
};

// The TIFF decoder's image of the bytes as RGBA: grey gives its three colours, no alpha is opaque.
Image Decoded(const Bytes& bytes)
{
    ILuint name = 0;
    ilGenImages(1, &name);
    ilBindImage(name);
    struct Delete
    {
        ILuint name;
        ~Delete() { ilDeleteImages(1, &name); }
    } deleted{name};
    Orvelin::API::Plant::Loader::DecodeTiff(bytes.data(), bytes.size());
    Image image;
    image.width = ilGetInteger(IL_IMAGE_WIDTH);
    image.height = ilGetInteger(IL_IMAGE_HEIGHT);
    const int channels = ilGetInteger(IL_IMAGE_CHANNELS);
    const ILubyte* data = ilGetData();
    for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i, data += channels)
    {
        const bool colour = channels >= 3, alpha = channels % 2 == 0;
        image.pixels.push_back({data[0], data[colour ? 1 : 0], data[colour ? 2 : 0], alpha ? data[channels - 1] : 255});
    }
    return image;
}

// Of each kind, the file of 17 x 17 pixels in tiles of 16 in its first compression is kept in the
// test's scratch folder, where the texture fuzz target takes its seeds.
void KeepAsSeed(const Kind& kind, std::uint16_t compression, const Geometry& geometry, const Bytes& bytes)
{
    if (compression != kind.compressions.front() || geometry.width != 17 || geometry.height != 17 ||
        geometry.stripRows != 0)
        return;
    std::string name = kind.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
    const std::filesystem::path folder = std::filesystem::path(ARBOR_TEST_TMP) / "kinds";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".tif"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                     static_cast<std::streamsize>(bytes.size()));
}

// Each kind in each of its compressions and geometries, written, decoded and compared with the
// kind's conversion of the samples read back; a case that differs reports its first wrong pixel.
void ExpectStoredSamplesDecode(const std::vector<Kind>& kinds, const std::vector<Geometry>& geometries)
{
    std::mt19937 random(60);
    int cases = 0;
    for (const Kind& kind : kinds)
        for (const std::uint16_t compression : kind.compressions)
            for (const Geometry& geometry : geometries)
            {
                const std::string what = kind.name + ", compression " + std::to_string(compression) + ", " +
                                         geometry.Name();
                MemoryFile file{Written(kind, compression, geometry, random)};
                KeepAsSeed(kind, compression, geometry, file.bytes);
                const Tiff back = OpenMemory(file, "r");
                if (kind.reading)
                    kind.reading(back.get());
                const std::vector<Samples> stored = StoredSamples(back.get());
                const PixelOf pixelOf = kind.reference(back.get());
                Image image;
                try
                {
                    image = Decoded(file.bytes);
                }
                catch (const std::exception& e)
                {
                    ADD_FAILURE() << what << ": " << e.what();
                    continue;
                }
                ++cases;
                ASSERT_EQ(image.pixels.size(), stored.size()) << what;
                std::size_t wrong = 0, first = 0;
                for (std::size_t i = stored.size(); i-- > 0;)
                    if (image.pixels[i] != pixelOf(stored[i]))
                        ++wrong, first = i;
                EXPECT_EQ(wrong, 0u) << what << ": first at (" << first % geometry.width << ", "
                                     << first / geometry.width << "): " << image.pixels[first] << " where "
                                     << pixelOf(stored[first]) << " is meant";
            }
    EXPECT_GT(cases, 0);
}

class TiffKindsTest : public testing::Test
{
protected:
    // libtiff's writer warns of tiles of sizes it does not recommend; the decoder's own handlers
    // are its own.
    static void SetUpTestSuite()
    {
        ilInit();
        TIFFSetWarningHandler(nullptr);
    }
};

std::vector<Geometry> Geometries(const std::vector<std::uint32_t>& widths, const std::vector<std::uint32_t>& heights,
                                 std::uint32_t stripRows, std::uint32_t tileSide)
{
    std::vector<Geometry> geometries;
    for (const std::uint32_t width : widths)
        for (const std::uint32_t height : heights)
            for (const std::uint32_t rows : {stripRows, 1024u, 0u})
                geometries.push_back({width, height, rows, tileSide});
    return geometries;
}

std::uint8_t ClampedRound(double v)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// --- YCbCr ---------------------------------------------------------------------------------------

// The TIFF YCbCr to RGB equations with the file's coefficients and reference black and white: the
// codes scaled to luma of 0 to 255 and chroma of -127 to 127, red and blue from luma and their
// chroma, green from luma, red and blue; each rounded to the nearest and held to 0 to 255.
PixelOf YCbCrToRgb(TIFF* tiff)
{
    float* coefficients = nullptr;
    float* reference = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRCOEFFICIENTS, &coefficients);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_REFERENCEBLACKWHITE, &reference);
    const double lumaRed = coefficients[0], lumaGreen = coefficients[1], lumaBlue = coefficients[2];
    const double black[3] = {reference[0], reference[2], reference[4]};
    const double white[3] = {reference[1], reference[3], reference[5]};
    return [=](const Samples& s) {
        const double y = (s[0] - black[0]) * 255.0 / (white[0] - black[0]);
        const double cb = (s[1] - black[1]) * 127.0 / (white[1] - black[1]);
        const double cr = (s[2] - black[2]) * 127.0 / (white[2] - black[2]);
        const double red = cr * (2 - 2 * lumaRed) + y;
        const double blue = cb * (2 - 2 * lumaBlue) + y;
        const double green = (y - lumaBlue * blue - lumaRed * red) / lumaGreen;
        return Rgba{ClampedRound(red), ClampedRound(green), ClampedRound(blue), 255};
    };
}

// YCbCr interleaved in blocks of h x v pixels, or in planes (1 x 1), of the studio range's
// coefficients and reference black and white or of none (the defaults: 0.299, 0.587, 0.114 and 0,
// 255, 128, 255, 128, 255).
Kind YCbCr(std::uint16_t h, std::uint16_t v, bool studio, std::vector<std::uint16_t> compressions, bool planes = false)
{
    Kind kind;
    kind.name = "YCbCr " + std::to_string(h) + "x" + std::to_string(v) + (studio ? " studio" : "") +
                (planes ? " in planes" : "");
    kind.compressions = compressions;
    kind.tags = [=](TIFF* tiff) {
        SetSamples(tiff, PHOTOMETRIC_YCBCR, 8, 3);
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, h, v);
        if (planes)
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        if (studio)
        {
            float coefficients[] = {0.2126f, 0.7152f, 0.0722f};
            float reference[] = {16, 235, 128, 240, 128, 240};
            TIFFSetField(tiff, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
            TIFFSetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, reference);
        }
    };
    kind.reference = YCbCrToRgb;
    return kind;
}

// Every subsampling libtiff reads (horizontal and vertical 1, 2 or 4; TIFF itself asks for vertical
// no more than horizontal), at widths and heights around the blocks and the 16 x 16 tiles, in
// strips of 4 rows and of the whole image, and in tiles the image cuts; with the default and
// studio-range coefficients; and unsubsampled in planes. JPEG is left out: libjpeg converts it, and
// libtiff's reading of its samples unconverted, the only way to them, misplaces them in rows that
// end in a cut block.
TEST_F(TiffKindsTest, SubsampledYCbCrGivesThePixelsOfItsSamples)
{
    std::vector<Kind> kinds;
    for (const std::uint16_t h : {1, 2, 4})
        for (const std::uint16_t v : {1, 2, 4})
        {
            kinds.push_back(YCbCr(h, v, false, {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}));
            kinds.push_back(YCbCr(h, v, true, {COMPRESSION_NONE}));
        }
    kinds.push_back(YCbCr(1, 1, true, {COMPRESSION_NONE, COMPRESSION_LZW}, true));
    ExpectStoredSamplesDecode(kinds, Geometries({1, 3, 4, 5, 16, 17, 33}, {1, 3, 5, 17}, 4, 16));
}

// --- Samples of integers and their extra sample ---------------------------------------------------

// What a kind's extra sample means; None: it has none.
const std::uint16_t None = 0xFFFF;

std::string MeaningName(std::uint16_t meaning)
{
    switch (meaning)
    {
    case EXTRASAMPLE_UNSPECIFIED: return "unspecified";
    case EXTRASAMPLE_ASSOCALPHA: return "associated alpha";
    case EXTRASAMPLE_UNASSALPHA: return "unassociated alpha";
    default: return "no extra sample";
    }
}

std::string PhotometricName(std::uint16_t photometric)
{
    switch (photometric)
    {
    case PHOTOMETRIC_MINISWHITE: return "grey (white 0)";
    case PHOTOMETRIC_MINISBLACK: return "grey";
    case PHOTOMETRIC_RGB: return "RGB";
    default: return "palette";
    }
}

// A palette's 256 entries of 16 bits, each above 255, so that every one is read by its high byte.
std::vector<std::uint16_t> PaletteEntries()
{
    std::mt19937 random(3);
    std::vector<std::uint16_t> entries(3 * 256);
    for (std::uint16_t& entry : entries)
        entry = static_cast<std::uint16_t>(256 + random() % 65280);
    return entries;
}

// Samples of integers as this decoder reads unsigned ones: 16 bits by their high byte, white 0
// turned over, palette indices by their entries' high bytes; the sample after the colours is alpha,
// straight unless the file says it is associated, where the colours (not a palette's) are divided by
// it at their depth, rounding down, at most full intensity.
PixelOf IntegerSamplesToRgba(TIFF* tiff)
{
    const auto photometric = Field<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC);
    const auto bits = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
    std::uint16_t extra = 0;
    std::uint16_t* meanings = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &meanings);
    const bool associated = extra > 0 && meanings[0] == EXTRASAMPLE_ASSOCALPHA && photometric != PHOTOMETRIC_PALETTE;
    std::vector<std::uint16_t> map;
    std::uint16_t* channels[3] = {};
    if (photometric == PHOTOMETRIC_PALETTE &&
        TIFFGetField(tiff, TIFFTAG_COLORMAP, &channels[0], &channels[1], &channels[2]))
        for (std::uint16_t* channel : channels)
            map.insert(map.end(), channel, channel + 256);
    const std::uint32_t max = (1u << bits) - 1;
    const auto eight = [=](std::uint32_t v) { return int(bits == 16 ? v >> 8 : v); };
    return [=](const Samples& samples) {
        Samples s = samples;
        const std::size_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        const int alpha = extra > 0 ? eight(s[colours]) : 255;
        for (std::size_t c = 0; associated && s[colours] != 0 && c < colours; ++c)
            s[c] = std::min(max, s[c] * max / s[colours]);
        if (photometric == PHOTOMETRIC_PALETTE)
            return Rgba{map[s[0]] >> 8, map[256 + s[0]] >> 8, map[512 + s[0]] >> 8, alpha};
        if (photometric == PHOTOMETRIC_MINISWHITE)
            s[0] = max - s[0];
        return colours == 3 ? Rgba{eight(s[0]), eight(s[1]), eight(s[2]), alpha}
                            : Rgba{eight(s[0]), eight(s[0]), eight(s[0]), alpha};
    };
}

Kind IntegerKind(std::uint16_t photometric, std::uint16_t bits, std::uint16_t format, std::uint16_t meaning,
                 bool planes)
{
    static const char* const formats[] = {"", "unsigned", "signed", "", "untyped"};
    Kind kind;
    kind.name = std::string(formats[format]) + " " + std::to_string(bits) + "-bit " + PhotometricName(photometric) +
                ", " + MeaningName(meaning) + (planes ? ", in planes" : "");
    kind.compressions = {COMPRESSION_NONE, COMPRESSION_LZW};
    kind.tags = [=](TIFF* tiff) {
        const std::uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        SetSamples(tiff, photometric, bits, colours + (meaning != None ? 1 : 0));
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
        if (meaning != None)
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &meaning);
        if (planes)
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        if (photometric == PHOTOMETRIC_PALETTE)
        {
            std::vector<std::uint16_t> entries = PaletteEntries();
            TIFFSetField(tiff, TIFFTAG_COLORMAP, &entries[0], &entries[256], &entries[512]);
        }
    };
    kind.reference = IntegerSamplesToRgba;
    return kind;
}

// Without a Photometric tag the first sample is grey, and libtiff makes those after it extra
// samples (of the meanings the file gives, unspecified beyond them): read as grey with them.
PixelOf FirstSampleAsGreyToRgba(TIFF* tiff)
{
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    return IntegerSamplesToRgba(tiff);
}

Kind WithoutPhotometric(std::uint16_t colours, std::uint16_t bits, std::uint16_t meaning)
{
    Kind kind = IntegerKind(colours == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK, bits, SAMPLEFORMAT_UINT,
                            meaning, false);
    kind.name += ", without a Photometric tag";
    const auto tags = kind.tags;
    kind.tags = [tags](TIFF* tiff) {
        tags(tiff);
        TIFFUnsetField(tiff, TIFFTAG_PHOTOMETRIC);
    };
    kind.reference = FirstSampleAsGreyToRgba;
    return kind;
}

// Signed and untyped samples are read by their bits as unsigned ones are, the unsigned files of each
// layout beside them: grey of 8 and 16 bits, grey of white 0, RGB of 8 and 16 bits and 8-bit
// palettes, with no extra sample or one of each meaning (grey of white 0 with straight alpha only,
// which has no premultiplied form), interleaved and in planes, in strips and cut tiles; and
// directories without a Photometric tag, of one or three samples and an extra one or none. libtiff's
// RGBA reader drops the alpha of 16-bit grey and of palettes, and takes an unspecified extra sample
// after one colour for nothing.
TEST_F(TiffKindsTest, IntegerSamplesOfEveryFormatKeepTheirAlpha)
{
    struct Layout
    {
        std::uint16_t photometric, bits;
        bool planes;
    };
    const Layout layouts[] = {{PHOTOMETRIC_MINISBLACK, 8, false}, {PHOTOMETRIC_MINISBLACK, 16, false},
                              {PHOTOMETRIC_MINISBLACK, 16, true}, {PHOTOMETRIC_MINISWHITE, 8, false},
                              {PHOTOMETRIC_RGB, 8, false},        {PHOTOMETRIC_RGB, 8, true},
                              {PHOTOMETRIC_RGB, 16, false},       {PHOTOMETRIC_PALETTE, 8, false}};
    std::vector<Kind> kinds;
    for (const std::uint16_t format : {SAMPLEFORMAT_INT, SAMPLEFORMAT_VOID, SAMPLEFORMAT_UINT})
        for (const Layout& layout : layouts)
            for (const std::uint16_t meaning : {int(None), EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_ASSOCALPHA,
                                                EXTRASAMPLE_UNASSALPHA})
                if (layout.photometric != PHOTOMETRIC_MINISWHITE || meaning == EXTRASAMPLE_UNASSALPHA)
                    kinds.push_back(IntegerKind(layout.photometric, layout.bits, format, meaning, layout.planes));
    for (const std::uint16_t bits : {8, 16})
        for (const std::uint16_t meaning : {int(None), EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA})
            for (const std::uint16_t colours : {1, 3})
                kinds.push_back(WithoutPhotometric(colours, bits, meaning));
    ExpectStoredSamplesDecode(kinds, Geometries({1, 5, 17}, {3, 17}, 2, 16));
}

// --- Kinds left to libtiff's RGBA reader ------------------------------------------------------------

// CMYK as libtiff's reader takes it, each colour (255 - ink) x (255 - K) / 255, truncated; the
// sample after the inks is alpha, premultiplied inks divided by it first.
PixelOf InksToRgba(TIFF* tiff)
{
    std::uint16_t extra = 0;
    std::uint16_t* meanings = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &meanings);
    const bool associated = extra > 0 && meanings[0] == EXTRASAMPLE_ASSOCALPHA;
    return [=](const Samples& samples) {
        Samples s = samples;
        const std::uint32_t alpha = extra > 0 ? s[4] : 255;
        for (std::size_t c = 0; associated && alpha != 0 && c < 4; ++c)
            s[c] = std::min<std::uint32_t>(255, s[c] * 255 / alpha);
        const auto colour = [&](std::size_t c) { return int((255 - s[c]) * (255 - s[3]) / 255); };
        return Rgba{colour(0), colour(1), colour(2), int(alpha)};
    };
}

Kind Cmyk(std::uint16_t meaning, bool planes, std::vector<std::uint16_t> compressions)
{
    Kind kind;
    kind.name = "CMYK, " + MeaningName(meaning) + (planes ? ", in planes" : "");
    kind.compressions = compressions;
    kind.tags = [=](TIFF* tiff) {
        SetSamples(tiff, PHOTOMETRIC_SEPARATED, 8, meaning != None ? 5 : 4);
        if (meaning != None)
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &meaning);
        if (planes)
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    };
    kind.reference = InksToRgba;
    return kind;
}

// CIE L*a*b* by libtiff's own conversion of a pixel, for its display model (sRGB's primaries, white
// of 100 at 255, black at 1, a gamma of 2.4 for each gun) and the file's white point: 8-bit L* and
// signed a* and b*, or 16-bit samples that are 257 and 256 times such ones.
PixelOf LabToRgba(TIFF* tiff)
{
    const TIFFDisplay display = {{{3.2410F, -1.5374F, -0.4986F}, {-0.9692F, 1.8760F, 0.0416F},
                                  {0.0556F, -0.2040F, 1.0570F}},
                                 100.0F, 100.0F, 100.0F, 255, 255, 255, 1.0F, 1.0F, 1.0F, 2.4F, 2.4F, 2.4F};
    float* whitePoint = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_WHITEPOINT, &whitePoint);
    float white[3] = {whitePoint[0] / whitePoint[1] * 100.0F, 100.0F,
                      (1.0F - whitePoint[0] - whitePoint[1]) / whitePoint[1] * 100.0F};
    auto toRgb = std::make_shared<TIFFCIELabToRGB>();
    if (TIFFCIELabToRGBInit(toRgb.get(), &display, white) < 0)
        throw std::runtime_error("L*a*b* conversion");
    const bool sixteen = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE) == 16;
    return [=](const Samples& s) {
        const std::uint32_t l = sixteen ? s[0] / 257 : s[0];
        const std::int32_t a = sixteen ? std::int16_t(s[1]) / 256 : std::int8_t(s[1]);
        const std::int32_t b = sixteen ? std::int16_t(s[2]) / 256 : std::int8_t(s[2]);
        float x, y, z;
        std::uint32_t r, g, bl;
        TIFFCIELabToXYZ(toRgb.get(), l, a, b, &x, &y, &z);
        TIFFXYZToRGB(toRgb.get(), x, y, z, &r, &g, &bl);
        return Rgba{int(r), int(g), int(bl), 255};
    };
}

// 16-bit L*a*b* samples of 257 x L* and 256 x a* and b* of 8 bits, the form libtiff's conversion of
// a pixel takes.
void FillLab16(std::vector<std::uint8_t>& block, std::mt19937& random)
{
    for (std::size_t at = 0; at + 6 <= block.size(); at += 6)
    {
        const std::uint16_t samples[3] = {std::uint16_t(random() % 256 * 257),
                                          std::uint16_t(std::int8_t(random()) * 256),
                                          std::uint16_t(std::int8_t(random()) * 256)};
        std::memcpy(&block[at], samples, 6);
    }
}

Kind Lab(std::uint16_t bits)
{
    Kind kind;
    kind.name = std::to_string(bits) + "-bit L*a*b*";
    kind.compressions = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE};
    kind.tags = [=](TIFF* tiff) {
        SetSamples(tiff, PHOTOMETRIC_CIELAB, bits, 3);
    };
    kind.reference = LabToRgba;
    if (bits == 16)
        kind.fill = FillLab16;
    return kind;
}

// 8-bit grey or RGB as stored.
PixelOf AsStored(TIFF*)
{
    return [](const Samples& s) {
        return s.size() == 3 ? Rgba{int(s[0]), int(s[1]), int(s[2]), 255} : Rgba{int(s[0]), int(s[0]), int(s[0]), 255};
    };
}

// LogL and LogLuv, given as floating-point luminance or XYZ of 0 to 1, against what libtiff's
// codec makes of them in its 8-bit form, grey or RGB, which the RGBA reader takes them in.
Kind SgiLog(std::uint16_t photometric, std::uint16_t compression)
{
    Kind kind;
    kind.name = (photometric == PHOTOMETRIC_LOGL ? "LogL" : "LogLuv") +
                std::string(compression == COMPRESSION_SGILOG24 ? " 24" : "");
    kind.compressions = {compression};
    kind.tags = [=](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, photometric == PHOTOMETRIC_LOGL ? 1 : 3);
        TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    };
    kind.fill = [](std::vector<std::uint8_t>& block, std::mt19937& random) {
        for (std::size_t at = 0; at + 4 <= block.size(); at += 4)
        {
            const float v = std::uniform_real_distribution<float>(0, 1)(random);
            std::memcpy(&block[at], &v, 4);
        }
    };
    kind.reading = [](TIFF* tiff) { TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_8BIT); };
    kind.reference = AsStored;
    return kind;
}

// The kinds libtiff's RGBA reader converts, at every width and height around its tiles, in strips
// and cut tiles and each compression that holds them: CMYK with each meaning of its fifth sample
// and in planes (JPEG too, which asks for strips of 8 rows), L*a*b* of 8 and 16 bits, LogL and
// LogLuv in their codecs.
TEST_F(TiffKindsTest, KindsOfLibtiffsReaderGiveThePixelsOfTheirSamples)
{
    const std::vector<std::uint16_t> lossless{COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE};
    std::vector<Kind> kinds{Cmyk(None, false, lossless),
                            Cmyk(EXTRASAMPLE_UNSPECIFIED, false, lossless),
                            Cmyk(EXTRASAMPLE_ASSOCALPHA, false, lossless),
                            Cmyk(EXTRASAMPLE_UNASSALPHA, false, lossless),
                            Cmyk(None, true, lossless),
                            Lab(8),
                            Lab(16),
                            SgiLog(PHOTOMETRIC_LOGL, COMPRESSION_SGILOG),
                            SgiLog(PHOTOMETRIC_LOGLUV, COMPRESSION_SGILOG),
                            SgiLog(PHOTOMETRIC_LOGLUV, COMPRESSION_SGILOG24)};
    ExpectStoredSamplesDecode(kinds, Geometries({1, 3, 5, 16, 17, 33}, {1, 3, 17}, 2, 16));
    ExpectStoredSamplesDecode({Cmyk(None, false, {COMPRESSION_JPEG})}, Geometries({1, 3, 5, 17}, {1, 3, 17}, 8, 16));
}

} // namespace
