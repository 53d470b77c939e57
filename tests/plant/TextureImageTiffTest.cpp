// TIFF texture images, written by ImageMagick (and by libtiff where ImageMagick writes no such file)
// in the test run: each layout against ImageMagick's own reading of the same file, or libtiff's
// where ImageMagick reads it otherwise; broken and oversized files refused (in a bounded child,
// with nothing printed by libtiff), and a COLLADA model drawn with a TIFF texture. The walk of the
// .xz streams inside LZMA strips against what liblzma's own decoder reserves for them.
#include "plant/Model.h"
#include "plant/image/XzStream.h"

#include "Packages.h"
#include "ReaderFixtures.h"
#include "TexturePixels.h"
#include "TiffStreamBytes.h"
#include "common/BoundedRun.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/mman.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace PlantTest;
using ArborTest::BoundedOutcome;

namespace {

using Bytes = std::vector<unsigned char>;

const char* const undecodable = "cannot decode texture image";
const char* const tooLarge = "texture image too large";

// One picture for every file, 64 x 32 (a power of two, so the texture holds its pixels unscaled) of
// 16-bit colour and alpha that vary along rows and columns alike.
class TiffTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = ReaderTest::Folder("tiff");
        ASSERT_EQ(0, ArborTest::Run({"convert", "-seed", "3", "-size", "64x32", "plasma:red-blue", "-alpha", "set",
                                     "-channel", "A", "-fx", "(i+2*j)/(w+2*h)", "+channel", "PNG64:picture.png"},
                                    folder));
    }

    // The picture through ImageMagick with the options, then written as TIFF (TIFF64 for BigTIFF).
    static Bytes Written(const std::string& name, const std::vector<std::string>& options,
                         const std::string& format = "TIFF")
    {
        std::vector<std::string> argv{"convert", "picture.png"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(format + ":" + name);
        if (ArborTest::Run(argv, folder) != 0)
            throw std::runtime_error("convert failed for " + name);
        std::ifstream in(folder + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // ImageMagick's reading of the file's first page as RGBA at the given depth; of 16-bit samples
    // the high byte, which the loader keeps.
    static std::vector<Rgba> MagickPixels(const std::string& name, int depth)
    {
        std::string raw;
        if (ArborTest::Run({"convert", name + "[0]", "-depth", std::to_string(depth), "-endian", "MSB", "rgba:-"},
                           folder, &raw) != 0)
            throw std::runtime_error("convert cannot read " + name);
        const std::size_t sampleBytes = depth / 8;
        std::vector<Rgba> pixels;
        for (std::size_t i = 0; i + 4 * sampleBytes <= raw.size(); i += 4 * sampleBytes)
        {
            const auto at = [&](std::size_t c) { return int(static_cast<unsigned char>(raw[i + c * sampleBytes])); };
            pixels.push_back({at(0), at(1), at(2), at(3)});
        }
        return pixels;
    }

    static std::string folder;
};

std::string TiffTest::folder;

// The loader's texture of the bytes (no premultiplication, no gamma correction) and what libtiff
// printed meanwhile, which must be nothing.
std::vector<Rgba> Loaded(const Bytes& bytes, std::string& printed)
{
    testing::internal::CaptureStderr();
    std::vector<Rgba> pixels;
    try
    {
        pixels = Level0(*TextureFromBytes(bytes));
    }
    catch (...)
    {
        printed = testing::internal::GetCapturedStderr();
        throw;
    }
    printed = testing::internal::GetCapturedStderr();
    return pixels;
}

// The loader's pixels of a file that must load with nothing printed; a failure is recorded.
bool LoadsQuietly(const Bytes& bytes, std::vector<Rgba>& pixels)
{
    std::string printed;
    try
    {
        pixels = Loaded(bytes, printed);
    }
    catch (const std::exception& e)
    {
        ADD_FAILURE() << e.what();
        return false;
    }
    EXPECT_EQ(printed, "");
    return true;
}

// The largest difference of a channel; 256 for images of different sizes.
int WorstDifference(const std::vector<Rgba>& a, const std::vector<Rgba>& b)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max({worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b),
                          std::abs(a[i].a - b[i].a)});
    return worst;
}

// 8-bit samples as stored, grey or RGB, with alpha or not, as the loader's pixels.
std::vector<Rgba> StoredPixels(const std::string& samples, std::size_t perPixel)
{
    std::vector<Rgba> pixels;
    for (std::size_t i = 0; i + perPixel <= samples.size(); i += perPixel)
    {
        const auto at = [&](std::size_t c) { return int(static_cast<unsigned char>(samples[i + c])); };
        const bool colour = perPixel >= 3;
        const bool alpha = perPixel % 2 == 0;
        pixels.push_back({at(0), at(colour ? 1 : 0), at(colour ? 2 : 0), alpha ? at(perPixel - 1) : 255});
    }
    return pixels;
}

// How a file written through libtiff's own API holds its samples: the whole image in one strip of
// each plane, or in tiles of interleaved samples.
struct LibtiffLayout
{
    std::uint16_t compression, photometric, bits, samples;
    bool alpha = false;  // the last sample, unassociated
    bool planes = false; // one plane a sample
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    int sgilogFormat = -1; // SGILog: the form the samples are given in, which sets the bits
    std::uint32_t tileWidth = 0, tileLength = 0; // tiles instead of the strip
    bool photometricTag = true;                  // false: the directory has none
    int lzmaPreset = -1;                         // xz's preset for LZMA, libtiff's default otherwise
    std::uint16_t fillOrder = FILLORDER_MSB2LSB; // of the bits of the strips' bytes
};

LibtiffLayout Tiled(LibtiffLayout layout, std::uint32_t width, std::uint32_t length)
{
    layout.tileWidth = width;
    layout.tileLength = length;
    return layout;
}

LibtiffLayout WithoutPhotometric(LibtiffLayout layout)
{
    layout.photometricTag = false;
    return layout;
}

LibtiffLayout WithLzmaPreset(LibtiffLayout layout, int preset)
{
    layout.lzmaPreset = preset;
    return layout;
}

// The image's interleaved samples (whole bytes a pixel), tile by tile, the part of a tile past the
// image's right or bottom edge zero.
bool WriteTiles(TIFF* out, std::uint32_t width, std::uint32_t height, const LibtiffLayout& layout,
                const std::string& samples)
{
    const std::size_t pixelBytes = std::size_t(layout.samples) * layout.bits / 8;
    std::string tile(std::size_t(layout.tileWidth) * layout.tileLength * pixelBytes, '\0');
    bool written = true;
    for (std::uint32_t y = 0; y < height; y += layout.tileLength)
        for (std::uint32_t x = 0; x < width; x += layout.tileWidth)
        {
            std::fill(tile.begin(), tile.end(), '\0');
            const std::uint32_t columns = std::min(layout.tileWidth, width - x);
            for (std::uint32_t r = 0; r < layout.tileLength && y + r < height; ++r)
                tile.replace(r * layout.tileWidth * pixelBytes, columns * pixelBytes, samples,
                             ((y + r) * std::size_t(width) + x) * pixelBytes, columns * pixelBytes);
            written = written && TIFFWriteTile(out, &tile[0], x, y, 0, 0) >= 0;
        }
    return written;
}

// A grey ramp of the palette's 2^bits entries.
void SetGreyColourMap(TIFF* out, std::uint16_t bits)
{
    std::vector<std::uint16_t> map(std::size_t(1) << bits);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::uint16_t>(i * 65535 / (map.size() - 1));
    TIFFSetField(out, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
}

Bytes WrittenByLibtiff(const std::string& path, std::uint32_t width, std::uint32_t height, const LibtiffLayout& layout,
                       std::string samples)
{
    TIFF* out = TIFFOpen(path.c_str(), "w");
    if (!out)
        throw std::runtime_error("cannot write " + path);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (layout.photometricTag)
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(out, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.lzmaPreset >= 0)
        TIFFSetField(out, TIFFTAG_LZMAPRESET, layout.lzmaPreset);
    if (layout.fillOrder != FILLORDER_MSB2LSB)
        TIFFSetField(out, TIFFTAG_FILLORDER, layout.fillOrder);
    if (layout.tileWidth > 0)
    {
        TIFFSetField(out, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(out, TIFFTAG_TILELENGTH, layout.tileLength);
    }
    else
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
    if (layout.sgilogFormat >= 0)
        TIFFSetField(out, TIFFTAG_SGILOGDATAFMT, layout.sgilogFormat);
    else
    {
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, layout.bits);
        TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    }
    if (layout.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (layout.photometric == PHOTOMETRIC_PALETTE)
        SetGreyColourMap(out, layout.bits);
    if (layout.alpha)
    {
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const std::size_t planes = layout.planes ? layout.samples : 1;
    const tmsize_t stripBytes = static_cast<tmsize_t>(samples.size() / planes);
    bool written = true;
    if (layout.tileWidth > 0)
        written = WriteTiles(out, width, height, layout, samples);
    for (std::size_t p = 0; layout.tileWidth == 0 && p < planes; ++p)
        written = written && TIFFWriteEncodedStrip(out, static_cast<std::uint32_t>(p), &samples[p * stripBytes],
                                                   stripBytes) == stripBytes;
    TIFFClose(out);
    if (!written)
        throw std::runtime_error("libtiff cannot write " + path);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// libtiff's own reading of a file through its RGBA reader, rows as stored.
std::vector<Rgba> LibtiffPixels(const std::string& path)
{
    TIFF* in = TIFFOpen(path.c_str(), "r");
    if (!in)
        throw std::runtime_error("libtiff cannot open " + path);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    const int read = TIFFReadRGBAImageOriented(in, width, height, raster.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(in);
    if (!read)
        throw std::runtime_error("libtiff cannot read " + path);
    std::vector<Rgba> pixels;
    for (const std::uint32_t word : raster)
        pixels.push_back({int(TIFFGetR(word)), int(TIFFGetG(word)), int(TIFFGetB(word)), int(TIFFGetA(word))});
    return pixels;
}

// --- Fields of the first directory of a little-endian classic TIFF, for the broken files ----------

std::uint32_t Get32(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t(bytes.at(at)) | std::uint32_t(bytes.at(at + 1)) << 8 | std::uint32_t(bytes.at(at + 2)) << 16 |
           std::uint32_t(bytes.at(at + 3)) << 24;
}

void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

std::size_t DirectoryOffset(const Bytes& tiff)
{
    return Get32(tiff, 4);
}

// Where the 12 bytes of the tag's entry start.
std::size_t EntryOf(const Bytes& tiff, unsigned tag)
{
    const std::size_t directory = DirectoryOffset(tiff);
    const unsigned entries = tiff.at(directory) | tiff.at(directory + 1) << 8;
    for (unsigned i = 0; i < entries; ++i)
    {
        const std::size_t entry = directory + 2 + 12 * i;
        if (unsigned(tiff.at(entry) | tiff.at(entry + 1) << 8) == tag)
            return entry;
    }
    throw std::runtime_error("no tag " + std::to_string(tag));
}

// The tag's one value, a SHORT or a LONG held in the entry, becomes a LONG.
Bytes WithValue(Bytes tiff, unsigned tag, std::uint32_t value)
{
    const std::size_t entry = EntryOf(tiff, tag);
    tiff.at(entry + 2) = 4; // LONG
    tiff.at(entry + 3) = 0;
    Put32(tiff, entry + 8, value);
    return tiff;
}

Bytes WithCount(Bytes tiff, unsigned tag, std::uint32_t count)
{
    Put32(tiff, EntryOf(tiff, tag) + 4, count);
    return tiff;
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

const unsigned ImageWidth = 256, ImageLength = 257, Compression = 259, StripOffsets = 273, SamplesPerPixel = 277,
               StripByteCounts = 279, TileWidth = 322, TileLength = 323, ColorMap = 320, YCbCrSubsampling = 530;

void Append16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void Append32(Bytes& bytes, std::uint32_t value)
{
    Append16(bytes, value);
    Append16(bytes, value >> 16);
}

// 192 bytes: 2,048 x 32,768 RGB in one uncompressed strip that claims the image's 192 MiB, of which
// 64 bytes are there. libtiff splits such a strip into strips of a few rows where its allocation
// limit lets it allocate their arrays: not under the limit for the directory alone, but under the
// one the image sets for its pixels, so that the two readings of the directory differ.
Bytes OneStripClaimingTheWholeImage()
{
    const std::uint32_t directory = 8, entries = 9, bitsAt = directory + 2 + 12 * entries + 4, pixelsAt = bitsAt + 6;
    const std::uint32_t fields[][4] = {{ImageWidth, 4, 1, 2048},      {ImageLength, 4, 1, 32768},
                                       {258, 3, 3, bitsAt},           {Compression, 3, 1, COMPRESSION_NONE},
                                       {262, 3, 1, PHOTOMETRIC_RGB},  {StripOffsets, 4, 1, pixelsAt},
                                       {SamplesPerPixel, 3, 1, 3},    {278, 4, 1, 32768},
                                       {StripByteCounts, 4, 1, 2048u * 32768u * 3u}};
    Bytes tiff{'I', 'I', 42, 0};
    Append32(tiff, directory);
    Append16(tiff, entries);
    for (const auto& field : fields)
        for (int i = 0; i < 4; ++i)
            (i < 2 ? Append16 : Append32)(tiff, field[i]);
    Append32(tiff, 0); // no next directory
    for (int sample = 0; sample < 3; ++sample)
        Append16(tiff, 8);
    tiff.resize(pixelsAt + 64, 0x80);
    return tiff;
}

// --- LZMA strips: .xz streams, whose block headers declare the LZMA2 dictionary in one byte -------

// 64 MiB (xz's preset 9), 2 GiB and 4 GiB - 1, the largest the format has.
const std::uint8_t Dictionary64MiB = 28, Dictionary2GiB = 38, Dictionary4GiB = 40;
const std::size_t XzStreamHeaderBytes = 12;

std::size_t StripOf(const Bytes& tiff)
{
    return Get32(tiff, EntryOf(tiff, StripOffsets) + 8);
}

// Where the dictionary byte of the block header at `header` is: its filters' ids and sizes of
// properties take one byte each, and it gives no sizes, as xz and libtiff's writer stream them.
std::size_t DictionaryByte(const Bytes& tiff, std::size_t header)
{
    if (tiff.at(header + 1) & 0xC0)
        throw std::runtime_error("a block header with sizes");
    const unsigned filters = (tiff.at(header + 1) & 0x03) + 1;
    std::size_t at = header + 2;
    for (unsigned f = 0; f < filters; ++f, at += 2 + tiff.at(at + 1))
        if (tiff.at(at) == 0x21)
            return at + 2;
    throw std::runtime_error("no LZMA2 filter");
}

// The block header at `header` declaring another dictionary, with its CRC32 made to match.
Bytes WithDictionary(Bytes tiff, std::size_t header, std::uint8_t dictionary)
{
    tiff.at(DictionaryByte(tiff, header)) = dictionary;
    const std::size_t crcAt = header + (tiff.at(header) + 1) * 4 - 4;
    Put32(tiff, crcAt, ArborTest::Crc32(std::string(tiff.begin() + header, tiff.begin() + crcAt)));
    return tiff;
}

// The strip's bytes in the other bit order, as libtiff stores them in the reversed fill order.
Bytes WithStripBitsReversed(Bytes tiff)
{
    const std::size_t strip = StripOf(tiff);
    const std::uint32_t count = Get32(tiff, EntryOf(tiff, StripByteCounts) + 8);
    TIFFReverseBits(&tiff.at(strip), count);
    return tiff;
}

// The file with another stream as its one strip, put after everything else.
Bytes WithStrip(Bytes tiff, const std::string& stream)
{
    const std::uint32_t offset = static_cast<std::uint32_t>(tiff.size());
    tiff.insert(tiff.end(), stream.begin(), stream.end());
    return WithValue(WithValue(tiff, StripOffsets, offset), StripByteCounts, static_cast<std::uint32_t>(stream.size()));
}

// The bytes in an .xz stream that xz writes in blocks of blockBytes, and where its blocks start,
// as xz lists them; their headers give no sizes (one thread).
struct XzStream
{
    std::string bytes;
    std::vector<std::size_t> blocks;
};

XzStream WrittenByXz(const std::string& folder, const std::string& name, const std::string& data,
                     std::size_t blockBytes)
{
    ArborTest::WriteWholeFile(folder + "/" + name, data);
    std::string listing;
    if (ArborTest::Run({"xz", "-T1", "--block-size=" + std::to_string(blockBytes), "-k", "-f", name}, folder) != 0 ||
        ArborTest::Run({"xz", "--robot", "--list", "-vv", name + ".xz"}, folder, &listing) != 0)
        throw std::runtime_error("xz failed for " + name);
    XzStream stream{ArborTest::ReadWholeFile(folder + "/" + name + ".xz"), {}};
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
    {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');)
            fields.push_back(field);
        if (fields.size() > 12 && fields[0] == "block")
        {
            if (fields[12] != "--")
                throw std::runtime_error("xz gave sizes in a block header of " + name);
            stream.blocks.push_back(std::stoul(fields[4]));
        }
    }
    return stream;
}

// --- What liblzma's decoder reserves for .xz streams -------------------------------------------

// The dictionary sizes the walk test's blocks declare: liblzma allocates no other block of these.
const std::uint32_t testDictionaries[] = {LZMA_DICT_SIZE_MIN, 1u << 16, 3u << 20, 1u << 21, 48u << 20};

// What liblzma's decoder allocated: its largest block, and how many dictionaries.
struct Allocations
{
    std::uint64_t largest = 0;
    int dictionaries = 0;
};
Allocations allocations;

// Blocks of 1 MiB and more (the dictionaries, of which liblzma writes only what a strip decodes to)
// are mapped pages: the sanitizers would mark all of each block at malloc and free, 8 MiB of marks
// for 64 MiB, thousands of times.
std::map<void*, std::size_t> mappedBlocks;

void* RecordingAllocation(void*, std::size_t count, std::size_t size)
{
    const std::uint64_t bytes = std::uint64_t(count) * size;
    allocations.largest = std::max(allocations.largest, bytes);
    allocations.dictionaries += std::count(std::begin(testDictionaries), std::end(testDictionaries), bytes) > 0;
    if (bytes < (1u << 20))
        return std::malloc(count * size);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    mappedBlocks[block] = bytes;
    return block;
}

void FreeAllocation(void*, void* block)
{
    const auto mapped = mappedBlocks.find(block);
    if (mapped == mappedBlocks.end())
        return std::free(block);
    ::munmap(block, mapped->second);
    mappedBlocks.erase(mapped);
}

// liblzma's stream decoder as libtiff's LZMA codec keeps it for a file: started anew on each strip's
// stream, all of it as input, until the output of wanted bytes is full or decoding stops.
class StripDecoder
{
public:
    StripDecoder() { decoder_.allocator = &allocator_; }
    ~StripDecoder() { lzma_end(&decoder_); }

    // What decoding the stream allocated.
    Allocations Decode(const std::string& stream, std::size_t wanted)
    {
        allocations = {};
        if (lzma_stream_decoder(&decoder_, UINT64_MAX, 0) != LZMA_OK)
            throw std::runtime_error("stream decoder");
        std::vector<std::uint8_t> out(wanted);
        decoder_.next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
        decoder_.avail_in = stream.size();
        decoder_.next_out = out.data();
        decoder_.avail_out = wanted;
        while (decoder_.avail_out > 0 && lzma_code(&decoder_, LZMA_RUN) == LZMA_OK)
        {
        }
        return allocations;
    }

private:
    lzma_allocator allocator_{RecordingAllocation, FreeAllocation, nullptr};
    lzma_stream decoder_ = LZMA_STREAM_INIT;
};

} // namespace

// The walk of an .xz stream's headers finds the dictionaries of exactly the blocks liblzma's
// decoder reaches and reserves, for streams its encoders make: several blocks of stored and
// compressed chunks or none, headers with and without sizes, a delta filter or not, each check,
// cut anywhere, decoded into outputs of every size (a block is reached also when the blocks
// before it fill the output exactly), in the reversed bit order too. Dictionaries above 1 MiB are
// compared: liblzma's other allocations stay below. And liblzma reserves a dictionary exactly
// where the walk's reservation changes: at the first block after the stream decoded before, as
// libtiff decodes strip after strip, and from block to block.
TEST(TiffLzmaStreams, WalkFindsTheDictionariesLiblzmaReserves)
{
    using Orvelin::API::Plant::Loader::WalkXzStream;
    using Orvelin::API::Plant::Loader::XzBlocksReached;
    const lzma_check checks[] = {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64};
    std::mt19937 random(49);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto dictionaryAbove1MiB = [](std::uint64_t bytes) { return bytes > (1u << 20) ? (bytes + 15) / 16 * 16 : 0; };
    const auto walk = [](const std::string& stream, std::uint64_t wanted, bool reversed) {
        std::string bytes = stream;
        if (reversed)
            TIFFReverseBits(reinterpret_cast<std::uint8_t*>(&bytes[0]), static_cast<tmsize_t>(bytes.size()));
        return WalkXzStream(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), wanted, reversed,
                            {UINT32_MAX, UINT64_MAX});
    };
    int compared = 0, reserved = 0, changed = 0;
    std::string previous;
    std::uint64_t previousTotal = 1;
    for (int s = 0; s < 200; ++s)
    {
        std::vector<PlantTest::XzBlockPlan> plans(1 + below(4));
        std::size_t total = 0;
        for (PlantTest::XzBlockPlan& plan : plans)
        {
            const std::size_t sizes[] = {0, 1 + below(40), 1 + below(3000)};
            plan.data.resize(sizes[below(3)]);
            for (char& c : plan.data)
                c = static_cast<char>(below(3) ? 'a' + below(3) : below(256)); // stored and compressed chunks
            plan.dictionary = testDictionaries[below(5)];
            plan.sizes = below(2);
            plan.delta = below(2);
            total += plan.data.size();
        }
        const std::string whole = PlantTest::XzStreamOf(plans, checks[below(3)]);
        for (std::size_t wanted = 1; wanted <= total + 1; wanted += 1 + below(97))
        {
            const std::string stream = below(4) ? whole : whole.substr(0, below(whole.size() + 1));
            const Allocations alone = StripDecoder().Decode(stream, wanted);
            StripDecoder decoder;
            decoder.Decode(previous, previousTotal);
            const Allocations afterPrevious = decoder.Decode(stream, wanted);
            const XzBlocksReached before = walk(previous, previousTotal, false);
            const XzBlocksReached walked = walk(stream, wanted, below(2));
            const std::string where = "stream " + std::to_string(s) + ", " + std::to_string(stream.size()) + " of " +
                                      std::to_string(whole.size()) + " bytes, " + std::to_string(wanted) + " wanted";
            ASSERT_EQ(dictionaryAbove1MiB(walked.largest), dictionaryAbove1MiB(alone.largest)) << where;
            const bool carriedOver = before.first != 0 && walked.first == before.last;
            const int reservations = walked.first == 0 ? 0 : int(walked.changes) + (carriedOver ? 0 : 1);
            ASSERT_EQ(reservations, afterPrevious.dictionaries) << where;
            ++compared;
            reserved += dictionaryAbove1MiB(alone.largest) > 0;
            changed += walked.changes > 0;
        }
        previous = whole;
        previousTotal = total + 1;
    }
    EXPECT_GT(reserved, compared / 4); // the comparisons are not all of nothing
    EXPECT_GT(changed, compared / 8);
}

// Every compression, sample layout, byte order and arrangement of strips and tiles, each against
// ImageMagick's reading of the same file: the same pixels in the same row order (top row first,
// as stored), 16-bit samples by their high byte, straight alpha (associated alpha taken back as
// ImageMagick takes it back); JPEG and YCbCr within a step or two of ImageMagick's conversion.
TEST_F(TiffTest, EachLayoutGivesThePixelsImageMagickReads)
{
    const std::vector<std::string> eight{"-depth", "8"}, sixteen{"-depth", "16"};
    const std::vector<std::string> opaque{"-alpha", "off"};
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::string>> options;
        int depth = 8;       // at which ImageMagick's reading is compared
        int tolerance = 0;   // per channel
        const char* format = "TIFF";
        bool clearColourFree = false; // colour under alpha 0 not compared
    };
    const Case cases[] = {
        {"none.tif", {eight, {"-compress", "None"}}},
        {"lzw.tif", {eight, {"-compress", "LZW"}}},
        {"deflate.tif", {eight, {"-compress", "Zip"}}},
        {"packbits.tif", {eight, {"-compress", "RLE"}}},
        {"jpeg.tif", {opaque, eight, {"-compress", "JPEG", "-quality", "90"}}, 8, 1},
        {"jpeg-ycbcr.tif", {opaque, eight, {"-colorspace", "YCbCr", "-compress", "JPEG", "-quality", "90"}}, 8, 1},
        {"ycbcr.tif", {opaque, eight, {"-colorspace", "YCbCr", "-compress", "LZW"}}, 8, 1},
        {"fax3.tif", {opaque, {"-monochrome", "-compress", "Fax"}}},
        {"fax4.tif", {opaque, {"-monochrome", "-compress", "Group4"}}},
        {"fax4-reversed-bits.tif", {opaque, {"-monochrome", "-compress", "Group4", "-define", "tiff:fill-order=lsb"}}},
        {"grey.tif", {opaque, eight, {"-colorspace", "Gray", "-compress", "LZW"}}},
        {"grey4.tif", {opaque, {"-colorspace", "Gray", "-depth", "4", "-compress", "LZW"}}},
        {"grey16.tif", {opaque, sixteen, {"-colorspace", "Gray", "-compress", "Zip"}}, 16},
        {"grey-alpha.tif", {eight, {"-colorspace", "Gray", "-compress", "LZW"}}},
        {"grey-alpha-associated.tif",
         {eight, {"-colorspace", "Gray", "-compress", "LZW", "-define", "tiff:alpha=associated"}}},
        {"rgba-associated.tif", {eight, {"-compress", "LZW", "-define", "tiff:alpha=associated"}}},
        {"rgba-unspecified.tif", {eight, {"-compress", "LZW", "-define", "tiff:alpha=unspecified"}}},
        // Colour maps of 16-bit entries, by their high byte.
        {"palette2.tif", {opaque, {"+dither", "-colors", "2", "-compress", "LZW"}}, 16},
        {"palette16.tif", {opaque, {"+dither", "-colors", "16", "-compress", "LZW"}}, 16},
        {"palette200.tif", {opaque, {"+dither", "-colors", "200", "-compress", "RLE"}}, 16},
        {"rgb16.tif", {opaque, sixteen, {"-compress", "LZW"}}, 16},
        {"rgba16.tif", {sixteen, {"-compress", "Zip"}}, 16},
        {"tiled.tif", {eight, {"-compress", "LZW", "-define", "tiff:tile-geometry=48x16"}}},
        {"tiled16.tif", {sixteen, {"-compress", "Zip", "-define", "tiff:tile-geometry=48x48"}}, 16},
        {"tiled-jpeg.tif", {opaque, eight, {"-compress", "JPEG", "-define", "tiff:tile-geometry=16x16"}}, 8, 1},
        {"strips-of-3-rows.tif", {eight, {"-compress", "LZW", "-define", "tiff:rows-per-strip=3"}}},
        {"planes.tif", {eight, {"-compress", "LZW", "-interlace", "Plane"}}},
        {"planes16.tif", {sixteen, {"-compress", "None", "-interlace", "Plane"}}, 16},
        {"big-endian.tif", {eight, {"-compress", "LZW", "-define", "tiff:endian=msb"}}},
        {"big-endian16.tif", {sixteen, {"-compress", "LZW", "-define", "tiff:endian=msb"}}, 16},
        {"big-endian-grey16.tif", {opaque, sixteen, {"-colorspace", "Gray", "-compress", "None", "-define",
                                                     "tiff:endian=msb"}}, 16},
        {"bigtiff.tif", {eight, {"-compress", "LZW"}}, 8, 0, "TIFF64"},
        {"bigtiff-big-endian.tif", {eight, {"-compress", "Zip", "-define", "tiff:endian=msb"}}, 8, 0, "TIFF64"},
        // libtiff's newer codecs. ImageMagick writes WebP lossy whatever webp:lossless says, but both
        // read the same stream through libwebp.
        {"lzma.tif", {eight, {"-compress", "LZMA"}}},
        {"zstd.tif", {eight, {"-compress", "Zstd"}}},
        {"webp.tif", {eight, {"-compress", "WebP"}}},
        // Kinds left to libtiff's RGBA reader. It turns CMYK into RGB as (255 - C) x (255 - K) / 255,
        // truncated, where ImageMagick rounds; the sample after the inks is alpha all the same.
        {"cmyk.tif", {opaque, eight, {"-colorspace", "CMYK", "-compress", "LZW"}}, 8, 1},
        {"cmyk-alpha.tif", {eight, {"-colorspace", "CMYK", "-compress", "LZW"}}, 8, 1},
        // Premultiplied inks are divided by alpha before they become RGB, as ImageMagick divides
        // them; under alpha 0 ImageMagick makes them black.
        {"cmyk-alpha-associated.tif",
         {eight, {"-colorspace", "CMYK", "-compress", "LZW", "-define", "tiff:alpha=associated"}}, 8, 1, "TIFF",
         true},
        {"cmyk-alpha-tiled.tif",
         {eight, {"-colorspace", "CMYK", "-compress", "Zip", "-define", "tiff:tile-geometry=48x16"}}, 8, 1},
        // libtiff converts L*a*b* for a display model of its own (black at 1 % of white, a pure 2.4
        // gamma, what falls below black clipped), ImageMagick to the sRGB curve: the dark channel of
        // a saturated colour comes out 0 where ImageMagick gives up to 31, mid tones differ by a few.
        {"lab.tif", {opaque, eight, {"-colorspace", "Lab", "-compress", "LZW"}}, 8, 31},
        {"lab16.tif", {opaque, sixteen, {"-colorspace", "Lab", "-compress", "Zip"}}, 8, 31},
        // Rows as stored, whatever the file says of their orientation.
        {"bottom-left.tif", {eight, {"-orient", "BottomLeft", "-compress", "LZW"}}},
        // The first page counts: the second is the picture turned negative.
        {"two-pages.tif", {eight, {"(", "+clone", "-negate", ")", "-compress", "LZW"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options;
        for (const auto& group : c.options)
            options.insert(options.end(), group.begin(), group.end());
        const Bytes tiff = Written(c.name, options, c.format);
        std::vector<Rgba> expected = MagickPixels(c.name, c.depth);
        ASSERT_EQ(expected.size(), 64u * 32u);
        std::vector<Rgba> pixels;
        if (!LoadsQuietly(tiff, pixels))
            continue;
        ASSERT_EQ(pixels.size(), expected.size());
        for (std::size_t i = 0; c.clearColourFree && i < pixels.size(); ++i)
            if (expected[i].a == 0)
                expected[i] = {pixels[i].r, pixels[i].g, pixels[i].b, 0};
        if (c.tolerance == 0)
            EXPECT_EQ(pixels, expected);
        else
            EXPECT_LE(WorstDifference(pixels, expected), c.tolerance);
    }
}

// ImageMagick writes YCbCr unsubsampled; libtiff's own writers (and most others) halve the chroma
// both ways, so that libjpeg must upsample it as it converts to RGB, in strips and in tiles.
TEST_F(TiffTest, SubsampledYCbCrJpegGivesThePixelsImageMagickReads)
{
    std::string rgb;
    ASSERT_EQ(0, ArborTest::Run({"convert", "picture.png", "-depth", "8", "rgb:-"}, folder, &rgb));
    ASSERT_EQ(rgb.size(), 64u * 32u * 3u);
    for (const bool tiled : {false, true})
    {
        const std::string name = tiled ? "subsampled-tiles.tif" : "subsampled.tif";
        SCOPED_TRACE(name);
        TIFF* out = TIFFOpen((folder + "/" + name).c_str(), "w");
        ASSERT_NE(out, nullptr);
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 64);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, 32);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        const tmsize_t row = 64 * 3;
        if (tiled)
        {
            TIFFSetField(out, TIFFTAG_TILEWIDTH, 48); // the second column of tiles is cut by the image
            TIFFSetField(out, TIFFTAG_TILELENGTH, 16);
            std::vector<unsigned char> tile(48 * 16 * 3);
            for (std::uint32_t y = 0; y < 32; y += 16)
                for (std::uint32_t x = 0; x < 64; x += 48)
                {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t r = 0; r < 16; ++r)
                        for (std::uint32_t c = 0; c < 48 && x + c < 64; ++c)
                            std::copy_n(&rgb[((y + r) * 64 + x + c) * 3], 3, &tile[(r * 48 + c) * 3]);
                    ASSERT_GE(TIFFWriteTile(out, tile.data(), x, y, 0, 0), 0);
                }
        }
        else
        {
            TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
            for (std::uint32_t y = 0; y < 32; ++y)
                ASSERT_EQ(TIFFWriteScanline(out, &rgb[y * row], y, 0), 1);
        }
        TIFFClose(out);
        std::ifstream in(folder + "/" + name, std::ios::binary);
        const Bytes tiff{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string printed;
        EXPECT_LE(WorstDifference(Loaded(tiff, printed), MagickPixels(name, 8)), 1);
        EXPECT_EQ(printed, "");
    }
}

// Codecs and kinds ImageMagick does not write, written through libtiff: samples that ImageMagick
// makes of the picture (or of a flat canvas) in one strip or in tiles, against ImageMagick's reading
// of the file where it reads them as libtiff does. Otherwise: LERC with alpha, which ImageMagick
// reads through libtiff's RGBA reader and leaves premultiplied, signed samples, which ImageMagick
// reads as signed where they are read by their bits, and grey without a Photometric tag, which it
// does not read, against the samples written, or against the same samples in one strip; SGILog, which ImageMagick reads through
// libtiff's RGBA reader or through a float conversion of its own depending on the strips, against
// libtiff's reading.
// The 1024 x 1024 and 8192 x 64 canvases compress to almost nothing, so that libtiff's allocation
// limit comes from what their codecs, or the RGBA reader, need beside the strip (ImageMagick
// refuses files that small for their size: libtiff's reading is their reference).
TEST_F(TiffTest, FilesLibtiffWritesGiveTheirPixels)
{
    const std::vector<std::string> rgba{"-depth", "8", "rgba:-"}, rgb{"-alpha", "off", "-depth", "8", "rgb:-"};
    const std::vector<std::string> greyAlpha{"-colorspace", "Gray", "-depth", "8", "graya:-"};
    const std::vector<std::string> grey16{"-alpha", "off", "-colorspace", "Gray", "-depth", "16", "-endian", "LSB",
                                          "gray:-"};
    const std::vector<std::string> cmyk{"-alpha", "off", "-colorspace", "CMYK", "-depth", "8", "cmyk:-"};
    const std::vector<std::string> bilevel{"-alpha", "off", "-monochrome", "-depth", "1", "gray:-"};
    const std::vector<std::string> xyz{"-alpha", "off", "-colorspace", "XYZ", "-depth", "32", "-define",
                                       "quantum:format=floating-point", "-endian", "LSB", "rgb:-"};
    const std::vector<std::string> luminance{"-alpha", "off", "-colorspace", "XYZ", "-channel", "G", "-separate",
                                             "-depth", "32", "-define", "quantum:format=floating-point", "-endian",
                                             "LSB", "gray:-"};
    enum class Reference
    {
        Magick,           // ImageMagick's reading of the file
        Libtiff,          // libtiff's RGBA reader's
        Samples,          // the 8-bit samples written
        Strip             // the same samples written in one strip, loaded here
    };
    struct Case
    {
        const char* name;
        LibtiffLayout layout;
        std::vector<std::string> samples; // ImageMagick's arguments for them, after the picture
        Reference reference = Reference::Magick;
        int tolerance = 0;
        const char* canvas = nullptr; // instead of the picture: a flat colour of this size
        const char* size = nullptr;   // without a canvas: the picture scaled to this size
    };
    const Case cases[] = {
        {"jbig.tif", {COMPRESSION_JBIG, PHOTOMETRIC_MINISBLACK, 1, 1}, bilevel},
        {"pixarlog.tif", {COMPRESSION_PIXARLOG, PHOTOMETRIC_RGB, 8, 4, true}, rgba},
        {"lerc.tif", {COMPRESSION_LERC, PHOTOMETRIC_RGB, 8, 4, true}, rgba, Reference::Samples},
        {"logluv.tif", {COMPRESSION_SGILOG, PHOTOMETRIC_LOGLUV, 0, 3, false, false, SAMPLEFORMAT_IEEEFP,
                        SGILOGDATAFMT_FLOAT}, xyz, Reference::Libtiff},
        {"logluv24.tif", {COMPRESSION_SGILOG24, PHOTOMETRIC_LOGLUV, 0, 3, false, false, SAMPLEFORMAT_IEEEFP,
                          SGILOGDATAFMT_FLOAT}, xyz, Reference::Libtiff},
        {"logl.tif", {COMPRESSION_SGILOG, PHOTOMETRIC_LOGL, 0, 1, false, false, SAMPLEFORMAT_IEEEFP,
                      SGILOGDATAFMT_FLOAT}, luminance, Reference::Libtiff},
        {"ycbcr-planes.tif", {COMPRESSION_LZW, PHOTOMETRIC_YCBCR, 8, 3, false, true},
         {"-alpha", "off", "-colorspace", "YCbCr", "-depth", "8", "-interlace", "Plane", "rgb:-"}, Reference::Magick,
         1},
        {"signed.tif", {COMPRESSION_ZSTD, PHOTOMETRIC_RGB, 8, 4, true, false, SAMPLEFORMAT_INT}, rgba,
         Reference::Samples},
        {"signed-grey-alpha.tif", {COMPRESSION_ZSTD, PHOTOMETRIC_MINISBLACK, 8, 2, true, false, SAMPLEFORMAT_INT},
         greyAlpha, Reference::Samples},
        // Grey in tiles that the image cuts: the second column of 48 x 16 tiles holds 16 of the 64
        // columns.
        {"signed-grey-alpha-tiled.tif",
         Tiled({COMPRESSION_ZSTD, PHOTOMETRIC_MINISBLACK, 8, 2, true, false, SAMPLEFORMAT_INT}, 48, 16), greyAlpha,
         Reference::Samples},
        {"grey-alpha-without-photometric-tiled.tif",
         WithoutPhotometric(Tiled({COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 8, 2, true}, 48, 16)), greyAlpha,
         Reference::Samples},
        {"signed-grey16-tiled.tif",
         Tiled({COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 16, 1, false, false, SAMPLEFORMAT_INT}, 48, 16), grey16,
         Reference::Strip},
        // LZMA in xz's largest preset (a dictionary of 64 MiB), and in tiles.
        {"lzma-preset9.tif", WithLzmaPreset({COMPRESSION_LZMA, PHOTOMETRIC_RGB, 8, 4, true}, 9), rgba},
        {"lzma-tiled.tif", Tiled({COMPRESSION_LZMA, PHOTOMETRIC_RGB, 8, 4, true}, 48, 16), rgba},
        // Images smaller than their tiles in both directions, or in one, kinds read here and kinds
        // of libtiff's reader, against the same samples in one strip: the picture scaled to the size.
        {"signed-grey-alpha-17x2-in-16x16.tif",
         Tiled({COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 8, 2, true, false, SAMPLEFORMAT_INT}, 16, 16), greyAlpha,
         Reference::Strip, 0, nullptr, "17x2"},
        {"cmyk-37x23-in-256x256.tif", Tiled({COMPRESSION_NONE, PHOTOMETRIC_SEPARATED, 8, 4}, 256, 256), cmyk,
         Reference::Strip, 0, nullptr, "37x23"},
        {"signed-rgba-234x213-in-240x224.tif",
         Tiled({COMPRESSION_LZW, PHOTOMETRIC_RGB, 8, 4, true, false, SAMPLEFORMAT_INT}, 240, 224), rgba,
         Reference::Strip, 0, nullptr, "234x213"},
        {"grey-alpha-without-photometric-20x40-in-32x16.tif",
         WithoutPhotometric(Tiled({COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 8, 2, true}, 32, 16)), greyAlpha,
         Reference::Strip, 0, nullptr, "20x40"},
        {"signed-palette-alpha-20x40-in-32x16.tif",
         Tiled({COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 8, 2, true, false, SAMPLEFORMAT_INT}, 32, 16), greyAlpha,
         Reference::Strip, 0, nullptr, "20x40"},
        {"signed-grey16-40x10-in-16x16.tif",
         Tiled({COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 16, 1, false, false, SAMPLEFORMAT_INT}, 16, 16), grey16,
         Reference::Strip, 0, nullptr, "40x10"},
        {"rgb-37x23-in-256x256.tif", Tiled({COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3}, 256, 256), rgb, Reference::Strip,
         0, nullptr, "37x23"},
        {"lzma-cmyk-37x23-in-256x256.tif", Tiled({COMPRESSION_LZMA, PHOTOMETRIC_SEPARATED, 8, 4}, 256, 256), cmyk,
         Reference::Strip, 0, nullptr, "37x23"},
        {"lzma-signed-grey-alpha-17x2-in-16x16.tif",
         Tiled({COMPRESSION_LZMA, PHOTOMETRIC_MINISBLACK, 8, 2, true, false, SAMPLEFORMAT_INT}, 16, 16), greyAlpha,
         Reference::Strip, 0, nullptr, "17x2"},
        {"lzma-rgba-234x213-in-240x224.tif", Tiled({COMPRESSION_LZMA, PHOTOMETRIC_RGB, 8, 4, true}, 240, 224), rgba,
         Reference::Strip, 0, nullptr, "234x213"},
        {"pixarlog-1024.tif", {COMPRESSION_PIXARLOG, PHOTOMETRIC_RGB, 8, 3}, rgb, Reference::Libtiff, 0,
         "xc:rgb(96,160,224)", "1024x1024"},
        {"lerc-1024.tif", {COMPRESSION_LERC, PHOTOMETRIC_RGB, 8, 3}, rgb, Reference::Libtiff, 0,
         "xc:rgb(96,160,224)", "1024x1024"},
        {"cmyk-planes-1024.tif", {COMPRESSION_LZW, PHOTOMETRIC_SEPARATED, 8, 4, false, true},
         {"-depth", "8", "-interlace", "Plane", "cmyk:-"}, Reference::Libtiff, 0, "xc:cmyk(20,80,140,30)",
         "1024x1024"},
        {"fax4-8192.tif", {COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 1, 1}, {"-depth", "1", "gray:-"},
         Reference::Libtiff, 0, "xc:white", "8192x64"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"convert"};
        if (c.canvas)
            argv.insert(argv.end(), {"-size", c.size, c.canvas});
        else
            argv.push_back("picture.png");
        if (!c.canvas && c.size)
            argv.insert(argv.end(), {"-resize", std::string(c.size) + "!"});
        argv.insert(argv.end(), c.samples.begin(), c.samples.end());
        std::string samples;
        ASSERT_EQ(0, ArborTest::Run(argv, folder, &samples));
        const std::uint32_t width = c.size ? std::stoul(c.size) : 64;
        const std::uint32_t height = c.size ? std::stoul(std::strchr(c.size, 'x') + 1) : 32;
        const Bytes tiff = WrittenByLibtiff(folder + "/" + c.name, width, height, c.layout, samples);
        std::vector<Rgba> pixels;
        if (!LoadsQuietly(tiff, pixels))
            continue;
        // The texture's sides are rounded up to powers of two: a strip twin is scaled alike.
        const auto powerOfTwo = [](std::uint32_t side) { return std::size_t(1) << (32 - __builtin_clz(side - 1)); };
        ASSERT_EQ(pixels.size(), (width > 1 ? powerOfTwo(width) : 1) * (height > 1 ? powerOfTwo(height) : 1));
        switch (c.reference)
        {
        case Reference::Magick: EXPECT_LE(WorstDifference(pixels, MagickPixels(c.name, 8)), c.tolerance); break;
        case Reference::Libtiff:
            EXPECT_LE(WorstDifference(pixels, LibtiffPixels(folder + "/" + c.name)), c.tolerance);
            break;
        case Reference::Samples:
            EXPECT_LE(WorstDifference(pixels, StoredPixels(samples, c.layout.samples)), c.tolerance);
            break;
        case Reference::Strip:
        {
            const Bytes strip = WrittenByLibtiff(folder + "/strip-" + c.name, width, height, Tiled(c.layout, 0, 0), samples);
            std::vector<Rgba> stripPixels;
            if (LoadsQuietly(strip, stripPixels))
            {
                EXPECT_EQ(pixels, stripPixels);
            }
            break;
        }
        }
    }
}

// Broken, unread and oversized files, each loaded in a child process under an address-space limit
// and a time budget: refused with the system's text and nothing printed, or loaded where what
// is broken lies beyond the first page. LZMA strips whose streams declare dictionaries of
// gigabytes are loaded with room for what liblzma would reserve for them, so that only the check
// of their streams refuses them; a block the decoder does not reach is not held against the file.
TEST_F(TiffTest, BrokenAndOversizedFilesAreRefusedQuietly)
{
    const Bytes rgba = Written("rgba.tif", {"-depth", "8", "-compress", "LZW"}); // one strip, directory last
    const Bytes tiled = Written("tiles.tif", {"-depth", "8", "-compress", "LZW", "-define", "tiff:tile-geometry=48x16"});
    const Bytes palette = Written("palette.tif", {"-alpha", "off", "+dither", "-colors", "16", "-compress", "LZW"});
    const std::size_t directory = DirectoryOffset(rgba);
    const std::size_t entries = rgba.at(directory) | rgba.at(directory + 1) << 8;
    const std::size_t nextDirectory = directory + 2 + 12 * entries;
    const std::uint32_t stripBytes = Get32(rgba, EntryOf(rgba, StripByteCounts) + 8);
    Bytes unknownColourMap = palette;
    unknownColourMap.at(EntryOf(palette, ColorMap)) = 0xFE; // tag 320 becomes 510, which is no colour map
    // Two SHORTs in the entry itself: 3 pixels across, 1 down.
    Bytes ycbcrIn3x1 = WrittenByLibtiff(folder + "/ycbcr3x1.tif", 64, 32, {COMPRESSION_NONE, PHOTOMETRIC_YCBCR, 8, 3},
                                        std::string(64 * 32 * 3, '\x55'));
    Put32(ycbcrIn3x1, EntryOf(ycbcrIn3x1, YCbCrSubsampling) + 8, 3 | 1 << 16);
    Bytes farNextDirectory = rgba;
    Put32(farNextDirectory, nextDirectory, 0xFFFFFFF0u);
    std::string bilevel;
    ASSERT_EQ(0, ArborTest::Run({"convert", "picture.png", "-alpha", "off", "-monochrome", "-depth", "1", "gray:-"},
                                folder, &bilevel));
    Bytes hugeJbig = WrittenByLibtiff(folder + "/huge-jbig.tif", 64, 32,
                                      {COMPRESSION_JBIG, PHOTOMETRIC_MINISBLACK, 1, 1}, bilevel);
    // The width and height of the header inside the strip, stored bit-reversed as libtiff writes
    // JBIG in the default fill order: 2^31 is 80 00 00 00.
    const std::size_t header = Get32(hugeJbig, EntryOf(hugeJbig, StripOffsets) + 8);
    for (const std::size_t field : {header + 4, header + 8})
        Put32(hugeJbig, field, 0x01);
    // LZMA strips as libtiff writes them in xz's largest preset, the dictionary then made larger.
    std::string samples;
    ASSERT_EQ(0, ArborTest::Run({"convert", "picture.png", "-depth", "8", "rgba:-"}, folder, &samples));
    const LibtiffLayout lzmaRgba = WithLzmaPreset({COMPRESSION_LZMA, PHOTOMETRIC_RGB, 8, 4, true}, 9);
    LibtiffLayout reversedLzmaRgba = lzmaRgba;
    reversedLzmaRgba.fillOrder = FILLORDER_LSB2MSB;
    const Bytes lzma = WrittenByLibtiff(folder + "/lzma.tif", 64, 32, lzmaRgba, samples);
    const Bytes cmykLzma = WrittenByLibtiff(folder + "/cmyk-lzma.tif", 64, 32,
                                            WithLzmaPreset({COMPRESSION_LZMA, PHOTOMETRIC_SEPARATED, 8, 4}, 9), samples);
    const Bytes reversedLzma = WrittenByLibtiff(folder + "/reversed-lzma.tif", 64, 32, reversedLzmaRgba, samples);
    const std::size_t block = StripOf(lzma) + XzStreamHeaderBytes;
    ASSERT_EQ(lzma.at(DictionaryByte(lzma, block)), Dictionary64MiB);
    const auto inHuge = [](const Bytes& tiff) { return WithDictionary(tiff, StripOf(tiff) + XzStreamHeaderBytes, Dictionary2GiB); };
    // xz's own streams of the strip's 8,192 bytes and 1,000 more, in blocks of 8,192 and 8,193 bytes:
    // the decoder reaches the second block's header as the first fills the strip, not after.
    const std::string beyond = samples + std::string(1000, 'x');
    const XzStream exact = WrittenByXz(folder, "exact", beyond, 8192), past = WrittenByXz(folder, "past", beyond, 8193);
    ASSERT_EQ(exact.blocks.size(), 2u);
    ASSERT_EQ(past.blocks.size(), 2u);
    const Bytes exactLzma = WithStrip(lzma, exact.bytes), pastLzma = WithStrip(lzma, past.bytes);
    ArborTest::WriteWholeFile(folder + "/lzma-xz-blocks.tif", std::string(exactLzma.begin(), exactLzma.end())); // a seed
    const std::size_t appended = lzma.size();
    struct Case
    {
        const char* what;
        Bytes bytes;
        BoundedOutcome outcome;
        const char* message;
        std::size_t addressSpace = std::size_t(256) << 20;
    };
    // Room beside what the test already holds for an image of the 2^26 pixels the budget allows and
    // for liblzma's reservation of 4 GiB, so that only the decoder's own checks refuse.
    const std::size_t roomy = ArborTest::AddressSpaceInUse() + (std::size_t(6) << 30);
    const Case cases[] = {
        {"a directory of 60000 x 60000 pixels", WithValue(WithValue(rgba, ImageWidth, 60000), ImageLength, 60000),
         BoundedOutcome::Threw, tooLarge},
        {"tiles of 65520 x 65520 pixels on a small image",
         WithValue(WithValue(tiled, TileWidth, 65520), TileLength, 65520), BoundedOutcome::Threw, tooLarge},
        {"cut before its directory", Cut(rgba, directory), BoundedOutcome::Threw, undecodable},
        {"cut inside its directory", Cut(rgba, directory + 30), BoundedOutcome::Threw, undecodable},
        {"cut after its header", Cut(rgba, 8), BoundedOutcome::Threw, undecodable},
        {"a strip that ends past the file", WithValue(rgba, StripByteCounts, stripBytes + 1000),
         BoundedOutcome::Threw, undecodable},
        {"a strip far outside the file", WithValue(rgba, StripOffsets, 0xFFFFFF00u), BoundedOutcome::Threw,
         undecodable},
        {"2^28 strip offsets in a small file", WithCount(rgba, StripOffsets, 1u << 28), BoundedOutcome::Threw,
         undecodable},
        {"65535 samples a pixel", WithValue(rgba, SamplesPerPixel, 65535), BoundedOutcome::Threw, undecodable},
        {"a palette without its colour map", unknownColourMap, BoundedOutcome::Threw, undecodable},
        {"a compression libtiff has no codec for (JPEG 2000)", WithValue(rgba, Compression, 34712),
         BoundedOutcome::Threw, undecodable},
        // libtiff's RGBA reader converts L*a*b* of three samples and CMYK of 8 bits only.
        {"L*a*b* with alpha", Written("lab-alpha.tif", {"-colorspace", "Lab", "-depth", "8", "-compress", "LZW"}),
         BoundedOutcome::Threw, undecodable},
        {"16-bit CMYK",
         Written("cmyk16.tif", {"-alpha", "off", "-colorspace", "CMYK", "-depth", "16", "-compress", "LZW"}),
         BoundedOutcome::Threw, undecodable},
        // jbig-kit would take the size from there and end the process when it cannot allocate it.
        {"a JBIG header declaring 2^31 x 2^31 pixels", hugeJbig, BoundedOutcome::Threw, undecodable},
        {"floating-point samples",
         Written("float.tif", {"-depth", "32", "-define", "quantum:format=floating-point", "-compress", "Zip"}),
         BoundedOutcome::Threw, undecodable},
        {"complex integer samples",
         WrittenByLibtiff(folder + "/complex.tif", 64, 32,
                          {COMPRESSION_NONE, PHOTOMETRIC_RGB, 16, 4, true, false, SAMPLEFORMAT_COMPLEXINT},
                          std::string(64 * 32 * 8, '\x55')),
         BoundedOutcome::Threw, undecodable},
        {"a next directory far outside the file", farNextDirectory, BoundedOutcome::Returned, ""},
        // The directory read for the layout and the one read for the pixels differ.
        {"one uncompressed strip claiming the whole image, cut", OneStripClaimingTheWholeImage(),
         BoundedOutcome::Threw, undecodable, roomy},
        // Sample widths and inks neither reads.
        {"a 3-bit palette", WrittenByLibtiff(folder + "/palette3.tif", 64, 32,
                                             {COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 3, 1}, std::string(24 * 32, '\x55')),
         BoundedOutcome::Threw, undecodable},
        {"6-bit grey", WrittenByLibtiff(folder + "/grey6.tif", 64, 32, {COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 6, 1},
                                        std::string(48 * 32, '\x55')),
         BoundedOutcome::Threw, undecodable},
        {"2-bit CMYK", WrittenByLibtiff(folder + "/cmyk2.tif", 64, 32, {COMPRESSION_NONE, PHOTOMETRIC_SEPARATED, 2, 4},
                                        std::string(64 * 32, '\x55')),
         BoundedOutcome::Threw, undecodable},
        // L*a*b* and YCbCr outside the layouts either reads.
        {"L*a*b* in planes", WrittenByLibtiff(folder + "/lab-planes.tif", 64, 32,
                                              {COMPRESSION_NONE, PHOTOMETRIC_CIELAB, 8, 3, false, true},
                                              std::string(64 * 32 * 3, '\x55')),
         BoundedOutcome::Threw, undecodable},
        {"16-bit YCbCr", WrittenByLibtiff(folder + "/ycbcr16.tif", 64, 32, {COMPRESSION_NONE, PHOTOMETRIC_YCBCR, 16, 3},
                                          std::string(64 * 32 * 6, '\x55')),
         BoundedOutcome::Threw, undecodable},
        {"YCbCr in blocks of 3 x 1 pixels", ycbcrIn3x1, BoundedOutcome::Threw, undecodable},
        // Dictionaries beyond xz's presets and the strip's 8,192 bytes, which liblzma would reserve.
        {"an LZMA strip declaring a 2 GiB dictionary", inHuge(lzma), BoundedOutcome::Threw, undecodable, roomy},
        {"an LZMA strip declaring a 4 GiB dictionary", WithDictionary(lzma, block, Dictionary4GiB),
         BoundedOutcome::Threw, undecodable, roomy},
        {"a 2 GiB dictionary in the reversed fill order", WithStripBitsReversed(inHuge(WithStripBitsReversed(reversedLzma))),
         BoundedOutcome::Threw, undecodable, roomy},
        {"a 2 GiB dictionary in an LZMA strip of CMYK, for libtiff's RGBA reader", inHuge(cmykLzma), BoundedOutcome::Threw,
         undecodable, roomy},
        {"a 2 GiB dictionary in the block after the one that fills the strip",
         WithDictionary(exactLzma, appended + exact.blocks[1], Dictionary2GiB), BoundedOutcome::Threw, undecodable,
         roomy},
        {"a 2 GiB dictionary in a block after the strip's bytes",
         WithDictionary(pastLzma, appended + past.blocks[1], Dictionary2GiB), BoundedOutcome::Returned, "",
         roomy},
    };
    for (const Case& c : cases)
    {
        ArborTest::BoundedLimits limits;
        limits.addressSpaceBytes = c.addressSpace;
        const ArborTest::BoundedResult result = ArborTest::RunBounded(
            [&] {
                std::string printed;
                try
                {
                    Loaded(c.bytes, printed);
                }
                catch (const std::runtime_error&)
                {
                    if (!printed.empty())
                        throw std::runtime_error("printed " + printed);
                    throw;
                }
                if (!printed.empty())
                    throw std::runtime_error("printed " + printed);
            },
            limits);
        EXPECT_EQ(result.outcome, c.outcome) << c.what << ": " << ArborTest::ToString(result.outcome) << " "
                                             << result.message;
        EXPECT_EQ(result.message, c.message) << c.what;
    }
}

// A COLLADA document that names a TIFF image draws its mesh with it.
TEST_F(TiffTest, ColladaModelDrawsWithItsTiffTexture)
{
    const Bytes tiff = Written("leaf.tif", {"-depth", "8", "-compress", "LZW"});
    const std::string document =
        "<?xml version=\"1.0\"?>\n<COLLADA><asset><up_axis>Z_UP</up_axis></asset>"
        "<library_images><image id=\"leaf\"><init_from>leaf.tif</init_from></image></library_images>"
        "<library_materials><material id=\"m\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_effects><effect id=\"fx\"><profile_COMMON>"
        "<newparam sid=\"surface\"><surface type=\"2D\"><init_from>leaf</init_from></surface></newparam>"
        "<newparam sid=\"sampler\"><sampler2D><source>surface</source></sampler2D></newparam>"
        "<technique><lambert><diffuse><texture texture=\"sampler\"/></diffuse></lambert></technique>"
        "</profile_COMMON></effect></library_effects>"
        "<library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"p\"><float_array>1 0 0 0 0 0 0 1 0</float_array></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\" material=\"s\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p>"
        "</triangles></mesh></geometry></library_geometries>"
        "<library_visual_scenes><visual_scene id=\"scene\"><node id=\"n\"><instance_geometry url=\"#g\">"
        "<bind_material><technique_common><instance_material symbol=\"s\" target=\"#m\"/></technique_common>"
        "</bind_material></instance_geometry></node></visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#scene\"/></scene></COLLADA>";
    ReaderTest::WriteText(folder + "/leaf.dae", document);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const ReaderTest::LoadedModel model(folder + "/leaf.dae");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(model->GetLevel(0).size(), 1u);
    const auto texture = model->GetLevel(0).front()->GetReflectivityTexture();
    ASSERT_TRUE(texture);
    // The readers' flags for colour textures: premultiplied, gamma-corrected.
    const auto direct = TextureFromBytes(tiff, true, true);
    EXPECT_EQ(texture->GetData().GetLevel(0).width, 64u);
    EXPECT_EQ(Level0(*texture), Level0(*direct));
}
