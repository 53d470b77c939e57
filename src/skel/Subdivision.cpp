// Adaptive Catmull-Clark subdivision of a skel::Mesh while it is written to a sink. One step
// builds the refinement child (one quad per corner of every refined face, plus "ghost" quads of
// negative level around the refined region so that points near the border see the same
// neighbourhood as in the full mesh), writes the child recursively, then writes the level-0 faces
// of this mesh, stitched to the refined neighbours so that levels differing by one leave no crack.

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "skel/Mesh.h"

namespace skel {

namespace {

std::vector<int> ExpandLevels(const std::vector<int>& given, std::size_t faceCount) {
  std::vector<int> levels;
  if (given.empty()) {
    levels.assign(faceCount, 0);
  } else if (given.size() == 1) {
    levels.assign(faceCount, given[0]);
  } else if (given.size() == faceCount) {
    levels = given;
  } else {
    throw std::invalid_argument("skel::Mesh::WriteTo: the level list has " +
                                std::to_string(given.size()) + " entries for " +
                                std::to_string(faceCount) + " faces");
  }
  // Each level multiplies a face by four: bound the work. All negative levels behave alike
  // (neither written nor refined), so they are pinned to -1 to keep the ghosts' "level - 1"
  // from ever overflowing.
  for (int& level : levels) level = std::clamp(level, -1, Mesh::kMaxSubdivisionLevel);
  return levels;
}

void PushMidpoint(std::vector<float>& uv, float ua, float va, float ub, float vb) {
  uv.push_back(ua + (ub - ua) * 0.5f);
  uv.push_back(va + (vb - va) * 0.5f);
}

}  // namespace

int Mesh::FacePoint(int face) {
  if (!child_) child_ = std::make_unique<Mesh>();
  facePoints_.resize(faces_.size(), -1);
  int& cached = facePoints_[static_cast<std::size_t>(face)];
  if (cached < 0) {
    const Face& f = faces_[static_cast<std::size_t>(face)];
    float3 sum;
    for (int k = 0; k < f.cornerCount; ++k) sum = sum + VertexAt(f.Corner(k)).position;
    cached = child_->AddVertex(sum * (1.0f / static_cast<float>(f.cornerCount)));
  }
  return cached;
}

int Mesh::EdgePoint(int edge) {
  if (!child_) child_ = std::make_unique<Mesh>();
  edgePoints_.resize(edges_.size(), -1);
  if (edgePoints_[static_cast<std::size_t>(edge)] >= 0)
    return edgePoints_[static_cast<std::size_t>(edge)];

  const Edge& e = edges_[static_cast<std::size_t>(edge)];
  const float3& low = VertexAt(e.low).position;
  const float3& high = VertexAt(e.high).position;
  float3 point;
  if (e.secondFace < 0) {
    point = (high + low) * 0.5f;
  } else {
    const float3 second = child_->GetVertexPosition(FacePoint(e.secondFace));
    const float3 first = child_->GetVertexPosition(FacePoint(e.firstFace));
    point = (low + high + second + first) * 0.25f;
  }
  const int index = child_->AddVertex(point);
  edgePoints_[static_cast<std::size_t>(edge)] = index;
  return index;
}

int Mesh::VertexPoint(int vertex) {
  if (!child_) child_ = std::make_unique<Mesh>();
  vertexPoints_.resize(vertices_.size(), -1);
  if (vertexPoints_[static_cast<std::size_t>(vertex)] >= 0)
    return vertexPoints_[static_cast<std::size_t>(vertex)];

  const Vertex& v = VertexAt(vertex);
  auto otherEnd = [&](int edge) {
    const Edge& e = edges_[static_cast<std::size_t>(edge)];
    return VertexAt(e.low == vertex ? e.high : e.low).position;
  };

  std::vector<int> boundary;
  for (int edge : v.edges)
    if (edges_[static_cast<std::size_t>(edge)].secondFace < 0) boundary.push_back(edge);

  float3 point;
  const int n = static_cast<int>(v.edges.size());
  if (boundary.size() == 2) {
    point = (otherEnd(boundary[0]) + v.position * 6.0f + otherEnd(boundary[1])) * 0.125f;
  } else if (boundary.size() >= 3 || n == 0) {
    // A corner where several boundaries meet stays put, and so does a vertex whose faces are
    // all collapsed onto it (no edge to average over).
    point = v.position;
  } else {
    float3 faceSum;
    for (int face : v.faces) faceSum = faceSum + child_->GetVertexPosition(FacePoint(face));
    float3 edgeSum;
    for (int edge : v.edges) edgeSum = edgeSum + otherEnd(edge);
    const float nf = static_cast<float>(n);
    const float inverseSquare = 1.0f / (nf * nf);
    point = v.position * ((nf - 2.0f) / nf) + edgeSum * inverseSquare + faceSum * inverseSquare;
  }
  const int index = child_->AddVertex(point);
  vertexPoints_[static_cast<std::size_t>(vertex)] = index;
  return index;
}

void Mesh::MarkRefinedCorners(const std::vector<int>& levels) {
  nextToRefined_.assign(vertices_.size(), false);
  for (std::size_t t = 0; t < faces_.size(); ++t) {
    if (levels[t] <= 0) continue;
    for (int k = 0; k < faces_[t].cornerCount; ++k)
      nextToRefined_[static_cast<std::size_t>(faces_[t].Corner(k))] = true;
  }
}

bool Mesh::TouchesRefinedFace(int vertex) const {
  return nextToRefined_[static_cast<std::size_t>(vertex)];
}

bool Mesh::WriteTo(MeshOutputAccessor& sink, const std::vector<int>& faceLevels,
                   std::vector<int>& vertexMap) {
  const std::vector<int> levels = ExpandLevels(faceLevels, faces_.size());
  vertexMap.assign(vertices_.size(), -1);
  // Every call refines from scratch, so writing the same mesh twice gives the same output.
  child_.reset();
  facePoints_.assign(faces_.size(), -1);
  edgePoints_.assign(edges_.size(), -1);
  vertexPoints_.assign(vertices_.size(), -1);
  MarkRefinedCorners(levels);

  std::vector<int> childLevels;
  SplitPass(levels, childLevels);

  std::vector<int> childVertexMap;
  if (child_) child_->WriteTo(sink, childLevels, childVertexMap);

  WritePass(sink, levels, vertexMap, childVertexMap);
  return true;
}

void Mesh::SplitPass(const std::vector<int>& levels, std::vector<int>& childLevels) {
  for (std::size_t t = 0; t < faces_.size(); ++t) {
    const int face = static_cast<int>(t);
    const int level = levels[t];
    const int m = faces_[t].cornerCount;
    for (int j = 0; j < m; ++j) {
      const int previous = (j + m - 1) % m;
      const int next = (j + 1) % m;
      // A face that is not refined still gives a child quad at every corner where a refined face
      // has one too, so that the refined neighbour's points see their whole neighbourhood.
      if (level < 1 && !TouchesRefinedFace(faces_[t].Corner(j))) continue;

      // A side collapsed onto one vertex has no edge; its "edge point" is that vertex's point.
      auto sidePoint = [&](int side) {
        const int edge = faces_[t].SideEdge(side);
        return edge >= 0 ? EdgePoint(edge) : VertexPoint(faces_[t].Corner(side));
      };
      const int vertexPoint = VertexPoint(faces_[t].Corner(j));
      const int edgePoint = sidePoint(j);
      const int facePoint = FacePoint(face);
      const int previousEdgePoint = sidePoint(previous);

      const Face& f = faces_[t];  // the point functions do not touch faces_
      float meanU = 0.0f, meanV = 0.0f;
      for (int k = 0; k < m; ++k) {
        meanU += f.U(k);
        meanV += f.V(k);
      }
      const float inverseCount = 1.0f / static_cast<float>(m);
      meanU *= inverseCount;
      meanV *= inverseCount;
      const bool added = child_->AddQuad(
          vertexPoint, edgePoint, facePoint, previousEdgePoint,
          f.U(j), f.V(j),
          (f.U(j) + f.U(next)) * 0.5f, (f.V(j) + f.V(next)) * 0.5f,
          meanU, meanV,
          (f.U(previous) + f.U(j)) * 0.5f, (f.V(previous) + f.V(j)) * 0.5f,
          f.material);
      assert(added);
      (void)added;
      childLevels.push_back(level - 1);
    }
  }
}

int Mesh::ChildSinkIndex(MeshOutputAccessor& sink, std::vector<int>& childVertexMap,
                         int childVertex) {
  if (childVertexMap.size() <= static_cast<std::size_t>(childVertex))
    childVertexMap.resize(static_cast<std::size_t>(childVertex) + 1, -1);
  int& index = childVertexMap[static_cast<std::size_t>(childVertex)];
  // Where neighbouring levels differ by two or more the child never wrote this point itself;
  // add it rather than hand the sink an unset index.
  if (index < 0) index = sink.AddVertex(child_->GetVertexPosition(childVertex));
  return index;
}

void Mesh::WritePass(MeshOutputAccessor& sink, const std::vector<int>& levels,
                     std::vector<int>& vertexMap, std::vector<int>& childVertexMap) {
  std::vector<int> corners;
  std::vector<float> uv;
  for (std::size_t t = 0; t < faces_.size(); ++t) {
    if (levels[t] != 0) continue;
    const int face = static_cast<int>(t);
    const Face f = faces_[t];
    const int m = f.cornerCount;
    corners.clear();
    uv.clear();
    int inserted = -1;
    for (int j = 0; j < m; ++j) {
      const int vertex = f.Corner(j);
      if (!TouchesRefinedFace(vertex)) {
        int& index = vertexMap[static_cast<std::size_t>(vertex)];
        if (index < 0) index = sink.AddVertex(vertices_[static_cast<std::size_t>(vertex)].position);
        corners.push_back(index);
      } else {
        corners.push_back(ChildSinkIndex(sink, childVertexMap, VertexPoint(vertex)));
      }
      uv.push_back(f.U(j));
      uv.push_back(f.V(j));

      const int edge = f.SideEdge(j);
      if (edge < 0) continue;
      const Edge& e = edges_[static_cast<std::size_t>(edge)];
      const int across = (e.firstFace == face) ? e.secondFace : e.firstFace;
      if (across >= 0 && levels[static_cast<std::size_t>(across)] == 1) {
        inserted = static_cast<int>(corners.size());
        corners.push_back(ChildSinkIndex(sink, childVertexMap, EdgePoint(edge)));
        const int next = (j + 1) % m;
        PushMidpoint(uv, f.U(j), f.V(j), f.U(next), f.V(next));
      }
    }

    auto triangle = [&](int a, int b, int c) {
      const std::vector<float> tuv = {uv[2 * a], uv[2 * a + 1], uv[2 * b], uv[2 * b + 1],
                                      uv[2 * c], uv[2 * c + 1]};
      const std::vector<int> tc = {corners[a], corners[b], corners[c]};
      EmitPolygon(tuv, tc, sink, f.material);
    };

    if (inserted < 0) {
      EmitPolygon(uv, corners, sink, f.material);  // 3 to 5 corners
    } else if (corners.size() == 5) {
      // A quad with one inserted edge point: three triangles around the new point.
      const int shift = (inserted == 1) ? 1 : 3;
      RotateRight(corners, shift);
      RotateRight(uv, 2 * shift);
      triangle(0, 1, 2);
      triangle(0, 2, 4);
      triangle(4, 2, 3);
    } else {
      // A triangle with one, or any face with several inserted points: a fan from the first
      // corner (never an inserted point) keeps the surface closed instead of leaving a hole.
      for (int k = 1; k + 1 < static_cast<int>(corners.size()); ++k) triangle(0, k, k + 1);
    }
  }
}

}  // namespace skel
