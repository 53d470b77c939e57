#include "gspt/LineLodNode.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

LineLodNode::LineLodNode(const Line& line, std::unique_ptr<Branches> set)
    : branches(set ? std::move(set) : std::make_unique<Branches>()), parent(nullptr), line(line), levelLow(0.0f),
      levelHigh(-1.0f)
{
    UpdateBranchParents();
}

LineLodNode::~LineLodNode() = default;

std::unique_ptr<LineLodNode> LineLodNode::CreateRoot()
{
    return std::make_unique<LineLodNode>(Line(), std::make_unique<Branches>());
}

void LineLodNode::AddBranch(std::unique_ptr<LineLodNode> node)
{
    assert(node);
    if (!branches)
        branches = std::make_unique<Branches>();
    node->parent = this;
    branches->insert(node.release());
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
    ar & make_nvp("children", children);
    ar & make_nvp("branches", branches);
    ar & make_nvp("line", line);
    ar & make_nvp("levelLow", levelLow);
    ar & make_nvp("levelHigh", levelHigh);
}

GSPT_INSTANTIATE_SERIALIZE(LineLodNode)

}}} // namespace Orvelin::Gspt::Data
