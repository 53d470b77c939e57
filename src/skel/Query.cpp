/*
 * Implements the skeleton queries: a leaf counter that sums the leaves under a node with an
 * explicit stack, a generator of reals with 624 words of state, and SimpleQuery, which uses both
 * to cut the skeleton and thin its leaves. Prepare counts the leaves and draws a fixed permutation
 * of 0..n-1 by rejection. LeafWeight then takes one entry of that permutation per leaf through the
 * shared cursor, so a leaf's weight depends on the order in which leaves are visited. NodeWeight
 * and InternodeWeight read only mode, maxLevel and minRadius.
 */
#include "skel/Query.h"

#include <cmath>
#include <stdexcept>

namespace skel {

Query::~Query() = default;
LeafCounter::~LeafCounter() = default;

int SimpleQuery::defaultMode = 0;

// Fills the state word by word, each the previous times 69069 with uint32 wraparound; setting
// index_ to kStateSize makes the next draw call Regenerate.
void MersenneTwister::Seed(std::uint32_t seed) {
  state_[0] = seed;
  for (int i = 1; i < kStateSize; ++i) state_[static_cast<std::size_t>(i)] = 69069u * state_[static_cast<std::size_t>(i - 1)];
  index_ = kStateSize;
}

// Rewrites all 624 words in place in one pass; because indices wrap modulo kStateSize, words from
// i = 227 on read neighbours already rewritten in this pass, so the order of the loop matters.
void MersenneTwister::Regenerate() {
  constexpr int kMiddle = 397;
  constexpr std::uint32_t kMatrix = 0x9908B0DFu;
  constexpr std::uint32_t kUpper = 0x80000000u;
  constexpr std::uint32_t kLower = 0x7FFFFFFFu;
  for (int i = 0; i < kStateSize; ++i) {
    const std::uint32_t y = (state_[static_cast<std::size_t>(i)] & kUpper) |
                            (state_[static_cast<std::size_t>((i + 1) % kStateSize)] & kLower);
    state_[static_cast<std::size_t>(i)] = state_[static_cast<std::size_t>((i + kMiddle) % kStateSize)] ^
                                          (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  index_ = 0;
}

// Refills the state once every word of the current batch is used, tempers the next word with
// shifts and masks, and scales it into the real range.
double MersenneTwister::NextReal() {
  if (index_ >= kStateSize) {
    if (index_ == kStateSize + 1) Seed(4357);
    Regenerate();
  }
  std::uint32_t y = state_[static_cast<std::size_t>(index_++)];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return static_cast<double>(y) * 2.3283064370807974e-10;
}

// Counts in long long so that one overflow check at the end suffices. For example, a root with two
// internodes of 3 and 2 leaves, where the first leads to a node whose one internode has 4 leaves,
// gives 9.
int LeafCounter::CountNode(const Node& node) const {
  long long count = 0;
  std::vector<const Node*> pending{&node};
  while (!pending.empty()) {
    const Node* current = pending.back();
    pending.pop_back();
    for (const auto& internode : current->internodes) {
      count += static_cast<long long>(internode->leaves.size());
      if (internode->node) pending.push_back(internode->node.get());
    }
  }
  if (count > 2147483647LL) throw std::length_error("skel::LeafCounter: too many leaves");
  return static_cast<int>(count);
}

// The child's count is already at most INT_MAX, so adding this internode's own leaves cannot
// overflow long long before the second check.
int LeafCounter::CountInternode(const Internode& internode) const {
  long long count = static_cast<long long>(internode.leaves.size());
  if (internode.node) count += CountNode(*internode.node);
  if (count > 2147483647LL) throw std::length_error("skel::LeafCounter: too many leaves");
  return static_cast<int>(count);
}

SimpleQuery::SimpleQuery() = default;

bool SimpleQuery::Prepare(const Skeleton& skeleton) {
  // With no root, order_ and cursor keep whatever they held before, and success is still reported.
  if (!skeleton.root) return true;
  // The cast cannot wrap, since CountNode throws above INT_MAX.
  const std::uint32_t n = static_cast<std::uint32_t>(LeafCounter().CountNode(*skeleton.root));

  MersenneTwister twister;
  twister.Seed(4357);
  // Only the last seed counts: Seed rebuilds the whole state, so a given leaf count always gives
  // the same permutation.
  twister.Seed(123456);

  // A fresh order every time: appending to an earlier one would leave entries that match no leaf.
  order_.clear();
  order_.reserve(n);
  std::vector<bool> drawn(n, false);
  // Rejection sampling: each position redraws until it finds an unused index, so order_ ends as a
  // permutation of 0..n-1. With n = 0 the loop does nothing and order_ stays empty.
  for (std::uint32_t position = 0; position < n; ++position) {
    for (;;) {
      // NextReal can return exactly 1.0, whose floor(x * n) would be n.
      std::uint32_t candidate = static_cast<std::uint32_t>(std::floor(twister.NextReal() * n));
      if (candidate >= n) candidate = n - 1;
      if (!drawn[candidate]) {
        drawn[candidate] = true;
        order_.push_back(candidate);
        break;
      }
    }
  }
  // Starts the leaf walk at order_[0].
  cursor = 0;
  return true;
}

// Sets every tunable to its pass-everything value; leafScale is derived as sqrt(leafFraction),
// which is 1 for the fraction set here. order_ is left untouched, so Init may follow Prepare.
bool SimpleQuery::Init() {
  mode = defaultMode;
  maxLevel = 999;
  minRadius = -1.0;
  leafFraction = 1.0;
  leafScale = std::sqrt(leafFraction);
  cursor = 0;
  return true;
}

// Mode 1: a node with no internodes passes on the incoming weight, and any other node shows if at
// least one of its internodes is within maxLevel. Mode 2 hides a node thinner than minRadius.
// Other modes show everything.
float SimpleQuery::NodeWeight(const Node& node, float incoming) {
  if (mode == 1) {
    if (node.internodes.empty()) return incoming;
    for (const auto& internode : node.internodes)
      if (internode->level <= maxLevel) return 1.0f;
    return 0.0f;
  }
  // With the default minRadius of -1, a node of any non-negative radius passes.
  if (mode == 2) return minRadius > static_cast<double>(node.radius) ? 0.0f : 1.0f;
  return 1.0f;
}

float SimpleQuery::InternodeWeight(const Internode& internode, float /*incoming*/) {
  // For example, with maxLevel 2 an internode of level 3 gets 0.
  if (mode == 1 && internode.level > maxLevel) return 0.0f;
  if (mode == 2 && minRadius > static_cast<double>(internode.radius)) return 0.0f;
  return 1.0f;
}

float SimpleQuery::LeafWeight(const Leaf& /*leaf*/, float /*incoming*/) {
  if (order_.empty())
    throw std::logic_error("skel::SimpleQuery: no leaf order (Prepare found no leaves)");
  // Wraps to the start once every entry has been used, so a second walk repeats the same weights.
  if (cursor >= order_.size()) cursor = 0;
  const std::uint32_t i = cursor++;
  const double position = static_cast<double>(order_[i]) / static_cast<double>(order_.size());
  // For example, with 4 leaves and fraction 0.5 the positions are 0, 0.25, 0.5 and 0.75; only 0.75
  // lies above the fraction, so three leaves get leafScale and one gets 0.
  return position > leafFraction ? 0.0f : static_cast<float>(leafScale);
}

}  // namespace skel
