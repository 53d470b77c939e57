#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include "SkelTestSupport.h"
#include "skel/Mesh.h"

using skel::float3;
using skel::Mesh;
using skeltest::CheckTopology;
using skeltest::RecordingSink;

namespace {

Mesh Cube() {
  Mesh mesh;
  const float3 corners[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                             {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (const float3& c : corners) mesh.AddVertex(c);
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
  for (const auto& f : faces) mesh.AddQuad(f[0], f[1], f[2], f[3], 0, 0, 1, 0, 1, 1, 0, 1, 5);
  return mesh;
}

// A strip of quads along x, each of width 1: quad i joins x = i and x = i + 1.
Mesh Strip(int quads) {
  Mesh mesh;
  for (int i = 0; i <= quads; ++i) {
    mesh.AddVertex({float(i), 0, 0});
    mesh.AddVertex({float(i), 1, 0});
  }
  for (int i = 0; i < quads; ++i)
    mesh.AddQuad(2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1, float(i), 0, float(i + 1), 0,
                 float(i + 1), 1, float(i), 1, 0);
  return mesh;
}

// A closed fan of n triangles around vertex 0 (a disk): every face shares the centre.
Mesh Fan(int n) {
  Mesh mesh;
  mesh.AddVertex({0, 0, 0});
  for (int i = 0; i < n; ++i) {
    const float angle = 6.2831853f * float(i) / float(n);
    mesh.AddVertex({std::cos(angle), std::sin(angle), 0});
  }
  for (int i = 0; i < n; ++i) mesh.AddTriangle(0, 1 + i, 1 + (i + 1) % n, 0, 0, 1, 0, 0, 1, 0);
  return mesh;
}

// The fan's levels: 1 for the given faces, 0 for the others.
std::vector<int> FanLevels(int n, std::initializer_list<int> refined) {
  std::vector<int> levels(static_cast<std::size_t>(n), 0);
  for (int face : refined) levels[static_cast<std::size_t>(face)] = 1;
  return levels;
}

bool HasVertexNear(const RecordingSink& sink, const float3& p) {
  return std::any_of(sink.vertices.begin(), sink.vertices.end(), [&](const float3& v) {
    return std::fabs(v.x - p.x) < 1e-5f && std::fabs(v.y - p.y) < 1e-5f && std::fabs(v.z - p.z) < 1e-5f;
  });
}


}  // namespace

TEST(SkelSubdivision, Table) {
  struct Case {
    const char* name;
    Mesh mesh;
    std::vector<int> levels;
    int vertices, faces, euler, loops;
  };
  const Case cases[] = {
      {"quad level 1", Strip(1), {1}, 9, 4, 1, 1},
      {"cube level 1", Cube(), {1}, 26, 24, 2, 0},
      {"cube level 2", Cube(), {2}, 98, 96, 2, 0},
      {"cube one face refined", Cube(), {1, 0, 0, 0, 0, 0}, 9 + 4, 4 + 4 * 3 + 1, 2, 0},
      {"strip levels 1 0", Strip(2), {1, 0}, 9 + 2, 4 + 3, 1, 1},
      {"strip levels 1 0 1: both sides stitched", Strip(3), {1, 0, 1}, 18, 4 + 4 + 4, 1, 1},
      // Faces around one shared vertex: the centre moves for all of them when one or two of them
      // are refined, and stays where none is.
      {"fan, none refined", Fan(12), FanLevels(12, {}), 13, 12, 1, 1},
      // One refined face: 10 ring vertices stay, its 7 points replace the centre and its two ring
      // corners; 3 quads, 9 faces as they were and the 2 beside it split around an edge point.
      {"fan, one face refined", Fan(12), FanLevels(12, {5}), 17, 16, 1, 1},
      {"fan, two neighbours refined", Fan(12), FanLevels(12, {11, 0}), 20, 18, 1, 1},
      {"fan, two faces apart refined", Fan(12), FanLevels(12, {2, 7}), 21, 20, 1, 1},
      {"no levels", Cube(), {}, 8, 6, 2, 0},
      {"all hidden", Cube(), {-1}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = c.mesh;
    RecordingSink sink;
    std::vector<int> vertexMap;
    EXPECT_TRUE(mesh.WriteTo(sink, c.levels, vertexMap));
    EXPECT_EQ(static_cast<int>(sink.vertices.size()), c.vertices);
    EXPECT_EQ(static_cast<int>(sink.polygons.size()), c.faces);
    const auto topology = CheckTopology(sink);
    EXPECT_EQ(topology.error, "");
    EXPECT_EQ(topology.euler, c.euler);
    EXPECT_EQ(topology.boundaryLoops, c.loops);
    EXPECT_EQ(vertexMap.size(), static_cast<std::size_t>(mesh.GetNumVertices()));
  }
}

TEST(SkelSubdivision, QuadPointsAndCubeCorner) {
  Mesh quad;
  quad.AddVertex({0, 0, 0});
  quad.AddVertex({2, 0, 0});
  quad.AddVertex({2, 2, 0});
  quad.AddVertex({0, 2, 0});
  quad.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 3);
  RecordingSink sink;
  std::vector<int> vertexMap;
  quad.WriteTo(sink, {1}, vertexMap);
  // Corners move to (O1 + 6 V + O2) / 8, edge points are the midpoints, the face point the centre.
  for (const float3& p : {float3{0.25f, 0.25f, 0}, float3{1.75f, 0.25f, 0}, float3{1.75f, 1.75f, 0},
                          float3{0.25f, 1.75f, 0}, float3{1, 0, 0}, float3{2, 1, 0}, float3{1, 2, 0},
                          float3{0, 1, 0}, float3{1, 1, 0}})
    EXPECT_TRUE(HasVertexNear(sink, p)) << p.x << " " << p.y;
  EXPECT_EQ(vertexMap, (std::vector<int>{-1, -1, -1, -1}));  // the quad itself is not written
  for (const auto& polygon : sink.polygons) EXPECT_EQ(polygon.material, 3);

  Mesh cube = Cube();
  RecordingSink cubeSink;
  cube.WriteTo(cubeSink, {1}, vertexMap);
  EXPECT_TRUE(HasVertexNear(cubeSink, {2.0f / 9, 2.0f / 9, 2.0f / 9}));  // V/3 + R/9 + F/9
}

TEST(SkelSubdivision, LevelZeroWritesFacesInOrder) {
  Mesh mesh = Strip(2);
  mesh.AddVertex({7, 7, 7});  // never used
  RecordingSink sink;
  std::vector<int> vertexMap = {42};
  mesh.WriteTo(sink, {}, vertexMap);
  ASSERT_EQ(sink.polygons.size(), 2u);
  EXPECT_EQ(sink.polygons[0].corners, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(sink.polygons[1].corners, (std::vector<int>{1, 4, 5, 2}));
  EXPECT_EQ(vertexMap, (std::vector<int>{0, 3, 1, 2, 4, 5, -1}));
  EXPECT_EQ(sink.polygons[1].uv, (std::vector<float>{1, 0, 2, 0, 2, 1, 1, 1}));
}

TEST(SkelSubdivision, WritingTwiceGivesTheSameOutput) {
  Mesh mesh = Cube();
  RecordingSink first, second;
  std::vector<int> map1, map2;
  mesh.WriteTo(first, {1, 0, 0, 2, 0, 0}, map1);
  mesh.WriteTo(second, {1, 0, 0, 2, 0, 0}, map2);
  ASSERT_EQ(first.vertices.size(), second.vertices.size());
  ASSERT_EQ(first.polygons.size(), second.polygons.size());
  for (std::size_t i = 0; i < first.polygons.size(); ++i)
    EXPECT_EQ(first.polygons[i].corners, second.polygons[i].corners);
  EXPECT_EQ(map1, map2);
}

TEST(SkelSubdivision, BadLevelLists) {
  Mesh mesh = Cube();
  RecordingSink sink;
  std::vector<int> vertexMap;
  EXPECT_THROW(mesh.WriteTo(sink, {1, 0}, vertexMap), std::invalid_argument);
  EXPECT_THROW(mesh.WriteTo(sink, std::vector<int>(7, 0), vertexMap), std::invalid_argument);
  EXPECT_TRUE(sink.polygons.empty());

  // A huge level is bounded instead of asking for 4^1000 quads per face.
  Mesh quad = Strip(1);
  quad.WriteTo(sink, {1000}, vertexMap);
  EXPECT_EQ(static_cast<int>(sink.polygons.size()), 1 << (2 * Mesh::kMaxSubdivisionLevel));
}

TEST(SkelSubdivision, LevelsDifferingByTwoSendNoUnsetIndex) {
  for (const std::vector<int>& levels : {std::vector<int>{2, 0}, std::vector<int>{0, 3, 0},
                                         std::vector<int>{3, 1, 0}}) {
    Mesh mesh = Strip(static_cast<int>(levels.size()));
    RecordingSink sink;
    std::vector<int> vertexMap;
    mesh.WriteTo(sink, levels, vertexMap);
    const auto topology = CheckTopology(sink);
    EXPECT_EQ(topology.error, "");
    EXPECT_GT(sink.polygons.size(), 0u);
  }
}

TEST(SkelSubdivision, DegeneratePolygonsAreSafe) {
  Mesh mesh;
  for (int i = 0; i < 4; ++i) mesh.AddVertex({float(i % 2), float(i / 2), 0});
  mesh.AddQuad(0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 1, 1, 0);    // repeated corner
  mesh.AddQuad(0, 1, 0, 2, 0, 0, 1, 0, 0, 0, 0, 1, 0);    // repeated, not neighbours
  mesh.AddTriangle(2, 2, 2, 0, 0, 0, 0, 0, 0, 0);         // collapsed to a point
  mesh.AddPolygon(0, 1, 3, 2, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0);
  for (int level : {0, 1, 2}) {
    for (const std::vector<int>& levels : {std::vector<int>{level}, std::vector<int>{level, 0, level, 1}}) {
      RecordingSink sink;
      std::vector<int> vertexMap;
      EXPECT_TRUE(mesh.WriteTo(sink, levels, vertexMap));
      for (const auto& polygon : sink.polygons)
        for (int i : polygon.corners) {
          EXPECT_GE(i, 0);
          EXPECT_LT(i, static_cast<int>(sink.vertices.size()));
        }
    }
  }
}

// Texture coordinates through one refinement step next to a written face. Quad 0 (level 1) splits
// into one quad per corner: (corner, midpoint to the next corner, mean of all, midpoint from the
// previous corner). Quad 1 (level 0) gets the shared edge's point inserted with the midpoint of
// that edge's coordinates and, having five corners, is written as three triangles. Quad 1's
// coordinates differ in u and v along the shared edge, so both halves of the midpoint count.
TEST(SkelSubdivision, SplitQuadsAndInsertedEdgePointsCarryTheirTextureCoordinates) {
  Mesh mesh;
  for (int i = 0; i <= 2; ++i) {
    mesh.AddVertex({float(i), 0, 0});
    mesh.AddVertex({float(i), 1, 0});
  }
  mesh.AddQuad(0, 2, 3, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0);
  mesh.AddQuad(2, 4, 5, 3, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 0);
  RecordingSink sink;
  std::vector<int> vertexMap;
  mesh.WriteTo(sink, {1, 0}, vertexMap);
  // The inserted point sits between quad 1's corners 3 and 0: ((0.875, 1) + (0.125, 0.25)) / 2.
  const std::vector<std::vector<float>> expected = {
      {0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f},
      {1, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0},
      {1, 1, 0.5f, 1, 0.5f, 0.5f, 1, 0.5f},
      {0, 1, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1},
      {0.625f, 0.75f, 0.875f, 1.0f, 0.5f, 0.625f},
      {0.625f, 0.75f, 0.5f, 0.625f, 0.375f, 0.5f},
      {0.375f, 0.5f, 0.5f, 0.625f, 0.125f, 0.25f},
  };
  ASSERT_EQ(sink.polygons.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sink.polygons[i].uv, expected[i]) << "polygon " << i;
}
