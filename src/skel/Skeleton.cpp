#include "skel/Skeleton.h"

#include <utility>

namespace skel {

namespace {

// Takes the internodes below `internodes` apart one by one, so that every object is destroyed
// with empty child lists and no destructor recurses.
void DestroyIteratively(std::vector<std::unique_ptr<Internode>>&& internodes) {
  std::vector<std::unique_ptr<Internode>> pending = std::move(internodes);
  while (!pending.empty()) {
    std::unique_ptr<Internode> internode = std::move(pending.back());
    pending.pop_back();
    if (internode->node) {
      for (auto& child : internode->node->internodes) pending.push_back(std::move(child));
      internode->node->internodes.clear();
    }
    // Destroys the (now childless) node and the leaves.
  }
}

}  // namespace

Leaf::Leaf(const Matrix& xform_, const Mesh& mesh_) : xform(xform_), mesh(mesh_) {}
Leaf::~Leaf() = default;

Node::Node(int matid_, float tex_v_, float radius_) : matid(matid_), tex_v(tex_v_), radius(radius_) {}

Node::~Node() { DestroyIteratively(std::move(internodes)); }

Internode::Internode(const float3& dir_, int matid_, float tex_v_, float radius_, int level_)
    : matid(matid_), tex_v(tex_v_), dir(dir_), radius(radius_), level(level_) {}

Internode::~Internode() {
  if (node) DestroyIteratively(std::move(node->internodes));
}

Skeleton::Skeleton() = default;
Skeleton::~Skeleton() = default;

}  // namespace skel
