#pragma once
#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/ptr_container/ptr_set.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/serialization/access.hpp>

#include "gspt/CreationNumber.h"
#include "gspt/LodKey.h"
#include "gspt/PointNodeSet.h"
#include "gspt/PointPrimitives/Ellipsoid.h"
#include "gspt/PointPrimitives/Sphere.h"
#include "gspt/PointPrimitives/Triangle.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

// The configuration type each primitive kind's tree holds.
template <class P>
struct PrimitiveConfig;
template <>
struct PrimitiveConfig<PointPrimitives::Sphere> { using Type = PointPrimitives::SphereConfig; };
template <>
struct PrimitiveConfig<PointPrimitives::Triangle> { using Type = PointPrimitives::TriangleConfig; };
template <>
struct PrimitiveConfig<PointPrimitives::Ellipsoid> { using Type = PointPrimitives::EllipsoidConfig; };

// Size of a primitive, the length that level-of-detail keys and cluster levels compare: a
// sphere's radius, the radius of the disc with a triangle's area, an ellipsoid's mean semi-axis.
inline float PrimitiveSize(const PointPrimitives::Sphere& sphere) { return sphere.GetRadius().GetValue(); }
inline float PrimitiveSize(const PointPrimitives::Triangle& triangle) { return triangle.GetEquivalentRadius(); }
inline float PrimitiveSize(const PointPrimitives::Ellipsoid& ellipsoid) { return ellipsoid.GetMeanExtent().GetValue(); }

// One node of a point tree: a primitive, the level interval on which it stands for its part of
// the plant, and (for a node made by a merge) the two nodes it replaced.
template <class P>
class PointLodNode
{
public:
    using Children = boost::ptr_vector<PointLodNode>;
    // Point nodes have no branches; the type exists for symmetry with line nodes.
    using Branches = boost::ptr_set<PointLodNode>;

    // Default primitive, error 0, levels -1, no children.
    PointLodNode() : error(0.0f), levelLow(-1.0f), levelHigh(-1.0f) {}
    explicit PointLodNode(const P& primitive) : primitive(primitive), error(0.0f), levelLow(-1.0f), levelHigh(-1.0f) {}
    // A node from a primitive and an error value, adopting the nodes of the set as children.
    PointLodNode(const P& primitive, float error, std::unique_ptr<boost::ptr_set<PointLodNode>> adopt = nullptr)
        : primitive(primitive), error(error), levelLow(-1.0f), levelHigh(-1.0f)
    {
        if (adopt)
            while (!adopt->empty())
                children.push_back(adopt->release(adopt->begin()).release());
    }
    // The parent of a merge: takes over both nodes as its children, first then second.
    PointLodNode(const P& primitive, std::unique_ptr<PointLodNode> first, std::unique_ptr<PointLodNode> second,
                 float error)
        : primitive(primitive), error(error), levelLow(-1.0f), levelHigh(-1.0f)
    {
        children.push_back(first.release());
        children.push_back(second.release());
    }
    // Deep copy: the children are cloned in order.
    PointLodNode(const PointLodNode& other)
        : children(other.children), primitive(other.primitive), error(other.error), levelLow(other.levelLow),
          levelHigh(other.levelHigh)
    {
    }
    PointLodNode& operator=(const PointLodNode&) = delete;

    const P& GetPrimitive() const { return primitive; }
    P& GetPrimitive() { return primitive; }
    float GetError() const { return error; }
    void SetError(float value) { error = value; }
    float GetLevelLow() const { return levelLow; }
    void SetLevelLow(float value) { levelLow = value; }
    float GetLevelHigh() const { return levelHigh; }
    void SetLevelHigh(float value) { levelHigh = value; }
    const Children& GetChildren() const { return children; }
    Children& GetChildren() { return children; }
    bool HasChildren() const { return !children.empty(); }
    bool HasBranches() const { return false; }
    // Nothing calls these; they fail with std::logic_error "has no branches".
    typename Branches::iterator BranchesBegin() { throw std::logic_error("has no branches"); }
    typename Branches::iterator BranchesEnd() { throw std::logic_error("has no branches"); }
    typename Branches::const_iterator BranchesBegin() const { throw std::logic_error("has no branches"); }
    typename Branches::const_iterator BranchesEnd() const { throw std::logic_error("has no branches"); }

    // The primitive's box united with the boxes of the children.
    Base::Geometry::BoundingBox3 GetBoundingBox() const
    {
        Base::Geometry::BoundingBox3 box;
        box.Unite(primitive.GetBoundingBox());
        for (const PointLodNode& child : children)
            box.Unite(child.GetBoundingBox());
        return box;
    }

    // Nodes are ordered by identity: the order in which they were made.
    std::uint64_t GetCreationNumber() const { return creation.Get(); }
    friend bool operator<(const PointLodNode& a, const PointLodNode& b) { return a.creation.Get() < b.creation.Get(); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    CreationNumber creation; // not stored
    Children children;
    P primitive;
    float error;
    float levelLow;
    float levelHigh;
};

// Level-of-detail tree of point primitives: a forest of nodes ordered by identity, a
// configuration of the primitive kind and a table of level-of-detail keys.
template <class P>
class PointTree : public Tree
{
public:
    using Node = PointLodNode<P>;
    using Nodes = PointNodeSet<Node>;
    using NodeRef = Data::NodeRef<const Node>;
    using Config = typename PrimitiveConfig<P>::Type;

    // An empty tree without owner, as loading makes it.
    PointTree() : randomEngine(5489u) {}
    // A tree of one root node, whose ownership it takes (null fails with the container's
    // bad-pointer exception), with one level-of-detail key for it.
    PointTree(IModel* owner, std::unique_ptr<Node> root);
    // One base primitive per entry, in list order, and one level-0 key; writes
    // "create point tree, <count> nodes".
    PointTree(IModel* owner, std::vector<P> primitives);
    ~PointTree() override = default;

    const Nodes& GetNodes() const { return nodes; }
    Nodes& GetNodes() { return nodes; }
    const LodKeys& GetLodKeys() const { return lodKeys; }

    // Replaces the key table by one key: resolution 5 / mean size of the top-level primitives,
    // level 0.
    void ResetLodKeys();
    // Copies of the base primitives (childless nodes with error 0), top-level nodes in set order,
    // children depth-first in order.
    std::vector<P> CollectBasePrimitives() const;

    // Nodes are named by references, looked up by creation number: a node that is no longer in
    // the tree, even one that was freed, is never read.
    // Moves the top-level nodes a and b under a new top-level node with the given primitive and
    // error, and returns it (the tree owns it). Fails with std::logic_error when a or b is not a
    // top-level node or both are the same.
    Node* MergeNodes(const NodeRef& a, const NodeRef& b, const P& primitive, float error);
    // Undoes MergeNodes: the top-level node leaves the tree, its children become top-level again
    // (first child first) and the emptied node is destroyed. Fails with std::logic_error when the
    // node is not a top-level node.
    void SplitNode(const NodeRef& node);
    // Whether the node is one of the top-level nodes (false for none).
    bool Contains(const NodeRef& node) const { return nodes.Contains(node); }
    // The top-level nodes in set order.
    std::vector<Node*> TopLevelNodes();

    // Up to n candidates of random pairs of distinct top-level nodes; none with fewer than two.
    std::unique_ptr<MergeCandidates> CreateRandomCandidates(unsigned n);
    // A candidate for every ordered pair of distinct top-level nodes.
    std::unique_ptr<MergeCandidates> CreateAllPairCandidates();
    // A candidate for the first two top-level nodes, or none with fewer than two.
    std::unique_ptr<MergeCandidates> CreateFirstPairCandidate();

    // Appends one coarser level of `clusterCount` clusters of the base primitives and returns its
    // level value, the mean number of base primitives per cluster.
    float AppendClusterLevel(unsigned clusterCount);

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
    std::unique_ptr<MergeCandidates> MakeMergeCandidates(unsigned n) override { return CreateRandomCandidates(n); }
    // Runs the primitive kind's calibration over the top-level nodes, then lets their primitives
    // drop their point samples (spheres cannot: "not implemented, yet").
    void CalibrateShapes() override;

    Base::Geometry::BoundingBox3 ComputeBoundingBox() const override
    {
        Base::Geometry::BoundingBox3 box;
        for (const Node& node : nodes)
            box.Unite(node.GetBoundingBox());
        return box;
    }

    // Base primitives: nodes without children whose error is exactly 0.
    unsigned CountNodes() const override
    {
        unsigned count = 0;
        for (const Node& node : nodes)
            count += CountBase(node);
        return count;
    }

    // The error of every node: top-level nodes in set order, each followed by its descendants
    // in pre-order.
    std::vector<float> CollectLevels() const override
    {
        std::vector<float> levels;
        for (const Node& node : nodes)
            CollectErrors(node, levels);
        return levels;
    }

private:
    friend struct ModelTestAccess;

    static unsigned CountBase(const Node& node)
    {
        if (!node.HasChildren())
            return node.GetError() == 0.0f ? 1u : 0u;
        unsigned count = 0;
        for (const Node& child : node.GetChildren())
            count += CountBase(child);
        return count;
    }

    static void CollectBase(const Node& node, std::vector<P>& primitives)
    {
        if (!node.HasChildren())
        {
            if (node.GetError() == 0.0f)
                primitives.push_back(node.GetPrimitive());
            return;
        }
        for (const Node& child : node.GetChildren())
            CollectBase(child, primitives);
    }

    static void CollectErrors(const Node& node, std::vector<float>& levels)
    {
        levels.push_back(node.GetError());
        for (const Node& child : node.GetChildren())
            CollectErrors(child, levels);
    }

    Nodes nodes;
    boost::random::mt19937 randomEngine; // not stored
    Config config;
    LodKeys lodKeys;
};

extern template class PointLodNode<PointPrimitives::Sphere>;
extern template class PointLodNode<PointPrimitives::Triangle>;
extern template class PointLodNode<PointPrimitives::Ellipsoid>;
extern template class PointTree<PointPrimitives::Sphere>;
extern template class PointTree<PointPrimitives::Triangle>;
extern template class PointTree<PointPrimitives::Ellipsoid>;

}}} // namespace Orvelin::Gspt::Data
