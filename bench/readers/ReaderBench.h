#pragma once
// What the reader benchmarks share: a load through the format dispatcher, and what they measure
// beside Google Benchmark's own timing: processor time of one piece of work (the machine may be
// busy with other builds) and the process's peak resident memory, reset before the work so that
// the peak is the work's own.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Handles.h"
#include "plant/readers/txfc/TxfcFile.h"
#include "txfc/TxfcWriter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ReaderBench {

// Loads the model at path as the viewer does and destroys it again.
inline void LoadModel(Orvelin::API::Assets::Loader& loader, const std::string& path)
{
    using namespace Orvelin::API;
    Plant::View* view = nullptr;
    Plant::CreateView(&view);
    const std::unique_ptr<Assets::File> file(loader.Load(path.c_str(), nullptr));
    Plant::ModelHandle model = Plant::CreateModel(&view, loader, *file);
    benchmark::DoNotOptimize(model);
    Plant::DestroyModel(model);
    Plant::DestroyView(&view);
}

// A folder of the given name in the temporary folder, made where it is missing; what a benchmark
// makes there is kept for its later runs.
inline std::string TempFolder(const std::string& name)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path);
    return path.string();
}

// A txfc model of one lit triangle per name, each record naming its image, the cloud group the first.
inline std::string TxfcNaming(const std::vector<std::string>& names)
{
    using namespace Orvelin::API::Plant::Loader;
    TxfcFile f;
    std::memset(&f.header, 0, sizeof f.header);
    f.materialGroups = {{{{0.5f, 0.5f, 0.5f}, 0, {0, 0, 0}, 8}}};
    TxfcMeshRecord<TxfcVertex> record;
    record.vertices.resize(3);
    for (unsigned v = 0; v < 3; ++v)
    {
        std::memset(&record.vertices[v], 0, sizeof record.vertices[v]);
        record.vertices[v].position[v] = 1.0f;
        record.vertices[v].normal[2] = 1.0f;
    }
    record.indices = {0, 1, 2};
    for (const std::string& name : names)
    {
        record.textureName = name;
        f.meshes.push_back(record);
    }
    f.leaflessGroup.textureName = names.front();
    const std::vector<unsigned char> bytes = ArborTools::WriteTxfc(f);
    return std::string(bytes.begin(), bytes.end());
}

inline long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Freed memory goes back to the system at once, so that the peak after a reset is the next
// work's own. Slows allocation down: measure time before calling this.
inline void ResetPeakResident()
{
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <class Work>
double CpuSecondsOf(Work&& work)
{
    timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
}

} // namespace ReaderBench
