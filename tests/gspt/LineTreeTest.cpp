// Line trees: creation from input lines, the key table, and the random drawing of candidates.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LineInput.h"
#include "gspt/LineMergeCandidate.h"
#include "gspt/LineTree.h"
#include "support/LineTreeInvariants.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {
namespace {

// Builds a line of length 1 along z at the given x, with both radii equal, so the default diameter
// is 1; equal arguments give equal lines, which NodeWith uses to find a node.
Line Unit(float x, float radius = 0.5f) { return MakeLine(P(x, 0, 0), P(x, 0, 1), radius, radius); }

TEST(LineTree, CreationBuildsTheHierarchyAndReportsTheBaseLines)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<InputLines>()> input;
        const char* message;
        std::size_t active;
    };
    // Expected node counts follow the inputs: 1+2 attached lines gives 3, chains of 3 and 2 give
    // 5, and an empty list or a null list both give 0 nodes.
    const Case cases[] = {
        {"one line with two attached", [] { return Inputs({Input(Unit(0), {Input(Unit(1)), Input(Unit(2))})}); },
         "create line tree, 3 nodes\n", 3},
        {"two chains", [] { return Inputs({Input(Unit(0), {Input(Unit(1), {Input(Unit(2))})}), Input(Unit(3), {Input(Unit(4))})}); },
         "create line tree, 5 nodes\n", 5},
        {"empty list", [] { return Inputs({}); }, "create line tree, 0 nodes\n", 0},
        {"no list", [] { return std::unique_ptr<InputLines>(); }, "create line tree, 0 nodes\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        // A null owner is passed and creation prints its node count to stdout, which is captured
        // and compared with the message.
        LineTree tree(nullptr, c.input());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(tree.GetActiveNodes().size(), c.active);
        EXPECT_EQ(tree.GetNodeCount(), c.active);
        // Every freshly created node is expected at level 0, so the level list holds one zero per
        // active node.
        EXPECT_EQ(tree.GetLevels(), std::vector<float>(c.active, 0.0f));
        EXPECT_EQ(tree.GetTreeFloat(), 1.0f);
        EXPECT_TRUE(LineTreeInvariantsHold(tree, 0));
    }
}

TEST(LineTree, CreationKeepsWhichLineIsAttachedToWhich)
{
    const Line top = Unit(0), attached = Unit(1), deeper = Unit(2);
    auto tree = CreateQuietly(Inputs({Input(top, {Input(attached, {Input(deeper)})})}));
    LineLodNode* topNode = NodeWith(*tree, top);
    LineLodNode* attachedNode = NodeWith(*tree, attached);
    LineLodNode* deeperNode = NodeWith(*tree, deeper);
    EXPECT_EQ(topNode->GetParent(), tree->GetRoot());
    EXPECT_EQ(attachedNode->GetParent(), topNode);
    EXPECT_EQ(deeperNode->GetParent(), attachedNode);
    EXPECT_EQ(tree->GetOwner(), nullptr);
    // Boxes come from the stored hierarchy: all three lines.
    EXPECT_EQ(tree->GetBoundingBox().GetMin()[0].GetValue(), -0.5f);
    // X runs from -0.5, the first line's x of 0 minus its 0.5 radius, to the third line's 2 + 0.5;
    // the maximum is expected one float step above 2.5 rather than exactly at it.
    EXPECT_EQ(tree->GetBoundingBox().GetMax()[0].GetValue(), std::nextafter(2.5f, 3.0f));
}

// Three unit lines of radius 0.5: mean diameter 1, so the first key is {1, 0}. Thicker lines add a
// key at a lower resolution; lines as thick or thinner add none.
TEST(LineTree, KeysFollowTheMeanThicknessOfTheActiveLines)
{
    auto tree = CreateQuietly(Inputs({Input(Unit(0)), Input(Unit(1)), Input(Unit(2))}));
    ASSERT_EQ(tree->GetLodKeys(), (LodKeys{LodKey(1.0f, 0.0f)}));

    struct Step
    {
        float scale;
        float level;
        LodKeys keys;
    };
    // Resolution is 1 over the mean diameter: scale 2 gives diameter 2 and a key 0.5 at level 1.
    // Level 2 keeps scale 2 and level 3 uses scale 1, so neither adds a key. Scale 4 gives 0.25 at
    // level 4.
    const Step steps[] = {
        {2.0f, 1.0f, {LodKey(1.0f, 0.0f), LodKey(0.5f, 1.0f)}},
        {2.0f, 2.0f, {LodKey(1.0f, 0.0f), LodKey(0.5f, 1.0f)}},
        {1.0f, 3.0f, {LodKey(1.0f, 0.0f), LodKey(0.5f, 1.0f)}},
        {4.0f, 4.0f, {LodKey(1.0f, 0.0f), LodKey(0.5f, 1.0f), LodKey(0.25f, 4.0f)}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.level);
        for (LineLodNode* node : tree->GetActiveNodes())
            node->GetLine().SetShapeScale(step.scale);
        tree->AddLodKey(step.level);
        EXPECT_EQ(tree->GetLodKeys(), step.keys);
    }
    // After a reset, a single key remains at level 0, with the resolution of the current
    // thickness, which is 0.25 after the last step's scale of 4.
    tree->ResetLodKeys();
    EXPECT_EQ(tree->GetLodKeys(), (LodKeys{LodKey(0.25f, 0.0f)}));
}

TEST(LineTree, MergeOfParallelLinesAddsNoKey)
{
    auto tree = CreateQuietly(Inputs({Input(Unit(0)), Input(Unit(1)), Input(Unit(2))}));
    // The middle line is merged with a parallel line of the same radius, so the mean diameter
    // stays 1 and AddLodKey finds no thicker lines.
    auto candidate = LineCombineMergeCandidate::Create(tree.get(), NodeWith(*tree, Unit(1)));
    ASSERT_TRUE(candidate);
    candidate->SetError(1.0f);
    candidate->Apply();
    tree->AddLodKey(1.0f);
    EXPECT_EQ(tree->GetLodKeys(), (LodKeys{LodKey(1.0f, 0.0f)}));
}

TEST(LineTree, LinesWithoutLengthGiveNoKey)
{
    EXPECT_TRUE(CreateQuietly(Inputs({}))->GetLodKeys().empty());
    // Both ends are the same point, so the line has no length; no key results at creation or from
    // a later AddLodKey.
    auto tree = CreateQuietly(Inputs({Input(MakeLine(P(1, 1, 1), P(1, 1, 1), 0.5f, 0.5f))}));
    EXPECT_TRUE(tree->GetLodKeys().empty());
    tree->AddLodKey(1.0f);
    EXPECT_TRUE(tree->GetLodKeys().empty());
}

// Every candidate drawn is valid and is of the kind its two nodes allow.
void ExpectWellFormed(const LineTree& tree, const MergeCandidates& candidates)
{
    for (const MergeCandidate& c : candidates)
    {
        // A reference dynamic_cast throws if a candidate is not a LineMergeCandidate, which fails
        // the test.
        const auto& line = dynamic_cast<const LineMergeCandidate&>(c);
        EXPECT_TRUE(c.IsValid());
        EXPECT_EQ(c.GetTree(), &tree);
        const LineLodNode* first = line.GetFirstNode();
        const LineLodNode* second = line.GetSecondNode();
        // A combine joins two siblings, and its first node must be a leaf. Otherwise the candidate
        // must be a straighten of a node and its only child.
        if (c.GetName() == "LineCombine")
        {
            EXPECT_EQ(first->GetParent(), second->GetParent());
            EXPECT_FALSE(first->HasBranches());
        }
        else
        {
            EXPECT_EQ(c.GetName(), "LineStraighten");
            EXPECT_EQ(second->GetParent(), first);
            EXPECT_EQ(first->GetBranches()->size(), 1u);
        }
    }
}

TEST(LineTree, DrawsAtLeastTheAskedNumberOfWellFormedCandidates)
{
    // The fixed seed makes the random inputs and the drawn candidates the same on every run.
    std::mt19937 random(7);
    for (unsigned n : {1u, 4u, 25u})
    {
        SCOPED_TRACE(n);
        auto tree = CreateQuietly(RandomInputs(random, 6));
        auto candidates = tree->CreateMergeCandidates(n);
        // A pass stops before a node once n are there; the node's two tries may add one more.
        EXPECT_GE(candidates->size(), n);
        EXPECT_LE(candidates->size(), n + 1);
        ExpectWellFormed(*tree, *candidates);
    }
}

// A chain offers only straightening, of two pairs: passes go on until there are enough.
TEST(LineTree, ChainOffersOnlyStraightenCandidates)
{
    // The chain is top, attached, deeper, so only the pairs (top, attached) and (attached, deeper)
    // can be straightened; asking for 30 forces those two pairs to repeat.
    auto tree = CreateQuietly(Inputs({Input(Unit(0), {Input(Unit(1), {Input(Unit(2))})})}));
    auto candidates = tree->CreateMergeCandidates(30);
    EXPECT_GE(candidates->size(), 30u);
    std::set<std::pair<const LineLodNode*, const LineLodNode*>> pairs;
    for (const MergeCandidate& c : *candidates)
    {
        EXPECT_EQ(c.GetName(), "LineStraighten");
        const auto& line = dynamic_cast<const LineMergeCandidate&>(c);
        pairs.emplace(line.GetFirstNode(), line.GetSecondNode());
    }
    EXPECT_EQ(pairs.size(), 2u);
    ExpectWellFormed(*tree, *candidates);
}

TEST(LineTree, NoCandidatesWithoutTwoActiveLines)
{
    auto single = CreateQuietly(Inputs({Input(Unit(0))}));
    EXPECT_TRUE(single->CreateMergeCandidates(10)->empty());
    auto empty = CreateQuietly(Inputs({}));
    EXPECT_TRUE(empty->CreateMergeCandidates(10)->empty());
    // A default-constructed tree has no active set, so drawing must cope with it and return an
    // empty list.
    LineTree loaded; // as loading leaves it: no active set
    EXPECT_TRUE(loaded.CreateMergeCandidates(10)->empty());
    auto pair = CreateQuietly(Inputs({Input(Unit(0)), Input(Unit(1))}));
    // Asking for zero candidates gives none, even when two lines could be merged.
    EXPECT_TRUE(pair->CreateMergeCandidates(0)->empty());
}

TEST(LineTree, DefaultTreeIsEmpty)
{
    LineTree tree;
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetNodeCount(), 0u);
    EXPECT_TRUE(tree.GetLevels().empty());
    EXPECT_TRUE(tree.GetBoundingBox().IsEmpty());
    EXPECT_TRUE(tree.GetLodKeys().empty());
    EXPECT_EQ(tree.GetTreeFloat(), 1.0f);
}

} // namespace
}}}} // namespace Orvelin::Gspt::Data::Testing
