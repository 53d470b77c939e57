// Package entries through the Loader against 7zz itself (extracting to /dev/null) from the same
// package in the same run, for a ratio between the two:
// - one 50 MB entry of a solid package (decoding speed);
// - the last, 1 KB entry of a non-solid package of 40 entries of 4 MB each, loaded and tested
//   with Exists (whether the entries before it are decoded at all);
// - the listing of a solid package of 20,000 small entries, whose header database is the largest
//   part of the work (its check before libarchive reads it included), and of a package of
//   1,000,000 empty entries, about as many as a header database within its budget names, beside
//   `bsdtar -tf` of the same package in turns, each in a process of its own for its peak resident
//   memory; and of 100,000 empty entries whose names a fixed hash would put into one run of a
//   table's slots, beside a control of spread names (the listing's index of names is keyed);
// - the last entry of a solid block behind entries whose sizes add up to a multiple of 64 KiB
//   (LZMA2 behind 23 entries of 2 MiB, PPMd behind one of 5 MiB), where libarchive cannot pass
//   over the entries before it by noting their sizes: the block must be decoded once, as 7zz does;
// - a package of 153 KB holding one 1 GiB entry of zeros, loaded in a child process for its
//   time and peak resident memory (the entry's own size is the most it may take).
#include "PackageBenchSupport.h"
#include "Packages.h"

#include "assets/Loader.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fs = boost::filesystem;
using namespace Orvelin::API::Assets;
using namespace PackageBench;

namespace {

const std::size_t kEntrySize = 50u << 20;
const int kManyEntries = 40;
const std::size_t kManyEntrySize = 4u << 20;
const char* const kLastEntry = "models/zz-last.txf"; // after the others in 7zz's order
const int kSmallEntries = 20000;
const int kMillionEntries = 1000000;

const std::string& BigPackage()
{
    static const std::string package =
        MadeOnce("big.verdalis", {{"models/big.txf", PlantLikeText(kEntrySize)}}, {"-m0=LZMA2", "-mx=5"});
    return package;
}

const std::string& ManyEntriesPackage()
{
    static const std::string package = [] {
        std::vector<ArborTest::StagedFile> files;
        for (int i = 0; i < kManyEntries; ++i)
            files.push_back({"models/part" + std::to_string(100 + i) + ".txf", PlantLikeText(kManyEntrySize, i)});
        files.push_back({kLastEntry, PlantLikeText(1024, 99)});
        return MadeOnce("many.verdalis", files, {"-m0=LZMA2", "-mx=5", "-ms=off"});
    }();
    return package;
}

const std::string& SmallEntriesPackage()
{
    static const std::string package = [] {
        std::vector<ArborTest::StagedFile> files;
        for (int i = 0; i < kSmallEntries; ++i)
            files.push_back({"leaves/leaf" + std::to_string(100000 + i) + ".txf", PlantLikeText(64, i)});
        return MadeOnce("small-entries.verdalis", files, {"-m0=LZMA2", "-mx=5"});
    }();
    return package;
}

// Empty files of the names makeNames gives, without times or attributes, packed from their folder
// as "." so that the names stand alone; made once per machine. The names are made only then: a
// million of them would stay in this process's heap, which the listing's child process inherits.
template <typename MakeNames>
std::string EmptyEntriesPackage(const std::string& packageName, MakeNames makeNames)
{
    const fs::path folder = Folder();
    const std::string made = (folder / packageName).string();
    if (fs::exists(made))
        return made;
    const fs::path stage = folder / ("stage-" + packageName);
    fs::remove_all(stage);
    fs::create_directories(stage);
    for (const std::string& name : makeNames())
        std::ofstream((stage / name).string());
    ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-bse0", "-mtm=off", "-mtc=off", "-mta=off", "-mtr=off", made, "."},
                   stage.string());
    fs::remove_all(stage);
    return made;
}

// A million empty files named 000000 to 999999: 14 bytes each in the header database (the names
// in UTF-16), which 7zz compresses, 14 MB in all, within the budget of 16 MiB.
const std::string& MillionEntriesPackage()
{
    static const std::string package = EmptyEntriesPackage("million-entries.verdalis", [] {
        std::vector<std::string> names;
        char name[8];
        for (int i = 0; i < kMillionEntries; ++i) {
            std::snprintf(name, sizeof name, "%06d", i);
            names.push_back(name);
        }
        return names;
    });
    return package;
}

// 100,000 empty entries whose names the standard library's fixed string hash puts into the first
// 1,024 of the 262,144 slots a table of open addressing (at most half full) has for them, or, for
// the control, as many names of the same length that it spreads. Names a package can aim at one
// run of slots make every name's lookup walk that run, when the listing's index hashes them so.
const int kAimedEntries = 100000;

const std::string& AimedNamesPackage(bool aimed)
{
    static std::string made[2];
    std::string& package = made[aimed];
    if (!package.empty())
        return package;
    package = EmptyEntriesPackage(aimed ? "aimed-names.verdalis" : "spread-names.verdalis", [aimed] {
        std::vector<std::string> names;
        char name[24];
        for (std::uint64_t counter = 0; names.size() < std::size_t(kAimedEntries); ++counter) {
            std::snprintf(name, sizeof name, "leaf%012llx.txf", static_cast<unsigned long long>(counter));
            const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
            if (!aimed || (hash & 0x3FFFF) < 1024)
                names.push_back(name);
        }
        return names;
    });
    return package;
}

// Work done in a forked child, so that its peak resident memory is measured apart from this
// process's other work (the child starts with the pages it shares with this process).
template <typename Work>
ProcessRun RunInChild(Work work)
{
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        try {
            _exit(work() ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    return Waited(child, start);
}

// `7zz e -so` of one entry, its output thrown away; false when 7zz cannot be started.
bool Extract7zzToNull(const std::string& package, const char* entry)
{
    return RunToNull({"7zz", "e", "-so", "-bd", "-mmt=1", package, entry}).Succeeded();
}

void Run7zzExtract(benchmark::State& state, const std::string& package, const char* entry)
{
    for (auto _ : state) {
        if (!Extract7zzToNull(package, entry)) {
            state.SkipWithError("cannot start 7zz");
            break;
        }
    }
}

void BM_LoadEntry(benchmark::State& state)
{
    const std::string name = BigPackage() + "/models/big.txf";
    Loader loader;
    for (auto _ : state) {
        std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
        benchmark::DoNotOptimize(file->GetLength());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void BM_7zzExtract(benchmark::State& state)
{
    Run7zzExtract(state, BigPackage(), "models/big.txf");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void BM_LoadLastEntry(benchmark::State& state)
{
    const std::string name = ManyEntriesPackage() + "/" + kLastEntry;
    Loader loader;
    for (auto _ : state) {
        std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
        benchmark::DoNotOptimize(file->GetLength());
    }
}

void BM_ExistsLastEntry(benchmark::State& state)
{
    const std::string name = ManyEntriesPackage() + "/" + kLastEntry;
    Loader loader;
    for (auto _ : state) {
        const bool exists = loader.Exists(name.c_str(), nullptr);
        if (!exists)
            state.SkipWithError("the last entry is not found");
        benchmark::DoNotOptimize(exists);
    }
}

void BM_7zzExtractLastEntry(benchmark::State& state)
{
    Run7zzExtract(state, ManyEntriesPackage(), kLastEntry);
}

// The package's listing, loaded whole each time.
void RunListing(benchmark::State& state, const std::string& package)
{
    Loader loader;
    for (auto _ : state) {
        std::unique_ptr<File> file(loader.Load(package.c_str(), nullptr));
        benchmark::DoNotOptimize(file->GetLength());
    }
}

void BM_ListSmallEntries(benchmark::State& state) { RunListing(state, SmallEntriesPackage()); }

// Names aimed at one run of a fixed hash's slots, then their control of spread names.
void BM_ListAimedNames(benchmark::State& state) { RunListing(state, AimedNamesPackage(state.range(0) == 1)); }

// The listing and `bsdtar -tf` of the package in turns, each in a process of its own: times and
// peak resident memory side by side, for ratios that hold up on a busy machine. The time reported
// is the listing's.
void BM_ListMillionEntries(benchmark::State& state)
{
    const std::string package = MillionEntriesPackage();
    const Loader loader;
    double listingSeconds = 0, toolSeconds = 0, listingCpu = 0, toolCpu = 0;
    long listingPeakKiB = 0, toolPeakKiB = 0;
    for (auto _ : state) {
        const ProcessRun listing = RunInChild([&] {
            std::unique_ptr<File> file(loader.Load(package.c_str(), nullptr));
            return file->GetLength() > 0;
        });
        const ProcessRun tool = RunToNull({"bsdtar", "-tf", package});
        if (!listing.Succeeded() || !tool.Succeeded()) {
            state.SkipWithError("the listing or bsdtar failed");
            break;
        }
        state.SetIterationTime(listing.seconds);
        listingSeconds += listing.seconds;
        toolSeconds += tool.seconds;
        listingCpu += listing.cpuSeconds;
        toolCpu += tool.cpuSeconds;
        listingPeakKiB = std::max(listingPeakKiB, listing.peakKiB);
        toolPeakKiB = std::max(toolPeakKiB, tool.peakKiB);
    }
    state.counters["listing_ms"] = 1000 * listingSeconds / double(state.iterations());
    state.counters["bsdtar_ms"] = 1000 * toolSeconds / double(state.iterations());
    state.counters["ratio"] = listingSeconds / toolSeconds;
    state.counters["cpu_ratio"] = listingCpu / toolCpu;
    state.counters["listing_peak_MiB"] = double(listingPeakKiB) / 1024;
    state.counters["bsdtar_peak_MiB"] = double(toolPeakKiB) / 1024;
    state.counters["peak_ratio"] = double(listingPeakKiB) / double(toolPeakKiB);
}

// The Loader and 7zz in turns on one entry, for a ratio that holds up on a busy machine; the time
// reported is the Loader's.
void RunSideBySide(benchmark::State& state, const std::string& package, const char* entry)
{
    const std::string name = package + "/" + entry;
    Loader loader;
    double loaderSeconds = 0, toolSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
        benchmark::DoNotOptimize(file->GetLength());
        const auto loaded = std::chrono::steady_clock::now();
        if (!Extract7zzToNull(package, entry)) {
            state.SkipWithError("cannot start 7zz");
            break;
        }
        const auto extracted = std::chrono::steady_clock::now();
        state.SetIterationTime(Seconds(loaded - start));
        loaderSeconds += Seconds(loaded - start);
        toolSeconds += Seconds(extracted - loaded);
    }
    state.counters["loader_ms"] = 1000 * loaderSeconds / double(state.iterations());
    state.counters["7zz_ms"] = 1000 * toolSeconds / double(state.iterations());
    state.counters["ratio"] = loaderSeconds / toolSeconds;
}

void BM_LastEntryRatio(benchmark::State& state) { RunSideBySide(state, ManyEntriesPackage(), kLastEntry); }

// 24 entries of 2 MiB in one LZMA2 block (-mx5): the last one lies behind 46 MiB, a multiple of
// 64 KiB.
const int kSolidEntries = 24;
const char* const kSolidLast = "models/part123.txf";

void BM_SolidBlockLastEntryRatio(benchmark::State& state)
{
    static const std::string package = [] {
        std::vector<ArborTest::StagedFile> files;
        for (int i = 0; i < kSolidEntries; ++i)
            files.push_back({"models/part" + std::to_string(100 + i) + ".txf", PlantLikeText(2u << 20, 200 + i)});
        return MadeOnce("solid-2MiB-entries.verdalis", files, {"-m0=LZMA2", "-mx=5", "-ms=on"});
    }();
    RunSideBySide(state, package, kSolidLast);
}

// PPMd (its default order 6 and model of 16 MiB): an entry behind one of 5 MiB in the same block.
void BM_PpmdBehind5MiBRatio(benchmark::State& state)
{
    static const std::string package = MadeOnce(
        "ppmd-behind-5MiB.verdalis",
        {{"models/a-first.txf", PlantLikeText(5u << 20, 300)}, {"models/b-second.txf", PlantLikeText(100000, 301)}},
        {"-m0=PPMd", "-ms=on"});
    RunSideBySide(state, package, "models/b-second.txf");
}

// One entry of 1 GiB of zeros, packed from a sparse file so the disk never holds the zeros.
std::string GibibyteOfZerosPackage()
{
    const std::string folder = Folder();
    const std::string package = folder + "/gibibyte-of-zeros.verdalis";
    if (fs::exists(package))
        return package;
    const std::string stage = folder + "/stage-gibibyte";
    fs::create_directories(stage);
    { std::ofstream(stage + "/zeros.bin"); }
    fs::resize_file(stage + "/zeros.bin", std::uint64_t(1) << 30);
    ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-bse0", "-m0=LZMA2", "-mx=1", package, "zeros.bin"}, stage);
    fs::remove_all(stage);
    return package;
}

// Each load in a child process of its own, so its peak resident memory is its own.
void BM_LoadGibibyteOfZeros(benchmark::State& state)
{
    const std::string name = GibibyteOfZerosPackage() + "/zeros.bin";
    const Loader loader;
    long peakKiB = 0;
    for (auto _ : state) {
        // Exit status 2, refused, is also an answer within budget.
        const ProcessRun load = RunInChild([&] {
            std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
            return file->GetLength() == (1u << 30);
        });
        if (load.status != 0 && load.status != 2)
            state.SkipWithError("the load crashed or read the wrong size");
        peakKiB = std::max(peakKiB, load.peakKiB);
        state.counters["refused"] = load.status == 2;
    }
    state.counters["peak_MiB"] = double(peakKiB) / 1024;
}

} // namespace

BENCHMARK(BM_LoadEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_7zzExtract)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LoadLastEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ExistsLastEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_7zzExtractLastEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ListSmallEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ListAimedNames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ListMillionEntries)->Unit(benchmark::kMillisecond)->MinTime(10.0)->UseManualTime();
BENCHMARK(BM_LastEntryRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(BM_SolidBlockLastEntryRatio)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();
BENCHMARK(BM_PpmdBehind5MiBRatio)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();
BENCHMARK(BM_LoadGibibyteOfZeros)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
