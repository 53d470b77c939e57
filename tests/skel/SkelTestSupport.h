#pragma once
// Shared by the skel tests: a sink that records everything it is given, a topology checker for
// what it recorded, and small skeleton builders.

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "skel/Mesh.h"
#include "skel/Skeleton.h"

namespace skeltest {

struct Polygon {
  std::vector<int> corners;
  std::vector<float> uv;
  int material = 0;
};

class RecordingSink : public skel::MeshOutputAccessor {
 public:
  std::vector<skel::float3> vertices;
  std::vector<Polygon> polygons;

  int AddVertex(const skel::float3& p) override {
    vertices.push_back(p);
    return static_cast<int>(vertices.size()) - 1;
  }
  bool AddPolygon(int i0, int i1, int i2, int i3, int i4, float u0, float v0, float u1, float v1,
                  float u2, float v2, float u3, float v3, float u4, float v4, int material) override {
    const int ids[5] = {i0, i1, i2, i3, i4};
    const float uvs[10] = {u0, v0, u1, v1, u2, v2, u3, v3, u4, v4};
    Polygon p;
    const int n = skel::CornerCount(i2, i3, i4);
    for (int k = 0; k < n; ++k) {
      p.corners.push_back(ids[k]);
      p.uv.push_back(uvs[2 * k]);
      p.uv.push_back(uvs[2 * k + 1]);
    }
    p.material = material;
    polygons.push_back(p);
    return true;
  }
  bool AddQuad(int i0, int i1, int i2, int i3, float u0, float v0, float u1, float v1, float u2,
               float v2, float u3, float v3, int material) override {
    return AddPolygon(i0, i1, i2, i3, i3, u0, v0, u1, v1, u2, v2, u3, v3, u3, v3, material);
  }
  bool AddTriangle(int i0, int i1, int i2, float u0, float v0, float u1, float v1, float u2,
                   float v2, int material) override {
    return AddPolygon(i0, i1, i2, i2, i2, u0, v0, u1, v1, u2, v2, u2, v2, u2, v2, material);
  }
};

struct Topology {
  std::string error;  // empty when the surface is a valid oriented polygon mesh
  int vertices = 0;   // vertices used by some polygon
  int edges = 0;
  int faces = 0;
  int euler = 0;
  int boundaryLoops = 0;
};

// Every index valid, no NaN, at most two faces per edge, consistent winding (an interior edge
// once in each direction); Euler characteristic and boundary loops of what was written.
inline Topology CheckTopology(const RecordingSink& sink) {
  Topology t;
  const int vertexCount = static_cast<int>(sink.vertices.size());
  std::map<std::pair<int, int>, int> halfEdges;
  std::set<int> used;
  for (std::size_t f = 0; f < sink.polygons.size(); ++f) {
    const auto& c = sink.polygons[f].corners;
    for (int i : c) {
      if (i < 0 || i >= vertexCount) {
        t.error = "face " + std::to_string(f) + " has index " + std::to_string(i);
        return t;
      }
      const auto& p = sink.vertices[static_cast<std::size_t>(i)];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        t.error = "vertex " + std::to_string(i) + " is not finite";
        return t;
      }
      used.insert(i);
    }
    for (float u : sink.polygons[f].uv)
      if (!std::isfinite(u)) t.error = "face " + std::to_string(f) + " has a NaN texture coordinate";
    for (std::size_t k = 0; k < c.size(); ++k) {
      const int a = c[k], b = c[(k + 1) % c.size()];
      if (a == b) continue;
      if (++halfEdges[{a, b}] > 1) {
        t.error = "half-edge " + std::to_string(a) + "->" + std::to_string(b) + " used twice";
        return t;
      }
    }
  }
  std::map<int, int> parent;  // union-find over boundary vertices
  std::function<int(int)> find = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::set<std::pair<int, int>> undirected;
  for (const auto& [edge, count] : halfEdges) {
    undirected.insert({std::min(edge.first, edge.second), std::max(edge.first, edge.second)});
    if (!halfEdges.count({edge.second, edge.first})) {
      for (int v : {edge.first, edge.second})
        if (!parent.count(v)) parent[v] = v;
      parent[find(edge.first)] = find(edge.second);
    }
  }
  for (const auto& [v, p] : parent)
    if (find(v) == v) ++t.boundaryLoops;
  t.vertices = static_cast<int>(used.size());
  t.edges = static_cast<int>(undirected.size());
  t.faces = static_cast<int>(sink.polygons.size());
  t.euler = t.vertices - t.edges + t.faces;
  return t;
}

// A side quad (O[i], O[i'], N[i'], N[i]) of a tube is bow-tied when, seen from outside the tube,
// two of its opposite edges cross: its long edges, where the ring edges run against each other,
// or its ring edges, where the segment folds back over itself. The view is the plane of the
// first ring edge and the line from its middle to the middle of the second, which any untangled
// tube quad, bent or twisted, shows as a simple quadrilateral; a straight tube shows a bow-tie
// from a twist beyond a right angle on, however long its quads. Worked in double precision, so
// that the rounding of the corners cannot decide it.
inline bool IsBowTied(const std::array<skel::float3, 4>& quad) {
  struct D3 { double x, y, z; };
  auto sub = [](const D3& a, const D3& b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; };
  auto dot = [](const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  auto unit = [&](const D3& a) {
    const double l = std::sqrt(dot(a, a));
    return D3{a.x / l, a.y / l, a.z / l};
  };
  D3 q[4];
  for (std::size_t i = 0; i < 4; ++i) q[i] = {quad[i].x, quad[i].y, quad[i].z};
  const D3 from{(q[0].x + q[1].x) / 2, (q[0].y + q[1].y) / 2, (q[0].z + q[1].z) / 2};
  const D3 to{(q[2].x + q[3].x) / 2, (q[2].y + q[3].y) / 2, (q[2].z + q[3].z) / 2};
  const D3 across = unit(sub(q[1], q[0]));
  const D3 along = sub(to, from);
  const D3 up = sub(along, D3{across.x * dot(along, across), across.y * dot(along, across), across.z * dot(along, across)});
  if (!(dot(up, up) > 1e-12 * dot(along, along))) return true;  // the segment runs along its own ring edge
  const D3 axis = unit(up);
  double p[4][2];
  for (std::size_t i = 0; i < 4; ++i) {
    p[i][0] = dot(sub(q[i], from), across);
    p[i][1] = dot(sub(q[i], from), axis);
  }
  auto side = [&](int a, int b, int c) {
    return (p[b][0] - p[a][0]) * (p[c][1] - p[a][1]) - (p[b][1] - p[a][1]) * (p[c][0] - p[a][0]);
  };
  auto cross = [&](int a, int b, int c, int d) {
    return side(a, b, c) * side(a, b, d) < 0.0 && side(c, d, a) * side(c, d, b) < 0.0;
  };
  return cross(1, 2, 3, 0) || cross(0, 1, 2, 3);
}

inline bool IsBowTied(const RecordingSink& sink, const Polygon& quad) {
  std::array<skel::float3, 4> corners;
  for (std::size_t i = 0; i < 4; ++i) corners[i] = sink.vertices.at(static_cast<std::size_t>(quad.corners.at(i)));
  return IsBowTied(corners);
}

// Skeleton builders.
inline skel::Internode& AddInternode(skel::Node& node, skel::float3 dir, float radius, int level,
                                     float texV = 0.0f, int matid = 1) {
  node.internodes.push_back(std::make_unique<skel::Internode>(dir, matid, texV, radius, level));
  return *node.internodes.back();
}

inline skel::Node& AddNode(skel::Internode& internode, float radius, float texV = 0.0f, int matid = 1) {
  internode.node = std::make_unique<skel::Node>(matid, texV, radius);
  return *internode.node;
}

// A unit quad in the x-y plane, corner 0 at the origin.
inline skel::Mesh UnitQuadMesh() {
  skel::Mesh mesh;
  mesh.AddVertex({0, 0, 0});
  mesh.AddVertex({1, 0, 0});
  mesh.AddVertex({1, 1, 0});
  mesh.AddVertex({0, 1, 0});
  mesh.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 7);
  return mesh;
}

inline skel::Matrix Translation(float x, float y, float z) {
  skel::Matrix m;
  m.SetTranslation({x, y, z});
  return m;
}

}  // namespace skeltest
