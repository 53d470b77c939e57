// Line merge candidates: the merged lines of both kinds, which nodes they take, and that every
// merge can be undone exactly.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LineInput.h"
#include "gspt/LineMergeCandidate.h"
#include "gspt/LineTree.h"
#include "support/LineTreeInvariants.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {
namespace {

const Material Red(Base::Image::PixelRgbf(1.0f, 0.0f, 0.0f), 0.5f, 0.5f);
const Material Blue(Base::Image::PixelRgbf(0.0f, 0.0f, 1.0f), 0.25f, 0.75f);

struct MergeExample
{
    const char* name;
    bool straighten; // else combine: A and B both top-level, B the node drawn
    Line a, b;
    float estimate;
    LinePosition start, end;
    float startRadius, endRadius, volume;
    Material material;
    float weight;
};

TEST(LineMergeCandidate, MergedLinesOfTheWorkedExamples)
{
    const float j = std::pow(2.0f, 0.25f);
    const MergeExample examples[] = {
        {"combine of perpendicular lines, volumes 1 and 3", false,
         MakeLine(P(0, 0, 0), P(1, 0, 0), 1, 1, 1.0f, Red, 2.0f), MakeLine(P(0, 0, 0), P(0, 1, 0), 1, 1, 3.0f, Blue, 6.0f),
         1.0f, P(0, 0, 0), P(0.25f, 0.75f, 0), 1, 1, 4.0f, Blue, 5.0f},
        {"combine weights radii by volume", false,
         MakeLine(P(0, 0, 0), P(0, 0, 1), 2, 4, 1.0f, Red, 0.0f), MakeLine(P(1, 0, 0), P(1, 0, 1), 6, 8, 3.0f, Blue, 0.0f),
         0.0f, P(0.75f, 0, 0), P(0.75f, 0, 1), 5, 7, 4.0f, Blue, 0.0f},
        {"combine of lines without volume counts them alike", false,
         MakeLine(P(0, 0, 0), P(0, 0, 1), 2, 2, 0.0f, Red, 0.0f), MakeLine(P(2, 0, 0), P(2, 0, 1), 4, 4, 0.0f, Blue, 0.0f),
         0.0f, P(1, 0, 0), P(1, 0, 1), 3, 3, 0.0f, Blue, 0.0f},
        {"straighten of a straight chain", true,
         MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1, 1.0f, Red, 2.0f), MakeLine(P(0, 0, 1), P(0, 0, 2), 1, 1, 3.0f, Blue, 6.0f),
         0.0f, P(0, 0, 0), P(0, 0, 2), 1, 1, 4.0f, Red, 6.0f},
        {"straighten of a bent chain keeps the mean-radius volume", true,
         MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1, 1.0f, Red, 2.0f), MakeLine(P(0, 0, 1), P(1, 0, 1), 1, 1, 3.0f, Blue, 6.0f),
         1.0f, P(0, 0, 0), P(1, 0, 1), j, j, 4.0f, Red, 6.0f},
    };
    for (const MergeExample& e : examples)
    {
        SCOPED_TRACE(e.name);
        auto tree = CreateQuietly(e.straighten ? Inputs({Input(e.a, {Input(e.b)})}) : Inputs({Input(e.a), Input(e.b)}));
        LineLodNode* nodeA = NodeWith(*tree, e.a);
        LineLodNode* nodeB = NodeWith(*tree, e.b);
        std::unique_ptr<LineMergeCandidate> c;
        if (e.straighten)
            c = LineStraightenMergeCandidate::Create(tree.get(), nodeA);
        else
            c = LineCombineMergeCandidate::Create(tree.get(), nodeB);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->GetName(), e.straighten ? "LineStraighten" : "LineCombine");
        EXPECT_TRUE(c->GetMeasurements().empty());
        EXPECT_EQ(c->GetFirstNode(), nodeA);
        EXPECT_EQ(c->GetSecondNode(), nodeB);
        EXPECT_NEAR(c->GetCachedError(), e.estimate, 1e-6f);

        const Line& m = c->GetMergedLine();
        EXPECT_EQ(m.GetStart(), e.start);
        EXPECT_EQ(m.GetEnd(), e.end);
        EXPECT_FLOAT_EQ(m.GetStartRadius().GetValue(), e.startRadius);
        EXPECT_FLOAT_EQ(m.GetEndRadius().GetValue(), e.endRadius);
        EXPECT_EQ(m.GetVolume(), e.volume);
        EXPECT_EQ(m.GetMaterial(), e.material);
        EXPECT_EQ(m.GetWeight(), e.weight);
        EXPECT_EQ(m.GetShapeScale(), 1.0f);
    }
}

// Combining two lines of radius 1 after a shape scale of 2 gives radius 2, not 4: the scale is
// counted once.
TEST(LineMergeCandidate, CombineAfterCalibrationKeepsTheScaledThickness)
{
    const Line a = MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1), b = MakeLine(P(1, 0, 0), P(1, 0, 1), 1, 1);
    auto tree = CreateQuietly(Inputs({Input(a), Input(b)}));
    LineLodNode* nodeB = NodeWith(*tree, b);
    for (LineLodNode* node : tree->GetActiveNodes())
        node->GetLine().SetShapeScale(2.0f);
    auto combine = LineCombineMergeCandidate::Create(tree.get(), nodeB);
    EXPECT_FLOAT_EQ(combine->GetMergedLine().GetStartRadius().GetValue(), 2.0f);
}

TEST(LineMergeCandidate, WhichNodesOfferWhichKind)
{
    // top has branches x (with one branch y) and z (with two branches u, v); w is top-level alone.
    const Line top = MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1), x = MakeLine(P(0, 0, 1), P(0, 1, 2), 1, 1),
               y = MakeLine(P(0, 1, 2), P(0, 1, 3), 1, 1), z = MakeLine(P(0, 0, 1), P(1, 0, 2), 1, 1),
               u = MakeLine(P(1, 0, 2), P(2, 0, 3), 1, 1), v = MakeLine(P(1, 0, 2), P(1, 1, 3), 1, 1),
               w = MakeLine(P(5, 0, 0), P(5, 0, 1), 1, 1);
    auto tree = CreateQuietly(Inputs(
        {Input(top, {Input(x, {Input(y)}), Input(z, {Input(u), Input(v)})}), Input(w)}));
    struct Case
    {
        Line node;
        bool combine;
        bool straighten;
    };
    const Case cases[] = {
        {top, true, false}, // partner w; two branches
        {w, false, false},  // top has branches; no branches of its own
        {x, false, true},   // sibling z has branches; exactly one branch y
        {z, false, false},  // sibling x has branches; two branches
        {y, false, false},  // no sibling; no branches
        {u, true, false},   // partner v
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.node.GetEnd()[0].GetValue()));
        LineLodNode* node = NodeWith(*tree, c.node);
        EXPECT_EQ(bool(LineCombineMergeCandidate::Create(tree.get(), node)), c.combine);
        EXPECT_EQ(bool(LineStraightenMergeCandidate::Create(tree.get(), node)), c.straighten);
    }
    auto combine = LineCombineMergeCandidate::Create(tree.get(), NodeWith(*tree, top));
    EXPECT_EQ(combine->GetFirstNode(), NodeWith(*tree, w));
}

// A chain a -> b -> c under the root, plus two lone top-level lines d and e.
struct SmallTree
{
    Line a = MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1), b = MakeLine(P(0, 0, 1), P(0, 0, 2), 1, 1),
         c = MakeLine(P(0, 0, 2), P(0, 1, 2), 1, 1), d = MakeLine(P(3, 0, 0), P(3, 0, 1), 1, 1),
         e = MakeLine(P(4, 0, 0), P(4, 1, 1), 1, 1);
    std::unique_ptr<LineTree> tree =
        CreateQuietly(Inputs({Input(a, {Input(b, {Input(c)})}), Input(d), Input(e)}));
    LineLodNode* Node(const Line& line) const { return NodeWith(*tree, line); }
};

TEST(LineMergeCandidate, ApplyReplacesTwoNodesByOneAndRevertRestoresThem)
{
    SmallTree t;
    LineLodNode *a = t.Node(t.a), *b = t.Node(t.b), *c = t.Node(t.c);
    const LineTreeSnapshot before(*t.tree);
    auto straighten = LineStraightenMergeCandidate::Create(t.tree.get(), a);
    straighten->SetError(1.0f);
    straighten->Apply();
    EXPECT_TRUE(straighten->IsApplied());
    EXPECT_TRUE(LineTreeInvariantsHold(*t.tree, 1));

    LineLodNode* merged = straighten->GetMergedNode();
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetParent(), t.tree->GetRoot());
    EXPECT_EQ(c->GetParent(), merged);
    EXPECT_EQ(merged->GetLevelLow(), 1.0f);
    EXPECT_EQ(t.tree->GetActiveNodes().size(), 4u);
    EXPECT_FALSE(t.tree->Contains(RefTo(a)));
    EXPECT_FALSE(t.tree->Contains(RefTo(b)));
    EXPECT_EQ(t.tree->GetNodeCount(), 5u);
    EXPECT_EQ(t.tree->GetLevels(), (std::vector<float>{0, 0, 1, 0, 0, 0})); // d, e, merged, a, b, c
    EXPECT_FALSE(straighten->IsValid());

    straighten->Revert();
    EXPECT_FALSE(straighten->IsApplied());
    EXPECT_EQ(straighten->GetMergedNode(), nullptr);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_TRUE(LineTreeInvariantsHold(*t.tree, 0));
    EXPECT_TRUE(LineTreeSnapshot(*t.tree) == before);
    EXPECT_TRUE(straighten->IsValid());
}

TEST(LineMergeCandidate, CandidatesSharingAMergedNodeBecomeInvalidAndAreRefused)
{
    SmallTree t;
    auto first = LineStraightenMergeCandidate::Create(t.tree.get(), t.Node(t.a));
    auto sharing = LineStraightenMergeCandidate::Create(t.tree.get(), t.Node(t.b));
    auto apart = LineCombineMergeCandidate::Create(t.tree.get(), t.Node(t.e));
    ASSERT_TRUE(first && sharing && apart);
    first->SetError(1.0f);
    first->Apply();
    EXPECT_FALSE(sharing->IsValid());
    EXPECT_TRUE(apart->IsValid());

    const LineTreeSnapshot applied(*t.tree);
    EXPECT_THROW(sharing->Apply(), std::logic_error);
    EXPECT_THROW(first->Clone()->Apply(), std::logic_error); // the same merge twice
    EXPECT_TRUE(LineTreeSnapshot(*t.tree) == applied);
    EXPECT_TRUE(LineTreeInvariantsHold(*t.tree, 1));
}

TEST(LineMergeCandidate, RevertIsRefusedUnlessItsMergeIsActive)
{
    SmallTree t;
    auto never = LineStraightenMergeCandidate::Create(t.tree.get(), t.Node(t.b));
    EXPECT_THROW(never->Revert(), std::logic_error);

    // a+b, then the merged node with d: the first merge lies below the second now.
    auto inner = LineStraightenMergeCandidate::Create(t.tree.get(), t.Node(t.a));
    inner->SetError(1.0f);
    inner->Apply();
    auto outer = LineCombineMergeCandidate::Create(t.tree.get(), inner->GetMergedNode());
    ASSERT_TRUE(outer);
    outer->SetError(2.0f);
    outer->Apply();
    const LineTreeSnapshot stacked(*t.tree);
    EXPECT_THROW(inner->Revert(), std::logic_error);
    EXPECT_TRUE(LineTreeSnapshot(*t.tree) == stacked);
    EXPECT_TRUE(LineTreeInvariantsHold(*t.tree, 2));

    outer->Revert();
    inner->Revert();
    EXPECT_TRUE(LineTreeInvariantsHold(*t.tree, 0));
}

// A candidate made on a merged node outlives that node once the merge is undone; asking it
// whether it is still valid must not read the freed node.
TEST(LineMergeCandidate, ACandidateOnAnUndoneMergeIsNoLongerValid)
{
    const Line p = MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1), x = MakeLine(P(0, 0, 1), P(1, 0, 2), 1, 1),
               y = MakeLine(P(0, 0, 1), P(0, 1, 2), 1, 1);
    auto tree = CreateQuietly(Inputs({Input(p, {Input(x), Input(y)})}));
    const LineTreeSnapshot before(*tree);
    auto combine = LineCombineMergeCandidate::Create(tree.get(), NodeWith(*tree, x));
    ASSERT_TRUE(combine);
    combine->SetError(1.0f);
    combine->Apply();
    // p now holds only the merged line: a straighten of p and that line.
    auto straighten = LineStraightenMergeCandidate::Create(tree.get(), NodeWith(*tree, p));
    ASSERT_TRUE(straighten);
    ASSERT_EQ(straighten->GetSecondNode(), combine->GetMergedNode());
    EXPECT_TRUE(straighten->IsValid());

    combine->Revert(); // frees the merged node
    EXPECT_FALSE(straighten->IsValid());
    EXPECT_THROW(straighten->Apply(), std::logic_error);
    EXPECT_TRUE(LineTreeInvariantsHold(*tree, 0));
    EXPECT_TRUE(LineTreeSnapshot(*tree) == before);
}

// The text of the std::logic_error that a revert throws; empty when the revert is accepted.
std::string RevertRefusal(MergeCandidate& candidate)
{
    try
    {
        candidate.Revert();
    }
    catch (const std::logic_error& refused)
    {
        return refused.what();
    }
    return {};
}

const std::string NotAsApplied = "line merge candidate cannot be reverted: the tree is no longer as its apply left it";

// A revert is accepted only while the tree is as its apply left it; a refused one leaves the tree
// untouched, and reverting in reverse order restores it. The first merge combines x with its
// partner; a later merge that took the first merge's parent (and so moved the merged node) has
// to be reverted first, or active nodes would be left that no branch reaches. So does a later
// merge among the merged node's branches (which it took over from x): it hangs its own node
// there, which the first revert would hand back to x while the later merge still names the
// merged node as its parent, and the later merge could never be undone. A merge further down
// leaves the merged node's branches as they were.
TEST(LineMergeCandidate, RevertOutOfOrderIsRefused)
{
    const Line q = MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1), p = MakeLine(P(0, 0, 1), P(0, 0, 2), 1, 1),
               x = MakeLine(P(0, 0, 2), P(1, 0, 3), 1, 1), y = MakeLine(P(0, 0, 2), P(0, 1, 3), 1, 1),
               r = MakeLine(P(5, 0, 0), P(5, 0, 1), 1, 1);
    // The tree t -> {w, x -> ...}, whose x is combined with w.
    const Line t = MakeLine(P(0, 0, 0), P(0, 0, 1), 1, 1), w = MakeLine(P(0, 0, 1), P(1, 0, 2), 1, 1),
               xw = MakeLine(P(0, 0, 1), P(0, 1, 2), 1, 1), a = MakeLine(P(0, 1, 2), P(0, 1, 3), 1, 1),
               b = MakeLine(P(0, 1, 2), P(0, 2, 2), 1, 1), u = MakeLine(P(0, 1, 3), P(1, 1, 4), 1, 1),
               v = MakeLine(P(0, 1, 3), P(0, 2, 4), 1, 1);
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<InputLines>()> inputs;
        const Line& combined; // the line whose combine is the first merge
        // The later merge, made once the first is applied.
        std::function<std::unique_ptr<LineMergeCandidate>(LineTree&)> later;
        bool refused; // whether the first merge's revert is refused while the later one stands
    };
    const Case cases[] = {
        {"q -> p -> {x, y}: straighten q and p", [&] { return Inputs({Input(q, {Input(p, {Input(x), Input(y)})})}); },
         x, [&](LineTree& tree) { return LineStraightenMergeCandidate::Create(&tree, NodeWith(tree, q)); }, true},
        {"{p -> {x, y}, r}: combine r and p", [&] { return Inputs({Input(p, {Input(x), Input(y)}), Input(r)}); }, x,
         [&](LineTree& tree) { return LineCombineMergeCandidate::Create(&tree, NodeWith(tree, p)); }, true},
        {"t -> {w, x -> {a, b}}: combine a and b, both branches of the merged node",
         [&] { return Inputs({Input(t, {Input(w), Input(xw, {Input(a), Input(b)})})}); }, xw,
         [&](LineTree& tree) { return LineCombineMergeCandidate::Create(&tree, NodeWith(tree, b)); }, true},
        {"t -> {w, x -> a -> u}: straighten a, a branch of the merged node, and its branch u",
         [&] { return Inputs({Input(t, {Input(w), Input(xw, {Input(a, {Input(u)})})})}); }, xw,
         [&](LineTree& tree) { return LineStraightenMergeCandidate::Create(&tree, NodeWith(tree, a)); }, true},
        {"t -> {w, x -> a -> {u, v}}: combine u and v below a branch of the merged node",
         [&] { return Inputs({Input(t, {Input(w), Input(xw, {Input(a, {Input(u), Input(v)})})})}); }, xw,
         [&](LineTree& tree) { return LineCombineMergeCandidate::Create(&tree, NodeWith(tree, v)); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto tree = CreateQuietly(c.inputs());
        const LineTreeSnapshot before(*tree);
        auto first = LineCombineMergeCandidate::Create(tree.get(), NodeWith(*tree, c.combined));
        ASSERT_TRUE(first);
        first->SetError(1.0f);
        first->Apply();
        auto later = c.later(*tree);
        ASSERT_TRUE(later);
        later->SetError(2.0f);
        later->Apply();
        ASSERT_TRUE(LineTreeInvariantsHold(*tree, 2));

        const LineTreeSnapshot stacked(*tree);
        if (c.refused)
        {
            EXPECT_EQ(RevertRefusal(*first), NotAsApplied);
            EXPECT_TRUE(first->IsApplied());
            EXPECT_TRUE(LineTreeSnapshot(*tree) == stacked);
            ASSERT_TRUE(LineTreeInvariantsHold(*tree, 2));
            EXPECT_EQ(RevertRefusal(*later), "");
            EXPECT_EQ(RevertRefusal(*first), "");
        }
        else
        {
            EXPECT_EQ(RevertRefusal(*first), "");
            ASSERT_TRUE(LineTreeInvariantsHold(*tree));
            EXPECT_EQ(RevertRefusal(*later), "");
        }
        EXPECT_TRUE(LineTreeInvariantsHold(*tree, 0));
        EXPECT_EQ(tree->GetActiveNodes().size(), before.active.size());
        EXPECT_TRUE(LineTreeSnapshot(*tree) == before);
    }
}

TEST(LineMergeCandidate, CloneCopiesEverythingAndDrawsNothing)
{
    SmallTree t;
    auto original = LineStraightenMergeCandidate::Create(t.tree.get(), t.Node(t.b));
    original->SetError(0.5f);
    original->SetEvaluationStep(3);
    original->GetCachedError();
    auto clone = original->Clone();
    const auto& copy = dynamic_cast<const LineStraightenMergeCandidate&>(*clone);
    EXPECT_EQ(copy.GetSeed(), original->GetSeed());
    EXPECT_EQ(copy.GetError(), 0.5f);
    EXPECT_EQ(copy.GetEvaluationStep(), 3u);
    EXPECT_EQ(copy.GetFirstNode(), original->GetFirstNode());
    EXPECT_EQ(copy.GetSecondNode(), original->GetSecondNode());
    EXPECT_EQ(copy.GetMergedLine(), original->GetMergedLine());
    EXPECT_EQ(clone->GetCachedError(), original->GetCachedError());
}

// Every candidate that small random trees offer: apply, check, revert, compare.
std::vector<std::unique_ptr<LineMergeCandidate>> AllCandidates(LineTree& tree)
{
    std::vector<std::unique_ptr<LineMergeCandidate>> all;
    for (LineLodNode* node : tree.GetActiveNodes())
    {
        if (auto c = LineCombineMergeCandidate::Create(&tree, node))
            all.push_back(std::move(c));
        if (auto c = LineStraightenMergeCandidate::Create(&tree, node))
            all.push_back(std::move(c));
    }
    return all;
}

TEST(LineMergeProperty, EveryCandidateOfRandomTreesRevertsExactly)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 40; ++round)
    {
        auto tree = CreateQuietly(RandomInputs(random, 2 + unsigned(round % 7)));
        SCOPED_TRACE(round);
        const LineTreeSnapshot before(*tree);
        const unsigned count = tree->GetNodeCount();
        for (auto& candidate : AllCandidates(*tree))
        {
            ASSERT_TRUE(candidate->IsValid());
            candidate->SetError(1.0f);
            candidate->Apply();
            ASSERT_TRUE(LineTreeInvariantsHold(*tree, 1)) << candidate->GetName();
            EXPECT_EQ(tree->GetNodeCount(), count);
            EXPECT_EQ(tree->GetLevels().size(), count + 1);
            candidate->Revert();
            ASSERT_TRUE(LineTreeInvariantsHold(*tree, 0)) << candidate->GetName();
            ASSERT_TRUE(LineTreeSnapshot(*tree) == before) << candidate->GetName();
        }
    }
}

// Merging random trees down to one line, then undoing every merge in reverse order.
TEST(LineMergeProperty, MergingDownAndRevertingAllRestoresTheTree)
{
    std::mt19937 random(99);
    for (int round = 0; round < 20; ++round)
    {
        auto tree = CreateQuietly(RandomInputs(random, 2 + unsigned(round % 9)));
        SCOPED_TRACE(round);
        const LineTreeSnapshot before(*tree);
        const unsigned count = tree->GetNodeCount();
        std::vector<std::unique_ptr<LineMergeCandidate>> applied;
        while (tree->GetActiveNodes().size() > 1)
        {
            auto options = AllCandidates(*tree);
            ASSERT_FALSE(options.empty()) << "two or more active lines always offer a merge";
            auto chosen = std::move(options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(random)]);
            chosen->SetError(float(applied.size() + 1));
            chosen->Apply();
            applied.push_back(std::move(chosen));
            ASSERT_TRUE(LineTreeInvariantsHold(*tree, int(applied.size())));
            EXPECT_EQ(tree->GetNodeCount(), count);
        }
        EXPECT_EQ(applied.size() + 1, count);
        while (!applied.empty())
        {
            applied.back()->Revert();
            applied.pop_back();
            ASSERT_TRUE(LineTreeInvariantsHold(*tree, int(applied.size())));
        }
        EXPECT_TRUE(LineTreeSnapshot(*tree) == before);
    }
}

// Random merges of random trees, undone in two ways. In reverse order of applying every revert is
// accepted and the tree comes back. In random order each revert is either accepted or refused
// without a trace; whatever was accepted, reverting the rest in reverse order still brings the
// original tree back, so no merge is ever stranded.
TEST(LineMergeProperty, RevertsInAnyOrderAreAcceptedOrRefusedAndNeverStrandAMerge)
{
    // A random number of merges, 0 up to merging all the way down.
    const auto applyRandomMerges = [](LineTree& tree, std::mt19937& random) {
        std::vector<std::unique_ptr<LineMergeCandidate>> applied;
        const std::size_t wanted =
            std::uniform_int_distribution<std::size_t>(0, tree.GetActiveNodes().size() - 1)(random);
        while (applied.size() < wanted)
        {
            auto options = AllCandidates(tree);
            auto chosen = std::move(options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(random)]);
            chosen->SetError(float(applied.size() + 1));
            chosen->Apply();
            applied.push_back(std::move(chosen));
        }
        return applied;
    };
    const auto revertTheRestInReverse = [](LineTree& tree, std::vector<std::unique_ptr<LineMergeCandidate>>& applied) {
        for (auto candidate = applied.rbegin(); candidate != applied.rend(); ++candidate)
            if ((*candidate)->IsApplied())
            {
                ASSERT_EQ(RevertRefusal(**candidate), "") << (*candidate)->GetName();
                ASSERT_TRUE(LineTreeInvariantsHold(tree));
            }
    };

    unsigned refused = 0, acceptedOutOfOrder = 0;
    for (unsigned round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        std::mt19937 random(round);
        const unsigned lines = 2 + round % 11;

        // (a) reverse order of applying.
        std::mt19937 sameRandom = random;
        auto tree = CreateQuietly(RandomInputs(sameRandom, lines));
        const LineTreeSnapshot before(*tree);
        auto applied = applyRandomMerges(*tree, sameRandom);
        revertTheRestInReverse(*tree, applied);
        ASSERT_TRUE(LineTreeSnapshot(*tree) == before);

        // (b) the same merges on the same tree, then reverts tried in random order.
        tree = CreateQuietly(RandomInputs(random, lines));
        const LineTreeSnapshot original(*tree);
        applied = applyRandomMerges(*tree, random);
        std::vector<std::size_t> order(applied.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        order.resize(std::uniform_int_distribution<std::size_t>(0, order.size())(random));
        for (std::size_t i : order)
        {
            MergeCandidate& candidate = *applied[i];
            const bool last = std::none_of(applied.begin() + std::ptrdiff_t(i) + 1, applied.end(),
                                           [](const auto& later) { return later->IsApplied(); });
            const LineTreeSnapshot untouched(*tree);
            const std::string refusal = RevertRefusal(candidate);
            if (!refusal.empty())
            {
                ++refused;
                ASSERT_EQ(refusal, NotAsApplied);
                ASSERT_FALSE(last) << "the last merge still applied is always reverted";
                ASSERT_TRUE(candidate.IsApplied());
                ASSERT_TRUE(LineTreeSnapshot(*tree) == untouched);
            }
            else
            {
                acceptedOutOfOrder += last ? 0 : 1;
                ASSERT_FALSE(candidate.IsApplied());
                ASSERT_EQ(applied[i]->GetMergedNode(), nullptr);
            }
            ASSERT_TRUE(LineTreeInvariantsHold(*tree));
        }
        revertTheRestInReverse(*tree, applied);
        ASSERT_TRUE(LineTreeSnapshot(*tree) == original);
    }
    // Both answers occur, so the random orders reach what the hand-made cases show.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(acceptedOutOfOrder, 0u);
}

} // namespace
}}}} // namespace Orvelin::Gspt::Data::Testing
