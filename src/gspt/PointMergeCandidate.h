#pragma once
#include <memory>
#include <string>

#include "gspt/MergeCandidate.h"
#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data {

// A proposal to merge two top-level nodes of a point tree into one parent whose primitive stands
// for both. The merged primitive is computed at once by the primitive kind's merge heuristic;
// its cost is the candidate's estimate. The candidate never owns nodes; it names them by node
// references, which the tree checks without reading nodes that may be gone.
template <class P>
class PointMergeCandidate : public MergeCandidate
{
public:
    using Node = PointLodNode<P>;

    // The merged primitive of the two nodes' primitives. The tree must have an owning model (its
    // box diagonal scales the cost): without one this fails with std::logic_error. While error
    // statistics are recorded the heuristic also reports its name and measurements.
    PointMergeCandidate(PointTree<P>* tree, Node* first, Node* second);
    PointMergeCandidate(const PointMergeCandidate& other) = default;
    ~PointMergeCandidate() override;

    std::string GetName() const override { return name; }
    Measurements GetMeasurements() const override { return measurements; }

    Node* GetFirst() const { return first.Get(); }
    Node* GetSecond() const { return second.Get(); }
    const P& GetMerged() const { return merged; }
    // The parent made by the last Apply; null before and after Revert.
    Node* GetMergedNode() const { return mergedNode.Get(); }

protected:
    // Both nodes are still top-level nodes.
    bool CheckValid() const override;
    // Merges the nodes under a parent holding a copy of the merged primitive, entering at the
    // candidate's error value. Refused (std::logic_error) when the candidate is not valid.
    void DoApply() override;
    // Splits the parent again. Refused (std::logic_error) before Apply and when the parent is no
    // longer a top-level node (merged further since).
    void DoRevert() override;
    std::unique_ptr<MergeCandidate> DoClone() const override;
    float EstimateError() const override { return merged.GetMergeCost(); }

private:
    std::string name;
    Measurements measurements;
    PointTree<P>* tree;
    NodeRef<Node> first;
    NodeRef<Node> second;
    P merged;
    NodeRef<Node> mergedNode;
};

extern template class PointMergeCandidate<PointPrimitives::Sphere>;
extern template class PointMergeCandidate<PointPrimitives::Triangle>;
extern template class PointMergeCandidate<PointPrimitives::Ellipsoid>;

}}} // namespace Orvelin::Gspt::Data
