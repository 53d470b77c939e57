/*
 * Exercises skel::Mesh both as a store of faces and edges and as an output sink. Each face side
 * registers an undirected edge (low, high) that records up to two faces, and each vertex lists its
 * faces and edges. Bad indices are refused without changing the mesh. EmitPolygon,
 * WriteTransformed and CopyPolygonSource are checked through RecordingSink, whose AddQuad and
 * AddTriangle pass repeated trailing corners to AddPolygon.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "SkelTestSupport.h"
#include "skel/Mesh.h"

using skel::Mesh;
using skeltest::CheckTopology;
using skeltest::RecordingSink;

namespace {

// Vertex i lies at x = i, so indices 0 to 3 are valid and GetVertexPosition(3).x is 3.
Mesh FourVertices() {
  Mesh mesh;
  for (int i = 0; i < 4; ++i) mesh.AddVertex({float(i), 0, 0});
  return mesh;
}

}  // namespace

TEST(SkelMesh, TriangleAndQuadEdges) {
  Mesh mesh;
  for (int i = 0; i < 6; ++i) mesh.AddVertex({float(i), float(i * i), 0});
  EXPECT_TRUE(mesh.AddTriangle(0, 1, 2, 0, 0, 1, 0, 1, 1, 3));
  const Mesh::Face& triangle = mesh.Faces()[0];
  EXPECT_EQ(triangle.cornerCount, 3);
  ASSERT_EQ(triangle.EdgeList().size(), 3u);
  // The closing side runs from corner 2 back to corner 0 but is stored as low 0, high 2, so edges
  // are keyed without direction.
  const int expected[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (int k = 0; k < 3; ++k) {
    const Mesh::Edge& e = mesh.Edges()[static_cast<std::size_t>(triangle.EdgeList()[static_cast<std::size_t>(k)])];
    EXPECT_EQ(e.low, expected[k][0]);
    EXPECT_EQ(e.high, expected[k][1]);
  }
  EXPECT_EQ(triangle.material, 3);
  EXPECT_EQ(mesh.Vertices()[2].faces, std::vector<int>{0});
  EXPECT_EQ(mesh.Vertices()[0].edges, (std::vector<int>{0, 2}));

  // Shared edge (0, 1): created by the first quad, second face set by the second, overwritten
  // by a third face.
  Mesh quads;
  for (int i = 0; i < 8; ++i) quads.AddVertex({float(i), 0, 0});
  EXPECT_TRUE(quads.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 0));
  // This quad walks the side from 1 to 0, the opposite way. FindEdge(0, 1) still returns the first
  // quad's edge, which becomes this face's first side.
  EXPECT_TRUE(quads.AddQuad(1, 0, 4, 5, 0, 0, 1, 0, 1, 1, 0, 1, 0));
  const int shared = quads.FindEdge(0, 1);
  ASSERT_GE(shared, 0);
  EXPECT_EQ(quads.Edges()[static_cast<std::size_t>(shared)].firstFace, 0);
  EXPECT_EQ(quads.Edges()[static_cast<std::size_t>(shared)].secondFace, 1);
  EXPECT_EQ(quads.Faces()[1].EdgeList().front(), shared);
  // A third face on the same edge replaces secondFace instead of being refused, while firstFace
  // stays with face 0.
  EXPECT_TRUE(quads.AddTriangle(0, 1, 6, 0, 0, 1, 0, 1, 1, 0));
  EXPECT_EQ(quads.Edges()[static_cast<std::size_t>(shared)].firstFace, 0);
  EXPECT_EQ(quads.Edges()[static_cast<std::size_t>(shared)].secondFace, 2);
  EXPECT_EQ(quads.Vertices()[0].faces, (std::vector<int>{0, 1, 2}));
}

TEST(SkelMesh, BadIndicesAreRefused) {
  Mesh mesh = FourVertices();
  // With four vertices, index 4 is one past the end. None of these three refusals may leave a
  // face, an edge or a vertex face entry behind.
  EXPECT_FALSE(mesh.AddQuad(0, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(mesh.AddTriangle(-1, 1, 2, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(mesh.AddPolygon(0, 1, 2, 3, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(mesh.GetNumFaces(), 0);
  EXPECT_EQ(mesh.GetNumEdges(), 0);
  EXPECT_TRUE(mesh.Vertices()[0].faces.empty());
  EXPECT_THROW(mesh.GetVertexPosition(4), std::out_of_range);
  EXPECT_THROW(mesh.GetVertexPosition(-1), std::out_of_range);
  EXPECT_EQ(mesh.GetVertexPosition(3).x, 3.0f);

  // A corner repeated out of the encoding's places still makes a face; that side has no edge.
  EXPECT_TRUE(mesh.AddQuad(0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  // The repeat sits at corners 0 and 1, not in the trailing places that mark fewer corners. So
  // cornerCount stays 4, while the zero-length side 0 gets no edge, giving 3 edges.
  EXPECT_EQ(mesh.Faces()[0].cornerCount, 4);
  EXPECT_EQ(mesh.Faces()[0].EdgeList().size(), 3u);
  EXPECT_EQ(mesh.Faces()[0].SideEdge(0), -1);
}

TEST(SkelMesh, EmitPolygonCounts) {
  struct Case {
    std::size_t corners, floats;
    bool accepted;
    int corner4;  // expected corner count at the sink, 0 when nothing is sent
  };
  // A polygon is accepted only with 3 to 5 corners and exactly two floats per corner. Four corners
  // with 6 floats, 2 corners and 6 corners are refused before the sink sees anything.
  const Case cases[] = {{3, 6, true, 3}, {4, 8, true, 4}, {5, 10, true, 5},
                        {4, 6, false, 0}, {2, 4, false, 0}, {6, 12, false, 0}};
  for (const Case& c : cases) {
    RecordingSink sink;
    std::vector<int> corners(c.corners);
    for (std::size_t i = 0; i < c.corners; ++i) corners[i] = static_cast<int>(i);
    std::vector<float> uv(c.floats, 0.5f);
    EXPECT_EQ(skel::EmitPolygon(uv, corners, sink, 2), c.accepted) << c.corners << "/" << c.floats;
    if (c.corner4) {
      ASSERT_EQ(sink.polygons.size(), 1u);
      EXPECT_EQ(static_cast<int>(sink.polygons[0].corners.size()), c.corner4);
      EXPECT_EQ(sink.polygons[0].material, 2);
    } else {
      EXPECT_TRUE(sink.polygons.empty());
    }
  }
  Mesh mesh = FourVertices();
  // The mesh itself is the sink here, and corner 7 of a four-vertex mesh makes the call fail.
  EXPECT_FALSE(skel::EmitPolygon({0, 0, 0, 0, 0, 0}, {0, 1, 7}, mesh, 0));
}

TEST(SkelMesh, WriteTransformedAndCopy) {
  Mesh mesh = skeltest::UnitQuadMesh();
  mesh.AddVertex({5, 5, 5});
  mesh.AddTriangle(0, 1, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 9);
  const Mesh copy = mesh;  // leaves keep copies of the reader's meshes
  RecordingSink sink;
  EXPECT_TRUE(copy.WriteTransformed(sink, skeltest::Translation(1, 2, 3)));
  ASSERT_EQ(sink.vertices.size(), 5u);
  // Translation (1, 2, 3) moves vertex 4 from x = 5 to 6 and vertex 1 from y = 0 to 2.
  EXPECT_EQ(sink.vertices[4].x, 6.0f);
  EXPECT_EQ(sink.vertices[1].y, 2.0f);
  ASSERT_EQ(sink.polygons.size(), 2u);
  EXPECT_EQ(sink.polygons[0].corners, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(sink.polygons[1].corners, (std::vector<int>{0, 1, 4}));
  EXPECT_EQ(sink.polygons[1].uv, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(sink.polygons[1].material, 9);

  // Refusals by the sink do not change the result.
  struct RefusingSink : RecordingSink {
    // RecordingSink's AddQuad and AddTriangle forward to AddPolygon, so overriding this one method
    // refuses every face form while vertices are still recorded.
    bool AddPolygon(int, int, int, int, int, float, float, float, float, float, float, float,
                    float, float, float, int) override {
      return false;
    }
  } refusing;
  EXPECT_TRUE(mesh.WriteTransformed(refusing, skel::Matrix()));
  EXPECT_EQ(refusing.vertices.size(), 5u);
}

namespace {

class ArraySource : public skel::PolygonSource {
 public:
  std::vector<skel::float3> points;
  std::vector<std::array<int, 4>> polygons;
  int GetNumVertices() const override { return static_cast<int>(points.size()); }
  skel::float3 GetVertexPosition(int i) const override { return points[static_cast<std::size_t>(i)]; }
  int GetNumPolygons() const override { return static_cast<int>(polygons.size()); }
  void GetPolygon(int i, std::array<int, 4>& c, std::array<float, 12>& uvw, int& material) const override {
    c = polygons[static_cast<std::size_t>(i)];
    for (int k = 0; k < 12; ++k) uvw[static_cast<std::size_t>(k)] = float(k);
    material = 4;
  }
};

}  // namespace

TEST(SkelMesh, CopyPolygonSource) {
  ArraySource source;
  source.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The first entry repeats its last corner and reads as a triangle; the second has four distinct
  // corners and stays a quad.
  source.polygons = {{0, 1, 2, 2}, {0, 2, 3, 1}};
  Mesh mesh;
  mesh.AddVertex({9, 9, 9});
  EXPECT_TRUE(skel::CopyPolygonSource(source, mesh));
  ASSERT_EQ(mesh.GetNumFaces(), 2);
  EXPECT_EQ(mesh.Faces()[0].cornerCount, 3);
  EXPECT_EQ(mesh.Faces()[0].Corner(0), 1);  // through the sink's own indices
  EXPECT_EQ(mesh.Faces()[1].cornerCount, 4);
  // GetPolygon fills uvw with 0 to 11 at three floats per corner, so corner 1 reads u and v from
  // places 3 and 4.
  EXPECT_EQ(mesh.Faces()[1].U(1), 3.0f);
  EXPECT_EQ(mesh.Faces()[1].V(1), 4.0f);

  source.polygons.push_back({0, 1, 7, 7});  // not a vertex of the source
  Mesh other;
  EXPECT_FALSE(skel::CopyPolygonSource(source, other));
  // The two polygons before the bad one stay in the mesh even though the call returns false.
  EXPECT_EQ(other.GetNumFaces(), 2);
}
