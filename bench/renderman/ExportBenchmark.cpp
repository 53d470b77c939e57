// Export of 100,000 instances of a plant of three levels of detail (the shape of the sample
// plant: several meshes at full detail, fewer below) into a scratch folder, reported as seconds
// and MB/s, and against dd writing the same number of bytes into the same folder in the same
// run. Goal: the ratio export time / dd time stays under 2.
#include "Base/Renderman/SceneExport.h"
#include "Base/Renderman/TempFileCollector.h"
#include "PlantModels.h"
#include "assets/TextConversion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

namespace {

namespace Misc = Orvelin::Base::Misc;
using namespace Orvelin::Base::Renderman;

constexpr int kInstances = 100000;

std::filesystem::path ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path folder =
      std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "arbor_bench_renderman";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

PlantModels::Levels SamplePlantLevels() {
  const auto leaves = PlantModels::SolidTexture(1, 64);
  const auto bark = PlantModels::SolidTexture(2, 64);
  PlantModels::Levels levels(3);
  for (int i = 0; i < 6; ++i) levels[0].push_back(PlantModels::Triangle(100 + i, i % 2 ? leaves : bark, 2, 5));
  for (int i = 0; i < 3; ++i) levels[1].push_back(PlantModels::Triangle(200 + i, leaves, 2, 5));
  levels[2].push_back(PlantModels::Triangle(300, leaves, 2, 5));
  return levels;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_ExportInstances(benchmark::State& state) {
  const std::filesystem::path folder = ScratchFolder();
  PlantModels::Scene scene;
  // The shipped sample plant when its format can be read, else a model of its shape.
  PlantModels::Plant::ModelHandle model = nullptr;
  try {
    model = scene.LoadModel(std::string(ARBOR_SOURCE_DIR) + "/samples/sample.verdalis");
    state.SetLabel("sample plant");
  } catch (const std::exception& e) {
    model = scene.AddModel(SamplePlantLevels());
    state.SetLabel("three-level stand-in (sample not readable: " + std::string(e.what()) + ")");
  }
  // Random places and turns, as the viewer's "+" key makes them.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-250, 250), turn(0, 6.2831853f);
  for (int i = 0; i < kInstances; ++i) {
    const float x = place(random), y = place(random);
    scene.AddInstanceAt(model, x, y, turn(random));
  }
  const float view[13] = {0, -300, 100, 0, 1, 0, 0, 0, 1, 0.78f, 0.78f, 800, 600};
  const std::filesystem::path rib = folder / "scene.rib";
  double exportSeconds = 0;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    TempFileCollector collector;
    std::ostringstream console;
    const auto start = std::chrono::steady_clock::now();
    ExportScene(Misc::StringToWString(rib.string()), view, 250, scene.instances, &collector,
                console);
    exportSeconds += Seconds(std::chrono::steady_clock::now() - start);
    bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
  }
  exportSeconds /= static_cast<double>(state.iterations());

  // dd writes the same number of bytes into the same folder; the median of three runs, as the
  // export is timed over three.
  const std::uintmax_t blocks = (bytes + (1 << 20) - 1) >> 20;
  const std::string dd = "dd if=/dev/zero of='" + (folder / "dd.bin").string() +
                         "' bs=1M count=" + std::to_string(blocks) + " status=none";
  std::vector<double> ddRuns;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(dd.c_str()) != 0) state.SkipWithError("dd failed");
    ddRuns.push_back(Seconds(std::chrono::steady_clock::now() - start));
    std::filesystem::remove(folder / "dd.bin");
  }
  std::sort(ddRuns.begin(), ddRuns.end());
  const double ddSeconds = ddRuns[1];

  const double megabytes = static_cast<double>(bytes) / 1e6;
  state.counters["export_s"] = exportSeconds;
  state.counters["MB"] = megabytes;
  state.counters["export_MB_per_s"] = megabytes / exportSeconds;
  state.counters["dd_s"] = ddSeconds;
  state.counters["ratio_to_dd"] = exportSeconds / ddSeconds;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportInstances)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
