// Loading a large txfc model (50 meshes of 20,000 vertices, 50 textures of 256 x 256, both
// variants) against the floor of that work: reading the file's bytes and decoding each texture
// once. Counters: peak resident memory during a load, and the load / floor ratio.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Model.h"
#include "plant/TextureImage.h"
#include "txfc/SamplePlant.h"

#include "ReaderBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant::Loader;

namespace {

constexpr unsigned kMeshes = 50;
constexpr unsigned kVerticesPerMesh = 20000;
// Each mesh has 19,998 triangles from the index loop below, and each texture is 256 × 256 RGBA,
// 262,144 bytes before encoding.
constexpr unsigned kTextureSide = 256;

std::string TextureName(unsigned i)
{
    return "texture" + std::to_string(i) + ".png";
}

// Writes the model once per process; returns the txfc path.
const std::string& ModelPath()
{
    // The lambda runs on the first call only, so the model and its images are written once per
    // process and every later call returns the same path.
    static const std::string path = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "arbor-bench-readers";
        std::filesystem::create_directories(folder);
        ArborTools::SamplePlant plant;
        TxfcFile& f = plant.txfc;
        // Zeroing the header first leaves every field not set below at 0.
        std::memset(&f.header, 0, sizeof f.header);
        f.header.texelFactor = 1.0f;
        f.header.scale0 = 1.0f;
        f.materialGroups = {{{{0.5f, 0.5f, 0.5f}, 0, {0, 0, 0}, 8}}};
        // A fixed seed makes every run write the same pixels; the unsigned arithmetic wraps modulo
        // 2^32.
        std::uint32_t noise = 12345;
        for (unsigned m = 0; m < kMeshes; ++m)
        {
            TxfcMeshRecord<TxfcVertex> record;
            record.textureName = TextureName(m);
            record.pass = m % 2;
            record.vertices.resize(kVerticesPerMesh);
            for (unsigned v = 0; v < kVerticesPerMesh; ++v)
            {
                TxfcVertex& x = record.vertices[v];
                std::memset(&x, 0, sizeof x);
                // Vertices lie on a grid 100 wide, one layer per mesh: v = 250 in mesh 3 gives
                // (50, 2, 3).
                x.position[0] = float(v % 100);
                x.position[1] = float(v / 100);
                x.position[2] = float(m);
                x.normal[2] = 0.5f + float(v % 7) * 0.1f;
                x.texCoord[0] = float(v % 100) / 100;
            }
            // Stopping at v + 2 < kVerticesPerMesh keeps every index in range; the last triangle
            // is (19997, 19998, 19999).
            for (std::uint32_t v = 0; v + 2 < kVerticesPerMesh; ++v)
                record.indices.insert(record.indices.end(), {v, v + 1, v + 2});
            f.meshes.push_back(std::move(record));

            ArborTools::SampleImage image{TextureName(m), kTextureSide, kTextureSide, {}};
            for (unsigned p = 0; p < kTextureSide * kTextureSide; ++p)
            {
                noise = noise * 1664525u + 1013904223u;
                // Red is p mod 256, the column within a row. Because >> binds tighter than &, the
                // alpha test reads bit 23 of noise, so alpha is 255 or 64.
                image.rgba.insert(image.rgba.end(), {std::uint8_t(p), std::uint8_t(noise >> 24), std::uint8_t(m * 5),
                                                     std::uint8_t(noise >> 16 & 0x80 ? 255 : 64)});
            }
            plant.images.push_back(std::move(image));
        }
        // Names texture0.png, one of the images written above.
        f.leaflessGroup.textureName = TextureName(0);
        f.leafGroup.vertices.resize(8 * 4);
        f.leaflessGroup.vertices.resize(8);
        f.leafTable = {0, 1, 2, 3};
        f.leaflessTable = {0, 1};
        ArborTools::WriteSamplePlant(plant, folder.string(), "large.txfc");
        return (folder / "large.txfc").string();
    }();
    return path;
}

Assets::Loader& BenchLoader()
{
    static Assets::Loader loader;
    return loader;
}

void LoadModel()
{
    ReaderBench::LoadModel(BenchLoader(), ModelPath());
}

// The floor: the model's bytes read once and every texture decoded once.
void ReadBytesAndDecodeOnce()
{
    const std::unique_ptr<Assets::File> file(BenchLoader().Load(ModelPath().c_str(), nullptr));
    // The whole file is read into one buffer, and DoNotOptimize keeps the read from being dropped.
    std::vector<unsigned char> bytes(file->GetLength());
    file->Read(bytes.data(), file->GetLength());
    benchmark::DoNotOptimize(bytes.data());
    for (unsigned m = 0; m < kMeshes; ++m)
    {
        const std::unique_ptr<Assets::File> image(BenchLoader().Load(TextureName(m).c_str(), file.get()));
        benchmark::DoNotOptimize(LoadTextureImage(*image, true, true, true));
    }
}

void BM_TxfcLoad(benchmark::State& state)
{
    // Calling ModelPath and loading once before the loop keeps writing the file and first-use
    // costs out of the measured loads.
    ModelPath();
    LoadModel(); // warm-up: page cache and DevIL start-up
    double load = 0, floor = 0;
    for (auto _ : state)
    {
        load += ReaderBench::CpuSecondsOf(LoadModel);
        // The floor runs with timing paused, so the benchmark's own time covers only the load,
        // while its CPU seconds still add to floor.
        state.PauseTiming();
        floor += ReaderBench::CpuSecondsOf(ReadBytesAndDecodeOnce);
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floor / double(state.iterations()) * 1000;
    // Both sums cover the same iterations, so the ratio is of averages; a floor of 0 would make it
    // infinite.
    state.counters["load_over_floor"] = load / floor;
}

BENCHMARK(BM_TxfcLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadBytesAndDecodeOnce(benchmark::State& state)
{
    ModelPath();
    for (auto _ : state)
        ReadBytesAndDecodeOnce();
}

BENCHMARK(BM_ReadBytesAndDecodeOnce)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadBytesOnly(benchmark::State& state)
{
    ModelPath();
    for (auto _ : state)
    {
        const std::unique_ptr<Assets::File> file(BenchLoader().Load(ModelPath().c_str(), nullptr));
        std::vector<unsigned char> bytes(file->GetLength());
        file->Read(bytes.data(), file->GetLength());
        benchmark::DoNotOptimize(bytes.data());
    }
}

BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs last: it switches the allocator to returning memory at once, which slows allocation.
void BM_TxfcLoadPeakMemory(benchmark::State& state)
{
    ModelPath();
    long peak = 0;
    for (auto _ : state)
    {
        // Resetting the peak before each load makes the difference measure only that load's
        // growth, not the highest earlier point in the process.
        ReaderBench::ResetPeakResident();
        const long before = ReaderBench::PeakResidentKb();
        LoadModel();
        peak = std::max(peak, ReaderBench::PeakResidentKb() - before);
    }
    state.counters["peak_rss_growth_MB"] = double(peak) / 1024;
    // The size is given in MiB, dividing by 2^20.
    state.counters["file_MB"] = double(std::filesystem::file_size(ModelPath())) / (1 << 20);
}

BENCHMARK(BM_TxfcLoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
