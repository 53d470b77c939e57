/*
 * Builds and edits line-tree nodes that are linked two ways: by branches, a set the node owns
 * whose members point back to it as parent, and by children, the two nodes a merge replaced. The
 * merge constructor moves the second node's branches onto the merged node, and Split moves them
 * back. Each step that moves ownership also resets the parent links, through UpdateBranchParents
 * or TakeBranches.
 */
#include "gspt/LineLodNode.h"

#include <stdexcept>

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

LineLodNode::LineLodNode(const Line& line, std::unique_ptr<Branches> set)
    : branches(set ? std::move(set) : std::make_unique<Branches>()), parent(nullptr), line(line), levelLow(0.0f),
      levelHigh(-1.0f)
{
    UpdateBranchParents();
}

LineLodNode::LineLodNode(std::unique_ptr<LineLodNode> first, std::unique_ptr<LineLodNode> second, const Line& line,
                         float level)
    : branches(second->TakeBranches()), parent(nullptr), line(line), levelLow(level), levelHigh(-1.0f)
{
    // TakeBranches in the initializer list has already run, leaving second with an empty set and
    // its old branches without a parent.
    assert(first && first->parent == nullptr && second->parent == nullptr);
    UpdateBranchParents();
    children.push_back(first.release());
    children.push_back(second.release());
}

LineLodNode::~LineLodNode() = default;

std::unique_ptr<LineLodNode> LineLodNode::CreateRoot()
{
    return std::make_unique<LineLodNode>(Line(), std::make_unique<Branches>());
}

void LineLodNode::AddBranch(std::unique_ptr<LineLodNode> node)
{
    assert(node);
    // A default-constructed node awaiting loading has no set yet.
    if (!branches)
        branches = std::make_unique<Branches>();
    node->parent = this;
    branches->insert(node.release());
}

std::unique_ptr<LineLodNode> LineLodNode::RemoveBranch(LineLodNode* node)
{
    assert(node);
    // find compares creation numbers, so the address check confirms that the element found is this
    // very node.
    const auto found = branches ? branches->find(*node) : Branches::iterator();
    if (!branches || found == branches->end() || &*found != node)
        throw std::logic_error("line node is not a branch of this node");
    node->parent = nullptr;
    return std::unique_ptr<LineLodNode>(branches->release(found).release());
}

std::unique_ptr<LineLodNode> LineLodNode::Detach()
{
    if (!parent)
        throw std::logic_error("line node has no parent to be detached from");
    return parent->RemoveBranch(this);
}

std::unique_ptr<LineLodNode::Branches> LineLodNode::TakeBranches()
{
    // A node without a set hands over an empty one; either way, the node ends up with a fresh
    // empty set.
    std::unique_ptr<Branches> taken = branches ? std::move(branches) : std::make_unique<Branches>();
    for (LineLodNode& node : *taken)
        node.parent = nullptr;
    branches = std::make_unique<Branches>();
    return taken;
}

void LineLodNode::SetBranches(std::unique_ptr<Branches> set)
{
    if (set.get() != branches.get())
        branches = std::move(set);
    else
        set.release();
    UpdateBranchParents();
}

std::unique_ptr<LineLodNode::Children> LineLodNode::Split()
{
    assert(children.size() == 2);
    auto list = std::make_unique<Children>();
    list->transfer(list->end(), children);
    (*list)[1].SetBranches(std::move(branches));
    return list;
}

void LineLodNode::UpdateBranchParents()
{
    if (!branches)
        return;
    for (LineLodNode& node : *branches)
        node.parent = this;
}

Base::Geometry::BoundingBox3 LineLodNode::GetBoundingBox() const
{
    Base::Geometry::BoundingBox3 box = line.GetBoundingBox();
    for (const LineLodNode& child : children)
        box.Unite(child.GetBoundingBox());
    return box;
}

template <class Archive>
void LineLodNode::serialize(Archive& ar, const unsigned int version)
{
    const Storage::NestingGuard nesting(ar);
    Base::RefuseNewerVersion<LineLodNode>(ar, version);
    using boost::serialization::make_nvp;
    // This field order is the stored form; the parent and creation number are not stored.
    ar & make_nvp("children", children);
    ar & make_nvp("branches", branches);
    ar & make_nvp("line", line);
    ar & make_nvp("levelLow", levelLow);
    ar & make_nvp("levelHigh", levelHigh);
}

GSPT_INSTANTIATE_SERIALIZE(LineLodNode)

}}} // namespace Orvelin::Gspt::Data
