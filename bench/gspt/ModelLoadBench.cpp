// Reading a large GSPT model the way the plant reader does (binary probe, text probe, LoadModel)
// against plain `bzip2 -dc` of the same file, for a binary and a text archive of one synthetic
// model (about 0.9 million vertices in two large meshes, two 1536 x 1536 textures). Reports time
// and the peak resident memory of each run (the process's peak is reset before every run), and
// the CPU time of all the process's threads (a load decompresses on a thread of its own).
// The parts a load overlaps are measured alone as well: decompressing in this process, and
// reading the archive from memory once it is decompressed (the bound of a load when the archive
// takes longer to read than to decompress).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <sstream>

#include <benchmark/benchmark.h>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include "gspt/Archives.h"
#include "gspt/ModelContainer.h"
#include "gspt/ModelFile.h"
#include "support/ModelBuilder.h"

extern char** environ;

using namespace Orvelin::Gspt::Data;

namespace {

// A File over a disk file, read with pread like a disk source.
class DiskFileImpl : public Orvelin::API::Assets::FileImpl
{
public:
    explicit DiskFileImpl(const std::string& path) : fd(open(path.c_str(), O_RDONLY)), position(0)
    {
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            throw std::runtime_error("cannot open " + path);
        length = static_cast<unsigned>(st.st_size);
    }
    ~DiskFileImpl() override { close(fd); }
    void Read(unsigned at, unsigned char* buffer, unsigned count) const override
    {
        if (std::uint64_t(at) + count > length || pread(fd, buffer, count, at) != ssize_t(count))
            throw std::runtime_error("file read failed");
    }
    void Read(unsigned char* buffer, unsigned count) override
    {
        Read(position, buffer, count);
        position += count;
    }
    unsigned GetLength() const override { return length; }
    void Seek(unsigned at) override { position = at; }
    unsigned GetPosition() const override { return position; }

private:
    int fd;
    unsigned position;
    unsigned length;
};

std::string Folder()
{
    static std::string folder = [] {
        char name[] = "/tmp/bench_gspt_XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("cannot create a temporary folder");
        return std::string(name);
    }();
    return folder;
}

std::string ModelPath(bool binary) { return Folder() + (binary ? "/large.gsptb" : "/large.gspt"); }

double decompressedMegabytes[2];

// Decompresses the file, handing each piece to `take`.
template <class Take>
void Decompress(const std::string& path, Take take)
{
    std::ifstream in(path, std::ios::binary);
    boost::iostreams::filtering_istream stream;
    stream.push(boost::iostreams::bzip2_decompressor(), 1 << 16);
    stream.push(in, 1 << 16);
    char buffer[1 << 16];
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0)
        take(buffer, std::size_t(stream.gcount()));
}

double DecompressedMegabytes(const std::string& path)
{
    std::uint64_t total = 0;
    Decompress(path, [&](const char*, std::size_t n) { total += n; });
    return double(total) / 1e6;
}

// CPU time of every thread of the process so far, in seconds.
double ProcessSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void WriteFiles()
{
    using namespace Orvelin::Gspt::Data::Testing;
    auto model = std::make_unique<ModelTxfc>();
    auto set = MakeMeshSet(450000, 1536);
    ModelTestAccess::Box(*model) = set->GetBoundingBox();
    ModelTestAccess::MeshSetOf(*model) = std::move(set);
    ModelTestAccess::Keys(*model) = {LodKey(100.0f, 0.0f)};
    for (bool binary : {true, false})
    {
        const std::string path = ModelPath(binary);
        SaveModel(model.get(), std::wstring(path.begin(), path.end()), binary);
        decompressedMegabytes[binary] = DecompressedMegabytes(path);
    }
}

long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ReaderLoad(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    const std::string path = ModelPath(binary);
    long peak = 0;
    std::size_t meshes = 0;
    const double cpuBefore = ProcessSeconds();
    for (auto _ : state)
    {
        ResetPeak();
        Orvelin::API::Assets::File file(new DiskFileImpl(path));
        const bool isBinary = IsBinaryModelFile(file);
        const bool isText = IsTextModelFile(file);
        if (isBinary != binary || isText == binary)
            state.SkipWithError("probe failed");
        std::unique_ptr<IModel> model = LoadModel(file);
        meshes = model->GetMeshesEnd() - model->GetMeshesBegin();
        peak = std::max(peak, PeakKilobytes());
    }
    state.counters["cpu_all_ms"] = (ProcessSeconds() - cpuBefore) * 1e3 / double(state.iterations());
    struct stat st;
    stat(path.c_str(), &st);
    state.counters["file_MB"] = double(st.st_size) / 1e6;
    state.counters["peak_MB"] = double(peak) / 1e3;
    state.counters["meshes"] = double(meshes);
    state.counters["archive_MB"] = decompressedMegabytes[binary];
    state.SetLabel(binary ? "binary" : "text");
}

// The same decompression inside this process (the library the reader uses), output discarded.
void BM_DecompressInProcess(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecompressedMegabytes(ModelPath(binary)));
    state.counters["archive_MB"] = decompressedMegabytes[binary];
    state.SetLabel(binary ? "binary" : "text");
}

template <class Archive>
std::unique_ptr<IModel> ReadArchive(const std::string& archive)
{
    std::istringstream stream(archive, std::ios::binary);
    Archive ar(stream);
    std::string magic;
    ar >> magic;
    ModelContainer container;
    ar >> container;
    return std::unique_ptr<IModel>(container.model);
}

// Reading the archive alone, from memory: a load's work besides decompressing.
void BM_ReadDecompressedArchive(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    std::string archive;
    Decompress(ModelPath(binary), [&](const char* bytes, std::size_t n) { archive.append(bytes, n); });
    for (auto _ : state)
    {
        auto model = binary ? ReadArchive<BinaryInputArchive>(archive) : ReadArchive<TextInputArchive>(archive);
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["archive_MB"] = double(archive.size()) / 1e6;
    state.SetLabel(binary ? "binary" : "text");
}

void BM_Bzip2Decompress(benchmark::State& state)
{
    const bool binary = state.range(0) != 0;
    const std::string path = ModelPath(binary);
    struct rusage before;
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"/usr/bin/bzip2", "-dc", path.c_str(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            state.SkipWithError("cannot start bzip2");
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("bzip2 failed");
    }
    // The child's CPU time: the benchmark's own CPU column only shows the waiting parent.
    struct rusage after;
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    state.counters["child_cpu_ms"] = cpu * 1e3 / double(state.iterations());
    state.counters["archive_MB"] = decompressedMegabytes[binary];
    state.SetLabel(binary ? "binary" : "text");
}

} // namespace

BENCHMARK(BM_ReaderLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecompressInProcess)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadDecompressedArchive)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bzip2Decompress)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::fprintf(stderr, "writing the synthetic model to %s ...\n", Folder().c_str());
    WriteFiles();
    benchmark::RunSpecifiedBenchmarks();
    for (bool binary : {true, false})
        std::remove(ModelPath(binary).c_str());
    rmdir(Folder().c_str());
    return 0;
}
