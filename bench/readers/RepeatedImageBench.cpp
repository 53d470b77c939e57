// Models that name one large image many times, loaded through the format dispatcher:
//  - a TXF file whose Textures block names one 4096 x 4096 PNG N times;
//  - a package whose txfc entry has N mesh records naming one 64 MiB image entry (a 4096 x 4096
//    uncompressed TGA of 32-bit pixels), loaded through the package listing (both variants).
// Time is the process's processor time per load (the machine may be busy with other builds);
// the *_PeakMemory runs report the growth of the peak resident memory during one load. Images
// are made with ImageMagick, the package with 7zz.
#include "Packages.h"
#include "ReaderBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API;

namespace {

constexpr unsigned kImageSide = 4096;

const std::string& Folder()
{
    static const std::string folder = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "arbor-bench-repeated";
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

// A smooth gradient with partial alpha, in the given ImageMagick output format ("PNG32", "TGA"),
// uncompressed where the format has a choice.
std::string MakeImage(const std::string& name, const std::string& format)
{
    const std::string path = Folder() + "/" + name;
    if (std::filesystem::exists(path))
        return path;
    const std::string side = std::to_string(kImageSide);
    if (ArborTest::Run({"convert", "-size", side + "x" + side, "gradient:red-blue", "-alpha", "set", "-channel", "A",
                        "-evaluate", "set", "80%", "+channel", "-compress", "none", format + ":" + path},
                       Folder()) != 0)
        throw std::runtime_error("convert failed for " + path);
    return path;
}

std::string TxfPath(unsigned names)
{
    MakeImage("big.png", "PNG32");
    const std::string path = Folder() + "/repeated-" + std::to_string(names) + ".txf";
    std::string text = "<?txf_version='0.91'?>\n<Textures>\n";
    for (unsigned i = 1; i <= names; ++i)
        text += "<tex_number> " + std::to_string(i) + " </tex_number>\n<tex_name> big.png </tex_name>\n";
    ArborTest::WriteWholeFile(path, text + "</Textures>\n");
    return path;
}

std::string PackagePath(unsigned records)
{
    static std::map<unsigned, std::string> made;
    std::string& path = made[records];
    if (path.empty())
    {
        const std::string image = ArborTest::ReadWholeFile(MakeImage("big.tga", "TGA"));
        const std::string model = ReaderBench::TxfcNaming(std::vector<std::string>(records, "big.tga"));
        path = ArborTest::MakePackage(Folder(), "repeated-" + std::to_string(records) + ".verdalis",
                                      {{"model.txfc2", model}, {"big.tga", image}}, {});
    }
    return path;
}

Assets::Loader& BenchLoader()
{
    static Assets::Loader loader;
    return loader;
}

void TimeLoads(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
        state.SetIterationTime(ReaderBench::CpuSecondsOf([&] { ReaderBench::LoadModel(BenchLoader(), path); }));
    state.counters["names"] = double(state.range(0));
    state.counters["file_KB"] = double(std::filesystem::file_size(path)) / 1024;
}

void PeakOfOneLoad(benchmark::State& state, const std::string& path)
{
    long peak = 0;
    for (auto _ : state)
    {
        ReaderBench::ResetPeakResident();
        const long before = ReaderBench::PeakResidentKb();
        ReaderBench::LoadModel(BenchLoader(), path);
        peak = std::max(peak, ReaderBench::PeakResidentKb() - before);
    }
    state.counters["peak_rss_growth_MB"] = double(peak) / 1024;
}

void BM_TxfRepeatedTexture(benchmark::State& state)
{
    TimeLoads(state, TxfPath(unsigned(state.range(0))));
}

void BM_TxfcPackageRepeatedImage(benchmark::State& state)
{
    TimeLoads(state, PackagePath(unsigned(state.range(0))));
}

void BM_TxfRepeatedTexture_PeakMemory(benchmark::State& state)
{
    PeakOfOneLoad(state, TxfPath(unsigned(state.range(0))));
}

void BM_TxfcPackageRepeatedImage_PeakMemory(benchmark::State& state)
{
    PeakOfOneLoad(state, PackagePath(unsigned(state.range(0))));
}

BENCHMARK(BM_TxfRepeatedTexture)->Arg(1)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TxfcPackageRepeatedImage)
    ->Arg(1)
    ->Arg(20)
    ->Arg(200)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Last: resetting the peak switches the allocator to returning memory at once.
BENCHMARK(BM_TxfRepeatedTexture_PeakMemory)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TxfcPackageRepeatedImage_PeakMemory)
    ->Arg(1)
    ->Arg(20)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
