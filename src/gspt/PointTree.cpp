/*
 * Builds and edits point level-of-detail trees. The constructors fill the top-level node set,
 * either from one root or from base primitives, and then derive a single level-of-detail key from
 * the nodes' mean size. MergeNodes moves two top-level nodes under a new parent, and SplitNode
 * moves them back. The candidate builders pair top-level nodes for the merge search.
 * CalibrateShapes passes the whole tree to the primitive kind's calibration before dropping
 * samples. Every constructor seeds the random engine with 5489, so each new tree draws the same
 * candidate sequence.
 */
#include "gspt/PointTree.h"

#include <iostream>

#include <boost/random/uniform_int.hpp>
#include <boost/random/variate_generator.hpp>

#include "gspt/Archives.h"
#include "gspt/PointMergeCandidate.h"
#include "gspt/PointPrimitives/Calibration.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

// The calibration search of each primitive kind.
void CalibrateNodes(PointTree<PointPrimitives::Sphere>& tree) { PointPrimitives::CalibrateSphereTree(tree); }
void CalibrateNodes(PointTree<PointPrimitives::Triangle>& tree) { PointPrimitives::CalibrateTriangleTree(tree); }
void CalibrateNodes(PointTree<PointPrimitives::Ellipsoid>& tree) { PointPrimitives::CalibrateEllipsoidTree(tree); }

} // namespace

// ResetLodKeys must run after the insert because it averages over the top-level nodes; here the
// mean is just the root primitive's size.
template <class P>
PointTree<P>::PointTree(IModel* owner, std::unique_ptr<Node> root) : Tree(owner), randomEngine(5489u)
{
    nodes.insert(root.release());
    ResetLodKeys();
}

template <class P>
PointTree<P>::PointTree(IModel* owner, std::vector<P> primitives) : Tree(owner), randomEngine(5489u)
{
    for (const P& primitive : primitives)
        nodes.insert(new Node(primitive));
    primitives.clear();
    // Keys are computed only once every base node is in the set.
    ResetLodKeys();
    std::cout << "create point tree, " << GetNodeCount() << " nodes\n";
}

template <class P>
void PointTree<P>::ResetLodKeys()
{
    // The mean covers top-level nodes only; for example, sizes 1 and 3 give a mean of 2, hence one
    // key of resolution 5 / 2 = 2.5 at level 0.
    float sum = 0.0f;
    unsigned count = 0;
    for (const Node& node : nodes)
    {
        sum += PrimitiveSize(node.GetPrimitive());
        ++count;
    }
    const float meanSize = sum / static_cast<float>(count);
    lodKeys.clear();
    lodKeys.push_back(LodKey(5.0f / meanSize, 0.0f));
}

template <class P>
std::vector<P> PointTree<P>::CollectBasePrimitives() const
{
    std::vector<P> primitives;
    for (const Node& node : nodes)
        CollectBase(node, primitives);
    return primitives;
}

template <class P>
typename PointTree<P>::Node* PointTree<P>::MergeNodes(const NodeRef& a, const NodeRef& b, const P& primitive,
                                                      float error)
{
    // Both lookups happen before either node is released, so a refused merge leaves the set
    // unchanged; foundA == foundB catches a and b naming the same node.
    const typename Nodes::iterator foundA = nodes.Find(a);
    const typename Nodes::iterator foundB = nodes.Find(b);
    if (foundA == nodes.end() || foundB == nodes.end() || foundA == foundB)
        throw std::logic_error("only two distinct top-level nodes can be merged");
    // Releasing hands ownership to the unique_ptrs, which the new parent then adopts, first before
    // second.
    std::unique_ptr<Node> first = nodes.release(foundA);
    std::unique_ptr<Node> second = nodes.release(foundB);
    Node* parent = new Node(primitive, std::move(first), std::move(second), error);
    nodes.insert(parent);
    return parent;
}

template <class P>
void PointTree<P>::SplitNode(const NodeRef& node)
{
    const typename Nodes::iterator found = nodes.Find(node);
    if (found == nodes.end())
        throw std::logic_error("only a top-level node can be split");
    // Held in a unique_ptr, the parent is destroyed on return, after all its children have been
    // moved out.
    const std::unique_ptr<Node> parent = nodes.release(found);
    typename Node::Children& children = parent->GetChildren();
    // Children are released from the front, so the first child goes back into the set first.
    while (!children.empty())
        nodes.insert(children.release(children.begin()).release());
}

template <class P>
std::vector<typename PointTree<P>::Node*> PointTree<P>::TopLevelNodes()
{
    std::vector<Node*> list;
    list.reserve(nodes.size());
    for (Node& node : nodes)
        list.push_back(&node);
    return list;
}

template <class P>
std::unique_ptr<MergeCandidates> PointTree<P>::CreateRandomCandidates(unsigned n)
{
    auto candidates = std::make_unique<MergeCandidates>();
    const std::vector<Node*> list = TopLevelNodes();
    // With fewer than two nodes no distinct pair exists, and the loop that redraws j would never
    // end.
    if (list.size() < 2)
        return candidates;
    // Indices are uniform over [0, size - 1] and drawn from the tree's own engine, so successive
    // calls continue one sequence.
    const boost::uniform_int<unsigned> range(0, static_cast<unsigned>(list.size() - 1));
    boost::variate_generator<boost::random::mt19937&, boost::uniform_int<unsigned>> draw(randomEngine, range);
    // Pairs may repeat, and both (i, j) and (j, i) can occur; the loop stops at exactly n
    // candidates, so n = 0 gives none.
    while (candidates->size() < n)
    {
        const unsigned i = draw();
        unsigned j = draw();
        while (j == i)
            j = draw();
        candidates->push_back(new PointMergeCandidate<P>(this, list[i], list[j]));
    }
    return candidates;
}

template <class P>
std::unique_ptr<MergeCandidates> PointTree<P>::CreateAllPairCandidates()
{
    auto candidates = std::make_unique<MergeCandidates>();
    const std::vector<Node*> list = TopLevelNodes();
    // Ordered pairs: k top-level nodes give k * (k - 1) candidates, for example 6 for 3 nodes.
    for (Node* x : list)
        for (Node* y : list)
            if (x != y)
                candidates->push_back(new PointMergeCandidate<P>(this, x, y));
    return candidates;
}

template <class P>
std::unique_ptr<MergeCandidates> PointTree<P>::CreateFirstPairCandidate()
{
    auto candidates = std::make_unique<MergeCandidates>();
    const std::vector<Node*> list = TopLevelNodes();
    if (list.size() >= 2)
        candidates->push_back(new PointMergeCandidate<P>(this, list[0], list[1]));
    return candidates;
}

template <class P>
void PointTree<P>::CalibrateShapes()
{
    // The overload is chosen at compile time by the primitive type; samples are cleared only after
    // it has run.
    CalibrateNodes(*this);
    for (Node& node : nodes)
        node.GetPrimitive().ClearSamples();
}

template <class P>
template <class Archive>
void PointLodNode<P>::serialize(Archive& ar, const unsigned int version)
{
    const Storage::NestingGuard nesting(ar);
    Base::RefuseNewerVersion<PointLodNode<P>>(ar, version);
    using boost::serialization::make_nvp;
    // Saving and loading walk the same field order, so reordering these lines changes the archive
    // layout; the creation number is not stored.
    ar & make_nvp("children", children);
    ar & make_nvp("primitive", primitive);
    ar & make_nvp("error", error);
    ar & make_nvp("levelLow", levelLow);
    ar & make_nvp("levelHigh", levelHigh);
}

template <class P>
template <class Archive>
void PointTree<P>::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<PointTree<P>>(ar, version);
    using boost::serialization::make_nvp;
    // The base Tree part comes first, then the node set through its own Serialize; the random
    // engine is not stored, so a loaded tree keeps the default constructor's seed.
    ar & make_nvp("Tree", boost::serialization::base_object<Tree>(*this));
    nodes.Serialize(ar, "nodes");
    ar & make_nvp("config", config);
    ar & make_nvp("lodKeys", lodKeys);
}

// These explicit instantiations match the extern declarations in the header for the three
// primitive kinds.
template class PointLodNode<PointPrimitives::Sphere>;
template class PointLodNode<PointPrimitives::Triangle>;
template class PointLodNode<PointPrimitives::Ellipsoid>;
template class PointTree<PointPrimitives::Sphere>;
template class PointTree<PointPrimitives::Triangle>;
template class PointTree<PointPrimitives::Ellipsoid>;

GSPT_INSTANTIATE_SERIALIZE(PointLodNode<PointPrimitives::Sphere>)
GSPT_INSTANTIATE_SERIALIZE(PointLodNode<PointPrimitives::Triangle>)
GSPT_INSTANTIATE_SERIALIZE(PointLodNode<PointPrimitives::Ellipsoid>)
GSPT_INSTANTIATE_SERIALIZE(PointTree<PointPrimitives::Sphere>)
GSPT_INSTANTIATE_SERIALIZE(PointTree<PointPrimitives::Triangle>)
GSPT_INSTANTIATE_SERIALIZE(PointTree<PointPrimitives::Ellipsoid>)

}}} // namespace Orvelin::Gspt::Data
