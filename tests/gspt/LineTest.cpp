// Lines (volume, shape scale, box, transformation) and the node operations that merges use.
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "LineInput.h"
#include "gspt/LineLodNode.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {
namespace {

// This is the volume of a cylinder of radius 1 and length 2, pi times 1 squared times 2.
const float TwoPi = 6.2831855f;

TEST(Line, VolumeOfConstructionAndShapeScaleSteps)
{
    // The start and end radii are equal, so the mean-radius volume matches the plain volume.
    Line line = MakeLine(P(0, 0, 0), P(0, 0, 2), 1.0f, 1.0f, -1.0f);
    EXPECT_EQ(line.GetVolume(), TwoPi);
    EXPECT_EQ(line.GetMeanRadiusVolume(), TwoPi);
    EXPECT_EQ(line.GetShapeScale(), 1.0f);

    struct Step
    {
        float scale;
        float radius;
        float volume;
    };
    // Each scale is relative to construction, not to the scale applied before.
    const Step steps[] = {{2.0f, 2.0f, 4 * TwoPi}, {1.0f, 1.0f, TwoPi}, {0.5f, 0.5f, TwoPi / 4}, {2.0f, 2.0f, 4 * TwoPi}};
    for (const Step& step : steps)
    {
        line.SetShapeScale(step.scale);
        SCOPED_TRACE(step.scale);
        EXPECT_FLOAT_EQ(line.GetStartRadius().GetValue(), step.radius);
        EXPECT_FLOAT_EQ(line.GetEndRadius().GetValue(), step.radius);
        EXPECT_FLOAT_EQ(line.GetVolume(), step.volume);
        EXPECT_EQ(line.GetShapeScale(), step.scale);
        // Merges and keys see the thickness the scale gave, counted once.
        EXPECT_EQ(line.GetScaledStartRadius(), line.GetStartRadius());
        EXPECT_EQ(line.GetScaledEndRadius(), line.GetEndRadius());
    }
}

TEST(Line, GivenVolumeIsKeptAndDefaultLineIsEmpty)
{
    // Only a negative volume is worked out from the geometry; zero and positive values are kept as
    // given.
    EXPECT_EQ(MakeLine(P(0, 0, 0), P(0, 0, 2), 1.0f, 1.0f, 0.0f).GetVolume(), 0.0f);
    EXPECT_EQ(MakeLine(P(0, 0, 0), P(0, 0, 2), 1.0f, 1.0f, 7.5f).GetVolume(), 7.5f);
    // A default line has shape scale 1, zero radius and a default material.
    const Line empty;
    EXPECT_EQ(empty.GetShapeScale(), 1.0f);
    EXPECT_EQ(empty.GetStartRadius().GetValue(), 0.0f);
    EXPECT_EQ(empty.GetMaterial(), Material());
}

TEST(Line, BoxCoversBothEndSpheresWithExclusiveMaximum)
{
    // The box takes each end's sphere. The start sphere of radius 0.5 gives a minimum of -0.5 on
    // every axis and a y and z maximum of 0.5. The end at x 1 with radius 0.25 gives an x maximum
    // of 1.25.
    const auto box = MakeLine(P(0, 0, 0), P(1, 0, 0), 0.5f, 0.25f).GetBoundingBox();
    EXPECT_EQ(box.GetMin(), P(-0.5f, -0.5f, -0.5f));
    // Each maximum is the next float above the covered value, so the box is half-open.
    EXPECT_EQ(box.GetMax(), P(std::nextafter(1.25f, 2.0f), std::nextafter(0.5f, 1.0f), std::nextafter(0.5f, 1.0f)));
}

TEST(Line, TransformScalesRadiiByLengthAndVolumeByItsCube)
{
    const Material material(Base::Image::PixelRgbf(0.1f, 0.2f, 0.3f), 0.4f, 0.6f);
    const Line source = MakeLine(P(1, 0, 0), P(1, 0, 2), 0.5f, 0.25f, 3.0f, material, 0.75f);
    struct Case
    {
        const char* name;
        float m[16]; // column-major
        LinePosition start, end;
        float factor;
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, P(1, 0, 0), P(1, 0, 2), 1.0f},
        {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1}, P(4, 4, 5), P(4, 4, 7), 1.0f},
        {"uniform scale 2", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, P(2, 0, 0), P(2, 0, 4), 2.0f},
        {"rotation about y", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, P(0, 0, -1), P(2, 0, -1), 1.0f},
        {"projective w = 2", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}, P(0.5f, 0, 0), P(0.5f, 0, 1), 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Line moved = TransformLine(source, c.m);
        EXPECT_EQ(moved.GetStart(), c.start);
        EXPECT_EQ(moved.GetEnd(), c.end);
        EXPECT_FLOAT_EQ(moved.GetStartRadius().GetValue(), 0.5f * c.factor);
        EXPECT_FLOAT_EQ(moved.GetEndRadius().GetValue(), 0.25f * c.factor);
        // The volume scales by the cube of the length factor: with factor 2, 3 becomes 24.
        EXPECT_FLOAT_EQ(moved.GetVolume(), 3.0f * c.factor * c.factor * c.factor);
        EXPECT_EQ(moved.GetMaterial(), material);
        EXPECT_EQ(moved.GetWeight(), 0.75f);
        // The transformed line starts again at shape scale 1, and its material and weight are
        // carried over unchanged.
        EXPECT_EQ(moved.GetShapeScale(), 1.0f);
    }
}

// B had branches C and D; merging A and B moves them below the merged node, Split gives them back.
TEST(LineLodNode, MergeTakesSecondNodesBranchesAndSplitReturnsThem)
{
    auto root = LineLodNode::CreateRoot();
    auto a = std::make_unique<LineLodNode>(MakeLine(P(0, 0, 0), P(1, 0, 0), 1, 1), nullptr);
    auto b = std::make_unique<LineLodNode>(MakeLine(P(0, 0, 0), P(0, 1, 0), 1, 1), nullptr);
    auto c = std::make_unique<LineLodNode>(MakeLine(P(0, 1, 0), P(0, 2, 0), 1, 1), nullptr);
    auto d = std::make_unique<LineLodNode>(MakeLine(P(0, 1, 0), P(1, 2, 0), 1, 1), nullptr);
    LineLodNode *pa = a.get(), *pb = b.get(), *pc = c.get(), *pd = d.get();
    b->AddBranch(std::move(c));
    b->AddBranch(std::move(d));
    root->AddBranch(std::move(a));
    root->AddBranch(std::move(b));

    // Both nodes must be detached from the root before the merged node can take them as children.
    std::unique_ptr<LineLodNode> detachedA = pa->Detach();
    std::unique_ptr<LineLodNode> detachedB = pb->Detach();
    EXPECT_TRUE(pa->IsTopLevel());
    EXPECT_TRUE(root->GetBranches()->empty());
    const Line mergedLine = MakeLine(P(0, 0, 0), P(1, 1, 0), 2, 2);
    auto merged = std::make_unique<LineLodNode>(std::move(detachedA), std::move(detachedB), mergedLine, 3.0f);

    EXPECT_TRUE(merged->IsMerged());
    EXPECT_EQ(merged->GetLine(), mergedLine);
    EXPECT_EQ(merged->GetLevelLow(), 3.0f);
    // A high level of -1 marks a merged node that is not yet merged further.
    EXPECT_EQ(merged->GetLevelHigh(), -1.0f);
    ASSERT_EQ(merged->GetChildren().size(), 2u);
    EXPECT_EQ(&merged->GetChildren()[0], pa);
    EXPECT_EQ(&merged->GetChildren()[1], pb);
    // The merged node holds B's two former branches, and each of them now names it as parent.
    ASSERT_EQ(merged->GetBranches()->size(), 2u);
    for (const LineLodNode& branch : *merged->GetBranches())
        EXPECT_EQ(branch.GetParent(), merged.get());
    EXPECT_FALSE(pb->HasBranches());
    // B keeps an empty, non-null branch set after its branches are moved.
    ASSERT_NE(pb->GetBranches(), nullptr);

    // Split hands back the children in their original order and returns B's branches to B.
    std::unique_ptr<LineLodNode::Children> children = merged->Split();
    ASSERT_EQ(children->size(), 2u);
    EXPECT_EQ(&(*children)[0], pa);
    EXPECT_EQ(&(*children)[1], pb);
    EXPECT_TRUE(merged->GetChildren().empty());
    EXPECT_FALSE(merged->HasBranches());
    ASSERT_EQ(pb->GetBranches()->size(), 2u);
    EXPECT_EQ(pc->GetParent(), pb);
    EXPECT_EQ(pd->GetParent(), pb);
}

TEST(LineLodNode, TakeAndSetBranchesMoveParentLinks)
{
    auto owner = std::make_unique<LineLodNode>(Line(), nullptr);
    auto other = std::make_unique<LineLodNode>(Line(), nullptr);
    auto branch = std::make_unique<LineLodNode>(Line(), nullptr);
    LineLodNode* pb = branch.get();
    owner->AddBranch(std::move(branch));

    // Taking the branches clears their parent links and leaves the owner an empty, non-null set.
    std::unique_ptr<LineLodNode::Branches> taken = owner->TakeBranches();
    EXPECT_EQ(pb->GetParent(), nullptr);
    ASSERT_NE(owner->GetBranches(), nullptr);
    EXPECT_FALSE(owner->HasBranches());

    other->SetBranches(std::move(taken));
    EXPECT_EQ(pb->GetParent(), other.get());
    // Setting the set a node already holds keeps it.
    LineLodNode::Branches* same = other->GetBranches();
    other->SetBranches(std::unique_ptr<LineLodNode::Branches>(same));
    EXPECT_EQ(other->GetBranches(), same);
    EXPECT_EQ(other->GetBranches()->size(), 1u);
}

TEST(LineLodNode, RemovingWhatIsNotThereIsRefused)
{
    auto root = LineLodNode::CreateRoot();
    auto stranger = std::make_unique<LineLodNode>(Line(), nullptr);
    // Removing a node that is not a branch, or detaching a node without a parent, throws
    // logic_error.
    EXPECT_THROW(root->RemoveBranch(stranger.get()), std::logic_error);
    EXPECT_THROW(stranger->Detach(), std::logic_error);
    auto a = std::make_unique<LineLodNode>(Line(), nullptr);
    LineLodNode* pa = a.get();
    root->AddBranch(std::move(a));
    // The refused removal from the wrong parent leaves the branch linked to its real parent.
    EXPECT_THROW(stranger->RemoveBranch(pa), std::logic_error);
    EXPECT_EQ(pa->GetParent(), root.get());
}

TEST(LineLodNode, BoxUnitesHistoryButNotBranches)
{
    auto node = std::make_unique<LineLodNode>(MakeLine(P(0, 0, 0), P(1, 0, 0), 0.5f, 0.5f), nullptr);
    node->AddBranch(std::make_unique<LineLodNode>(MakeLine(P(10, 0, 0), P(11, 0, 0), 0.5f, 0.5f), nullptr));
    auto history = std::make_unique<LineLodNode>(MakeLine(P(0, 0, 0), P(0, 0, 0), 0.5f, 0.5f), nullptr);
    auto merged = std::make_unique<LineLodNode>(
        std::move(history), std::make_unique<LineLodNode>(MakeLine(P(0, -5, 0), P(0, 0, 0), 0.5f, 0.5f), nullptr),
        MakeLine(P(0, 0, 0), P(1, 0, 0), 0.5f, 0.5f), 1.0f);
    // The branch from x 10 to 11 is left out, so the maximum x stays just above 1.5.
    EXPECT_EQ(node->GetBoundingBox().GetMax()[0].GetValue(), std::nextafter(1.5f, 2.0f));
    // The merged node's box includes the child running down to y -5, extended by radius 0.5 to
    // -5.5.
    EXPECT_EQ(merged->GetBoundingBox().GetMin()[1].GetValue(), -5.5f);
}

} // namespace
}}}} // namespace Orvelin::Gspt::Data::Testing
