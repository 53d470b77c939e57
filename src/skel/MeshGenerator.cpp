#include "skel/MeshGenerator.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

namespace skel {

MeshGeneratorData::MeshGeneratorData() = default;
MeshGeneratorData::~MeshGeneratorData() = default;

MeshGenerator::MeshGenerator(Query& query, MeshOutputAccessor& sink, std::vector<int>& faceLevels,
                             int subdivisionBase_)
    : subdivisionBase(subdivisionBase_), query_(query), sink_(sink), faceLevels_(faceLevels) {}

MeshGenerator::~MeshGenerator() = default;

bool MeshGenerator::Generate(const Skeleton& skeleton) {
  if (!skeleton.root) return false;
  return VisitNode(skeleton.root.get(), MeshGeneratorData());
}

bool MeshGenerator::VisitNode(const Node* node, const MeshGeneratorData& data) {
  if (!node) return false;
  return Run(Visit{node, nullptr, nullptr, data});
}

bool MeshGenerator::VisitInternode(const Internode* internode, const MeshGeneratorData& data) {
  if (!internode) return false;
  return Run(Visit{nullptr, internode, nullptr, data});
}

bool MeshGenerator::VisitLeaf(const Leaf* leaf, const MeshGeneratorData& data) {
  if (!leaf) return false;
  return Run(Visit{nullptr, nullptr, leaf, data});
}

void MeshGenerator::Schedule(const Node& node, const MeshGeneratorData& data) {
  scheduled_.push_back(Visit{&node, nullptr, nullptr, data});
}

void MeshGenerator::Schedule(const Internode& internode, const MeshGeneratorData& data) {
  scheduled_.push_back(Visit{nullptr, &internode, nullptr, data});
}

void MeshGenerator::Schedule(const Leaf& leaf, const MeshGeneratorData& data) {
  scheduled_.push_back(Visit{nullptr, nullptr, &leaf, data});
}

bool MeshGenerator::Run(const Visit& visit) {
  if (walking_) return Make(visit);

  struct WalkGuard {
    MeshGenerator& generator;
    ~WalkGuard() {
      generator.walking_ = false;
      generator.pending_.clear();
      generator.scheduled_.clear();
    }
  } guard{*this};
  walking_ = true;
  const bool result = Make(visit);
  while (!pending_.empty()) {
    const Visit next = std::move(pending_.back());
    pending_.pop_back();
    Make(next);
  }
  return result;
}

bool MeshGenerator::Make(const Visit& visit) {
  std::vector<Visit> outer;
  outer.swap(scheduled_);

  MeshGeneratorData data = visit.data;
  bool result;
  if (visit.node) {
    data.weight = query_.NodeWeight(*visit.node, data.weight);
    result = GenerateNode(*visit.node, data);
  } else if (visit.internode) {
    data.weight = query_.InternodeWeight(*visit.internode, data.weight);
    result = GenerateInternode(*visit.internode, data);
  } else {
    data.weight = query_.LeafWeight(*visit.leaf, data.weight);
    result = GenerateLeaf(*visit.leaf, data);
  }

  // The first scheduled visit goes on top of the stack: it is made next, depth first.
  for (auto it = scheduled_.rbegin(); it != scheduled_.rend(); ++it)
    pending_.push_back(std::move(*it));
  scheduled_.swap(outer);
  return result;
}

int MeshGenerator::BranchFaceLevel(int inLevel) const {
  // Levels come from files: a negative internode level must not ask for unbounded refinement.
  const long long top = std::max(0LL, static_cast<long long>(subdivisionBase) + 1);
  const long long level = static_cast<long long>(subdivisionBase) - inLevel + 1;
  return static_cast<int>(std::clamp(level, 0LL, top));
}

namespace {

std::array<float3, 4> RingCorners(const Matrix& frame, float r) {
  const float3 corners[4] = {{r, r, 0.0f}, {r, -r, 0.0f}, {-r, -r, 0.0f}, {-r, r, 0.0f}};
  std::array<float3, 4> points;
  for (std::size_t i = 0; i < 4; ++i) points[i] = TransformPoint(corners[i], frame);
  return points;
}

float3 Centre(const float3* points) {
  return (points[0] + points[1] + points[2] + points[3]) * 0.25f;
}

// The quarter turn t for which corners[(i + t) mod 4] lies closest to arriving[i], measured as
// directions from each ring's centre; the smallest such t on a tie.
int BestQuarterTurn(const std::vector<float3>& arriving, const std::array<float3, 4>& corners) {
  assert(arriving.size() == 4);
  const float3 a = Centre(arriving.data());
  const float3 c = Centre(corners.data());
  int best = 0;
  float bestAgreement = 0.0f;
  for (int t = 0; t < 4; ++t) {
    float agreement = 0.0f;
    for (int i = 0; i < 4; ++i)
      agreement += Dot(arriving[static_cast<std::size_t>(i)] - a, corners[static_cast<std::size_t>((i + t) % 4)] - c);
    if (t == 0 || agreement > bestAgreement) {
      best = t;
      bestAgreement = agreement;
    }
  }
  return best;
}

// The frame turned about its z axis so that its ring corner i is the untouched frame's corner
// (i + turn) mod 4. Each quarter turn only swaps and negates the x and y columns, so the turned
// ring has exactly the untouched ring's corner positions, in the other order.
Matrix QuarterTurned(Matrix frame, int turn) {
  assert(turn >= 0 && turn < 4);
  for (int k = 0; k < turn; ++k) {
    for (int row = 0; row < 3; ++row) {
      const float x = frame[row];
      frame[row] = -frame[4 + row];
      frame[4 + row] = x;
    }
  }
  return frame;
}

}  // namespace

std::vector<int> MeshGenerator::AddRing(const Matrix& frame, float r, std::vector<float3>& points) {
  const std::array<float3, 4> corners = RingCorners(frame, r);
  points.assign(corners.begin(), corners.end());
  std::vector<int> ring;
  for (const float3& corner : corners) ring.push_back(sink_.AddVertex(corner));
  return ring;
}

std::vector<int> MeshGenerator::AddMatchedRing(Matrix& frame, float r, const std::vector<float3>& arriving,
                                               std::vector<float3>& points) {
  const int turn = BestQuarterTurn(arriving, RingCorners(frame, r));
  frame = QuarterTurned(frame, turn);
  return AddRing(frame, r, points);
}

void MeshGenerator::WriteRingQuads(const std::vector<int>& from, int offset,
                                   const std::vector<int>& to, float vFrom, float vTo, int matid,
                                   int level) {
  const int count = static_cast<int>(from.size());
  float ua = 1.0f;
  for (int i = 0; i < count; ++i) {
    const int next = (i + 1) % count;
    const float ub = 1.0f - static_cast<float>(offset + i + 1) / static_cast<float>(count);
    sink_.AddQuad(from[static_cast<std::size_t>(i)], from[static_cast<std::size_t>(next)],
                  to[static_cast<std::size_t>(next)], to[static_cast<std::size_t>(i)],
                  ua, vFrom, ub, vFrom, ub, vTo, ua, vTo, matid);
    faceLevels_.push_back(level);
    ua = ub;
  }
}

void MeshGenerator::EmitFace(const std::vector<float>& uv, const std::vector<int>& corners,
                             int matid, int level) {
  EmitPolygon(uv, corners, sink_, matid);
  faceLevels_.push_back(level);
}

bool MeshGenerator::GenerateLeaf(const Leaf& leaf, MeshGeneratorData data) {
  if (data.weight == 0.0f) return true;
  // Scaled by the weight about the leaf's own origin, then placed.
  const Matrix placement = MultiplyMatrices(ScaleMatrix(data.weight), leaf.xform);
  leaf.mesh.WriteTransformed(sink_, placement);
  faceLevels_.insert(faceLevels_.end(), static_cast<std::size_t>(leaf.mesh.GetNumFaces()), 0);
  return true;
}

bool MeshGenerator::GenerateInternode(const Internode& internode, MeshGeneratorData data) {
  data.frame.SetTranslation(data.frame.Translation() + internode.dir);
  if (internode.node) {
    MeshGeneratorData child = data;
    child.inDir = internode.dir;
    child.inLevel = internode.level;
    Schedule(*internode.node, child);
  }
  for (const auto& leaf : internode.leaves) {
    MeshGeneratorData leafData = data;
    leafData.depth = data.depth + 1;
    leafData.inLevel = internode.level;
    Schedule(*leaf, leafData);
  }
  return internode.node != nullptr;
}

bool MeshGenerator::GenerateNode(const Node& node, MeshGeneratorData data) {
  const float3 position = data.frame.Translation();
  const float r = node.radius;
  const bool hidden = !(data.weight > 0.0f);
  const int level = BranchFaceLevel(data.inLevel);

  std::vector<const Internode*> visible;
  std::vector<const Internode*> hiddenInternodes;
  for (const auto& internode : node.internodes) {
    if (query_.InternodeWeight(*internode, data.weight) > 0.0f)
      visible.push_back(internode.get());
    else
      hiddenInternodes.push_back(internode.get());
  }

  if (visible.size() == 2) {
    GenerateFork(node, data, hidden);
    return true;
  }
  if (visible.size() >= 3) {
    // No geometry where three or more branches leave: each starts afresh (a visible gap).
    for (const auto& internode : node.internodes) {
      MeshGeneratorData child = data;
      child.depth = data.depth + 1;
      child.ring.clear();
      child.ringPoints.clear();
      child.ringOffset = 0;
      child.ringV = node.tex_v;
      Schedule(*internode, child);
    }
    return true;
  }

  if (visible.empty()) {
    // Branch end: a last ring around the end node, across the arriving internode, with its
    // corners in the order of the arriving ring's. A square fixed in the x-y plane would mirror
    // the arriving corner order on a drooping tip and twist the side quads into bow-ties; after
    // a fork the frame carried down is the trunk's, turned against the branch ring, so the
    // corner order is taken from the arriving corners themselves. For a tip pointing straight
    // up this is still the plain x-y square. The tube stays open there.
    if (!hidden && data.ring.size() == 4) {
      Matrix ringFrame =
          IsNearZero(data.inDir) ? data.frame : FrameAlongDirection(data.inDir, data.frame);
      data.frame = FrameFromDirection(float3{0.0f, 0.0f, 1.0f}, position);
      std::vector<float3> ringPoints;
      const std::vector<int> ring = AddMatchedRing(ringFrame, r, data.ringPoints, ringPoints);
      WriteRingQuads(data.ring, data.ringOffset, ring, 0.0f, 1.5f, node.matid, level);
    }
  } else {
    // Joint: a ring across the outgoing internode. The frame of that direction alone may stand at
    // any quarter turn to the arriving ring (its roll flips where a branch turns down, and a fork
    // hands on rings built from the trunk's frame), which twists the segment into bow-ties; so,
    // as at a branch end, the ring and the frame handed on are turned to follow the arriving
    // corners. A fork further down builds its lower ring from this frame, so the two must agree.
    // Texture u follows the ring order, so the seam stays on its side of the tube.
    const Internode& next = *visible.front();
    data.frame = FrameFromDirection(next.dir, position);
    std::vector<int> ring;
    std::vector<float3> ringPoints;
    float ringV = 0.0f;
    if (data.ring.empty() && !hidden) {
      ring = AddRing(data.frame, r, ringPoints);  // start of a new tube
      ringV = node.tex_v;
    } else if (data.ring.size() == 4) {
      ring = AddMatchedRing(data.frame, r, data.ringPoints, ringPoints);
      WriteRingQuads(data.ring, data.ringOffset, ring, 0.0f, 1.5f, node.matid, level);
      ringV = 1.5f;
    }
    MeshGeneratorData child = data;
    child.depth = data.depth + 1;
    child.ring = ring;
    child.ringPoints = ringPoints;
    child.ringV = ringV;
    Schedule(next, child);
  }

  for (const Internode* internode : hiddenInternodes) {
    MeshGeneratorData child = data;
    child.depth = data.depth + 1;
    child.ring.clear();
    child.ringPoints.clear();
    child.ringV = node.tex_v;
    Schedule(*internode, child);
  }
  return true;
}

}  // namespace skel
