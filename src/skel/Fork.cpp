// Geometry of a node with exactly two visible internodes. The arriving tube is continued by a
// short lower segment, then split through a six-vertex crotch into one square tube per branch;
// a branch that is long compared with its radius gets one extra ring along it. The two branch
// rings share the crotch's middle edge, so the surface stays closed through the fork.

#include "skel/MeshGenerator.h"

#include <cmath>

namespace skel {

namespace {

constexpr float kQuarterTurn = 1.5707964f;

// Quarter turns about the frame's z axis that bring the crotch's middle edge, which lies across
// the plane of the two branches, onto the ring's y sides: h is the branch plane's normal in the
// frame, flattened onto the ring plane.
int ForkTurns(const float3& h) {
  if (std::fabs(h.x) > std::fabs(h.y)) return h.x < 0.0f ? 1 : 3;
  return h.y < 0.0f ? 2 : 0;
}

Matrix Translated(Matrix frame, const float3& offset) {
  frame.SetTranslation(frame.Translation() + offset);
  return frame;
}

}  // namespace

void MeshGenerator::GenerateFork(const Node& node, MeshGeneratorData& data, bool hidden) {
  const float r = node.radius;
  const float tv = node.tex_v;
  const int s = data.ringOffset;
  const int level = BranchFaceLevel(data.inLevel);
  const float3 position = data.frame.Translation();

  const float3 a = Normalized(data.inDir);
  data.frame = FrameAlongDirection(data.inDir, data.frame);
  const Internode& first = *node.internodes[0];
  const Internode& second = *node.internodes[1];
  const float3 dA = Normalized(first.dir);
  const float3 dB = Normalized(second.dir);
  const float3 normal = Cross(dA, dB);
  const float3 q = TransformDirection(normal, InvertMatrix(data.frame));
  float3 h{-q.x, -q.y, 0.0f};
  Normalize(h);
  const Matrix forkFrame = data.frame;

  bool built = false;
  if (data.ring.size() == 4) {
    const int k = ForkTurns(h);
    const Matrix rotated =
        MultiplyMatrices(AxisAngleMatrix(float3{0.0f, 0.0f, 1.0f}, static_cast<float>(k) * kQuarterTurn),
                         data.frame);
    std::vector<int> arriving = data.ring;
    RotateRight(arriving, k);

    // Lower segment: from the arriving ring to a ring one radius below the node.
    const float3 lowerCentre = position - a * r;
    Matrix lowerFrame = rotated;
    lowerFrame.SetTranslation(lowerCentre);
    std::vector<float3> lowerPoints;
    const std::vector<int> lower = AddRing(lowerFrame, r, lowerPoints);

    const float3 bisector = dA + dB;
    const Matrix centreFrame = Translated(FrameAlongDirection(bisector, rotated),
                                          Normalized(bisector) * (first.radius + second.radius));
    const float3 centre = centreFrame.Translation();
    const float l1 = Length(lowerCentre - centre);
    const float l2 = Length(data.inDir);
    const float w = 1.0f - l1 / (l1 + l2);
    const float vLower = (1.0f - w) * data.ringV + w * tv;
    WriteRingQuads(arriving, s, lower, data.ringV, vLower, node.matid, level);

    if (!hidden) {
      // Crotch: two corners on each branch's outer side, two on the middle edge.
      const Matrix frameA = Translated(FrameAlongDirection(dA, rotated), dA * first.radius);
      const Matrix frameB = Translated(FrameAlongDirection(dB, rotated), dB * second.radius);
      const float3 points[6] = {
          TransformPoint({r, r, 0.0f}, frameA),       TransformPoint({r, -r, 0.0f}, frameA),
          TransformPoint({0.0f, -r, 0.0f}, centreFrame), TransformPoint({-r, -r, 0.0f}, frameB),
          TransformPoint({-r, r, 0.0f}, frameB),      TransformPoint({0.0f, r, 0.0f}, centreFrame)};
      int c[6];
      for (int i = 0; i < 6; ++i) c[i] = sink_.AddVertex(points[i]);
      const std::vector<int> ringA = {c[0], c[1], c[2], c[5]};
      const std::vector<int> ringB = {c[5], c[2], c[3], c[4]};
      const std::vector<float3> pointsA = {points[0], points[1], points[2], points[5]};
      const std::vector<float3> pointsB = {points[5], points[2], points[3], points[4]};

      const int* d = lower.data();
      float ua = 1.0f;
      for (int i = 0; i < 4; ++i) {
        const float ub = 1.0f - static_cast<float>(s + i + 1) / 4.0f;
        const float um = (ua + ub) * 0.5f;
        switch (i) {
          case 0:
            EmitFace({ua, vLower, ub, vLower, ub, tv, ua, tv}, {d[0], d[1], c[1], c[0]}, node.matid, level);
            break;
          case 1:
            EmitFace({ua, vLower, ub, vLower, ub, tv, um, tv, ua, tv}, {d[1], d[2], c[3], c[2], c[1]},
                     node.matid, level);
            break;
          case 2:
            EmitFace({ua, vLower, ub, vLower, ub, tv, ua, tv}, {d[2], d[3], c[4], c[3]}, node.matid, level);
            break;
          default:
            EmitFace({ua, vLower, ub, vLower, ub, tv, um, tv, ua, tv}, {d[3], d[0], c[0], c[5], c[4]},
                     node.matid, level);
            break;
        }
        ua = ub;
      }

      for (std::size_t j = 0; j < node.internodes.size(); ++j) {
        const Internode& branch = *node.internodes[j];
        const bool isFirst = (j == 0);
        std::vector<int> ring = isFirst ? ringA : ringB;
        std::vector<float3> ringPoints = isFirst ? pointsA : pointsB;
        float ringV = branch.tex_v;
        const float length = Length(branch.dir);
        if (branch.radius * 4.0f * 1.25f < length) {
          // Long branch: one extra ring four radii out, its size and v blended towards the
          // branch's end node (or its own values when it has none).
          const float3 dj = Normalized(branch.dir);
          const Matrix extraFrame = Translated(FrameAlongDirection(dj, rotated), dj * (4.0f * branch.radius));
          const float f = Length(extraFrame.Translation() - position) / length;
          const float endRadius = branch.node ? branch.node->radius : branch.radius;
          const float endV = branch.node ? branch.node->tex_v : branch.tex_v;
          const float extraRadius = branch.radius * (1.0f - f) + f * endRadius;
          const float extraV = branch.tex_v * (1.0f - f) + f * endV;
          std::vector<float3> extraPoints;
          const std::vector<int> extra = AddRing(extraFrame, extraRadius, extraPoints);

          auto u = [s](int k) {
            if (k == -1) return 1.25f;
            if (k == 0) return 1.0f;
            if (k == 1) return 0.75f;
            return 1.0f - static_cast<float>(s + k) / 4.0f;
          };
          for (int i = 0; i < 4; ++i) {
            const int next = (i + 1) % 4;
            const float uA = u(i - 1), uB = u(i), uC = u(i + 1), uN = u(i + 2);
            float ux, uy;
            if (isFirst) {
              switch (i) {
                case 0: ux = uB; uy = uC; break;
                case 1: ux = uB; uy = (uC + uB) * 0.5f; break;
                case 2: ux = (uA + uB) * 0.5f; uy = (uN + uC) * 0.5f; break;
                default: ux = (uC + uB) * 0.5f; uy = uC; break;
              }
            } else {
              switch (i) {
                case 0: ux = 2.0f - (uC + uB) * 0.5f; uy = (uN + uC) * 0.5f; break;
                case 1: ux = (uC + uB) * 0.5f; uy = uC; break;
                case 2: ux = uB; uy = uC; break;
                default: ux = uB; uy = (uC + uB) * 0.5f; break;
              }
            }
            EmitFace({ux, branch.tex_v, uy, branch.tex_v, uC, extraV, uB, extraV},
                     {ring[static_cast<std::size_t>(i)], ring[static_cast<std::size_t>(next)],
                      extra[static_cast<std::size_t>(next)], extra[static_cast<std::size_t>(i)]},
                     node.matid, level);
          }
          ring = extra;
          ringPoints = extraPoints;
          ringV = extraV;
        }

        RotateRight(ring, 4 - k);
        RotateRight(ringPoints, 4 - k);
        MeshGeneratorData child = data;
        child.depth = data.depth + 1;
        child.ring = ring;
        child.ringPoints = ringPoints;
        child.ringOffset = (s + k) % 4;
        child.ringV = ringV;
        child.frame = forkFrame;
        Schedule(branch, child);
      }
      built = true;
    }
  }

  if (!built) {
    for (const auto& internode : node.internodes) {
      MeshGeneratorData child = data;
      child.depth = data.depth + 1;
      child.ring.clear();
      child.ringPoints.clear();
      child.ringOffset = 0;
      child.ringV = tv;
      child.frame = forkFrame;
      Schedule(*internode, child);
    }
  }
}

}  // namespace skel
