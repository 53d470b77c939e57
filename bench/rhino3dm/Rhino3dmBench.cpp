// Loading a 3dm file holding one mesh of 1,000,000 vertices (250,000 quads, each with vertices
// of its own), through the whole preparation of the plant reader; collecting a file of 20,000
// block definitions whose 20,000 references each name their own, against the same file with every
// reference naming the first; and combining identical vertices alone at growing sizes, to show it
// grows as n log n.
#include "plant/readers/3dm/Collect.h"
#include "plant/readers/3dm/MeshOps.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace Orvelin::API::Plant::Rhino;

namespace {

class NoLinks : public LinkedFiles {
public:
  bool Exists(const std::string&, const void*) override { return false; }
  std::unique_ptr<Found> Find(const std::string& name, const void*) override {
    throw std::runtime_error("Cannot open file " + name);
  }
};

std::vector<uint8_t> LoadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void LoadMillionVertexFile(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoadFile(MILLION_3DM);
  if (bytes.empty()) {
    state.SkipWithError("no " MILLION_3DM " (needs node and the rhino3dm package at build time)");
    return;
  }
  size_t vertices = 0, triangles = 0;
  for (auto _ : state) {
    NoLinks files;
    std::ostringstream errors;
    Collector collector(files, errors);
    collector.AppendFile(bytes.data(), bytes.size(), nullptr, nullptr);
    vertices = collector.Result().vertices.size();
    triangles = collector.Result().triangles.size();
    benchmark::DoNotOptimize(collector.Result().vertices.data());
  }
  state.counters["file_MB"] = double(bytes.size()) / (1024.0 * 1024.0);
  state.counters["vertices_out"] = double(vertices);
  state.counters["triangles_out"] = double(triangles);
  state.counters["peak_RSS_MB"] = PeakMegabytes();
}
BENCHMARK(LoadMillionVertexFile)->Unit(benchmark::kMillisecond)->Iterations(3);

double CollectSeconds(const std::vector<uint8_t>& bytes) {
  timespec start, end;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  NoLinks files;
  std::ostringstream errors; // a line for every reference: embedded blocks are drawn as they stand
  Collector collector(files, errors);
  collector.AppendFile(bytes.data(), bytes.size(), nullptr, nullptr);
  benchmark::DoNotOptimize(collector.Result().vertices.data());
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// The references against their control in turns, so that a busy machine slows both alike.
void ReferencesToTheirOwnDefinitions(benchmark::State& state) {
  const std::vector<uint8_t> own = LoadFile(DEFINITIONS_3DM);
  const std::vector<uint8_t> one = LoadFile(DEFINITIONS_ONE_3DM);
  if (own.empty() || one.empty()) {
    state.SkipWithError("no " DEFINITIONS_3DM " (needs node and the rhino3dm package at build time)");
    return;
  }
  double ownSeconds = 0, oneSeconds = 0;
  for (auto _ : state) {
    ownSeconds += CollectSeconds(own);
    oneSeconds += CollectSeconds(one);
  }
  state.counters["file_MB"] = double(own.size()) / (1024.0 * 1024.0);
  state.counters["own_ms"] = ownSeconds / double(state.iterations()) * 1000;
  state.counters["all_first_ms"] = oneSeconds / double(state.iterations()) * 1000;
  state.counters["own_over_all_first"] = ownSeconds / oneSeconds;
}
BENCHMARK(ReferencesToTheirOwnDefinitions)->Unit(benchmark::kMillisecond)->Iterations(3);

// n vertices on a sqrt(n/4)-square grid, each quad with its own four corners.
Mesh SplitGrid(size_t n) {
  Mesh mesh;
  const size_t side = size_t(std::sqrt(double(n / 4)));
  for (size_t y = 0; y < side; ++y) {
    for (size_t x = 0; x < side; ++x) {
      const uint32_t a = uint32_t(mesh.vertices.size());
      for (auto c : {std::array<size_t, 2>{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}}) {
        mesh.vertices.push_back({float(c[0]), float(c[1]), 0.0f});
        mesh.normals.push_back({0.0f, 0.0f, 1.0f});
      }
      mesh.faces.push_back({a, a + 1, a + 2, a + 3});
    }
  }
  return mesh;
}

void CombineIdentical(benchmark::State& state) {
  const Mesh input = SplitGrid(size_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Mesh mesh = input;
    state.ResumeTiming();
    CombineIdenticalVertices(mesh);
    benchmark::DoNotOptimize(mesh.vertices.data());
  }
  state.SetComplexityN(int64_t(input.vertices.size()));
}
BENCHMARK(CombineIdentical)->RangeMultiplier(2)->Range(1 << 17, 1 << 22)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
