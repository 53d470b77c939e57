#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

#include "SkelTestSupport.h"
#include "skel/MeshGenerator.h"

using skel::float3;
using skeltest::AddInternode;
using skeltest::AddNode;
using skeltest::CheckTopology;
using skeltest::RecordingSink;

namespace {

using Builder = std::function<void(skel::Skeleton&)>;

// A straight trunk of length 6 along +z (level 0, radius 1) ending in a node of radius `r`.
skel::Node& Trunk(skel::Skeleton& s, float r = 1.0f) {
  s.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
  return AddNode(AddInternode(*s.root, {0, 0, 6}, 1.0f, 0), r, 0.5f);
}

// A fork at the top of the trunk; its two branches lie in the plane turned by `angle` about z.
void Fork(skel::Skeleton& s, float length, float angle = 0.0f, float forkRadius = 1.0f) {
  skel::Node& top = Trunk(s, forkRadius);
  const float c = std::cos(angle), si = std::sin(angle);
  for (float side : {1.0f, -1.0f}) {
    const float3 dir = skel::Normalized({side * c, side * si, 1.0f}) * length;
    AddNode(AddInternode(top, dir, 0.5f, 1, 0.25f), 0.3f, 0.75f);
  }
}

struct Generated {
  skel::Mesh mesh;
  std::vector<int> levels;
  bool result = false;
};

// Generates with the query settings the system uses (every weight 1).
bool GenerateInto(const skel::Skeleton& skeleton, skel::MeshOutputAccessor& sink,
                  std::vector<int>& levels) {
  skel::SimpleQuery query;
  query.Prepare(skeleton);
  query.Init();
  return skel::MeshGenerator(query, sink, levels).Generate(skeleton);
}

Generated Generate(const skel::Skeleton& skeleton) {
  Generated g;
  g.result = GenerateInto(skeleton, g.mesh, g.levels);
  return g;
}

// Every quad (four-corner face) of what was written that is bow-tied, by index.
std::vector<std::size_t> BowTiedQuads(const RecordingSink& sink) {
  std::vector<std::size_t> found;
  for (std::size_t f = 0; f < sink.polygons.size(); ++f)
    if (sink.polygons[f].corners.size() == 4 && skeltest::IsBowTied(sink, sink.polygons[f])) found.push_back(f);
  return found;
}

// A skeleton chain from the root: one internode per direction, each ending in a node of radius
// `radius`.
skel::Node& Chain(skel::Skeleton& s, const std::vector<float3>& dirs, float radius = 1.0f) {
  s.root = std::make_unique<skel::Node>(1, 0.0f, radius);
  skel::Node* node = s.root.get();
  for (const float3& dir : dirs) node = &AddNode(AddInternode(*node, dir, radius, 0), radius);
  return *node;
}

}  // namespace

TEST(SkelGenerator, FixtureTable) {
  struct Case {
    const char* name;
    Builder build;
    int vertices, faces;  // of the generated coarse mesh
    int euler, loops;     // of the refined output
  };
  const Case cases[] = {
      {"root only", [](skel::Skeleton& s) { s.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f); },
       0, 0, 0, 0},
      {"one segment", [](skel::Skeleton& s) { Trunk(s, 0.5f); }, 8, 4, 0, 2},
      {"chain with face levels 1 and 0",
       [](skel::Skeleton& s) {
         s.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
         skel::Node& middle = AddNode(AddInternode(*s.root, {0, 0, 3}, 1.0f, 2), 1.0f);
         AddNode(AddInternode(middle, {0, 0, 3}, 1.0f, 3), 1.0f);
       },
       12, 8, 0, 2},
      {"chain with face levels 1, 0, 1",
       [](skel::Skeleton& s) {
         s.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
         skel::Node& a = AddNode(AddInternode(*s.root, {0, 0, 3}, 1.0f, 2), 1.0f);
         skel::Node& b = AddNode(AddInternode(a, {0, 0, 3}, 1.0f, 3), 1.0f);
         AddNode(AddInternode(b, {0, 0, 3}, 1.0f, 2), 1.0f);
       },
       16, 12, 0, 2},
      {"fork, short branches", [](skel::Skeleton& s) { Fork(s, 2.0f); }, 4 + 10 + 8, 8 + 8, -1, 3},
      {"fork, long branches", [](skel::Skeleton& s) { Fork(s, 10.0f); }, 4 + 10 + 8 + 8, 8 + 8 + 8, -1, 3},
      {"three-way node leaves a gap",
       [](skel::Skeleton& s) {
         skel::Node& top = Trunk(s);
         for (float x : {-1.0f, 0.0f, 1.0f}) {
           skel::Node& start = AddNode(AddInternode(top, {x, 0, 1}, 0.5f, 1), 0.5f);
           AddNode(AddInternode(start, {x, 0, 3}, 0.5f, 1), 0.4f);
         }
       },
       4 + 3 * 8, 3 * 4, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skel::Skeleton skeleton;
    c.build(skeleton);
    Generated g = Generate(skeleton);
    EXPECT_TRUE(g.result);
    EXPECT_EQ(g.mesh.GetNumVertices(), c.vertices);
    EXPECT_EQ(g.mesh.GetNumFaces(), c.faces);
    ASSERT_EQ(static_cast<int>(g.levels.size()), g.mesh.GetNumFaces());

    RecordingSink sink;
    std::vector<int> vertexMap;
    EXPECT_TRUE(g.mesh.WriteTo(sink, g.levels, vertexMap));
    const auto topology = CheckTopology(sink);
    EXPECT_EQ(topology.error, "");
    EXPECT_EQ(topology.euler, c.euler);
    EXPECT_EQ(topology.boundaryLoops, c.loops);
  }
}

TEST(SkelGenerator, OneSegmentGeometry) {
  skel::Skeleton skeleton;
  Trunk(skeleton, 0.5f);
  RecordingSink sink;
  std::vector<int> levels;
  ASSERT_TRUE(GenerateInto(skeleton, sink, levels));
  ASSERT_EQ(sink.vertices.size(), 8u);
  // Start ring at the origin across the trunk, end ring around (0, 0, 6) in the x-y plane.
  const float3 expected[8] = {{1, 1, 0},     {1, -1, 0},     {-1, -1, 0},     {-1, 1, 0},
                              {0.5f, 0.5f, 6}, {0.5f, -0.5f, 6}, {-0.5f, -0.5f, 6}, {-0.5f, 0.5f, 6}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(sink.vertices[i].x, expected[i].x, 1e-6f);
    EXPECT_NEAR(sink.vertices[i].y, expected[i].y, 1e-6f);
    EXPECT_NEAR(sink.vertices[i].z, expected[i].z, 1e-6f);
  }
  // The upright tip keeps its square exactly, signs of zero included: no rounding from the
  // frame it is taken from.
  for (std::size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(sink.vertices[i].x, expected[i].x);
    EXPECT_EQ(sink.vertices[i].y, expected[i].y);
    EXPECT_EQ(sink.vertices[i].z, expected[i].z);
    EXPECT_FALSE(std::signbit(sink.vertices[i].x) != std::signbit(expected[i].x));
  }
  ASSERT_EQ(sink.polygons.size(), 4u);
  EXPECT_EQ(sink.polygons[0].corners, (std::vector<int>{0, 1, 5, 4}));
  EXPECT_EQ(sink.polygons[0].uv, (std::vector<float>{1.0f, 0, 0.75f, 0, 0.75f, 1.5f, 1.0f, 1.5f}));
  EXPECT_EQ(sink.polygons[3].corners, (std::vector<int>{3, 0, 4, 7}));
  EXPECT_EQ(sink.polygons[3].uv, (std::vector<float>{0.25f, 0, 0, 0, 0, 1.5f, 0.25f, 1.5f}));
  EXPECT_EQ(levels, (std::vector<int>{3, 3, 3, 3}));
  EXPECT_EQ(sink.polygons[0].material, 1);
}

// The tube tests' bow-tie criterion: the quad that showed the twist, flat or slightly tilted, is
// bow-tied; a straight tube's side quad is bow-tied from a twist beyond a right angle on, short or
// long; the quads of a right-angled bend are not.
TEST(SkelTestSupport, BowTieCriterion) {
  using Quad = std::array<float3, 4>;
  EXPECT_TRUE(skeltest::IsBowTied(Quad{{{1, 0, 7}, {-1, 0, 7}, {1, 5, 6}, {-1, 5, 6}}}));
  EXPECT_TRUE(skeltest::IsBowTied(Quad{{{1, 0, 7}, {-1, 0, 7}, {0.997f, 5, 6.083f}, {-0.997f, 5, 5.917f}}}));
  for (float length : {0.5f, 6.0f})
    for (int degrees : {0, 60, 85, 95, 120, 180}) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", twist " << degrees);
      const float a = static_cast<float>(degrees) * 3.14159265f / 180.0f;
      const float c = std::cos(a), s = std::sin(a);
      // Side (1, -1) -> (1, 1) of a square ring, and the same side of the ring `length` above,
      // turned by the twist.
      const Quad quad{{{1, -1, 0}, {1, 1, 0}, {c - s, s + c, length}, {c + s, s - c, length}}};
      EXPECT_EQ(skeltest::IsBowTied(quad), degrees > 90);
    }
  // Up to (0, 0, 6), then along +y: the rings across z at the origin and across y at the bend.
  const Quad bend[2] = {{{{1, 1, 0}, {1, -1, 0}, {1, 0, 5}, {1, 0, 7}}},
                        {{{1, -1, 0}, {-1, -1, 0}, {-1, 0, 5}, {1, 0, 5}}}};
  for (const Quad& quad : bend) EXPECT_FALSE(skeltest::IsBowTied(quad));
}

// No quad of a tube twists into a bow-tie, whichever way its branch bends: every ring that
// continues a tube, at a joint or at a branch end, is turned like the ring that arrives. The last
// ring lies across the arriving internode; a side quad (O[i], O[i'], N[i'], N[i]) of the end
// segment keeps its two ring edges parallel, as the segment is straight.
TEST(SkelGenerator, TubesNeverTwist) {
  struct Case {
    const char* name;
    std::vector<float3> before;  // internodes before the tip's
    float3 tip;
    bool afterFork;
  };
  const Case cases[] = {
      {"up", {}, {0, 0, 6}, false},
      {"sideways", {}, {6, 0, 0}, false},
      {"45 degrees down", {}, {3, 0, -3}, false},
      {"straight down", {}, {0, 0, -6}, false},
      {"oblique", {}, {2, -3, -4}, false},
      {"fork branch, sideways", {}, {6, 0, 0}, true},
      {"fork branch, 45 degrees down", {}, {-3, 1, -3}, true},
      {"fork branch, straight down", {}, {0, 0, -6}, true},
      {"down after sideways", {{0, 0, 6}, {0, 6, 0}}, {0, 0, -6}, false},
      {"drooping along x after sideways", {{0, 0, 6}, {0, 6, 0}}, {0.5f, 0, -6}, false},
      {"oblique droop", {{0, 0, 6}, {4, 1, 3}, {3, -3, -2}}, {-1, -3, -5}, false},
      {"fork branch, sideways then down", {{0, 6, 0}}, {0, 0, -6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skel::Skeleton skeleton;
    float radius = 1.0f, tipRadius = 0.5f;
    if (c.afterFork) {
      // The branch is the second of a fork at the top of an upright trunk.
      radius = 0.3f;
      tipRadius = 0.2f;
      skel::Node* node = &Trunk(skeleton);
      AddNode(AddInternode(*node, {0, 4, 4}, radius, 1), tipRadius);
      for (const float3& dir : c.before) node = &AddNode(AddInternode(*node, dir, radius, 1), tipRadius);
      AddNode(AddInternode(*node, c.tip, radius, 1), tipRadius);
    } else {
      skel::Node& last = Chain(skeleton, c.before);
      AddNode(AddInternode(last, c.tip, 1.0f, 0), tipRadius);
    }
    RecordingSink sink;
    std::vector<int> levels;
    ASSERT_TRUE(GenerateInto(skeleton, sink, levels));
    EXPECT_EQ(BowTiedQuads(sink), std::vector<std::size_t>());
    ASSERT_GE(sink.polygons.size(), 4u);
    // The tip's four quads are the last ones written; their end ring the last four vertices.
    const std::size_t last = sink.polygons.size() - 4;
    const std::size_t endRing = sink.vertices.size() - 4;
    float3 centre{0, 0, 0};
    for (std::size_t i = 0; i < 4; ++i) centre = centre + sink.vertices[endRing + i] * 0.25f;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& q = sink.polygons[last + i].corners;
      ASSERT_EQ(q.size(), 4u);
      const float3 arriving = sink.vertices[static_cast<std::size_t>(q[1])] - sink.vertices[static_cast<std::size_t>(q[0])];
      const float3 end = sink.vertices[static_cast<std::size_t>(q[2])] - sink.vertices[static_cast<std::size_t>(q[3])];
      const float cosine = skel::Dot(arriving, end) / (skel::Length(arriving) * skel::Length(end));
      // Along a tube the last ring is the arriving one moved; straight after a fork the branch
      // ring is built from the turned fork frame, so the two may differ by a small roll.
      EXPECT_GT(cosine, c.afterFork && c.before.empty() ? 0.9f : 0.999f) << "side " << i;
      // The end ring is square across the tip: each of its corners is radius * sqrt(2) from
      // its centre, in the plane normal to the arriving internode.
      const float3 spoke = sink.vertices[endRing + i] - centre;
      EXPECT_NEAR(skel::Dot(spoke, skel::Normalized(c.tip)), 0.0f, 1e-4f);
      EXPECT_NEAR(skel::Length(spoke), tipRadius * std::sqrt(2.0f), 1e-4f);
    }
  }
}

// A coarse version of the sweep that found the twist: every chain of three internodes over a
// 30-degree grid of directions whose bends are at most 90 degrees.
TEST(SkelGenerator, NoChainOfBendsUpToARightAngleTwists) {
  const float pi = 3.14159265f;
  std::vector<float3> directions;
  for (int p = 0; p <= 6; ++p) {
    const float polar = static_cast<float>(p) * pi / 6.0f;
    for (int a = 0; a < ((p == 0 || p == 6) ? 1 : 12); ++a) {
      const float azimuth = static_cast<float>(a) * pi / 6.0f;
      // Exact zeros where the grid meets an axis, so that the right angles are exact.
      auto clean = [](float v) { return std::fabs(v) < 1e-6f ? 0.0f : v * 6.0f; };
      directions.push_back({clean(std::sin(polar) * std::cos(azimuth)),
                            clean(std::sin(polar) * std::sin(azimuth)), clean(std::cos(polar))});
    }
  }
  int chains = 0, twisted = 0;
  for (const float3& a : directions)
    for (const float3& b : directions) {
      if (skel::Dot(a, b) < -1e-3f) continue;
      for (const float3& c : directions) {
        if (skel::Dot(b, c) < -1e-3f) continue;
        skel::Skeleton skeleton;
        Chain(skeleton, {a, b, c});
        RecordingSink sink;
        std::vector<int> levels;
        GenerateInto(skeleton, sink, levels);
        ++chains;
        if (!BowTiedQuads(sink).empty()) {
          if (++twisted <= 3)
            ADD_FAILURE() << "bow-tie along (" << a.x << ", " << a.y << ", " << a.z << "), (" << b.x << ", "
                          << b.y << ", " << b.z << "), (" << c.x << ", " << c.y << ", " << c.z << ")";
        }
      }
    }
  EXPECT_EQ(twisted, 0) << "of " << chains << " chains";
}

// A fork below a sharp bend builds its lower ring from the frame handed down the tube, turned
// with the ring that arrives: its lower quads stay straight.
TEST(SkelGenerator, ForkAfterASharpBendTakesTheTurnedFrame) {
  for (const float3 droop : {float3{0, 0, -6}, float3{0.5f, 0, -6}}) {
    SCOPED_TRACE(droop.x);
    skel::Skeleton skeleton;
    skel::Node& bottom = Chain(skeleton, {{0, 0, 6}, {0, 6, 0}, droop});
    AddNode(AddInternode(bottom, {2, 0, -4}, 0.5f, 1), 0.3f);
    AddNode(AddInternode(bottom, {-2, 0, -4}, 0.5f, 1), 0.3f);
    RecordingSink sink;
    std::vector<int> levels;
    ASSERT_TRUE(GenerateInto(skeleton, sink, levels));
    EXPECT_EQ(BowTiedQuads(sink), std::vector<std::size_t>());
    // Two joints wrote eight quads; the fork's four lower quads come next.
    ASSERT_GE(sink.polygons.size(), 12u);
    for (std::size_t f = 8; f < 12; ++f) {
      const auto& q = sink.polygons[f].corners;
      const float3 arriving = sink.vertices[static_cast<std::size_t>(q[1])] - sink.vertices[static_cast<std::size_t>(q[0])];
      const float3 lower = sink.vertices[static_cast<std::size_t>(q[2])] - sink.vertices[static_cast<std::size_t>(q[3])];
      EXPECT_GT(skel::Dot(arriving, lower) / (skel::Length(arriving) * skel::Length(lower)), 0.999f) << "quad " << f;
    }
  }
}

// Where the rings of a chain line up by themselves (upright trunks, gentle bends), each joint
// ring is, corner for corner and bit for bit, the ring in the frame of its outgoing internode's
// direction, and that frame is what the chain hands on: the end ring built from it is unchanged
// too.
TEST(SkelGenerator, GentleChainsKeepTheFramesOfTheirDirections) {
  const std::vector<float3> chains[] = {
      {{0, 0, 3}, {0, 0, 3}, {0, 0, 3}},
      {{0, 0, 4}, {2, 0, 4}, {3, 1, 2}},
      {{0, 0, 4}, {-1, 3, 4}, {-3, 2, 4}, {-2, -1, 3}},
      {{1, 1, 5}, {-2, 1, 3}, {-3, -3, 2}},
      {{0.3f, -0.2f, 2}, {2.5f, -1.5f, 1}, {1, -3, -0.5f}},
  };
  for (const auto& dirs : chains) {
    SCOPED_TRACE(testing::Message() << dirs.size() << " internodes, second (" << dirs[1].x << ", " << dirs[1].y
                                    << ", " << dirs[1].z << ")");
    skel::Skeleton skeleton;
    Chain(skeleton, dirs, 0.75f);
    RecordingSink sink;
    std::vector<int> levels;
    ASSERT_TRUE(GenerateInto(skeleton, sink, levels));
    ASSERT_EQ(sink.vertices.size(), 4 * (dirs.size() + 1));

    auto expectRing = [&](std::size_t first, const skel::Matrix& frame) {
      const float r = 0.75f;
      const float3 corners[4] = {{r, r, 0}, {r, -r, 0}, {-r, -r, 0}, {-r, r, 0}};
      for (std::size_t i = 0; i < 4; ++i) {
        const float3 expected = skel::TransformPoint(corners[i], frame);
        const float3& got = sink.vertices[first + i];
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof(float3)), 0)
            << "vertex " << first + i << ": (" << got.x << ", " << got.y << ", " << got.z << ") for ("
            << expected.x << ", " << expected.y << ", " << expected.z << ")";
      }
    };
    float3 position{0, 0, 0};
    skel::Matrix frame;
    for (std::size_t k = 0; k < dirs.size(); ++k) {
      frame = skel::FrameFromDirection(dirs[k], position);
      expectRing(4 * k, frame);
      position = position + dirs[k];
    }
    frame.SetTranslation(position);
    expectRing(4 * dirs.size(), skel::FrameAlongDirection(dirs.back(), frame));
  }
}

TEST(SkelGenerator, ForkCrotchAndTurns) {
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE(turn);
    skel::Skeleton skeleton;
    Fork(skeleton, 2.0f, static_cast<float>(turn) * 1.5707964f);
    RecordingSink sink;
    std::vector<int> levels;
    GenerateInto(skeleton, sink, levels);

    // The four lower quads come first; their rings line up, so no quad is twisted.
    ASSERT_GE(sink.polygons.size(), 8u);
    for (int i = 0; i < 4; ++i) {
      const auto& c = sink.polygons[static_cast<std::size_t>(i)].corners;
      for (auto [upper, lower] : {std::pair{0, 3}, std::pair{1, 2}}) {
        const float3& a = sink.vertices[static_cast<std::size_t>(c[static_cast<std::size_t>(upper)])];
        const float3& b = sink.vertices[static_cast<std::size_t>(c[static_cast<std::size_t>(lower)])];
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
      }
    }
    // The crotch's middle edge (C2, C5) is centred on the bisector, rA + rB above the node.
    const float3 c2 = sink.vertices[4 + 4 + 2], c5 = sink.vertices[4 + 4 + 5];
    const float3 centre = skel::Midpoint(c2, c5);
    EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 6.0f + 1.0f, 1e-5f);
    // Two crotch quads and two pentagons.
    int pentagons = 0;
    for (int i = 4; i < 8; ++i) pentagons += sink.polygons[static_cast<std::size_t>(i)].corners.size() == 5;
    EXPECT_EQ(pentagons, 2);
    // Both branches carry the ring offset (0 + turn) mod 4 into their end quads: the first of
    // them starts at u = 1 and ends at 1 - (turn + 1) / 4.
    ASSERT_EQ(sink.polygons.size(), 16u);
    for (std::size_t first : {8u, 12u}) {
      EXPECT_EQ(sink.polygons[first].uv[0], 1.0f);
      EXPECT_FLOAT_EQ(sink.polygons[first].uv[2], 1.0f - (turn + 1) / 4.0f);
    }
    RecordingSink refined;
    Generated g = Generate(skeleton);
    std::vector<int> vertexMap;
    g.mesh.WriteTo(refined, g.levels, vertexMap);
    const auto topology = CheckTopology(refined);
    EXPECT_EQ(topology.error, "");
    EXPECT_EQ(topology.euler, -1);
  }
}

TEST(SkelGenerator, LongBranchExtraRing) {
  skel::Skeleton skeleton;
  skel::Node& top = Trunk(skeleton);
  AddNode(AddInternode(top, {0, 0, 10}, 1.0f, 1, 0.0f), 0.5f, 1.0f);
  AddInternode(top, {0, 10, 0}, 1.0f, 1, 0.0f);  // no end node: its own radius and v
  RecordingSink sink;
  std::vector<int> levels;
  GenerateInto(skeleton, sink, levels);
  // Start ring, lower ring, crotch, extra ring of each branch, end ring of the first branch.
  ASSERT_EQ(sink.vertices.size(), 4u + 4 + 6 + 4 + 4 + 4);
  auto halfWidth = [&](std::size_t firstCorner) {
    const float3 a = sink.vertices[firstCorner], c = sink.vertices[firstCorner + 2];
    return skel::Length(a - c) / (2.0f * std::sqrt(2.0f));
  };
  EXPECT_NEAR(halfWidth(14), 0.6f * 1.0f + 0.4f * 0.5f, 1e-5f);  // f = 4 r / l = 0.4
  EXPECT_NEAR(halfWidth(18), 1.0f, 1e-5f);
  // Extra-ring quads of the first branch reach v = 0.4 * 1.0; of the childless one v stays 0.
  EXPECT_FLOAT_EQ(sink.polygons[8].uv[5], 0.4f);
  EXPECT_FLOAT_EQ(sink.polygons[12].uv[5], 0.0f);
  EXPECT_EQ(levels.size(), sink.polygons.size());
}

TEST(SkelGenerator, LeavesByWeight) {
  class TableQuery : public skel::Query {
   public:
    std::vector<float> leafWeights;
    std::size_t next = 0;
    bool Prepare(const skel::Skeleton&) override { return true; }
    float LeafWeight(const skel::Leaf&, float) override { return leafWeights.at(next++); }
    float InternodeWeight(const skel::Internode&, float) override { return 1.0f; }
    float NodeWeight(const skel::Node&, float) override { return 1.0f; }
  } query;
  query.leafWeights = {1.0f, 0.5f, 0.0f, 1.0f};

  skel::Skeleton skeleton;
  skel::Node& end = Trunk(skeleton);
  skel::Internode& trunk = *skeleton.root->internodes[0];
  (void)end;
  const skel::Mesh quad = skeltest::UnitQuadMesh();
  trunk.leaves.push_back(std::make_unique<skel::Leaf>(skeltest::Translation(5, 0, 0), quad));
  trunk.leaves.push_back(std::make_unique<skel::Leaf>(skeltest::Translation(0, 5, 0), quad));
  trunk.leaves.push_back(std::make_unique<skel::Leaf>(skeltest::Translation(0, 0, 5), quad));
  skel::Internode& bare = AddInternode(*skeleton.root, {1, 0, 0}, 0.2f, 1);
  bare.leaves.push_back(std::make_unique<skel::Leaf>(skeltest::Translation(-5, 0, 0), quad));

  RecordingSink sink;
  std::vector<int> levels;
  skel::MeshGenerator generator(query, sink, levels);
  ASSERT_TRUE(generator.Generate(skeleton));
  EXPECT_EQ(query.next, 4u);
  // The root has two internodes: a fork with no arriving ring writes nothing, and the trunk's
  // end node gets no ring to close. Only the leaves are written.
  ASSERT_EQ(sink.vertices.size(), 12u);
  EXPECT_FLOAT_EQ(sink.vertices[0].x, 5.0f);   // placed by its matrix alone
  EXPECT_FLOAT_EQ(sink.vertices[2].x, 6.0f);
  EXPECT_FLOAT_EQ(sink.vertices[6].x, 0.5f);   // half size about its own origin
  EXPECT_FLOAT_EQ(sink.vertices[6].y, 5.5f);
  EXPECT_FLOAT_EQ(sink.vertices[8].x, -5.0f);  // the childless internode's leaf
  EXPECT_EQ(sink.polygons.size(), 3u);
  EXPECT_EQ(levels, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(sink.polygons[0].material, 7);
  const auto topology = CheckTopology(sink);
  EXPECT_EQ(topology.error, "");
  EXPECT_EQ(topology.boundaryLoops, 3);
}

TEST(SkelGenerator, BadLeafMeshesDoNotCrash) {
  skel::Mesh leafMesh;
  for (int i = 0; i < 4; ++i) leafMesh.AddVertex({float(i % 2), float(i / 2), 0});
  EXPECT_FALSE(skel::EmitPolygon({0, 0, 1, 0, 1, 1}, {0, 1, 9}, leafMesh, 2));  // out of range
  EXPECT_TRUE(skel::EmitPolygon({0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 1, 3}, leafMesh, 2));  // repeated
  EXPECT_EQ(leafMesh.GetNumFaces(), 1);

  skel::Skeleton skeleton;
  Trunk(skeleton);
  skeleton.root->internodes[0]->leaves.push_back(
      std::make_unique<skel::Leaf>(skeltest::Translation(1, 1, 1), leafMesh));
  Generated g = Generate(skeleton);
  for (int level : {0, 1, 2}) {
    std::vector<int> levels = g.levels;
    levels.back() = level;  // the leaf's face
    RecordingSink sink;
    std::vector<int> vertexMap;
    EXPECT_TRUE(g.mesh.WriteTo(sink, levels, vertexMap));
    EXPECT_EQ(CheckTopology(sink).error, "");
  }
}

TEST(SkelGenerator, NegativeLevelsAreClamped) {
  skel::Skeleton skeleton;
  skeleton.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
  AddNode(AddInternode(*skeleton.root, {0, 0, 2}, 1.0f, -10), 1.0f);
  Generated g = Generate(skeleton);
  EXPECT_EQ(g.levels, (std::vector<int>{3, 3, 3, 3}));
}

TEST(SkelGenerator, HiddenBranchesByLevel) {
  skel::Skeleton skeleton;
  skel::Node& top = Trunk(skeleton);
  AddNode(AddInternode(top, {0, 0, 3}, 0.5f, 5), 0.4f);
  skel::SimpleQuery query;
  query.Prepare(skeleton);
  query.Init();
  query.mode = 1;
  query.maxLevel = 2;
  RecordingSink sink;
  std::vector<int> levels;
  skel::MeshGenerator(query, sink, levels).Generate(skeleton);
  // The top node weighs 0 (its only internode is too deep): it is hidden, no end ring.
  EXPECT_EQ(sink.vertices.size(), 4u);
  EXPECT_TRUE(sink.polygons.empty());
}

TEST(SkelGenerator, HiddenForkKeepsOnlyItsLowerSegment) {
  skel::Skeleton skeleton;
  Fork(skeleton, 2.0f, 0.0f, 0.4f);
  skel::SimpleQuery query;
  query.Prepare(skeleton);
  query.Init();
  query.mode = 2;
  query.minRadius = 0.45;  // the fork node (0.4) is hidden, its branches (0.5) are not
  RecordingSink sink;
  std::vector<int> levels;
  skel::MeshGenerator(query, sink, levels).Generate(skeleton);
  EXPECT_EQ(sink.vertices.size(), 8u);  // start ring and lower ring; the branches start afresh
  EXPECT_EQ(sink.polygons.size(), 4u);
  EXPECT_EQ(levels.size(), 4u);
}

TEST(SkelGenerator, DeepChainsNeedNoDeepStack) {
  constexpr int kDepth = 50000;
  auto skeleton = std::make_unique<skel::Skeleton>();
  skeleton->root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
  skel::Node* node = skeleton->root.get();
  for (int i = 0; i < kDepth; ++i) {
    skel::Internode& internode = AddInternode(*node, {0, 0, 0.1f}, 0.05f, 3);
    if (i % 10 == 0)
      internode.leaves.push_back(std::make_unique<skel::Leaf>(skel::Matrix(), skeltest::UnitQuadMesh()));
    node = &AddNode(internode, 0.05f);
  }
  EXPECT_EQ(skel::LeafCounter().CountNode(*skeleton->root), kDepth / 10);
  Generated g = Generate(*skeleton);
  EXPECT_EQ(g.mesh.GetNumFaces(), 4 * kDepth + kDepth / 10);
  RecordingSink sink;
  std::vector<int> vertexMap;
  g.mesh.WriteTo(sink, g.levels, vertexMap);
  EXPECT_EQ(sink.polygons.size(), static_cast<std::size_t>(g.mesh.GetNumFaces()));
  skeleton.reset();  // destruction walks the chain without recursing
}

// A chain root -> internode A (level 0) -> node -> internode B (level 1) -> node: a start ring,
// a joint ring and an end ring; the joint's quads get level 3 (after level 0), the end's level 2.
TEST(SkelGenerator, ChainFaceLevelsFollowTheArrivingInternode) {
  skel::Skeleton skeleton;
  skeleton.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
  skel::Node& middle = AddNode(AddInternode(*skeleton.root, {0, 0, 3}, 1.0f, 0), 1.0f);
  AddNode(AddInternode(middle, {0, 0, 3}, 1.0f, 1), 1.0f);
  Generated g = Generate(skeleton);
  EXPECT_EQ(g.mesh.GetNumVertices(), 12);
  EXPECT_EQ(g.mesh.GetNumFaces(), 8);
  EXPECT_EQ(g.levels, (std::vector<int>{3, 3, 3, 3, 2, 2, 2, 2}));
}

// Texture coordinates and the first crotch corner of a fork with long branches, computed here
// from the ring rules (arriving ring offset 0): the crotch pentagons put their middle top corner
// halfway between their side corners, and each branch's extra-ring quads take their u from the
// branch's own table.
TEST(SkelGenerator, ForkTextureCoordinatesAndCrotchCorner) {
  skel::Skeleton skeleton;
  Fork(skeleton, 10.0f);
  RecordingSink sink;
  std::vector<int> levels;
  ASSERT_TRUE(GenerateInto(skeleton, sink, levels));
  ASSERT_GE(sink.polygons.size(), 16u);

  // Crotch faces 1 and 3 are the pentagons: (ua, vD), (ub, vD), (ub, tv), (um, tv), (ua, tv).
  const float tv = 0.5f;
  for (auto [face, ua, ub] : {std::tuple{5u, 0.75f, 0.5f}, std::tuple{7u, 0.25f, 0.0f}}) {
    SCOPED_TRACE(face);
    const auto& uv = sink.polygons[face].uv;
    ASSERT_EQ(uv.size(), 10u);
    EXPECT_EQ(uv[0], ua);
    EXPECT_EQ(uv[2], ub);
    EXPECT_EQ(uv[4], ub);
    EXPECT_EQ(uv[6], (ua + ub) * 0.5f);
    EXPECT_EQ(uv[8], ua);
    EXPECT_EQ(uv[5], tv);
    EXPECT_EQ(uv[7], tv);
    EXPECT_EQ(uv[9], tv);
  }

  // Extra-ring quads: (ux, vj), (uy, vj), (uC, vE), (uB, vE); vj = 0.25 and, with f = 4 * 0.5 / 10,
  // vE = 0.25 * 0.8 + 0.2 * 0.75.
  const float vj = 0.25f, vE = 0.25f * (1.0f - 0.2f) + 0.2f * 0.75f;
  struct Row { float ux, uy, uC, uB; };
  const Row first[4] = {{1.0f, 0.75f, 0.75f, 1.0f}, {0.75f, 0.625f, 0.5f, 0.75f},
                        {0.625f, 0.125f, 0.25f, 0.5f}, {0.125f, 0.0f, 0.0f, 0.25f}};
  const Row later[4] = {{1.125f, 0.625f, 0.75f, 1.0f}, {0.625f, 0.5f, 0.5f, 0.75f},
                        {0.5f, 0.25f, 0.25f, 0.5f}, {0.25f, 0.125f, 0.0f, 0.25f}};
  for (int branch = 0; branch < 2; ++branch)
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "branch " << branch << " side " << i);
      const Row& row = branch == 0 ? first[i] : later[i];
      const auto& uv = sink.polygons[static_cast<std::size_t>(8 + 4 * branch + i)].uv;
      ASSERT_EQ(uv.size(), 8u);
      EXPECT_FLOAT_EQ(uv[0], row.ux);
      EXPECT_FLOAT_EQ(uv[2], row.uy);
      EXPECT_FLOAT_EQ(uv[4], row.uC);
      EXPECT_FLOAT_EQ(uv[6], row.uB);
      EXPECT_FLOAT_EQ(uv[1], vj);
      EXPECT_FLOAT_EQ(uv[3], vj);
      EXPECT_FLOAT_EQ(uv[5], vE);
      EXPECT_FLOAT_EQ(uv[7], vE);
    }

  // C0 = F0 * (r, r, 0): F0 runs along the first branch dA = (1, 0, 1) / sqrt 2 with its y axis the
  // trunk frame's y, so its x axis is (1, 0, -1) / sqrt 2; its origin is the fork node moved by
  // rA * dA. With r = 1 and rA = 0.5: C0 = (0, 0, 6) + 0.5 dA + x + y.
  const float a = 1.0f / std::sqrt(2.0f);
  const float3 c0 = sink.vertices[4 + 4];
  EXPECT_NEAR(c0.x, 0.5f * a + a, 1e-5f);
  EXPECT_NEAR(c0.y, 1.0f, 1e-5f);
  EXPECT_NEAR(c0.z, 6.0f + 0.5f * a - a, 1e-5f);
}
