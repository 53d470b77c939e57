/*
 * Builds one string per model or tree so that two models can be compared by string equality.
 * DescribeModel and DescribeTree pick the concrete type by dynamic_cast and hand it to the
 * matching Describe overload. That overload joins the shared slots from DescribeSlots, the mesh
 * set and the trees or level meshes. Line nodes recurse through their children in stored order and
 * through their branch sets in sorted order.
 */
#pragma once
// Canonical descriptions of stored objects for comparing models. Node sets are ordered by node
// address, which differs between two copies of a model, so sets are described in sorted order;
// everything else by its own text archive, which holds every stored member.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/text_oarchive.hpp>

#include "gspt/Storage.h"
#include "support/ModelBuilder.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

template <class T>
std::string TextOf(const T& value)
{
    std::ostringstream stream;
    {
        // no_header leaves out the archive signature, so the text holds only the value itself.
        boost::archive::text_oarchive ar(stream, boost::archive::no_header);
        ar << value;
    }
    return stream.str();
}

// Parts are taken by value, so sorting leaves the caller's vector alone. The braces keep
// boundaries apart: parts ab and c give {ab}{c}, which differs from {a}{bc} for parts a and bc.
inline std::string Sorted(std::vector<std::string> parts)
{
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& p : parts)
        out += "{" + p + "}";
    return out;
}

inline std::string Describe(const LineLodNode& node)
{
    // Children keep their list order because that order is part of the node. Only the branch set
    // is sorted.
    std::string out = TextOf(node.GetLine()) + " " + std::to_string(node.GetLevelLow()) + " " +
                      std::to_string(node.GetLevelHigh()) + " children[";
    for (const LineLodNode& child : node.GetChildren())
        out += "(" + Describe(child) + ")";
    out += "] branches";
    // A missing branch set ends in " none", while an empty set ends right after "branches", so the
    // two cases stay distinct.
    if (!node.GetBranches())
        return out + " none";
    std::vector<std::string> branches;
    for (const LineLodNode& branch : *node.GetBranches())
        branches.push_back(Describe(branch));
    return out + Sorted(branches);
}

template <class P>
std::string Describe(const PointLodNode<P>& node)
{
    std::string out = TextOf(node.GetPrimitive()) + " " + std::to_string(node.GetError()) + " " +
                      std::to_string(node.GetLevelLow()) + " " + std::to_string(node.GetLevelHigh()) + " children[";
    for (const PointLodNode<P>& child : node.GetChildren())
        out += "(" + Describe(child) + ")";
    return out + "]";
}

inline std::string DescribeTreeBase(const Tree& tree)
{
    // std::to_string prints six decimals, so floats that differ only beyond the sixth decimal give
    // the same text.
    return "treeFloat " + std::to_string(tree.GetTreeFloat());
}

inline std::string Describe(const LineTree& tree)
{
    return "LineTree " + DescribeTreeBase(tree) + " root(" + (tree.GetRoot() ? Describe(*tree.GetRoot()) : "null") +
           ") keys " + TextOf(tree.GetLodKeys());
}

template <class P>
std::string Describe(const PointTree<P>& tree)
{
    std::vector<std::string> nodes;
    for (const auto& node : tree.GetNodes())
        nodes.push_back(Describe(node));
    return "PointTree " + DescribeTreeBase(tree) + " nodes" + Sorted(nodes) + " keys " + TextOf(tree.GetLodKeys());
}

// The primitive name is prefixed because a PointTree description does not say which primitive it
// holds. Any other tree type yields the same "unknown tree" text, so such trees always compare
// equal.
inline std::string DescribeTree(const Tree& tree)
{
    if (auto* t = dynamic_cast<const LineTree*>(&tree))
        return Describe(*t);
    if (auto* t = dynamic_cast<const PointTree<PointPrimitives::Sphere>*>(&tree))
        return "Sphere" + Describe(*t);
    if (auto* t = dynamic_cast<const PointTree<PointPrimitives::Triangle>*>(&tree))
        return "Triangle" + Describe(*t);
    if (auto* t = dynamic_cast<const PointTree<PointPrimitives::Ellipsoid>*>(&tree))
        return "Ellipsoid" + Describe(*t);
    return "unknown tree";
}

inline std::string DescribeMeshes(const MeshSet* set)
{
    // A null set gives "no meshes", which no archive text matches.
    return set ? TextOf(set->GetMeshes()) + TextOf(set->GetBoundingBox()) : "no meshes";
}

inline std::string DescribeSlots(const IModel& model)
{
    std::ostringstream out;
    out << TextOf(model.GetBoundingBox()) << " maxLevel " << model.GetMaxLevel() << " maxError "
        << model.GetMaxModelError() << " keys " << TextOf(model.GetLodKeys()) << " levels";
    // A point tree lists its levels in node-set order, which is an address order.
    std::vector<float> levels = model.GetLevels();
    std::sort(levels.begin(), levels.end());
    for (float level : levels)
        out << " " << level;
    // Only the number of meshes in the slot range is compared here. Their contents come from
    // DescribeMeshes.
    out << " meshes " << (model.GetMeshesEnd() - model.GetMeshesBegin());
    // Tree values appear only for models that implement ITreeModel.
    if (auto* tm = dynamic_cast<const ITreeModel*>(&model))
        out << " treeInt " << tm->GetTreeInt() << " treeFloat " << tm->GetTreeFloat();
    return out.str();
}

inline std::string Describe(const Model& model)
{
    std::string out = "Model " + DescribeSlots(model) + " " + DescribeMeshes(model.GetMeshSet()) + " refLength " +
                      std::to_string(model.GetReferenceLength().GetValue()) + " pixelFactor " +
                      std::to_string(model.GetPixelFactor()) + " trees";
    for (const Tree& tree : model.GetTrees())
        out += "[" + DescribeTree(tree) + "]";
    return out;
}

inline std::string Describe(const ModelTxfc& model)
{
    return "ModelTxfc " + DescribeSlots(model) + " " + DescribeMeshes(model.GetMeshSet()) + " levels " +
           TextOf(model.GetLevelMeshes());
}

inline std::string Describe(const ModelSpt& model)
{
    return "ModelSpt " + DescribeSlots(model) + " " + DescribeMeshes(model.GetMeshSet()) + " pixelFactor " +
           std::to_string(model.GetPixelFactor()) + " refLength " +
           std::to_string(model.GetReferenceLength().GetValue()) + " tree " +
           (model.GetTree() ? Describe(*model.GetTree()) : "null");
}

// Casts are tried in this order. A model of none of these types gives "unknown model".
inline std::string DescribeModel(const IModel& model)
{
    if (auto* m = dynamic_cast<const Model*>(&model))
        return Describe(*m);
    if (auto* m = dynamic_cast<const ModelTxfc*>(&model))
        return Describe(*m);
    if (auto* m = dynamic_cast<const ModelSpt*>(&model))
        return Describe(*m);
    return "unknown model";
}

}}}} // namespace Orvelin::Gspt::Data::Testing
