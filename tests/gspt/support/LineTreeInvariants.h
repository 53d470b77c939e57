#pragma once
// Structural checks of a line tree under construction, for use after every merge and undo, and a
// snapshot of the whole node hierarchy to compare a tree with an earlier state of itself.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/LineTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

namespace Detail {

class LineTreeChecker
{
public:
    explicit LineTreeChecker(const LineTree& tree) : tree(tree) {}

    std::string Run(int merges)
    {
        const LineLodNode* root = tree.GetRoot();
        if (!root)
            return "tree has no root";
        Expect(root->GetParent() == nullptr, "root has a parent");
        Expect(root->GetChildren().empty(), "root has merge children");
        if (!root->GetBranches())
            return "root has no branch set";
        VisitBranches(*root);

        Expect(reachable.size() == tree.GetActiveNodes().size(), "active set size " +
                                                                     std::to_string(tree.GetActiveNodes().size()) +
                                                                     " != reachable " + std::to_string(reachable.size()));
        for (const LineLodNode* node : tree.GetActiveNodes())
            Expect(reachable.count(node) != 0, "active node not reachable from the root");
        for (const LineLodNode* node : inChildren)
            Expect(inBranches.count(node) == 0, "node in a children list is also in a branch set");

        if (merges >= 0)
        {
            std::sort(mergeLevels.begin(), mergeLevels.end());
            for (std::size_t i = 0; i < mergeLevels.size(); ++i)
                Expect(mergeLevels[i] == float(i + 1), "merge levels are not 1, 2, ... (level " +
                                                           std::to_string(mergeLevels[i]) + " at place " +
                                                           std::to_string(i + 1) + ")");
            Expect(mergeLevels.size() == std::size_t(merges),
                   std::to_string(mergeLevels.size()) + " merged nodes, expected " + std::to_string(merges));
        }
        return errors.str();
    }

private:
    void Expect(bool condition, const std::string& message)
    {
        if (!condition)
            errors << message << "; ";
    }

    // An active node: hangs in its parent's branch set with the parent link pointing back.
    void VisitBranches(const LineLodNode& owner)
    {
        for (const LineLodNode& node : *owner.GetBranches())
        {
            Expect(inBranches.insert(&node).second, "node in two branch sets");
            reachable.insert(&node);
            Expect(node.GetParent() == &owner, "parent link does not point to the branch set's owner");
            Expect(tree.Contains(RefTo(&node)), "reachable node is not active");
            if (!node.GetBranches())
            {
                Expect(false, "active node without branch set");
                continue;
            }
            VisitHistory(node);
            VisitBranches(node);
        }
    }

    // The merge history below a node: detached, without branches, levels below the merge's.
    void VisitHistory(const LineLodNode& node)
    {
        Expect(node.GetLevelHigh() == -1.0f, "levelHigh set during construction");
        if (node.IsBase())
        {
            Expect(node.GetLevelLow() == 0.0f, "base node with level other than 0");
            return;
        }
        Expect(node.GetChildren().size() == 2, "merged node without exactly two children");
        mergeLevels.push_back(node.GetLevelLow());
        for (const LineLodNode& child : node.GetChildren())
        {
            inChildren.insert(&child);
            Expect(child.GetParent() == nullptr, "history node has a parent");
            Expect(!tree.Contains(RefTo(&child)), "history node is active");
            Expect(child.GetBranches() && child.GetBranches()->empty(), "history node has branches");
            Expect(child.GetLevelLow() < node.GetLevelLow(), "merge level does not rise above its children's");
            VisitHistory(child);
        }
    }

    const LineTree& tree;
    std::ostringstream errors;
    std::set<const LineLodNode*> reachable, inBranches, inChildren;
    std::vector<float> mergeLevels;
};

} // namespace Detail

// Parent links match the branch sets, nodes in children lists are detached, have no branches and
// are in no branch set, the active set is exactly the nodes reachable from the root, and every
// merge level lies above the levels it replaced. With merges >= 0 the merged nodes carry the levels
// 1 to merges (one new level per merge, as the simplification numbers them).
inline ::testing::AssertionResult LineTreeInvariantsHold(const LineTree& tree, int merges = -1)
{
    const std::string errors = Detail::LineTreeChecker(tree).Run(merges);
    if (errors.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << errors;
}

// Every node of the tree and of its history with its links, line and levels, keyed by address,
// with the active set and the key table: two snapshots are equal when nothing changed.
struct LineTreeSnapshot
{
    struct NodeState
    {
        const LineLodNode* parent;
        std::vector<const LineLodNode*> branches;
        std::vector<const LineLodNode*> children;
        Line line;
        float levelLow;
        float levelHigh;

        friend bool operator==(const NodeState& a, const NodeState& b)
        {
            return a.parent == b.parent && a.branches == b.branches && a.children == b.children && a.line == b.line &&
                   a.levelLow == b.levelLow && a.levelHigh == b.levelHigh;
        }
    };

    explicit LineTreeSnapshot(const LineTree& tree)
        : active(tree.GetActiveNodes().begin(), tree.GetActiveNodes().end()), keys(tree.GetLodKeys())
    {
        if (tree.GetRoot())
            Take(*tree.GetRoot());
    }

    friend bool operator==(const LineTreeSnapshot& a, const LineTreeSnapshot& b)
    {
        return a.nodes == b.nodes && a.active == b.active && a.keys == b.keys;
    }

    std::map<const LineLodNode*, NodeState> nodes;
    std::vector<const LineLodNode*> active;
    LodKeys keys;

private:
    void Take(const LineLodNode& node)
    {
        NodeState state{node.GetParent(), {}, {}, node.GetLine(), node.GetLevelLow(), node.GetLevelHigh()};
        if (node.GetBranches())
            for (const LineLodNode& branch : *node.GetBranches())
                state.branches.push_back(&branch);
        for (const LineLodNode& child : node.GetChildren())
            state.children.push_back(&child);
        nodes.emplace(&node, state);
        if (node.GetBranches())
            for (const LineLodNode& branch : *node.GetBranches())
                Take(branch);
        for (const LineLodNode& child : node.GetChildren())
            Take(child);
    }
};

}}}} // namespace Orvelin::Gspt::Data::Testing
