// Point merge candidates: the merged primitive, apply and revert in the tree, validity, clones,
// and the refusals (no owner, invalid apply, revert of a node that is no longer top-level).
#include <cmath>

#include <gtest/gtest.h>

#include "gspt/ErrorAnalyzer.h"
#include "gspt/PointMergeCandidate.h"
#include "support/PointTrees.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing { namespace {

using PointPrimitives::Ellipsoid;
using PointPrimitives::Sphere;
using PointPrimitives::Triangle;

// This is the diagonal length passed to every heuristic. It must match the box of the owner made
// by MakeOwner.
const float Diagonal = std::sqrt(56.0f); // MakeOwner's box

// The heuristic each kind's candidate must have used.
Sphere Expected(const Sphere& a, const Sphere& b, std::uint64_t seed)
{
    // The sphere and ellipsoid heuristics are randomized. Passing the candidate's own seed makes
    // them reproduce its merged primitive exactly.
    return PointPrimitives::MergeSpheres(a, b, seed, Diagonal, nullptr, nullptr);
}
Triangle Expected(const Triangle& a, const Triangle& b, std::uint64_t)
{
    // The triangle heuristic takes no seed, so the seed argument is ignored.
    return PointPrimitives::MergeTriangles(a, b, Diagonal, nullptr);
}
Ellipsoid Expected(const Ellipsoid& a, const Ellipsoid& b, std::uint64_t seed)
{
    return PointPrimitives::MergeEllipsoids(a, b, seed, Diagonal, nullptr, nullptr);
}

template <class P>
class PointCandidateTest : public ::testing::Test
{
protected:
    using Candidate = PointMergeCandidate<P>;

    PointCandidateTest()
    {
        ::testing::internal::CaptureStdout();
        tree = std::make_unique<PointTree<P>>(owner.get(), MakePrimitives<P>(3));
        ::testing::internal::GetCapturedStdout();
        // These are the top-level nodes in set order. Several tests compare against this order
        // after a revert.
        nodes = TopLevel(*tree);
    }

    // The owner is declared before the tree, so it exists when the constructor builds the tree. It
    // is also destroyed after the tree.
    std::unique_ptr<ModelSpt> owner = MakeOwner();
    std::unique_ptr<PointTree<P>> tree;
    std::vector<PointLodNode<P>*> nodes;
};

using Kinds = ::testing::Types<Sphere, Triangle, Ellipsoid>;
TYPED_TEST_SUITE(PointCandidateTest, Kinds);

TYPED_TEST(PointCandidateTest, MergedPrimitiveAndEstimateComeFromTheHeuristic)
{
    typename TestFixture::Candidate candidate(this->tree.get(), this->nodes[0], this->nodes[1]);
    const TypeParam expected =
        Expected(this->nodes[0]->GetPrimitive(), this->nodes[1]->GetPrimitive(), candidate.GetSeed());
    EXPECT_EQ(candidate.GetMerged().GetMergeCost(), expected.GetMergeCost());
    EXPECT_EQ(PrimitiveSize(candidate.GetMerged()), PrimitiveSize(expected));
    // The cached estimate is the heuristic's merge cost. GetError stays at 1e20 until SetError is
    // called.
    EXPECT_EQ(candidate.GetCachedError(), expected.GetMergeCost());
    EXPECT_EQ(candidate.GetError(), 1e20f);
    // Statistics are off: no name and no measurements.
    EXPECT_EQ(candidate.GetName(), "");
    EXPECT_TRUE(candidate.GetMeasurements().empty());
    EXPECT_EQ(candidate.GetTree(), this->tree.get());
    // No node exists for the merge until Apply.
    EXPECT_EQ(candidate.GetMergedNode(), nullptr);
}

TYPED_TEST(PointCandidateTest, ApplyRevertAndValidity)
{
    using Candidate = typename TestFixture::Candidate;
    auto& nodes = this->nodes;
    Candidate candidate(this->tree.get(), nodes[0], nodes[1]);
    Candidate rival(this->tree.get(), nodes[1], nodes[2]);
    Candidate other(this->tree.get(), nodes[2], nodes[0]);
    EXPECT_TRUE(candidate.IsValid());

    // The error set here becomes the error of the new parent node.
    candidate.SetError(0.75f);
    candidate.Apply();
    EXPECT_TRUE(candidate.IsApplied());
    auto* parent = candidate.GetMergedNode();
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(this->tree->Contains(RefTo(parent)));
    EXPECT_EQ(parent->GetError(), 0.75f) << "the new node enters at the candidate's error value";
    EXPECT_EQ(parent->GetPrimitive().GetMergeCost(), candidate.GetMerged().GetMergeCost());
    // Merging replaces two of the three top-level nodes with their parent.
    EXPECT_EQ(this->tree->GetNodes().size(), 2u);
    EXPECT_FALSE(candidate.IsValid());
    EXPECT_FALSE(rival.IsValid());
    // Every candidate that uses nodes[0] or nodes[1] is invalid now, including the one just
    // applied. rival shares nodes[1] and other shares nodes[0].
    EXPECT_FALSE(other.IsValid());

    // Applying an invalid candidate is refused and leaves the tree alone.
    EXPECT_THROW(rival.Apply(), std::logic_error);
    EXPECT_THROW(candidate.Apply(), std::logic_error);
    EXPECT_EQ(this->tree->GetNodes().size(), 2u);

    // Reverting restores the original top-level order. The candidates that share those nodes
    // become valid again.
    candidate.Revert();
    EXPECT_FALSE(candidate.IsApplied());
    EXPECT_EQ(TopLevel(*this->tree), nodes);
    EXPECT_TRUE(rival.IsValid());
    EXPECT_TRUE(candidate.IsValid());
    // A second revert has nothing to split.
    EXPECT_THROW(candidate.Revert(), std::logic_error);
    EXPECT_EQ(TopLevel(*this->tree), nodes);
}

TYPED_TEST(PointCandidateTest, RevertIsRefusedBeforeApplyAndOnceMergedFurther)
{
    using Candidate = typename TestFixture::Candidate;
    auto& nodes = this->nodes;
    Candidate candidate(this->tree.get(), nodes[0], nodes[1]);
    // Nothing has been merged yet, so Revert throws.
    EXPECT_THROW(candidate.Revert(), std::logic_error);

    candidate.Apply();
    Candidate further(this->tree.get(), candidate.GetMergedNode(), nodes[2]);
    further.Apply();
    EXPECT_EQ(Message([&] { candidate.Revert(); }),
              "merge candidate cannot be reverted: its merged node is not a top-level node");
    EXPECT_EQ(this->tree->GetNodes().size(), 1u);
    // The top level holds a single node, while all three base primitives are still counted.
    EXPECT_EQ(this->tree->GetNodeCount(), 3u);

    further.Revert();
    // The merges must be undone in the reverse order of applying them.
    candidate.Revert();
    EXPECT_EQ(TopLevel(*this->tree), nodes);
}

// A candidate made on a merged node outlives that node once the merge is undone; asking it
// whether it is still valid must not read the freed node.
TYPED_TEST(PointCandidateTest, ACandidateOnAnUndoneMergeIsNoLongerValid)
{
    using Candidate = typename TestFixture::Candidate;
    auto& nodes = this->nodes;
    Candidate candidate(this->tree.get(), nodes[0], nodes[1]);
    candidate.Apply();
    Candidate onMerged(this->tree.get(), candidate.GetMergedNode(), nodes[2]);
    // The merged node sits second here, so validity must check both positions.
    Candidate mergedSecond(this->tree.get(), nodes[2], candidate.GetMergedNode());
    EXPECT_TRUE(onMerged.IsValid());

    candidate.Revert(); // frees the merged node
    // Both candidates must answer false without reading the freed node.
    EXPECT_FALSE(onMerged.IsValid());
    EXPECT_FALSE(mergedSecond.IsValid());
    EXPECT_THROW(onMerged.Apply(), std::logic_error);
    EXPECT_EQ(TopLevel(*this->tree), nodes);
}

TYPED_TEST(PointCandidateTest, CloneKeepsSeedMergedAndCachedEstimate)
{
    using Candidate = typename TestFixture::Candidate;
    Candidate candidate(this->tree.get(), this->nodes[2], this->nodes[0]);
    const float estimate = candidate.GetCachedError();
    const std::unique_ptr<MergeCandidate> clone = candidate.Clone();
    // The reference cast throws std::bad_cast if Clone returned another candidate type.
    auto& copy = dynamic_cast<Candidate&>(*clone);
    EXPECT_EQ(copy.GetSeed(), candidate.GetSeed());
    EXPECT_EQ(copy.GetCachedError(), estimate);
    EXPECT_EQ(copy.GetFirst(), this->nodes[2]);
    EXPECT_EQ(copy.GetSecond(), this->nodes[0]);
    EXPECT_EQ(PrimitiveSize(copy.GetMerged()), PrimitiveSize(candidate.GetMerged()));

    // Two candidates on the same nodes draw different seeds.
    Candidate again(this->tree.get(), this->nodes[2], this->nodes[0]);
    EXPECT_NE(again.GetSeed(), candidate.GetSeed());
}

TYPED_TEST(PointCandidateTest, TreeWithoutOwnerIsRefused)
{
    PointTree<TypeParam> loaded;
    loaded.GetNodes().insert(new PointLodNode<TypeParam>(MakePrimitive<TypeParam>(1.0f)));
    loaded.GetNodes().insert(new PointLodNode<TypeParam>(MakePrimitive<TypeParam>(2.0f)));
    const auto nodes = TopLevel(loaded);
    EXPECT_THROW(PointMergeCandidate<TypeParam>(&loaded, nodes[0], nodes[1]), std::logic_error);
    // A tree with two or more nodes and no owner throws. The empty default tree in PointTreeTest
    // returns empty lists instead, so the check for fewer than two nodes comes first.
    EXPECT_THROW(loaded.CreateMergeCandidates(2), std::logic_error);
    EXPECT_THROW(loaded.CreateFirstPairCandidate(), std::logic_error);
}

// With error statistics on, the heuristics report their names and measurements.
class PointCandidateStatistics : public ::testing::Test
{
protected:
    PointCandidateStatistics()
    {
        // Setting a directory on the singleton turns statistics on for these tests.
        ErrorAnalyzerImpl::Instance().SetDirectory(boost::filesystem::path(ARBOR_TEST_TMP) / "point-candidates");
    }
    // Clear turns statistics off again. The other tests expect an empty name and no measurements.
    ~PointCandidateStatistics() override { ErrorAnalyzerImpl::Instance().Clear(); }

    template <class P>
    PointMergeCandidate<P> Make(PointTree<P>& tree)
    {
        const auto nodes = TopLevel(tree);
        // The candidate is returned by value, so the class must be copyable or movable.
        return PointMergeCandidate<P>(&tree, nodes[0], nodes[1]);
    }

    std::unique_ptr<ModelSpt> owner = MakeOwner();
};

TEST_F(PointCandidateStatistics, NamesAndMeasurements)
{
    ::testing::internal::CaptureStdout();
    PointTree<Sphere> spheres(owner.get(), MakePrimitives<Sphere>(2));
    PointTree<Triangle> triangles(owner.get(), MakePrimitives<Triangle>(2));
    PointTree<Ellipsoid> ellipsoids(owner.get(), MakePrimitives<Ellipsoid>(2));
    ::testing::internal::GetCapturedStdout();

    const auto sphere = Make(spheres);
    // The randomized heuristic picks one of two strategies, so either name is accepted.
    EXPECT_TRUE(sphere.GetName() == "Sphere, grow, randomized" || sphere.GetName() == "Sphere, merge, randomized")
        << sphere.GetName();
    EXPECT_EQ(sphere.GetMeasurements().size(), 18u);
    EXPECT_EQ(sphere.GetMeasurements().count("t"), 1u);

    const auto triangle = Make(triangles);
    EXPECT_EQ(triangle.GetName(), "Triangle");
    EXPECT_TRUE(triangle.GetMeasurements().empty());

    const auto ellipsoid = Make(ellipsoids);
    EXPECT_TRUE(ellipsoid.GetName() == "Ellipsoid, grow, randomized" ||
                ellipsoid.GetName() == "Ellipsoid, merge, randomized")
        << ellipsoid.GetName();
    // The ellipsoid heuristic's count of measurements may vary, so only a lower bound is checked.
    EXPECT_GE(ellipsoid.GetMeasurements().size(), 15u);
    EXPECT_EQ(ellipsoid.GetMeasurements().count("radius scale t"), 1u);
}

}}}}} // namespace Orvelin::Gspt::Data::Testing::(anonymous)
