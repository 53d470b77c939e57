#include "gspt/LineTree.h"

#include "gspt/Archives.h"
#include <stdexcept>

#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {
using Branches = LineLodNode::Branches;

// The branch set of a node; a node without a set has no branches.
const Branches& BranchesOf(const LineLodNode& node)
{
    static const Branches none;
    return node.GetBranches() ? *node.GetBranches() : none;
}

// The traversals run alike over a branch set and over a merge-history list.
template <class Range>
unsigned CountBaseLines(const Range& range)
{
    unsigned count = 0;
    for (const LineLodNode& node : range)
        count += (node.GetChildren().empty() ? 1u : CountBaseLines(node.GetChildren())) +
                 CountBaseLines(BranchesOf(node));
    return count;
}

template <class Range>
void CollectLevelsOf(const Range& range, std::vector<float>& levels)
{
    for (const LineLodNode& node : range)
    {
        levels.push_back(node.GetLevelLow());
        CollectLevelsOf(node.GetChildren(), levels);
        CollectLevelsOf(BranchesOf(node), levels);
    }
}

Base::Geometry::BoundingBox3 BoxOfRange(const Branches& range)
{
    Base::Geometry::BoundingBox3 box;
    for (const LineLodNode& node : range)
    {
        box.Unite(node.GetBoundingBox());
        box.Unite(BoxOfRange(BranchesOf(node)));
    }
    return box;
}
} // namespace

LineTree::LineTree() : generator(5489u) {}

LineTree::~LineTree() = default;

Base::Geometry::BoundingBox3 LineTree::ComputeBoundingBox() const
{
    return root ? BoxOfRange(BranchesOf(*root)) : Base::Geometry::BoundingBox3();
}

unsigned LineTree::CountNodes() const
{
    return root ? CountBaseLines(BranchesOf(*root)) : 0u;
}

std::vector<float> LineTree::CollectLevels() const
{
    std::vector<float> levels;
    if (root)
        CollectLevelsOf(BranchesOf(*root), levels);
    return levels;
}

template <class Archive>
void LineTree::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<LineTree>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("Tree", boost::serialization::base_object<Tree>(*this));
    ar & make_nvp("root", root);
    ar & make_nvp("lodKeys", lodKeys);
    if (Archive::is_loading::value)
        activeNodes.clear();
}

GSPT_INSTANTIATE_SERIALIZE(LineTree)

}}} // namespace Orvelin::Gspt::Data

namespace Orvelin { namespace Gspt { namespace Data {

void LineTree::AddLodKey(float) { throw std::logic_error("not implemented, yet"); }

}}} // namespace Orvelin::Gspt::Data
