#pragma once
// The polygon sink of the skeleton mesh generator and the editable polygon mesh that implements
// it. A polygon travels to a sink as five corner indices, five (u, v) pairs and a material id;
// shorter polygons repeat their last corner (a quad has i3 == i4, a triangle i2 == i3 == i4).

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "skel/Geometry.h"

namespace skel {

class MeshOutputAccessor {
 public:
  virtual ~MeshOutputAccessor();
  // Returns the new vertex's index.
  virtual int AddVertex(const float3& position) = 0;
  virtual bool AddPolygon(int i0, int i1, int i2, int i3, int i4,
                          float u0, float v0, float u1, float v1, float u2, float v2,
                          float u3, float v3, float u4, float v4, int material) = 0;
  virtual bool AddQuad(int i0, int i1, int i2, int i3,
                       float u0, float v0, float u1, float v1, float u2, float v2,
                       float u3, float v3, int material) = 0;
  virtual bool AddTriangle(int i0, int i1, int i2,
                           float u0, float v0, float u1, float v1, float u2, float v2,
                           int material) = 0;
};

// Corner count of a polygon in the five-index encoding.
inline int CornerCount(int i2, int i3, int i4) {
  if (i2 == i3) return 3;
  return i3 != i4 ? 5 : 4;
}

class Mesh : public MeshOutputAccessor {
 public:
  static constexpr int kMaxCorners = 5;

  struct Vertex {
    float3 position;
    std::vector<int> faces;  // one entry per corner occurrence, in face order
    std::vector<int> edges;  // edges ending here, in creation order
  };

  struct Face {
    int cornerCount = 0;
    std::array<int, kMaxCorners> corners{};
    // Edge of each side (side k joins corner k and corner k + 1, the last one wraps to corner
    // 0), or -1 for a side whose two corners are the same vertex.
    std::array<int, kMaxCorners> sideEdges{};
    std::array<float, 2 * kMaxCorners> uv{};  // (u, v) per corner; w is always 0
    int material = 0;

    float U(int corner) const { return uv[static_cast<std::size_t>(2 * corner)]; }
    float V(int corner) const { return uv[static_cast<std::size_t>(2 * corner + 1)]; }
    int Corner(int k) const { return corners[static_cast<std::size_t>(k)]; }
    int SideEdge(int k) const { return sideEdges[static_cast<std::size_t>(k)]; }
    // The edges of the sides whose corners differ, in side order.
    std::vector<int> EdgeList() const;
  };

  struct Edge {
    int low = 0;
    int high = 0;
    int firstFace = -1;
    int secondFace = -1;  // the last face after the first one that used the edge
  };

  Mesh();
  ~Mesh() override;
  // Copies take vertices, faces and edges; a refinement child is never copied (it is scratch
  // state of one WriteTo).
  Mesh(const Mesh& other);
  Mesh& operator=(const Mesh& other);

  int AddVertex(const float3& position) override;
  // Refuses (returns false, adds nothing) when a corner index is outside [0, vertex count).
  bool AddPolygon(int i0, int i1, int i2, int i3, int i4,
                  float u0, float v0, float u1, float v1, float u2, float v2,
                  float u3, float v3, float u4, float v4, int material) override;
  bool AddQuad(int i0, int i1, int i2, int i3,
               float u0, float v0, float u1, float v1, float u2, float v2,
               float u3, float v3, int material) override;
  bool AddTriangle(int i0, int i1, int i2,
                   float u0, float v0, float u1, float v1, float u2, float v2,
                   int material) override;
  virtual int GetNumVertices() const;
  // Throws std::out_of_range for an index outside [0, vertex count).
  virtual float3 GetVertexPosition(int index) const;

  int GetNumFaces() const { return static_cast<int>(faces_.size()); }
  int GetNumEdges() const { return static_cast<int>(edges_.size()); }
  const std::vector<Vertex>& Vertices() const { return vertices_; }
  const std::vector<Face>& Faces() const { return faces_; }
  const std::vector<Edge>& Edges() const { return edges_; }
  // Index of the edge joining a and b, or -1.
  int FindEdge(int a, int b) const;

  // Writes every vertex transformed by `m` and every face into `sink`; sink results are not
  // checked. Returns true.
  bool WriteTransformed(MeshOutputAccessor& sink, const Matrix& m) const;

  // Writes the mesh into `sink`, replacing each face of level L >= 1 by L steps of Catmull-Clark
  // subdivision; faces of level 0 are written as they are, faces of negative level not at all.
  // `faceLevels` is empty (all 0), one value for every face, or one entry per face (else
  // std::invalid_argument). Levels above kMaxSubdivisionLevel are treated as that level.
  // `vertexMap` receives per vertex the sink's index, or -1 when it was not written.
  bool WriteTo(MeshOutputAccessor& sink, const std::vector<int>& faceLevels,
               std::vector<int>& vertexMap);

  static constexpr int kMaxSubdivisionLevel = 4;

  // Points of one subdivision step, created in the refinement child on first request.
  int FacePoint(int face);
  int EdgePoint(int edge);
  int VertexPoint(int vertex);

 private:
  const Vertex& VertexAt(int index) const;
  // Marks, once per WriteTo, the vertices at which a refined face (level > 0) has a corner, so
  // that a corner's question about its neighbours costs one look-up: a scan of the faces around
  // the vertex for every corner grows with the square of the faces that share one vertex.
  void MarkRefinedCorners(const std::vector<int>& levels);
  // Whether a refined face has a corner at `vertex`: for a face that is not refined itself (the
  // only ones that ask), whether a neighbour there is.
  bool TouchesRefinedFace(int vertex) const;
  void SplitPass(const std::vector<int>& levels, std::vector<int>& childLevels);
  void WritePass(MeshOutputAccessor& sink, const std::vector<int>& levels,
                 std::vector<int>& vertexMap, std::vector<int>& childVertexMap);
  int ChildSinkIndex(MeshOutputAccessor& sink, std::vector<int>& childVertexMap, int childVertex);

  std::unique_ptr<Mesh> child_;
  std::vector<Vertex> vertices_;
  std::vector<Face> faces_;
  std::vector<Edge> edges_;
  std::map<std::pair<int, int>, int> edgeMap_;
  // Caches of one subdivision step: the child's index of each face, edge and vertex point.
  std::vector<int> facePoints_;
  std::vector<int> edgePoints_;
  std::vector<int> vertexPoints_;
  // Per vertex: whether a refined face has a corner there (MarkRefinedCorners).
  std::vector<bool> nextToRefined_;
};

// Sends a corner list to the sink as a triangle (3 corners, 6 floats), quad (4, 8) or
// five-corner polygon (5, 10); any other combination calls nothing and returns false.
bool EmitPolygon(const std::vector<float>& uv, const std::vector<int>& corners,
                 MeshOutputAccessor& sink, int material);

// Any indexed source of triangles and quads (equal third and fourth index mean a triangle).
class PolygonSource {
 public:
  virtual ~PolygonSource();
  virtual int GetNumVertices() const = 0;
  virtual float3 GetVertexPosition(int index) const = 0;
  virtual int GetNumPolygons() const = 0;
  // corners: four vertex indices; uvw: four (u, v, w) triples.
  virtual void GetPolygon(int index, std::array<int, 4>& corners,
                          std::array<float, 12>& uvw, int& material) const = 0;
};

// Adds all vertices of the source, then every polygon; stops and returns false at the first
// polygon the sink refuses or whose corner is not a vertex of the source.
bool CopyPolygonSource(const PolygonSource& source, MeshOutputAccessor& sink);

}  // namespace skel
