#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "gspt/CreationNumber.h"
#include "gspt/Line.h"
#include "gspt/MergeCandidate.h"

namespace Orvelin { namespace Gspt { namespace Data {

class LineLodNode;
class LineTree;

// A proposal to replace two lines of a line tree by one. The base does the tree surgery that all
// line merges share: both nodes leave the tree, a merged node that keeps them as its history takes
// their place, and Revert restores the tree exactly. The kinds differ in which two lines they take
// and in the merged line. The candidate owns no node; it refers into the tree by node references,
// which the tree checks without reading nodes that may be gone.
class LineMergeCandidate : public MergeCandidate
{
public:
    LineLodNode* GetFirstNode() const { return first.Get(); }
    LineLodNode* GetSecondNode() const { return second.Get(); }
    // The node Apply made; null while the candidate is not applied.
    LineLodNode* GetMergedNode() const { return merged.Get(); }
    void SetEstimatedError(float value) { estimatedError = value; }

    // The line of the node a merge makes, computed once by the kind.
    const Line& GetMergedLine() const { return mergedLine; }
    // Line merges describe themselves by their kind alone.
    Measurements GetMeasurements() const override { return {}; }

protected:
    LineMergeCandidate(LineTree* tree, LineLodNode* first, LineLodNode* second, const Line& mergedLine);
    LineMergeCandidate(const LineMergeCandidate&) = default;

    LineTree& GetLineTree() const;

    // Both nodes are still active in the tree.
    bool CheckValid() const override;
    // Refused (std::logic_error) for a candidate that is no longer valid.
    void DoApply() override;
    // Refused (std::logic_error) unless the tree is as Apply left it: a merge made since that took
    // the merged node, one of its branches or one of the parents has to be reverted first.
    void DoRevert() override;
    float EstimateError() const override { return estimatedError; }

    // 1 minus the cosine of the angle between the two lines: 0 parallel, 1 perpendicular,
    // 2 opposite.
    static float AngleMeasure(const Line& a, const Line& b);

private:
    using Ref = NodeRef<LineLodNode>;

    bool IsAsApplied() const;
    bool HoldsTheBranchesItTook(const LineLodNode& node) const;

    Ref first;
    Ref second;
    Ref firstParent;
    Ref secondParent;
    Ref merged;
    float estimatedError;
    Line mergedLine;
    std::size_t branchesTaken; // by the merged node from the second one, on Apply
};

// Merges two lines attached to the same node, one of them without lines of its own, into one
// line averaged by volume: two neighbouring branches become one.
class LineCombineMergeCandidate final : public LineMergeCandidate
{
public:
    // For node X: the partner is the first other branch of X's parent (in set order) that has no
    // branches; first = partner, second = X. Null when X has no such sibling.
    static std::unique_ptr<LineCombineMergeCandidate> Create(LineTree* tree, LineLodNode* node);

    LineCombineMergeCandidate(LineTree* tree, LineLodNode* first, LineLodNode* second);

    std::string GetName() const override { return "LineCombine"; }

protected:
    std::unique_ptr<MergeCandidate> DoClone() const override;
};

// Merges a line with the one line attached to it into one straight line from the start of the
// first to the end of the second, keeping the summed mean-radius volume: a bent chain of two
// segments becomes one segment.
class LineStraightenMergeCandidate final : public LineMergeCandidate
{
public:
    // For node X with exactly one branch C: first = X, second = C. Null otherwise.
    static std::unique_ptr<LineStraightenMergeCandidate> Create(LineTree* tree, LineLodNode* node);

    LineStraightenMergeCandidate(LineTree* tree, LineLodNode* first, LineLodNode* second);

    std::string GetName() const override { return "LineStraighten"; }

protected:
    std::unique_ptr<MergeCandidate> DoClone() const override;
};

}}} // namespace Orvelin::Gspt::Data
