// 100 MB read through File in small and larger pieces, from memory and from disk.
#include "assets/File.h"
#include "assets/Source.h"
#include "assets/Sources/FileSystem.h"
#include "assets/Sources/Memory.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <memory>
#include <vector>

namespace fs = boost::filesystem;
using namespace Orvelin::API::Assets;

namespace {

// 100u << 20 is 104,857,600 bytes. Each piece size used below (4, 64 and 4096) divides it evenly,
// so every byte is read with no partial tail.
const unsigned kSize = 100u << 20;

const std::vector<unsigned char>& Bytes()
{
    // Built once, on first use, and shared by the memory source and the disk copy, so both
    // benchmarks read identical bytes.
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kSize);
        for (unsigned i = 0; i < kSize; ++i)
            b[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        return b;
    }();
    return bytes;
}

const fs::path& DiskCopy()
{
    // Written once per process; trunc rewrites any file left by an earlier run.
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / "arbor-bench-read.bin";
        std::ofstream out(p.string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Bytes().data()), kSize);
        return p;
    }();
    return path;
}

template <bool disk>
void BM_Read(benchmark::State& state)
{
    const unsigned piece = static_cast<unsigned>(state.range(0));
    Source* source = disk ? static_cast<Source*>(new Sources::FileSystem(DiskCopy()))
                          : static_cast<Source*>(new Sources::Memory(Bytes().data(), kSize));
    File file(new FileImplPlain(source));
    std::vector<unsigned char> buffer(piece);
    for (auto _ : state) {
        // Rewinding each iteration makes every iteration read the whole kSize bytes again.
        file.Seek(0);
        for (unsigned done = 0; done + piece <= kSize; done += piece)
            file.Read(buffer.data(), piece);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Counts kSize bytes per iteration, so the reported rate covers every byte read.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

} // namespace

BENCHMARK_TEMPLATE(BM_Read, false)->Name("Memory")->Arg(4)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Read, true)->Name("Disk")->Arg(4)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
