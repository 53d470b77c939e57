// Loading a 3dm file holding one mesh of 1,000,000 vertices (250,000 quads, each with vertices
// of its own), through the whole preparation of the plant reader; collecting a file of 32,000
// block definitions whose 32,000 references each name their own, against the same file with every
// reference naming the first; 32,000 one-triangle meshes and 32,000 definitions placed once, each
// against one mesh of the same triangles and one mesh in a file of about the same size; a file of
// 100 references to a linked file of 200,000 triangles against that file alone, each loaded by
// the reader in a child process; and combining identical vertices alone at growing sizes, to show
// it grows as n log n.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Model.h"
#include "plant/readers/3dm/Collect.h"
#include "plant/readers/3dm/MeshOps.h"
#include "plant/readers/3dm/Reader.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace Orvelin::API::Plant::Rhino;

namespace {

class NoLinks : public LinkedFiles {
public:
  bool Exists(const std::string&, const void*) override { return false; }
  std::unique_ptr<Found> Find(const std::string& name, const void*) override {
    throw std::runtime_error("Cannot open file " + name);
  }
};

std::string BenchFile(const char* name) { return std::string(BENCH_3DM_DIR) + "/" + name; }

std::vector<uint8_t> LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const char kNoInput[] = "no input file (needs node and the rhino3dm package at build time)";

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void LoadMillionVertexFile(benchmark::State& state) {
  const std::vector<uint8_t> bytes = LoadFile(BenchFile("million.3dm"));
  if (bytes.empty()) {
    state.SkipWithError(kNoInput);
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
  const std::vector<uint8_t> own = LoadFile(BenchFile("definitions.3dm"));
  const std::vector<uint8_t> one = LoadFile(BenchFile("definitions-one.3dm"));
  if (own.empty() || one.empty()) {
    state.SkipWithError(kNoInput);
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

// Many objects against one mesh of the same triangles and one mesh in a file of about the same
// size, in turns. The file's size is what its load time should follow, however its triangles are
// split into objects.
void ManyObjectsBesideOneMesh(benchmark::State& state, const char* many, const char* sameSize) {
  const std::vector<uint8_t> shape = LoadFile(BenchFile(many));
  const std::vector<uint8_t> same = LoadFile(BenchFile("meshes-one.3dm"));
  const std::vector<uint8_t> size = LoadFile(BenchFile(sameSize));
  if (shape.empty() || same.empty() || size.empty()) {
    state.SkipWithError(kNoInput);
    return;
  }
  double shapeSeconds = 0, sameSeconds = 0, sizeSeconds = 0;
  for (auto _ : state) {
    shapeSeconds += CollectSeconds(shape);
    sameSeconds += CollectSeconds(same);
    sizeSeconds += CollectSeconds(size);
  }
  const double n = double(state.iterations());
  state.counters["file_MB"] = double(shape.size()) / (1024.0 * 1024.0);
  state.counters["same_size_file_MB"] = double(size.size()) / (1024.0 * 1024.0);
  state.counters["ms"] = shapeSeconds / n * 1000;
  state.counters["one_mesh_same_triangles_ms"] = sameSeconds / n * 1000;
  state.counters["one_mesh_same_size_ms"] = sizeSeconds / n * 1000;
  state.counters["over_same_size"] = shapeSeconds / sizeSeconds;
}

void ManyMeshes(benchmark::State& state) { ManyObjectsBesideOneMesh(state, "meshes.3dm", "meshes-size.3dm"); }
BENCHMARK(ManyMeshes)->Unit(benchmark::kMillisecond)->Iterations(3);

void ManyDefinitionsPlacedOnce(benchmark::State& state) {
  ManyObjectsBesideOneMesh(state, "definitions.3dm", "definitions-size.3dm");
}
BENCHMARK(ManyDefinitionsPlacedOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loads a file through the reader in a child process; its wall time, CPU time and peak memory,
// and how the load ended (the message of a refused one).
struct ChildLoad {
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMegabytes = 0;
  std::string outcome;
};

constexpr std::chrono::seconds kChildWallTime{300};

[[noreturn]] void LoadInChild(const std::string& path, int channel) {
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || dup2(quiet, STDERR_FILENO) < 0) _exit(2);
  std::string report;
  try {
    using namespace Orvelin::API;
    Assets::Loader loader;
    const std::unique_ptr<Assets::File> file(loader.Load(path.c_str(), nullptr));
    Plant::ModelVariant variant;
    bool billboard = false;
    std::int32_t lodBase = 0;
    Plant::Loader::Rhino3dm::Load3dm(*file, loader, variant, &billboard, &lodBase);
    report = "loaded";
  } catch (const std::exception& e) {
    report = std::string("refused: ") + e.what();
  }
  if (write(channel, report.data(), report.size()) < 0) _exit(2);
  _exit(0);
}

ChildLoad LoadInChildProcess(const std::string& path) {
  ChildLoad result;
  int channel[2];
  if (pipe(channel) != 0) return result;
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    LoadInChild(path, channel[1]);
  }
  close(channel[1]);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() - start > kChildWallTime) {
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage);
      result.outcome = "timed out";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) result.outcome.append(buffer, size_t(n));
  close(channel[0]);
  if (result.outcome.empty()) result.outcome = "crashed";
  return result;
}

// 100 references to a linked file of 200,000 triangles (5.6 MB) against loading that file alone.
void LinkedFileReferencedManyTimes(benchmark::State& state) {
  const std::string shape = BenchFile("linked-100.3dm"), control = BenchFile("linked-big.3dm");
  if (LoadFile(shape).empty() || LoadFile(control).empty()) {
    state.SkipWithError(kNoInput);
    return;
  }
  ChildLoad references, alone;
  for (auto _ : state) {
    alone = LoadInChildProcess(control);
    references = LoadInChildProcess(shape);
  }
  state.counters["seconds"] = references.seconds;
  state.counters["cpu_seconds"] = references.cpuSeconds;
  state.counters["peak_MB"] = references.peakMegabytes;
  state.counters["alone_seconds"] = alone.seconds;
  state.counters["alone_cpu_seconds"] = alone.cpuSeconds;
  state.counters["alone_peak_MB"] = alone.peakMegabytes;
  state.SetLabel(references.outcome + "; alone " + alone.outcome);
}
BENCHMARK(LinkedFileReferencedManyTimes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
