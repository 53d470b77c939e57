// Loads a generated plant of about 8,000 internodes and 20,000 leaves through the format
// dispatcher, skeleton mesh generator and LIPF mesh builder, with the sample's two textures.
// Reports triangles and the process's peak resident memory beside the time per load. Then a leaf
// mesh whose triangles all share three vertices against its control, a mesh of as many triangles
// with vertices of their own, loaded in turns.
#include "LipfPlantGenerator.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Handles.h"
#include "plant/Mesh.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <iostream>
#include <memory>
#include <string>

using namespace Orvelin::API;

namespace {

std::string LargePlant(LipfSample::PlantCounts& counts)
{
    LipfSample::PlantShape shape;
    shape.segments[0] = 26;
    shape.segments[1] = 16;
    shape.segments[2] = 20;
    shape.leavesPerInternode = 3;
    shape.barkTexture = std::string(ARBOR_SOURCE_DIR) + "/samples/sample-bark.png";
    shape.leafTexture = std::string(ARBOR_SOURCE_DIR) + "/samples/sample-leaf.png";
    return LipfSample::WritePlant(shape, &counts);
}

void LoadLargePlant(benchmark::State& state)
{
    LipfSample::PlantCounts counts;
    const std::string text = LargePlant(counts);
    Assets::Loader loader;
    Plant::View* view = nullptr;
    Plant::CreateView(&view);
    std::size_t triangles = 0;
    std::cout.setstate(std::ios::failbit); // the reader's progress lines
    for (auto _ : state)
    {
        const std::unique_ptr<Assets::File> file(
            loader.Load(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size())));
        Plant::ModelHandle model = Plant::LoadModel(&view, loader, *file);
        triangles = 0;
        for (std::size_t m = 0; m < Plant::GetNumMeshes(model, 0); ++m)
        {
            const Plant::Triangle* first;
            std::size_t count;
            Plant::GetMesh(model, m, 0)->GetTriangles(first, count);
            triangles += count;
        }
        Plant::DestroyModel(model);
    }
    std::cout.clear();
    Plant::DestroyView(&view);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["internodes"] = counts.internodes;
    state.counters["leaves"] = counts.leaves;
    state.counters["document_MB"] = text.size() / 1e6;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["peak_RSS_MB"] = usage.ru_maxrss / 1024.0;
}

BENCHMARK(LoadLargePlant)->Unit(benchmark::kSecond)->Iterations(3);

double LoadSeconds(Assets::Loader& loader, const std::string& text)
{
    timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    Plant::View* view = nullptr;
    Plant::CreateView(&view);
    const std::unique_ptr<Assets::File> file(
        loader.Load(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size())));
    Plant::ModelHandle model = Plant::LoadModel(&view, loader, *file);
    Plant::DestroyModel(model);
    Plant::DestroyView(&view);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// Processor seconds of the shared-vertex mesh and of its control, per load, and their ratio.
void LeafMeshSharingThreeVertices(benchmark::State& state)
{
    const int triangles = static_cast<int>(state.range(0));
    const std::string shared = LipfSample::WriteLeafMeshPlant(triangles, true);
    const std::string own = LipfSample::WriteLeafMeshPlant(triangles, false);
    Assets::Loader loader;
    double sharedSeconds = 0, ownSeconds = 0;
    std::cout.setstate(std::ios::failbit); // the reader's progress lines
    for (auto _ : state)
    {
        sharedSeconds += LoadSeconds(loader, shared);
        ownSeconds += LoadSeconds(loader, own);
    }
    std::cout.clear();
    state.counters["document_MB"] = shared.size() / 1e6;
    state.counters["shared_s"] = sharedSeconds / state.iterations();
    state.counters["own_vertices_s"] = ownSeconds / state.iterations();
    state.counters["shared_over_own"] = sharedSeconds / ownSeconds;
}

BENCHMARK(LeafMeshSharingThreeVertices)->Arg(50000)->Arg(200000)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
