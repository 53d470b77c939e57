// Level-of-detail selection for a full field of instances over three models, as the renderer asks
// for it once per instance and frame.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Dispatcher.h"
#include "plant/Handles.h"
#include "plant/Model.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;

namespace {

int levelCount = 0;

bool Accept(Assets::File&) { return true; }

void Read(const ReaderCall& call)
{
    std::vector<MeshVertex> vertices(2, MeshVertex{});
    vertices[1].position[2] = 8.0f;
    const boost::shared_ptr<Mesh> mesh(new Mesh(std::make_unique<MeshData>(
        std::move(vertices), std::vector<MorphVertex>(), std::vector<Triangle>(), 1, 0, nullptr, nullptr, nullptr,
        nullptr, nullptr)));
    for (int i = 0; i < levelCount; ++i)
        call.variant.push_back({mesh});
    *call.lodBase = 50;
}

ModelHandle MakeModel(View** view, Assets::Loader& loader, int levels)
{
    levelCount = levels;
    const unsigned char byte = 0;
    std::unique_ptr<Assets::File> file(loader.Load(&byte, 1));
    const ReaderEntry readers[] = {{"bench", Accept, Read, false}};
    ModelHandle cell = static_cast<ModelHandle>(std::malloc(sizeof(Model*)));
    *cell = new Model(cell, *view, *file, loader, readers, 1);
    return cell;
}

void BM_InstanceLodLevel(benchmark::State& state)
{
    const std::size_t instanceCount = static_cast<std::size_t>(state.range(0));
    Assets::Loader loader;
    View* view = nullptr;
    CreateView(&view);
    float parameters[13] = {0, -30, 20, 0, 1, 0, 0, 0, 1, 0.785f, 0.785f, 800, 600};
    SetViewParameters(&view, parameters);
    const ModelHandle models[3] = {MakeModel(&view, loader, 1), MakeModel(&view, loader, 4),
                                   MakeModel(&view, loader, 6)};
    // Instances grouped by model, as the viewer's instance set keeps them, spread over a field.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-2000.0f, 2000.0f), turn(0.0f, 6.28f), size(0.5f, 1.5f);
    std::vector<InstanceHandle> instances;
    for (std::size_t i = 0; i < instanceCount; ++i)
    {
        const float position[3] = {place(random), place(random), 0.0f};
        instances.push_back(CreateInstanceAt(models[i * 3 / instanceCount], position, turn(random), size(random)));
    }
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (InstanceHandle instance : instances)
            sum += GetInstanceLodLevel(instance, 1.0f);
        benchmark::DoNotOptimize(sum);
    }
    // Seconds per instance, shown with an SI prefix (n = nanoseconds).
    state.counters["per_instance"] = benchmark::Counter(
        double(instanceCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (InstanceHandle instance : instances)
        DestroyInstance(instance);
    for (ModelHandle model : models)
        DestroyModel(model);
    DestroyView(&view);
}

} // namespace

// 5,000 instances stay in the caches (arithmetic alone); 500,000 is a full field.
BENCHMARK(BM_InstanceLodLevel)->Arg(5000)->Arg(500000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
