#pragma once
#include <memory>
#include <vector>

#include <boost/ptr_container/ptr_set.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/serialization/access.hpp>

#include "gspt/CreationNumber.h"
#include "gspt/LodKey.h"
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

// One node of a point tree: a primitive, the level interval on which it stands for its part of
// the plant, and (for a node made by a merge) the two nodes it replaced.
template <class P>
class PointLodNode
{
public:
    using Children = boost::ptr_vector<PointLodNode>;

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
    using Nodes = boost::ptr_set<Node>;
    using Config = typename PrimitiveConfig<P>::Type;

    PointTree() : randomEngine(5489u) {}
    ~PointTree() override = default;

    const Nodes& GetNodes() const { return nodes; }
    Nodes& GetNodes() { return nodes; }
    const LodKeys& GetLodKeys() const { return lodKeys; }

    // Appends one coarser level of `clusterCount` clusters of the base primitives and returns its
    // level value, the mean number of base primitives per cluster.
    float AppendClusterLevel(unsigned clusterCount);

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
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
