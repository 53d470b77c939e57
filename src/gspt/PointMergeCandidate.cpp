/*
 * Implements merge candidates for the three point primitive kinds. Each candidate computes its
 * merged primitive as soon as it is built, using the owning model's box diagonal as scale. Later
 * it asks the tree to merge the two named nodes, or to split the resulting parent again, after
 * checking tree membership. The three explicit instantiations supply the code the header declares
 * extern.
 */
#include "gspt/PointMergeCandidate.h"

#include <cmath>
#include <stdexcept>

#include "gspt/ErrorAnalyzer.h"
#include "gspt/IModel.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

using PointPrimitives::Ellipsoid;
using PointPrimitives::Sphere;
using PointPrimitives::Triangle;

// The primitive kinds' heuristics behind one signature; triangles draw no random numbers and
// record no measurements.
Sphere MergePrimitives(const Sphere& a, const Sphere& b, std::uint64_t seed, float diagonal, std::string* name,
                       MergeCandidate::Measurements* measurements)
{
    return PointPrimitives::MergeSpheres(a, b, seed, diagonal, name, measurements);
}

Triangle MergePrimitives(const Triangle& a, const Triangle& b, std::uint64_t, float diagonal, std::string* name,
                         MergeCandidate::Measurements*)
{
    return PointPrimitives::MergeTriangles(a, b, diagonal, name);
}

Ellipsoid MergePrimitives(const Ellipsoid& a, const Ellipsoid& b, std::uint64_t seed, float diagonal,
                          std::string* name, MergeCandidate::Measurements* measurements)
{
    return PointPrimitives::MergeEllipsoids(a, b, seed, diagonal, name, measurements);
}

// Length of the diagonal of the owning model's box. A tree without owner (a loaded point model's
// tree before the model links it) has no scale for the cost.
float ModelDiagonal(const Tree& tree)
{
    const IModel* owner = tree.GetOwner();
    if (!owner)
        throw std::logic_error("point merge candidate needs a tree with an owning model");
    const Base::Geometry::BoundingBox3 box = owner->GetBoundingBox();
    const float dx = box.GetExtent(0), dy = box.GetExtent(1), dz = box.GetExtent(2);
    // Extents 3, 4 and 12 give a diagonal of 13.
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

template <class P>
PointMergeCandidate<P>::PointMergeCandidate(PointTree<P>* tree, Node* first, Node* second)
    : MergeCandidate(tree), tree(tree), first(first), second(second)
{
    // Name and measurements are filled only while the error analyzer records; otherwise null
    // pointers are passed for both.
    const bool record = ErrorAnalyzerImpl::Instance().IsRecording();
    // The merge is computed here, once, so EstimateError only reads the stored primitive's cost; a
    // tree without owner makes construction itself throw.
    merged = MergePrimitives(first->GetPrimitive(), second->GetPrimitive(), GetSeed(), ModelDiagonal(*tree),
                             record ? &name : nullptr, record ? &measurements : nullptr);
}

template <class P>
PointMergeCandidate<P>::~PointMergeCandidate() = default;

template <class P>
bool PointMergeCandidate<P>::CheckValid() const
{
    return tree->Contains(first) && tree->Contains(second);
}

template <class P>
void PointMergeCandidate<P>::DoApply()
{
    if (!CheckValid())
        throw std::logic_error("merge candidate is not valid");
    // The returned parent is kept as a node reference, so a later Revert can ask the tree whether
    // it is still top-level without reading it.
    mergedNode = NodeRef<Node>(tree->MergeNodes(first, second, merged, GetError()));
}

template <class P>
void PointMergeCandidate<P>::DoRevert()
{
    if (!tree->Contains(mergedNode))
        throw std::logic_error("merge candidate cannot be reverted: its merged node is not a top-level node");
    tree->SplitNode(mergedNode);
    // Clearing the reference makes GetMergedNode return null again after a revert.
    mergedNode = NodeRef<Node>();
}

template <class P>
std::unique_ptr<MergeCandidate> PointMergeCandidate<P>::DoClone() const
{
    // The defaulted copy keeps the same tree pointer and node references, so the clone names the
    // same nodes and carries the already computed primitive.
    return std::make_unique<PointMergeCandidate>(*this);
}

template class PointMergeCandidate<PointPrimitives::Sphere>;
template class PointMergeCandidate<PointPrimitives::Triangle>;
template class PointMergeCandidate<PointPrimitives::Ellipsoid>;

}}} // namespace Orvelin::Gspt::Data
