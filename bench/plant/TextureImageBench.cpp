// LoadTextureImage on the image fixtures and on a 4096 x 4096 PNG and JPEG, with the flags the model
// readers pass for colour textures (premultiply, gamma-correct, premultiplied chain). The time covers
// decoding, scaling and the whole mipmap chain.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Texture.h"
#include "plant/TextureImage.h"

#include "TextureImageBytes.h"

#include <IL/il.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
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

// A 4096 x 4096 picture of smooth colour under fine noise, which compresses about as badly as a
// photograph, with an alpha ramp from top to bottom; written by DevIL (libpng, libjpeg at quality 90).
std::vector<unsigned char> LargeImage(ILenum type)
{
    const ILuint side = 4096;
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
}
