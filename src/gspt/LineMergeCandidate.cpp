#include "gspt/LineMergeCandidate.h"

#include <cmath>
#include <stdexcept>

#include "gspt/LineTree.h"
#include "gspt/PointPrimitives/VectorOps.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {
namespace Ops = PointPrimitives::Ops;
using Base::Math::LengthF;

Ops::Vec3 UnitDirection(const Line& line)
{
    const Ops::Vec3 d = Ops::Plain(line.GetEnd()) - Ops::Plain(line.GetStart());
    return d * (1.0f / Ops::Length(d));
}

// first is the partner without branches, second the node drawn. The weights follow the volumes;
// two lines without volume count alike (the volume weight would be 0 / 0).
Line CombineLines(const Line& a, const Line& b)
{
    const float sum = a.GetVolume() + b.GetVolume();
    const float wB = sum > 0.0f ? b.GetVolume() / sum : 0.5f;
    const float wA = 1.0f - wB;
    Line::Position start, end;
    for (unsigned i = 0; i < 3; ++i)
    {
        start[i] = b.GetStart()[i] * wB + a.GetStart()[i] * wA;
        end[i] = b.GetEnd()[i] * wB + a.GetEnd()[i] * wA;
    }
    const LengthF startRadius = a.GetScaledStartRadius() * wA + b.GetScaledStartRadius() * wB;
    const LengthF endRadius = a.GetScaledEndRadius() * wA + b.GetScaledEndRadius() * wB;
    return Line(start, end, startRadius, endRadius, b.GetMaterial(), a.GetWeight() * wA + b.GetWeight() * wB, sum);
}

// One straight line over the chain a, b whose radii are scaled so that it keeps the summed
// mean-radius volume of the two segments.
Line StraightenLines(const Line& a, const Line& b)
{
    const float volume = a.GetVolume() + b.GetVolume();
    const Line straight(a.GetStart(), b.GetEnd(), a.GetScaledStartRadius(), b.GetScaledEndRadius(), a.GetMaterial(),
                        b.GetWeight(), volume);
    const float j = std::sqrt((a.GetMeanRadiusVolume() + b.GetMeanRadiusVolume()) / straight.GetMeanRadiusVolume());
    return Line(straight.GetStart(), straight.GetEnd(), straight.GetStartRadius() * j, straight.GetEndRadius() * j,
                straight.GetMaterial(), straight.GetWeight(), volume);
}
} // namespace

LineMergeCandidate::LineMergeCandidate(LineTree* tree, LineLodNode* first, LineLodNode* second,
                                       const Line& mergedLine)
    : MergeCandidate(tree), first(first), second(second),
      estimatedError(AngleMeasure(first->GetLine(), second->GetLine())), mergedLine(mergedLine), branchesTaken(0)
{
}

LineTree& LineMergeCandidate::GetLineTree() const { return static_cast<LineTree&>(*GetTree()); }

float LineMergeCandidate::AngleMeasure(const Line& a, const Line& b)
{
    return 1.0f - Ops::Dot(UnitDirection(a), UnitDirection(b));
}

bool LineMergeCandidate::CheckValid() const
{
    const LineTree& tree = GetLineTree();
    return tree.Contains(first) && tree.Contains(second);
}

// Both nodes are active, so reading them is safe from here on.
void LineMergeCandidate::DoApply()
{
    if (!CheckValid())
        throw std::logic_error("line merge candidate is no longer valid");
    firstParent = Ref(first.Get()->GetParent());
    secondParent = Ref(second.Get()->GetParent());
    std::unique_ptr<LineLodNode> a = first.Get()->Detach();
    std::unique_ptr<LineLodNode> b = second.Get()->Detach();
    auto node = std::make_unique<LineLodNode>(std::move(a), std::move(b), GetMergedLine(), GetError());
    merged = Ref(node.get());
    branchesTaken = node->GetBranches()->size();
    firstParent.Get()->AddBranch(std::move(node));
    GetLineTree().OnMergeApplied(*this);
}

// The tree is as Apply left it: the merged node is active, hangs at the first parent and holds the
// branches it took over, and both parents are the root or active (the second parent of a
// straighten is the first node, which comes back out of the merged node's history). The node
// reads below follow the lookups that prove the nodes are there.
bool LineMergeCandidate::IsAsApplied() const
{
    const LineTree& tree = GetLineTree();
    const auto inTree = [&tree](const Ref& node) { return node.Get() == tree.GetRoot() || tree.Contains(node); };
    return merged.Get() && tree.Contains(merged) && inTree(firstParent) &&
           (secondParent.Get() == first.Get() || inTree(secondParent)) &&
           merged.Get()->GetParent() == firstParent.Get() && HoldsTheBranchesItTook(*merged.Get());
}

// The branches go back to the second node on revert. A merge made since among them hangs its own
// node there with the merged node as its parent; reverting this merge first would free that
// parent and leave the later merge impossible to revert. Merges add only nodes newer than the
// merged node, and reverts put back exactly what their merge took, so a set of the size taken
// without a node newer than the merged node is the set taken. Branch sets are ordered by
// creation: the last node is the newest.
bool LineMergeCandidate::HoldsTheBranchesItTook(const LineLodNode& node) const
{
    const LineLodNode::Branches& branches = *node.GetBranches();
    return branches.size() == branchesTaken &&
           (branches.empty() || branches.rbegin()->GetCreationNumber() < node.GetCreationNumber());
}

void LineMergeCandidate::DoRevert()
{
    if (!IsAsApplied())
        throw std::logic_error("line merge candidate cannot be reverted: the tree is no longer as its apply left it");
    std::unique_ptr<LineLodNode> node = merged.Get()->Detach();
    std::unique_ptr<LineLodNode::Children> list = node->Split();
    std::unique_ptr<LineLodNode> a(list->release(list->begin()).release());
    std::unique_ptr<LineLodNode> b(list->release(list->begin()).release());
    assert(a.get() == first.Get() && b.get() == second.Get());
    firstParent.Get()->AddBranch(std::move(a));
    secondParent.Get()->AddBranch(std::move(b));
    GetLineTree().OnMergeReverted(*this);
    merged = Ref();
}

LineCombineMergeCandidate::LineCombineMergeCandidate(LineTree* tree, LineLodNode* first, LineLodNode* second)
    : LineMergeCandidate(tree, first, second, CombineLines(first->GetLine(), second->GetLine()))
{
}

std::unique_ptr<LineCombineMergeCandidate> LineCombineMergeCandidate::Create(LineTree* tree, LineLodNode* node)
{
    LineLodNode* parent = node->GetParent();
    if (!parent || !parent->GetBranches())
        return nullptr;
    for (LineLodNode& sibling : *parent->GetBranches())
        if (&sibling != node && !sibling.HasBranches())
            return std::make_unique<LineCombineMergeCandidate>(tree, &sibling, node);
    return nullptr;
}

std::unique_ptr<MergeCandidate> LineCombineMergeCandidate::DoClone() const
{
    return std::make_unique<LineCombineMergeCandidate>(*this);
}

LineStraightenMergeCandidate::LineStraightenMergeCandidate(LineTree* tree, LineLodNode* first, LineLodNode* second)
    : LineMergeCandidate(tree, first, second, StraightenLines(first->GetLine(), second->GetLine()))
{
}

std::unique_ptr<LineStraightenMergeCandidate> LineStraightenMergeCandidate::Create(LineTree* tree, LineLodNode* node)
{
    LineLodNode::Branches* branches = node->GetBranches();
    if (!branches || branches->size() != 1)
        return nullptr;
    return std::make_unique<LineStraightenMergeCandidate>(tree, node, &*branches->begin());
}

std::unique_ptr<MergeCandidate> LineStraightenMergeCandidate::DoClone() const
{
    return std::make_unique<LineStraightenMergeCandidate>(*this);
}

}}} // namespace Orvelin::Gspt::Data
