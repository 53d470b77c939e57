// Export of 100,000 instances of a plant of three levels of detail (the shape of the sample
// plant: several meshes at full detail, fewer below) into a scratch folder, reported as seconds
// and MB/s, and against dd writing the same number of bytes in turns with the export, into new
// files (replace = 0) or over the files of the turn before (replace = 1). Goal: the ratio export
// time / dd time stays under 2.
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

std::filesystem::path ScratchFolder(const std::string& suffix = "") {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path folder =
      std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / ("arbor_bench_renderman" + suffix);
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
  const std::filesystem::path ddFile = ScratchFolder("dd") / "dd.bin";
  const auto exportOnce = [&] {
    TempFileCollector collector;
    std::ostringstream console;
    const auto start = std::chrono::steady_clock::now();
    ExportScene(Misc::StringToWString(rib.string()), view, 250, scene.instances, &collector, console);
    return Seconds(std::chrono::steady_clock::now() - start);
  };
  // Untimed: the files every timed export replaces (replace = 1), and the byte count dd writes.
  exportOnce();
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
  const std::uintmax_t blocks = (bytes + (1 << 20) - 1) >> 20;
  const std::string dd = "dd if=/dev/zero of='" + ddFile.string() + "' bs=1M count=" +
                         std::to_string(blocks) + " status=none";
  if (std::system(dd.c_str()) != 0) state.SkipWithError("dd failed");
  // Export and dd take turns, so that both meet the same load; both either replace the files of
  // the turn before (as a second export to the same name does) or write new ones.
  const bool replace = state.range(0) != 0;
  double exportSeconds = 0, ddSeconds = 0;
  for (auto _ : state) {
    if (!replace) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry);
    }
    exportSeconds += exportOnce();
    if (!replace) std::filesystem::remove(ddFile);
    const auto start = std::chrono::steady_clock::now();
    if (std::system(dd.c_str()) != 0) state.SkipWithError("dd failed");
    ddSeconds += Seconds(std::chrono::steady_clock::now() - start);
  }
  const double runs = static_cast<double>(state.iterations());
  const double megabytes = static_cast<double>(bytes) / 1e6;
  state.counters["export_s"] = exportSeconds / runs;
  state.counters["MB"] = megabytes;
  state.counters["export_MB_per_s"] = megabytes * runs / exportSeconds;
  state.counters["dd_s"] = ddSeconds / runs;
  state.counters["ratio_to_dd"] = exportSeconds / ddSeconds;
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(ddFile.parent_path());
}
BENCHMARK(BM_ExportInstances)->ArgName("replace")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
