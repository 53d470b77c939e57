// Whole skeleton-to-triangles run on a synthetic plant of about 8,000 internodes and 20,000
// leaves: leaf order, generation, subdivision (the trunk at level 0 is refined three times) and
// a sink that keeps positions and fan triangles the way a mesh builder would.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "skel/MeshGenerator.h"

namespace {

// Receives the mesh as a mesh builder would and keeps only positions and triangle indices; UVs and
// the final int argument are ignored, and AddQuad and AddTriangle both funnel into AddPolygon.
class TriangleSink : public skel::MeshOutputAccessor {
 public:
  std::vector<skel::float3> positions;
  std::vector<std::uint32_t> triangles;

  int AddVertex(const skel::float3& p) override {
    positions.push_back(p);
    // The returned index is the new vertex's slot in positions, so the first vertex gets 0 and
    // later polygons can refer to it.
    return static_cast<int>(positions.size()) - 1;
  }
  bool AddPolygon(int i0, int i1, int i2, int i3, int i4, float, float, float, float, float, float,
                  float, float, float, float, int) override {
    const int ids[5] = {i0, i1, i2, i3, i4};
    const int n = skel::CornerCount(i2, i3, i4);
    // Fans n corners from the first one into n - 2 triangles, e.g. n = 4 gives (0,1,2) and
    // (0,2,3); with n below 3 nothing is emitted.
    for (int k = 1; k + 1 < n; ++k)
      for (int c : {ids[0], ids[k], ids[k + 1]}) triangles.push_back(static_cast<std::uint32_t>(c));
    return true;
  }
  bool AddQuad(int i0, int i1, int i2, int i3, float u0, float v0, float u1, float v1, float u2,
               float v2, float u3, float v3, int m) override {
    // A quad is passed as a five-index polygon whose fifth corner repeats i3, with u3, v3 as its
    // UVs.
    return AddPolygon(i0, i1, i2, i3, i3, u0, v0, u1, v1, u2, v2, u3, v3, u3, v3, m);
  }
  bool AddTriangle(int i0, int i1, int i2, float u0, float v0, float u1, float v1, float u2,
                   float v2, int m) override {
    // A triangle repeats i2 for both trailing corners.
    return AddPolygon(i0, i1, i2, i2, i2, u0, v0, u1, v1, u2, v2, u2, v2, u2, v2, m);
  }
};

struct PlantCounts {
  int internodes = 0;
  int leaves = 0;
};

// One leaf shape is built once and handed to every Leaf: six points and two quads sharing the edge
// 3-2, both with final argument 2.
skel::Mesh LeafMesh() {
  skel::Mesh mesh;
  const skel::float3 points[6] = {{0, 0, 0}, {0.05f, 0.02f, 0.03f}, {0, 0.1f, 0.02f},
                                  {-0.05f, 0.02f, 0.03f}, {0, 0.2f, 0}, {0.03f, 0.15f, 0.02f}};
  for (const auto& p : points) mesh.AddVertex(p);
  mesh.AddQuad(0, 1, 2, 3, 0.5f, 0, 1, 0.3f, 0.5f, 0.5f, 0, 0.3f, 2);
  mesh.AddQuad(3, 2, 5, 4, 0, 0.3f, 0.5f, 0.5f, 1, 0.8f, 0.5f, 1, 2);
  return mesh;
}

// Branch of `segments` internodes of one level; every `every`-th node also starts a side branch
// of the next level (a fork). Level-3 internodes carry five leaves each.
void GrowBranch(skel::Node& start, int level, skel::float3 direction, float radius,
                std::mt19937& random, const skel::Mesh& leaf, PlantCounts& counts,
                skel::float3 position) {
  // Per-level tables indexed by level 0 to 3; level 3 never forks because of the l < 3 test below.
  static const int kSegments[4] = {30, 20, 12, 5};
  static const int kEvery[4] = {1, 2, 3, 3};
  static const float kLength[4] = {0.6f, 0.4f, 0.25f, 0.12f};
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);

  struct Pending {
    skel::Node* node;
    int level;
    skel::float3 direction, position;
    float radius;
  };
  // An explicit stack replaces recursion; the last queued side branch is grown first.
  std::vector<Pending> pending{{&start, level, direction, position, radius}};
  while (!pending.empty()) {
    Pending branch = pending.back();
    pending.pop_back();
    skel::Node* node = branch.node;
    const int l = branch.level;
    float r = branch.radius;
    skel::float3 p = branch.position;
    for (int s = 0; s < kSegments[l]; ++s) {
      // Jitter only tilts x and y, by at most 0.09 each before normalising, then the step is
      // scaled to the level's length.
      const skel::float3 d = skel::Normalized(branch.direction + skel::float3{jitter(random), jitter(random), 0.0f} * 0.3f) * kLength[l];
      auto& internode = node->internodes.emplace_back(std::make_unique<skel::Internode>(d, 1, 0.1f * s, r, l));
      ++counts.internodes;
      if (l == 3) {
        for (int k = 0; k < 5; ++k) {
          // Five leaves sit along the internode at 0, 0.2, 0.4, 0.6 and 0.8 of its step d.
          skel::Matrix placement = skel::FrameFromDirection({jitter(random), jitter(random), 1.0f}, p + d * (0.2f * k));
          internode->leaves.push_back(std::make_unique<skel::Leaf>(placement, leaf));
          ++counts.leaves;
        }
      }
      // The radius shrinks 3% per segment, so the trunk goes from 0.3 to about 0.12 after 30
      // segments.
      r *= 0.97f;
      // The next internode hangs from this new node, which the loop then advances to.
      internode->node = std::make_unique<skel::Node>(1, 0.1f * (s + 1), r);
      node = internode->node.get();
      p = p + d;
      // A fork needs a node before the last one: level 0 forks 29 times, level 1 nine times (every
      // 2nd of 20), level 2 three times. That gives 7,657 internodes and 3,915 level-3 internodes
      // carrying 19,575 leaves.
      if (l < 3 && s + 1 < kSegments[l] && (s + 1) % kEvery[l] == 0) {
        // Steps of 2.4 radians spread successive side branches around the axis; each tilts upward
        // and starts at half the parent's current radius.
        const float angle = static_cast<float>(s) * 2.4f;
        const skel::float3 side{std::cos(angle), std::sin(angle), 0.6f};
        pending.push_back({node, l + 1, skel::Normalized(side), p, r * 0.5f});
      }
    }
  }
}

std::unique_ptr<skel::Skeleton> SyntheticPlant(PlantCounts& counts) {
  auto skeleton = std::make_unique<skel::Skeleton>();
  skeleton->root = std::make_unique<skel::Node>(1, 0.0f, 0.3f);
  // A fixed seed makes the plant, and so the counters, the same on every run.
  std::mt19937 random(7);
  const skel::Mesh leaf = LeafMesh();
  GrowBranch(*skeleton->root, 0, {0, 0, 1}, 0.3f, random, leaf, counts, {0, 0, 0});
  return skeleton;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the process's peak since start, so it includes building the plant, not only the
  // timed work.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_SkeletonToTriangles(benchmark::State& state) {
  PlantCounts counts;
  // The plant is built once, outside the timed loop; each iteration repeats query setup,
  // generation and output.
  const auto skeleton = SyntheticPlant(counts);
  std::size_t triangles = 0;
  std::size_t vertices = 0;
  for (auto _ : state) {
    skel::SimpleQuery query;
    query.Prepare(*skeleton);
    query.Init();
    skel::Mesh mesh;
    std::vector<int> levels;
    skel::MeshGenerator generator(query, mesh, levels);
    generator.Generate(*skeleton);
    TriangleSink sink;
    std::vector<int> vertexMap;
    mesh.WriteTo(sink, levels, vertexMap);
    triangles = sink.triangles.size() / 3;
    vertices = sink.positions.size();
    // Keeps the sink's triangles from being optimised away.
    benchmark::DoNotOptimize(sink.triangles.data());
  }
  state.counters["internodes"] = counts.internodes;
  state.counters["leaves"] = counts.leaves;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["vertices"] = static_cast<double>(vertices);
  // kIsRate divides the total over all iterations by elapsed time.
  state.counters["triangles_per_s"] =
      benchmark::Counter(static_cast<double>(triangles) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = PeakMegabytes();
}

}  // namespace

// Reports milliseconds and runs at least two seconds of iterations.
BENCHMARK(BM_SkeletonToTriangles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
