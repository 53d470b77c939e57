/*
 * Builds an editable polygon mesh from sink calls and writes meshes back out to sinks. Each
 * polygon side is stored once in an edge table keyed by its sorted vertex pair, and each vertex
 * keeps lists of the faces and edges that touch it. AddQuad and AddTriangle pad the five-index
 * encoding and pass it to AddPolygon, which checks every index before it changes any state.
 * WriteTransformed and CopyPolygonSource first add all vertices, keeping the index each sink
 * returns, then send the faces with their corners remapped through that table.
 */
#include "skel/Mesh.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <string>

namespace skel {

MeshOutputAccessor::~MeshOutputAccessor() = default;
PolygonSource::~PolygonSource() = default;

namespace {

// Element counts are handed out as signed 32-bit indices.
int ToIndex(std::size_t count) {
  // Guards the narrowing cast: without it, a count of 2^31 would wrap to a negative index.
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("skel::Mesh: more than 2147483647 elements");
  return static_cast<int>(count);
}

}  // namespace

std::vector<int> Mesh::Face::EdgeList() const {
  std::vector<int> list;
  for (int k = 0; k < cornerCount; ++k)
    if (SideEdge(k) >= 0) list.push_back(SideEdge(k));
  return list;
}

Mesh::Mesh() = default;
Mesh::~Mesh() = default;

Mesh::Mesh(const Mesh& other)
    : vertices_(other.vertices_),
      faces_(other.faces_),
      edges_(other.edges_),
      edgeMap_(other.edgeMap_) {}

// The refinement child and the three point caches hold indices into the old geometry, so they are
// dropped rather than kept next to the new vertices and faces.
Mesh& Mesh::operator=(const Mesh& other) {
  if (this != &other) {
    child_.reset();
    vertices_ = other.vertices_;
    faces_ = other.faces_;
    edges_ = other.edges_;
    edgeMap_ = other.edgeMap_;
    facePoints_.clear();
    edgePoints_.clear();
    vertexPoints_.clear();
  }
  return *this;
}

int Mesh::AddVertex(const float3& position) {
  const int index = ToIndex(vertices_.size());
  Vertex v;
  v.position = position;
  vertices_.push_back(std::move(v));
  return index;
}

bool Mesh::AddPolygon(int i0, int i1, int i2, int i3, int i4,
                      float u0, float v0, float u1, float v1, float u2, float v2,
                      float u3, float v3, float u4, float v4, int material) {
  const int ids[kMaxCorners] = {i0, i1, i2, i3, i4};
  const float uvs[2 * kMaxCorners] = {u0, v0, u1, v1, u2, v2, u3, v3, u4, v4};
  const int vertexCount = GetNumVertices();
  // All five indices are checked, padding repeats included, so a refused polygon leaves vertices_,
  // edges_ and edgeMap_ untouched.
  for (int i : ids)
    if (i < 0 || i >= vertexCount) return false;

  Face face;
  // For example, a triangle padded to (0,1,2,2,2) gives 3 because i2 == i3, a quad (0,1,2,3,3)
  // gives 4, and i3 != i4 gives 5.
  face.cornerCount = CornerCount(i2, i3, i4);
  face.material = material;
  // f is the index this face will have once it is pushed at the end, so edges can name it
  // beforehand.
  const int f = ToIndex(faces_.size());
  for (int k = 0; k < face.cornerCount; ++k) {
    face.corners[static_cast<std::size_t>(k)] = ids[k];
    face.uv[static_cast<std::size_t>(2 * k)] = uvs[2 * k];
    face.uv[static_cast<std::size_t>(2 * k + 1)] = uvs[2 * k + 1];
  }
  face.sideEdges.fill(-1);

  // Sides in corner order, the last one closing the polygon. For a well-formed encoding these
  // are exactly the sides of the five indices minus the repeated-corner ones. A side whose two
  // corners are the same vertex (a degenerate polygon) gets no edge.
  for (int k = 0; k < face.cornerCount; ++k) {
    const int a = face.Corner(k);
    const int b = face.Corner((k + 1) % face.cornerCount);
    if (a == b) continue;
    // The key is sorted, so side 2-1 of one face and side 1-2 of another find the same edge (1,2).
    const std::pair<int, int> key(std::min(a, b), std::max(a, b));
    int edge;
    auto found = edgeMap_.find(key);
    if (found == edgeMap_.end()) {
      edge = ToIndex(edges_.size());
      edges_.push_back(Edge{key.first, key.second, f, -1});
      edgeMap_.emplace(key, edge);
      // A new edge is registered at both endpoints exactly once, so Vertex::edges never lists an
      // edge twice.
      vertices_[static_cast<std::size_t>(key.first)].edges.push_back(edge);
      vertices_[static_cast<std::size_t>(key.second)].edges.push_back(edge);
    } else {
      edge = found->second;
      edges_[static_cast<std::size_t>(edge)].secondFace = f;
    }
    face.sideEdges[static_cast<std::size_t>(k)] = edge;
  }

  // A vertex that occurs twice in one polygon gets the face index twice.
  for (int k = 0; k < face.cornerCount; ++k)
    vertices_[static_cast<std::size_t>(face.Corner(k))].faces.push_back(f);
  faces_.push_back(face);
  return true;
}

bool Mesh::AddQuad(int i0, int i1, int i2, int i3,
                   float u0, float v0, float u1, float v1, float u2, float v2,
                   float u3, float v3, int material) {
  // Repeating i3 and its uv as the fifth corner makes CornerCount return 4; a quad (0,1,2,2)
  // instead becomes the triangle 0,1,2 because i2 == i3.
  return AddPolygon(i0, i1, i2, i3, i3, u0, v0, u1, v1, u2, v2, u3, v3, u3, v3, material);
}

bool Mesh::AddTriangle(int i0, int i1, int i2,
                       float u0, float v0, float u1, float v1, float u2, float v2,
                       int material) {
  // With i2 repeated three times, CornerCount sees i2 == i3 and returns 3.
  return AddPolygon(i0, i1, i2, i2, i2, u0, v0, u1, v1, u2, v2, u2, v2, u2, v2, material);
}

int Mesh::GetNumVertices() const { return static_cast<int>(vertices_.size()); }

const Mesh::Vertex& Mesh::VertexAt(int index) const {
  if (index < 0 || index >= GetNumVertices())
    throw std::out_of_range("skel::Mesh: vertex index " + std::to_string(index) +
                            " out of range");
  return vertices_[static_cast<std::size_t>(index)];
}

float3 Mesh::GetVertexPosition(int index) const { return VertexAt(index).position; }

int Mesh::FindEdge(int a, int b) const {
  // A lookup with a == b always gives -1, because sides with equal corners never get an edge.
  auto found = edgeMap_.find({std::min(a, b), std::max(a, b)});
  return found == edgeMap_.end() ? -1 : found->second;
}

bool Mesh::WriteTransformed(MeshOutputAccessor& sink, const Matrix& m) const {
  // mapped[v] is the sink's index for vertex v, since the sink may number its vertices
  // differently.
  std::vector<int> mapped(vertices_.size());
  for (std::size_t v = 0; v < vertices_.size(); ++v)
    mapped[v] = sink.AddVertex(TransformPoint(vertices_[v].position, m));

  for (const Face& f : faces_) {
    std::vector<int> corners;
    std::vector<float> uv;
    for (int k = 0; k < f.cornerCount; ++k) {
      corners.push_back(mapped[static_cast<std::size_t>(f.Corner(k))]);
      uv.push_back(f.U(k));
      uv.push_back(f.V(k));
    }
    EmitPolygon(uv, corners, sink, f.material);
  }
  return true;
}

bool EmitPolygon(const std::vector<float>& uv, const std::vector<int>& c,
                 MeshOutputAccessor& sink, int material) {
  const std::size_t n = c.size();
  // Two floats per corner are required; for example, 4 corners with 8 floats go to AddQuad.
  if (uv.size() != 2 * n) return false;
  const float* t = uv.data();
  switch (n) {
    case 3:
      return sink.AddTriangle(c[0], c[1], c[2], t[0], t[1], t[2], t[3], t[4], t[5], material);
    case 4:
      return sink.AddQuad(c[0], c[1], c[2], c[3], t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                          material);
    case 5:
      return sink.AddPolygon(c[0], c[1], c[2], c[3], c[4], t[0], t[1], t[2], t[3], t[4], t[5],
                             t[6], t[7], t[8], t[9], material);
    default:
      return false;
  }
}

bool CopyPolygonSource(const PolygonSource& source, MeshOutputAccessor& sink) {
  const int vertexCount = source.GetNumVertices();
  std::vector<int> mapped;
  // Every source vertex is added before any polygon, so mapped covers [0, vertexCount).
  for (int v = 0; v < vertexCount; ++v) mapped.push_back(sink.AddVertex(source.GetVertexPosition(v)));

  const int polygonCount = source.GetNumPolygons();
  for (int p = 0; p < polygonCount; ++p) {
    std::array<int, 4> c{};
    std::array<float, 12> t{};
    int material = 0;
    source.GetPolygon(p, c, t, material);
    // All four corners are checked before any of them is used to index mapped.
    for (int i : c)
      if (i < 0 || i >= vertexCount) return false;
    auto at = [&](int k) { return mapped[static_cast<std::size_t>(c[static_cast<std::size_t>(k)])]; };
    bool accepted;
    // uvw holds (u, v, w) triples, so u and v of corner k are t[3k] and t[3k+1], and each w is
    // dropped.
    if (c[2] == c[3]) {
      accepted = sink.AddTriangle(at(0), at(1), at(2), t[0], t[1], t[3], t[4], t[6], t[7], material);
    } else {
      accepted = sink.AddQuad(at(0), at(1), at(2), at(3), t[0], t[1], t[3], t[4], t[6], t[7], t[9],
                              t[10], material);
    }
    if (!accepted) return false;
  }
  return true;
}

}  // namespace skel
