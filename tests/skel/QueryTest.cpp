/*
 * Tests the skel query helpers. MersenneTwister is compared draw by draw with a std::mt19937 put
 * into the same state. SimpleQuery::Prepare builds a leaf order that later LeafWeight calls walk
 * with a cursor. LeafCounter sums leaves over a subtree, and NodeWeight and InternodeWeight are
 * checked per mode against maxLevel and minRadius.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>

#include "SkelTestSupport.h"
#include "skel/Query.h"

using skeltest::AddInternode;
using skeltest::AddNode;

namespace {

// A root with one internode carrying n leaves.
void AddLeaves(skel::Skeleton& skeleton, int n) {
  skeleton.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
  skel::Internode& internode = AddInternode(*skeleton.root, {0, 0, 1}, 1.0f, 0);
  for (int i = 0; i < n; ++i)
    internode.leaves.push_back(std::make_unique<skel::Leaf>(skel::Matrix(), skel::Mesh()));
}

// Streams 624 state words into a std::mt19937. The first word is the seed and each next word is
// the previous one times 69069, wrapping modulo 2^32.
std::mt19937 ReferenceTwister(std::uint32_t seed) {
  std::stringstream state;
  std::uint32_t word = seed;
  for (int i = 0; i < 624; ++i) {
    state << word << ' ';
    word = 69069u * word;
  }
  state << 624;  // index at the end: the next draw regenerates the state
  std::mt19937 reference;
  state >> reference;
  return reference;
}

}  // namespace

TEST(SkelQuery, MersenneTwisterMatchesTheStandardGenerator) {
  for (std::uint32_t seed : {4357u, 123456u, 1u, 0xFFFFFFFFu}) {
    skel::MersenneTwister twister;
    twister.Seed(seed);
    std::mt19937 reference = ReferenceTwister(seed);
    // 2000 draws pass the 624-word mark three times, so several regenerations are compared. The
    // seeds include 1 and the largest 32-bit value.
    for (int i = 0; i < 2000; ++i)  // crosses a regeneration of the state
      ASSERT_EQ(twister.NextReal(), static_cast<double>(reference()) * 2.3283064370807974e-10)
          << "seed " << seed << " draw " << i;
  }
  // Never seeded: the first draw seeds with 4357.
  skel::MersenneTwister unseeded, seeded;
  seeded.Seed(4357);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(unseeded.NextReal(), seeded.NextReal());
}

TEST(SkelQuery, LeafOrderIsAFixedPermutation) {
  // n = 0 covers an internode without leaves. Sorting each order and comparing it with 0 to n-1
  // shows that every leaf appears exactly once.
  for (int n : {0, 1, 2, 7, 1000}) {
    SCOPED_TRACE(n);
    skel::Skeleton skeleton;
    AddLeaves(skeleton, n);
    skel::SimpleQuery query, again;
    EXPECT_TRUE(query.Prepare(skeleton));
    again.Prepare(skeleton);
    std::vector<std::uint32_t> sorted = query.LeafOrder();
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(n));
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(sorted, expected);
    // Two separate queries agree, so the order depends only on the skeleton, not on time or an
    // earlier query.
    EXPECT_EQ(query.LeafOrder(), again.LeafOrder());
    // Preparing again starts from an empty order.
    query.Prepare(skeleton);
    EXPECT_EQ(query.LeafOrder().size(), static_cast<std::size_t>(n));
  }
  // A skeleton without a root still prepares successfully, with an empty order.
  skel::Skeleton empty;
  skel::SimpleQuery query;
  EXPECT_TRUE(query.Prepare(empty));
  EXPECT_TRUE(query.LeafOrder().empty());
}

TEST(SkelQuery, LeafCounterCountsEveryBranch) {
  skel::Skeleton skeleton;
  skeleton.root = std::make_unique<skel::Node>(1, 0.0f, 1.0f);
  skel::Internode& trunk = AddInternode(*skeleton.root, {0, 0, 1}, 1.0f, 0);
  trunk.leaves.push_back(std::make_unique<skel::Leaf>(skel::Matrix(), skel::Mesh()));
  skel::Node& top = AddNode(trunk, 1.0f);
  for (int branch = 0; branch < 3; ++branch) {
    // The trunk holds 1 leaf and the branches hold 1, 2 and 3. So the root and trunk count 7, and
    // top, which lacks the trunk's own leaf, counts 6.
    skel::Internode& b = AddInternode(top, {1, 0, 1}, 0.5f, 1);  // childless: its own leaves only
    for (int i = 0; i <= branch; ++i)
      b.leaves.push_back(std::make_unique<skel::Leaf>(skel::Matrix(), skel::Mesh()));
  }
  skel::LeafCounter counter;
  EXPECT_EQ(counter.CountNode(*skeleton.root), 7);
  EXPECT_EQ(counter.CountInternode(trunk), 7);
  EXPECT_EQ(counter.CountNode(top), 6);
}

TEST(SkelQuery, WeightsByMode) {
  skel::Node leafless(1, 0.0f, 0.5f);
  skel::Node deep(1, 0.0f, 2.0f);
  AddInternode(deep, {0, 0, 1}, 2.0f, 3);
  skel::Node mixed(1, 0.0f, 2.0f);
  AddInternode(mixed, {0, 0, 1}, 2.0f, 3);
  AddInternode(mixed, {0, 0, 1}, 0.5f, 1);
  const skel::Internode& level3 = *deep.internodes[0];
  const skel::Internode& thin = *mixed.internodes[1];

  // The expected weights use 0.25 as the passed-in value. Modes 0 and 7 give 1 everywhere. In mode
  // 1, the level-3 internode and the node holding only it get 0, and the leafless node gets back
  // the 0.25. In mode 2, the radius-0.5 node and internode fall below minRadius and get 0.
  struct Case {
    int mode;
    float leaflessNode, deepNode, mixedNode, level3Internode, thinInternode;
  };
  // Mode 1: maxLevel 2. Mode 2: minRadius 1.
  const Case cases[] = {{0, 1, 1, 1, 1, 1}, {1, 0.25f, 0, 1, 0, 1}, {2, 0, 1, 1, 1, 0}, {7, 1, 1, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    skel::SimpleQuery query;
    query.Init();
    query.mode = c.mode;
    query.maxLevel = 2;
    query.minRadius = 1.0;
    EXPECT_EQ(query.NodeWeight(leafless, 0.25f), c.leaflessNode);
    EXPECT_EQ(query.NodeWeight(deep, 0.25f), c.deepNode);
    EXPECT_EQ(query.NodeWeight(mixed, 0.25f), c.mixedNode);
    EXPECT_EQ(query.InternodeWeight(level3, 0.25f), c.level3Internode);
    EXPECT_EQ(query.InternodeWeight(thin, 0.25f), c.thinInternode);
  }
}

TEST(SkelQuery, LeafFractionThinsInOrder) {
  skel::Skeleton skeleton;
  AddLeaves(skeleton, 4);
  skel::SimpleQuery query;
  query.Prepare(skeleton);
  query.Init();
  const skel::Leaf& leaf = *skeleton.root->internodes[0]->leaves[0];
  // Before leafFraction is set every call returns 1, and these four calls also move the cursor
  // past all four places of the order.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(query.LeafWeight(leaf, 0.0f), 1.0f);

  query.leafFraction = 0.5;  // leafScale keeps the value Init gave it
  for (int round = 0; round < 2; ++round) {  // the cursor starts over past the end
    for (int i = 0; i < 4; ++i) {
      // The same leaf is passed every time, so the weight follows the call's place in LeafOrder,
      // not the leaf. With fraction 0.5, only the place holding order 3 gets 0.
      const std::uint32_t order = query.LeafOrder()[static_cast<std::size_t>(i)];
      EXPECT_EQ(query.LeafWeight(leaf, 0.0f), order == 3 ? 0.0f : 1.0f) << "order " << order;
    }
  }

  skel::SimpleQuery unprepared;
  unprepared.Init();
  // A query that never ran Prepare throws std::logic_error from LeafWeight.
  EXPECT_THROW(unprepared.LeafWeight(leaf, 1.0f), std::logic_error);
}
