#pragma once
// The plant skeleton: a tree of nodes (branching points) joined by internodes (branch segments),
// with leaves hanging on the internodes. Positions are not stored: the root lies at the origin
// and every other node at the sum of the `dir` vectors on its path from the root.
//
// Ownership is a strict tree (skeleton -> root node -> internodes -> child node and leaves), and
// nothing points back to its parent. Skeletons come from files and may be arbitrarily deep, so
// destruction walks the tree iteratively instead of recursing once per level.
//
// Walk order used by every consumer: a node's internodes in list order; for each internode first
// its child node (depth first), then its leaves in list order.

#include <memory>
#include <vector>

#include "skel/Geometry.h"
#include "skel/Mesh.h"

namespace skel {

class Internode;

class Leaf {
 public:
  // Copies the placement matrix and the mesh.
  Leaf(const Matrix& xform, const Mesh& mesh);
  virtual ~Leaf();

  // Maps leaf-local coordinates straight into skeleton coordinates.
  Matrix xform;
  Mesh mesh;
};

class Node {
 public:
  Node(int matid, float tex_v, float radius);
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  int matid;
  float tex_v;
  float radius;
  std::vector<std::unique_ptr<Internode>> internodes;
};

class Internode {
 public:
  Internode(const float3& dir, int matid, float tex_v, float radius, int level);
  virtual ~Internode();
  Internode(const Internode&) = delete;
  Internode& operator=(const Internode&) = delete;

  int matid;
  float tex_v;
  float3 dir;  // parent node to child node, not normalised
  float radius;
  std::unique_ptr<Node> node;  // null: the branch ends here
  std::vector<std::unique_ptr<Leaf>> leaves;
  int level;  // 0 for the trunk, growing with the branching order
};

class Skeleton {
 public:
  Skeleton();
  virtual ~Skeleton();
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  std::unique_ptr<Node> root;
};

}  // namespace skel
