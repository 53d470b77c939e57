// One 50 MB entry of a 7z package: loaded through the Loader, and extracted by 7zz itself
// (to /dev/null) from the same package in the same run, for a ratio between the two.
#include "Packages.h"

#include "assets/Loader.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <random>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using namespace Orvelin::API::Assets;

namespace {

const std::size_t kEntrySize = 50u << 20;

// Text-like bytes: words from a small vocabulary, so LZMA2 has work of a realistic kind.
std::string PlantLikeText(std::size_t size)
{
    static const char* const words[] = {"vertex", "0.125", "-3.5", "leaf", "bark", "normal", "1", "42.0625",
                                        "uv", "\n", "face", "17", "branch", "0.0", "texture", " "};
    std::mt19937 random(11);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random() % 16];
        text += ' ';
    }
    text.resize(size);
    return text;
}

const std::string& Package()
{
    static const std::string package = [] {
        const std::string folder = (fs::temp_directory_path() / "arbor-bench-package").string();
        fs::create_directories(folder);
        const fs::path made = fs::path(folder) / "big.verdalis";
        if (fs::exists(made)) // the same bytes every time: made once per machine
            return made.string();
        return ArborTest::MakePackage(folder, "big.verdalis", {{"models/big.txf", PlantLikeText(kEntrySize)}},
                                      {"-m0=LZMA2", "-mx=5"});
    }();
    return package;
}

void BM_LoadEntry(benchmark::State& state)
{
    const std::string name = Package() + "/models/big.txf";
    Loader loader;
    for (auto _ : state) {
        std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
        benchmark::DoNotOptimize(file->GetLength());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void BM_7zzExtract(benchmark::State& state)
{
    const std::string package = Package();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"7zz", "e", "-so", "-bd", "-mmt=1", package.c_str(), "models/big.txf", nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "7zz", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("cannot start 7zz");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

} // namespace

BENCHMARK(BM_LoadEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_7zzExtract)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
