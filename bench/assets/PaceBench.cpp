// The pace of reading 7z package entries through the Loader against libarchive's own reading of
// the same entries in the same process, for every method the package layer reads (and the BCJ
// filters in front of them) and entries of 1, 10 and 100 MiB. Rows, named so that
// --benchmark_filter picks them (e.g. 'LastEntry/LZMA2/', '/100MiB$'):
//  - LastEntry/<method>/<size>: the large entry of a package of two, behind a small first one: a
//    fresh Loader::Load of the entry each time, beside libarchive walking the headers to it and
//    reading its data blocks, which is what `bsdtar -xOf package entry` does but for the writing;
//  - AllEntries/<method>/<count>x<size>: every entry of a package, in archive order, through one
//    PackageSession, beside libarchive reading all entries in one pass;
//  - with --bsdtar only, Bsdtar/<method>/100MiB: the LastEntry load beside `bsdtar -xOf` of the
//    entry as a child process, less the best of three children asking for an entry the package
//    does not hold (its start and its reading of the headers; libarchive passes over a block none
//    of whose entries is asked for, so this takes a few milliseconds).
// Each row runs the two sides in turns, so that other work on the machine weighs on both alike.
// Reported: wall and processor time of each side, and their ratios, of the means and of the best
// turns; the time Google Benchmark shows is the load's wall time. Wall time counts, since the load
// holds the entry: faulting in its fresh pages is part of what it costs, where libarchive hands out
// the same buffer again.
// The packages are made by 7zz once per machine (the compressing methods at 100 MiB take a minute
// or more); before a row runs, the method `7zz l -slt` lists for each entry, and the entries' order,
// are checked.
#include "PackageBenchSupport.h"
#include "PackageEdits.h"
#include "Packages.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/PackageSession.h"

#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API::Assets;

namespace {

const std::size_t kMiB = std::size_t(1) << 20;

// What an entry holds: bytes that do not compress (as images mostly are), or text.
enum class Data { Random, Numbers, Words };

struct Method
{
    std::string name;                  // as the rows name it
    std::vector<std::string> switches; // 7zz's
    std::string listed;                // how `7zz l -slt` begins the Method line of every entry
    Data data;
};

// LZMA and LZMA2 at level 3: at the default level 5, 7zz takes over two minutes to write 100 MiB of
// text, where the decoder's pace differs by less than the machine's noise. BCJ+PPMd is left out:
// libarchive 3.6.2 fails on the entries 7zz writes with it.
const std::vector<Method>& Methods()
{
    static const std::vector<Method> methods = {
        {"Copy", {"-mx=0"}, "Copy", Data::Random},
        {"Copy-numbers", {"-mx=0"}, "Copy", Data::Numbers},
        {"Deflate", {"-m0=Deflate"}, "Deflate", Data::Words},
        {"Deflate-numbers", {"-m0=Deflate"}, "Deflate", Data::Numbers},
        {"BZip2", {"-m0=BZip2"}, "BZip2", Data::Words},
        {"LZMA", {"-m0=LZMA", "-mx=3"}, "LZMA:", Data::Words},
        {"LZMA2", {"-m0=LZMA2", "-mx=3"}, "LZMA2:", Data::Words},
        {"PPMd", {"-m0=PPMd"}, "PPMD", Data::Words},
        {"BCJ-LZMA2", {"-m0=BCJ", "-m1=LZMA2", "-mx=3"}, "BCJ LZMA2:", Data::Words},
        {"BCJ-LZMA", {"-m0=BCJ", "-m1=LZMA", "-mx=3"}, "BCJ LZMA:", Data::Words},
        {"BCJ-Deflate", {"-m0=BCJ", "-m1=Deflate"}, "BCJ Deflate", Data::Words},
        {"BCJ-BZip2", {"-m0=BCJ", "-m1=BZip2"}, "BCJ BZip2", Data::Words},
        {"BCJ2-LZMA2", {"-mf=BCJ2", "-m0=LZMA2", "-mx=3"}, "BCJ2 LZMA2:", Data::Words},
    };
    return methods;
}

std::string Content(Data data, std::size_t size, unsigned seed)
{
    switch (data) {
    case Data::Random: return ArborTest::RandomBytes(size, seed);
    case Data::Numbers: return ArborTest::NumbersText(size, seed * 1000003u);
    case Data::Words: break;
    }
    return PackageBench::PlantLikeText(size, seed);
}

std::string SizeName(std::size_t size) { return std::to_string(size / kMiB) + "MiB"; }

// A package made by 7zz, and the paths of its file entries in archive order.
struct Package
{
    std::string path;
    std::vector<std::string> entries;
    std::uint64_t bytes; // of all entries
};

// A package of the method's, made once; its file entries must be `expected`, in that order, each
// listed with the method: a package left by an earlier version of a row, or a method 7zz writes
// otherwise, would make the row measure something else.
Package MadeWith(const Method& method, const std::string& name, const std::vector<std::string>& expected,
                 const std::function<std::vector<ArborTest::StagedFile>()>& files)
{
    std::vector<std::string> switches = method.switches;
    switches.push_back("-mmt=4"); // the machine is shared
    Package package{PackageBench::MadeOnce(name, files, switches), {}, 0};
    for (const ArborTest::SltEntry& entry : ArborTest::ListWith7zz(package.path)) {
        if (entry.isFolder)
            continue;
        if (entry.method.rfind(method.listed, 0) != 0)
            throw std::runtime_error(package.path + ": 7zz lists " + entry.path + " as " + entry.method);
        package.entries.push_back(entry.path);
    }
    if (package.entries != expected)
        throw std::runtime_error(package.path + ": the entries are not in the order the rows rely on");
    return package;
}

// A small first entry and the large one last (one block for both, but for Copy and Deflate, for
// which 7zz makes a block of each).
Package LastEntryPackage(const Method& method, std::size_t size)
{
    const std::size_t firstSize = 4096;
    Package package = MadeWith(method, "pace-last-" + method.name + "-" + SizeName(size) + ".verdalis",
                               {"a-first.bin", "b-last.bin"}, [&] {
                                   return std::vector<ArborTest::StagedFile>{
                                       {"a-first.bin", Content(method.data, firstSize, 1)},
                                       {"b-last.bin", Content(method.data, size, 2)}};
                               });
    package.bytes = firstSize + size;
    return package;
}

// `count` entries of `size` bytes, each its own content, which 7zz packs in the order of their names.
Package AllEntriesPackage(const Method& method, int count, std::size_t size)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%03d.bin", i);
        names.push_back(name);
    }
    const std::string name =
        "pace-all-" + method.name + "-" + std::to_string(count) + "x" + SizeName(size) + ".verdalis";
    Package package = MadeWith(method, name, names, [&] {
        std::vector<ArborTest::StagedFile> files;
        for (int i = 0; i < count; ++i)
            files.push_back({names[std::size_t(i)], Content(method.data, size, unsigned(100 + i))});
        return files;
    });
    package.bytes = std::uint64_t(count) * size;
    return package;
}

// So that the first turn of a row does not pay for reading the package from the disk.
void IntoPageCache(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(kMiB);
    while (in.read(buffer.data(), std::streamsize(buffer.size())))
        ;
}

// bsdtar's block size (20 records of 512 bytes), which it opens a package file with unless told
// otherwise: libarchive reads the file in reads of this size.
const std::size_t kBsdtarBlock = 20 * 512;

std::uint64_t DataBytes(archive* reading)
{
    std::uint64_t bytes = 0;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = ARCHIVE_OK;
    while ((status = archive_read_data_block(reading, &block, &size, &offset)) == ARCHIVE_OK)
        bytes += size;
    if (status != ARCHIVE_EOF)
        throw std::runtime_error(std::string("libarchive: ") + archive_error_string(reading));
    return bytes;
}

// libarchive's reading of the package as bsdtar -xO reads it, the bytes passed over: every entry,
// or only `wanted`, the headers walked up to it. Returns the count of bytes read.
std::uint64_t ReadWithLibarchive(const std::string& package, const char* wanted)
{
    const std::unique_ptr<archive, int (*)(archive*)> reading(archive_read_new(), archive_read_free);
    archive_read_support_format_7zip(reading.get());
    if (archive_read_open_filename(reading.get(), package.c_str(), kBsdtarBlock) != ARCHIVE_OK)
        throw std::runtime_error(std::string("libarchive: ") + archive_error_string(reading.get()));
    std::uint64_t bytes = 0;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reading.get(), &entry) == ARCHIVE_OK) {
        if (wanted && std::strcmp(archive_entry_pathname(entry), wanted) != 0)
            continue;
        bytes += DataBytes(reading.get());
        if (wanted)
            break;
    }
    return bytes;
}

// One turn of a side: its wall and processor time.
struct Took
{
    double wall = 0;
    double cpu = 0;
};

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Work in this process that must read `bytes` bytes.
Took InProcess(const std::function<std::uint64_t()>& work, std::uint64_t bytes)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    const std::uint64_t read = work();
    const Took took{PackageBench::Seconds(std::chrono::steady_clock::now() - start), ProcessCpuSeconds() - cpuStart};
    if (read != bytes)
        throw std::runtime_error("read " + std::to_string(read) + " bytes of " + std::to_string(bytes));
    return took;
}

// `bsdtar -xOf` of the package as a child process.
PackageBench::ProcessRun Bsdtar(const std::string& package, const std::string& entry)
{
    return PackageBench::RunToNull({"bsdtar", "-xOf", package, entry});
}

// The best of a few runs of bsdtar asking for an entry the package does not hold: its start and
// its reading of the headers. A single run's wall time on a busy machine varies by more than
// reading a stored entry takes, so that a turn less its own such run can come out below zero.
Took BsdtarStart(const std::string& package)
{
    Took best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int run = 0; run < 3; ++run) {
        const PackageBench::ProcessRun start = Bsdtar(package, "no-such-entry");
        if (start.status != 1)
            throw std::runtime_error("bsdtar found an entry no package holds in " + package);
        best = {std::min(best.wall, start.seconds), std::min(best.cpu, start.cpuSeconds)};
    }
    return best;
}

// `bsdtar -xOf` of one entry, less its start.
Took BsdtarNet(const std::string& package, const std::string& entry, const Took& start)
{
    const PackageBench::ProcessRun run = Bsdtar(package, entry);
    if (!run.Succeeded())
        throw std::runtime_error("bsdtar failed on " + package);
    return {run.seconds - start.wall, run.cpuSeconds - start.cpu};
}

using Side = std::function<Took()>;

struct Totals
{
    Took sum;
    Took best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

    void Add(const Took& took)
    {
        sum.wall += took.wall;
        sum.cpu += took.cpu;
        best.wall = std::min(best.wall, took.wall);
        best.cpu = std::min(best.cpu, took.cpu);
    }
};

void Report(benchmark::State& state, const Totals& ours, const Totals& theirs, const std::string& their)
{
    const double turns = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours.sum.wall / turns;
    state.counters[their + "_ms"] = 1000 * theirs.sum.wall / turns;
    state.counters["ratio"] = ours.sum.wall / theirs.sum.wall;
    state.counters["best_ratio"] = ours.best.wall / theirs.best.wall;
    state.counters["ours_cpu_ms"] = 1000 * ours.sum.cpu / turns;
    state.counters[their + "_cpu_ms"] = 1000 * theirs.sum.cpu / turns;
    state.counters["cpu_ratio"] = ours.sum.cpu / theirs.sum.cpu;
}

// Our side and theirs in turns; the time reported is ours.
void RunBeside(benchmark::State& state, const std::string& package, const Side& ours, const Side& theirs,
               const std::string& their)
{
    IntoPageCache(package);
    Totals oursTotals, theirTotals;
    for (auto _ : state) {
        try {
            const Took took = ours();
            state.SetIterationTime(took.wall);
            oursTotals.Add(took);
            theirTotals.Add(theirs());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    Report(state, oursTotals, theirTotals, their);
}

std::uint64_t LoadEntry(const Loader& loader, const std::string& name)
{
    const std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
    return file->GetLength();
}

void LastEntry(benchmark::State& state, const Method& method, std::size_t size, bool besideBsdtar)
{
    const Package package = LastEntryPackage(method, size);
    const std::string& entry = package.entries.back();
    const std::string name = package.path + "/" + entry;
    const Loader loader;
    const Side ours = [&] { return InProcess([&] { return LoadEntry(loader, name); }, size); };
    if (besideBsdtar) {
        const Took start = BsdtarStart(package.path);
        RunBeside(state, package.path, ours, [&] { return BsdtarNet(package.path, entry, start); }, "bsdtar");
    } else
        RunBeside(state, package.path, ours,
                  [&] { return InProcess([&] { return ReadWithLibarchive(package.path, entry.c_str()); }, size); },
                  "libarchive");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

// Every entry in archive order through one session, as a model load opens the files it names.
std::uint64_t LoadAllInOneSession(const Loader& loader, const Package& package)
{
    PackageSession session;
    std::uint64_t bytes = 0;
    for (const std::string& entry : package.entries)
        bytes += session.Load(loader, package.path + "/" + entry, nullptr)->GetLength();
    return bytes;
}

void AllEntries(benchmark::State& state, const Method& method, int count, std::size_t size)
{
    const Package package = AllEntriesPackage(method, count, size);
    const Loader loader;
    RunBeside(
        state, package.path, [&] { return InProcess([&] { return LoadAllInOneSession(loader, package); }, package.bytes); },
        [&] { return InProcess([&] { return ReadWithLibarchive(package.path, nullptr); }, package.bytes); },
        "libarchive");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(package.bytes));
}

// Enough turns for a steady ratio at small sizes, two at the large ones, so that the whole program
// runs in minutes.
benchmark::internal::Benchmark* Paced(benchmark::internal::Benchmark* row, std::uint64_t bytes)
{
    const std::uint64_t turns = std::clamp<std::uint64_t>((64 * kMiB) / bytes, 2, 20);
    return row->Iterations(benchmark::IterationCount(turns))->UseManualTime()->Unit(benchmark::kMillisecond);
}

struct Shape
{
    int count;
    std::size_t size;
};

void RegisterRows(bool withBsdtar)
{
    const Shape allEntries[] = {{20, kMiB}, {10, 10 * kMiB}};
    for (const Method& method : Methods()) {
        for (std::size_t size : {kMiB, 10 * kMiB, 100 * kMiB}) {
            const std::string name = "LastEntry/" + method.name + "/" + SizeName(size);
            Paced(benchmark::RegisterBenchmark(name.c_str(), LastEntry, method, size, false), size);
        }
        for (const Shape& shape : allEntries) {
            const std::string name = "AllEntries/" + method.name + "/" + std::to_string(shape.count) + "x" +
                                     SizeName(shape.size);
            Paced(benchmark::RegisterBenchmark(name.c_str(), AllEntries, method, shape.count, shape.size),
                  shape.count * shape.size);
        }
    }
    // Stored entries of random bytes as a large model's package holds its images.
    Paced(benchmark::RegisterBenchmark("AllEntries/Copy/40x10MiB", AllEntries, Methods().front(), 40, 10 * kMiB),
          400 * kMiB);
    if (!withBsdtar)
        return;
    for (const Method& method : Methods())
        Paced(benchmark::RegisterBenchmark(("Bsdtar/" + method.name + "/100MiB").c_str(), LastEntry, method,
                                           100 * kMiB, true),
              100 * kMiB);
}

// Takes --bsdtar out of the arguments; whether it was there.
bool TakeFlag(int& argc, char** argv, const char* flag)
{
    char** end = std::remove_if(argv + 1, argv + argc, [flag](const char* a) { return std::strcmp(a, flag) == 0; });
    const bool found = end != argv + argc;
    argc = int(end - argv);
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterRows(TakeFlag(argc, argv, "--bsdtar"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
