// LoadTextureImage on the image fixtures and on a 4096 x 4096 PNG and JPEG and a 1024 x 1024 LZW
// TIFF, with the flags the model readers pass for colour textures (premultiply, gamma-correct,
// premultiplied chain). The time covers decoding, scaling and the whole mipmap chain. The decoding
// alone of that TIFF and of the picture as YCbCr subsampled 2 x 2 is measured beside libtiff's own
// TIFFReadRGBAImage of the same bytes, its floor, and on hostile TIFF files whose strips all share
// one compressed stream, each beside its control, and on LZMA strips changing their dictionary as
// often as an image may, beside one dictionary.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Texture.h"
#include "plant/TextureImage.h"
#include "plant/image/ImageDecoding.h"

#include "TextureImageBytes.h"
#include "TiffStreamBytes.h"

#include <IL/il.h>
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API;

namespace {

std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture of smooth colour under fine noise, which compresses about as badly as a photograph,
// with an alpha ramp from top to bottom.
std::vector<ILubyte> NoisyPicture(ILuint side)
{
    std::vector<ILubyte> rgba(std::size_t(side) * side * 4);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> noise(-12, 12);
    const auto channel = [&](double smooth) {
        return ILubyte(std::lround(std::fmin(255.0, std::fmax(0.0, smooth + noise(random)))));
    };
    for (ILuint y = 0; y < side; ++y)
        for (ILuint x = 0; x < side; ++x)
        {
            ILubyte* p = &rgba[(std::size_t(y) * side + x) * 4];
            p[0] = channel(128 + 100 * std::sin(x / 97.0) * std::cos(y / 131.0));
            p[1] = channel(128 + 90 * std::sin((x + y) / 211.0));
            p[2] = channel(128 + 80 * std::cos(x / 57.0 - y / 173.0));
            p[3] = ILubyte(255 - y * 128 / side);
        }
    return rgba;
}

// The 4096 x 4096 picture written by DevIL (libpng, libjpeg at quality 90).
std::vector<unsigned char> LargeImage(ILenum type)
{
    const ILuint side = 4096;
    std::vector<ILubyte> rgba = NoisyPicture(side);
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ilTexImage(side, side, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, rgba.data());
    ilSetInteger(IL_JPG_QUALITY, 90);
    std::vector<unsigned char> bytes(rgba.size() * 2);
    bytes.resize(ilSaveL(type, bytes.data(), static_cast<ILuint>(bytes.size())));
    ilDeleteImages(1, &image);
    if (bytes.empty())
        throw std::runtime_error("cannot write the large image");
    return bytes;
}

void LoadBytes(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    Assets::Loader loader;
    for (auto _ : state)
    {
        const std::unique_ptr<Assets::File> file(loader.Load(bytes.data(), static_cast<unsigned>(bytes.size())));
        const boost::shared_ptr<Plant::Texture> texture = Plant::Loader::LoadTextureImage(*file, true, true, true);
        benchmark::DoNotOptimize(texture->GetNumMipmapLevels());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

const std::uint32_t TiffSide = 1024;

// A 1024 x 1024 LZW TIFF of 8-bit samples that libtiff writes with the tags the function sets
// (besides its size), in a file of its own that the caller removes; the function writes the
// pixels, and says whether libtiff took them.
std::string LzwTiffFile(const std::function<bool(TIFF*)>& write)
{
    char path[] = "/tmp/arbor-bench-XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0)
        throw std::runtime_error("cannot make a file for the TIFF");
    close(descriptor);
    TIFF* out = TIFFOpen(path, "w");
    if (!out)
        throw std::runtime_error("cannot write the TIFF");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, TiffSide);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, TiffSide);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    const bool written = write(out);
    TIFFClose(out);
    if (!written)
        throw std::runtime_error("cannot write the TIFF");
    return path;
}

// The picture without its alpha: RGB with horizontal differencing (as ImageMagick writes it), in
// strips of libtiff's default size.
bool WriteRgb(TIFF* out)
{
    const std::vector<ILubyte> rgba = NoisyPicture(TiffSide);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));
    std::vector<unsigned char> row(TiffSide * 3);
    bool written = true;
    for (std::uint32_t y = 0; y < TiffSide; ++y)
    {
        for (std::uint32_t x = 0; x < TiffSide; ++x)
            std::copy_n(&rgba[(std::size_t(y) * TiffSide + x) * 4], 3, &row[x * 3]);
        written = written && TIFFWriteScanline(out, row.data(), y, 0) == 1;
    }
    return written;
}

// The picture as YCbCr (the default coefficients, full range), its chroma averaged over blocks of
// 2 x 2 pixels, each block's four luma samples and then its Cb and Cr, as libtiff's writer takes
// them; one strip of 16 rows after another.
bool WriteSubsampledYCbCr(TIFF* out)
{
    const std::vector<ILubyte> rgba = NoisyPicture(TiffSide);
    const std::uint32_t rows = 16;
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    const auto byte = [](double v) { return static_cast<unsigned char>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
    std::vector<unsigned char> strip;
    bool written = true;
    for (std::uint32_t top = 0; top < TiffSide; top += rows)
    {
        strip.clear();
        for (std::uint32_t y = top; y < top + rows; y += 2)
            for (std::uint32_t x = 0; x < TiffSide; x += 2)
            {
                double cb = 0, cr = 0;
                for (std::uint32_t i = 0; i < 4; ++i)
                {
                    const ILubyte* p = &rgba[(std::size_t(y + i / 2) * TiffSide + x + i % 2) * 4];
                    const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                    strip.push_back(byte(luma));
                    cb += (p[2] - luma) / 1.772 / 4;
                    cr += (p[0] - luma) / 1.402 / 4;
                }
                strip.push_back(byte(128 + cb));
                strip.push_back(byte(128 + cr));
            }
        written = written && TIFFWriteEncodedStrip(out, TIFFComputeStrip(out, top, 0), strip.data(),
                                                   static_cast<tmsize_t>(strip.size())) >= 0;
    }
    return written;
}

// The TIFF's decoding alone, into a bound DevIL image, and libtiff's own reading of the same file
// into packed RGBA words, from its mapped file.
void RegisterTiffDecoding(const std::string& name, const std::string& tiffPath, const std::vector<unsigned char>& bytes)
{
    benchmark::RegisterBenchmark(("DecodeTiff/" + name).c_str(), [bytes](benchmark::State& state) {
        ilInit();
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        for (auto _ : state)
        {
            Plant::Loader::DecodeTiff(bytes.data(), bytes.size());
            benchmark::DoNotOptimize(ilGetData());
        }
        ilDeleteImages(1, &image);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TIFFReadRGBAImage/" + name).c_str(), [tiffPath](benchmark::State& state) {
        std::vector<std::uint32_t> raster(std::size_t(TiffSide) * TiffSide);
        for (auto _ : state)
        {
            TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
            const bool read = tiff && TIFFReadRGBAImage(tiff, TiffSide, TiffSide, raster.data(), 1);
            if (tiff)
                TIFFClose(tiff);
            if (!read)
                state.SkipWithError("libtiff cannot read the TIFF");
            benchmark::DoNotOptimize(raster.data());
        }
    })->Unit(benchmark::kMillisecond);
}

// One TIFF's decoding into a bound DevIL image; a refusal counts as done, and is noted.
void DecodeTiffBytes(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    bool refused = false;
    for (auto _ : state)
    {
        try
        {
            Plant::Loader::DecodeTiff(bytes.data(), bytes.size());
        }
        catch (const std::runtime_error&)
        {
            refused = true;
        }
        benchmark::DoNotOptimize(ilGetData());
    }
    ilDeleteImages(1, &image);
    state.counters["refused"] = refused;
    state.counters["file_bytes"] = double(bytes.size());
}

// Every fixture that decodes to a texture; broken files are left out.
const char* const fixtures[] = {
    "corners.png", "corners-nogama.png", "corners-gamma100.png", "corners.tga", "corners.bmp", "corners.sgi",
    "grey128.png", "grey128-gamma100.png", "grey128.tga", "grey128.jpg", "halves.jpg", "palette.png",
    "grey.png", "grey-alpha.png", "rgba16.png", "640x480.png", "3x1.png", "premultiply.png",
};

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = std::string(ARBOR_FIXTURES) + "/images/";
    for (const char* name : fixtures)
    {
        const std::vector<unsigned char> bytes = ReadAll(folder + name);
        benchmark::RegisterBenchmark((std::string("LoadTextureImage/") + name).c_str(),
                                     [bytes](benchmark::State& state) { LoadBytes(state, bytes); })
            ->Unit(benchmark::kMicrosecond);
    }
    for (const ILenum type : {IL_PNG, IL_JPG})
    {
        const std::string kind = type == IL_PNG ? "png" : "jpg";
        // Made on first use, so that a run filtered to other cases does not hold them in memory.
        benchmark::RegisterBenchmark(("LoadTextureImage/4096x4096." + kind).c_str(),
                                     [type](benchmark::State& state) {
                                         static const std::vector<unsigned char> bytes = LargeImage(type);
                                         LoadBytes(state, bytes);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(5.0);
    }
    const std::string tiffPath = LzwTiffFile(WriteRgb), ycbcrPath = LzwTiffFile(WriteSubsampledYCbCr);
    const std::vector<unsigned char> tiff = ReadAll(tiffPath);
    benchmark::RegisterBenchmark("LoadTextureImage/1024x1024-lzw.tif",
                                 [tiff](benchmark::State& state) { LoadBytes(state, tiff); })
        ->Unit(benchmark::kMillisecond);
    RegisterTiffDecoding("1024x1024-lzw.tif", tiffPath, tiff);
    RegisterTiffDecoding("1024x1024-ycbcr-2x2-lzw.tif", ycbcrPath, ReadAll(ycbcrPath));
    std::vector<std::pair<std::string, PlantTest::SharedStripTiff>> shapes = PlantTest::SharedStreamShapes();
    for (auto& shape : PlantTest::DictionaryChangeShapes())
        shapes.push_back(std::move(shape));
    for (const auto& [name, shape] : shapes)
    {
        const std::vector<unsigned char> bytes = PlantTest::StripsSharingOneStream(shape);
        benchmark::RegisterBenchmark(("DecodeTiff/SharedStream/" + name).c_str(),
                                     [bytes](benchmark::State& state) { DecodeTiffBytes(state, bytes); })
            ->Unit(benchmark::kMillisecond);
    }
    // A small 1-bit PNG that declares 16384 x 16384 pixels, refused from its header; run alone (with
    // --benchmark_filter=Refused) under /usr/bin/time for the peak memory of a refusal.
    benchmark::RegisterBenchmark("LoadTextureImage/Refused/bilevel-16384x16384.png", [](benchmark::State& state) {
        const std::vector<unsigned char> bytes = PlantTest::BlackBilevelPng(16384);
        Assets::Loader loader;
        for (auto _ : state)
        {
            const std::unique_ptr<Assets::File> file(loader.Load(bytes.data(), static_cast<unsigned>(bytes.size())));
            try
            {
                Plant::Loader::LoadTextureImage(*file, true, true, true);
                state.SkipWithError("loaded");
            }
            catch (const std::runtime_error&)
            {
            }
        }
        state.counters["file_bytes"] = double(bytes.size());
    })->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(tiffPath.c_str());
    std::remove(ycbcrPath.c_str());
}
