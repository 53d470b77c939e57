#pragma once
#include <cstdint>
#include <memory>

#include <boost/ptr_container/ptr_set.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/serialization/access.hpp>

#include "Base/Geometry/BoundingBox.h"
#include "gspt/CreationNumber.h"
#include "gspt/Line.h"

namespace Orvelin { namespace Gspt { namespace Data {

// One line of a line tree. A node links its line two ways: as part of the skeleton (it owns the
// lines attached to it, its branches, and knows its parent) and as part of the merge history (a
// node made by a merge owns the two nodes it replaced, its children).
class LineLodNode
{
public:
    using Children = boost::ptr_vector<LineLodNode>;
    using Branches = boost::ptr_set<LineLodNode>; // ordered by identity (creation order)

    // Used by loading: no children, no branch set, the default line, levels 0 and -1.
    LineLodNode() : parent(nullptr), levelLow(0.0f), levelHigh(-1.0f) {}
    // A base node: takes the branch set (an empty one when null) and becomes its branches' parent.
    LineLodNode(const Line& line, std::unique_ptr<Branches> branches);
    // A merged node: takes over the second node's branches and keeps both nodes, first then
    // second, as its children; shown from `level` on.
    LineLodNode(std::unique_ptr<LineLodNode> first, std::unique_ptr<LineLodNode> second, const Line& line,
                float level);
    LineLodNode(const LineLodNode&) = delete;
    LineLodNode& operator=(const LineLodNode&) = delete;
    ~LineLodNode();

    // The root of a line tree: the default line and an empty branch set.
    static std::unique_ptr<LineLodNode> CreateRoot();

    // Takes the node over as a branch of this node.
    void AddBranch(std::unique_ptr<LineLodNode> node);
    // Hands a branch of this node back to the caller; it no longer has a parent.
    std::unique_ptr<LineLodNode> RemoveBranch(LineLodNode* node);
    // Takes this node out of its parent's branches and hands it to the caller.
    std::unique_ptr<LineLodNode> Detach();
    // Hands the whole branch set to the caller (its nodes without parent) and starts an empty one.
    std::unique_ptr<Branches> TakeBranches();
    // Replaces the branch set (deleting the old one) and becomes the new branches' parent.
    void SetBranches(std::unique_ptr<Branches> set);
    void UpdateBranchParents();
    // Undoes the merge constructor: returns the children (first, second) and gives this node's
    // branches back to the second one. This node is left empty, to be deleted.
    std::unique_ptr<Children> Split();

    // Box of the line united with the boxes of the children, recursively; branches excluded.
    Base::Geometry::BoundingBox3 GetBoundingBox() const;

    bool IsMerged() const { return !children.empty(); }
    bool IsBase() const { return children.empty(); }
    bool HasBranches() const { return branches && !branches->empty(); }
    bool IsTopLevel() const { return parent == nullptr; }

    const Line& GetLine() const { return line; }
    Line& GetLine() { return line; }
    LineLodNode* GetParent() const { return parent; }
    void SetParent(LineLodNode* node) { parent = node; }
    void ClearParent() { parent = nullptr; }
    float GetLevelLow() const { return levelLow; }
    void SetLevelLow(float level) { levelLow = level; }
    float GetLevelHigh() const { return levelHigh; }
    void SetLevelHigh(float level) { levelHigh = level; }

    const Children& GetChildren() const { return children; }
    Children& GetChildren() { return children; }
    // Null only in a default-constructed node that loading has not filled.
    const Branches* GetBranches() const { return branches.get(); }
    Branches* GetBranches() { return branches.get(); }

    // Nodes are ordered by identity: the order in which they were made.
    std::uint64_t GetCreationNumber() const { return creation.Get(); }
    friend bool operator<(const LineLodNode& a, const LineLodNode& b) { return a.creation.Get() < b.creation.Get(); }
    // The same order for sets of node pointers. A set can also be searched by creation number,
    // which reads only the nodes in the set.
    struct ByIdentity
    {
        using is_transparent = void;
        bool operator()(const LineLodNode* a, const LineLodNode* b) const { return *a < *b; }
        bool operator()(const LineLodNode* a, std::uint64_t b) const { return a->creation.Get() < b; }
        bool operator()(std::uint64_t a, const LineLodNode* b) const { return a < b->creation.Get(); }
    };

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    CreationNumber creation; // not stored
    Children children;
    std::unique_ptr<Branches> branches;
    LineLodNode* parent; // not stored
    Line line;
    float levelLow;
    float levelHigh;
};

}}} // namespace Orvelin::Gspt::Data
