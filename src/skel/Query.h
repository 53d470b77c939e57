#pragma once
// Queries weigh the elements of a skeleton while the generator walks it: a weight of 0 or less
// hides a node or internode, a leaf of weight exactly 0 is skipped and other leaves are scaled
// by their weight.

#include <array>
#include <cstdint>
#include <vector>

#include "skel/Skeleton.h"

namespace skel {

class Query {
 public:
  virtual ~Query();
  virtual bool Prepare(const Skeleton& skeleton) = 0;
  virtual float LeafWeight(const Leaf& leaf, float incoming) = 0;
  virtual float InternodeWeight(const Internode& internode, float incoming) = 0;
  virtual float NodeWeight(const Node& node, float incoming) = 0;
};

// MT19937 in its first published form: seeded by the multiplicative recurrence with 69069,
// returning reals on the closed interval [0, 1].
class MersenneTwister {
 public:
  static constexpr int kStateSize = 624;

  MersenneTwister() = default;
  void Seed(std::uint32_t seed);
  double NextReal();

 private:
  void Regenerate();

  std::array<std::uint32_t, kStateSize> state_{};
  int index_ = kStateSize + 1;  // never seeded: the first draw seeds with 4357
};

// Counts the leaves below a node or internode (walking iteratively: skeletons can be deep).
class LeafCounter {
 public:
  virtual ~LeafCounter();
  int CountNode(const Node& node) const;
  int CountInternode(const Internode& internode) const;
};

// Cuts the skeleton by internode level (mode 1) or radius (mode 2) and thins out leaves in a
// fixed pseudo-random order. Use: construct, Prepare, Init, then hand it to the generator.
class SimpleQuery : public Query {
 public:
  // The mode Init takes; 0 (no filter) unless a host changes it.
  static int defaultMode;

  SimpleQuery();
  // Builds the leaf order, a fixed random permutation of the skeleton's leaves.
  bool Prepare(const Skeleton& skeleton) override;
  bool Init();
  // Throws std::logic_error when no leaf order was prepared (no leaves were counted).
  float LeafWeight(const Leaf& leaf, float incoming) override;
  float InternodeWeight(const Internode& internode, float incoming) override;
  float NodeWeight(const Node& node, float incoming) override;

  const std::vector<std::uint32_t>& LeafOrder() const { return order_; }

  int mode = 0;
  int maxLevel = 999;
  double minRadius = -1.0;
  double leafFraction = 1.0;
  double leafScale = 1.0;
  std::uint32_t cursor = 0;

 private:
  std::vector<std::uint32_t> order_;
};

}  // namespace skel
