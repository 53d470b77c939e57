// Point trees over the three primitive kinds: construction, counts, levels, keys, boxes, merges and
// splits, and the candidate generators.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

#include <boost/ptr_container/exception.hpp>
#include <boost/random/uniform_int.hpp>
#include <gtest/gtest.h>

#include "gspt/PointMergeCandidate.h"
#include "support/PointTrees.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing { namespace {

using PointPrimitives::Ellipsoid;
using PointPrimitives::Sphere;
using PointPrimitives::Triangle;

template <class P>
class PointTreeTest : public ::testing::Test
{
protected:
    using Tree = PointTree<P>;
    using Node = PointLodNode<P>;

    std::unique_ptr<Tree> MakeTree(unsigned count)
    {
        ::testing::internal::CaptureStdout();
        auto tree = std::make_unique<Tree>(owner.get(), MakePrimitives<P>(count));
        // The printed line is kept in output so the tests can check its text.
        output = ::testing::internal::GetCapturedStdout();
        return tree;
    }

    std::unique_ptr<ModelSpt> owner = MakeOwner();
    std::string output;
};

using Kinds = ::testing::Types<Sphere, Triangle, Ellipsoid>;
TYPED_TEST_SUITE(PointTreeTest, Kinds);

TYPED_TEST(PointTreeTest, FromPrimitivesOneBasePrimitiveEachAndOneKey)
{
    auto tree = this->MakeTree(4);
    // Building from a list prints exactly this line, with the node count.
    EXPECT_EQ(this->output, "create point tree, 4 nodes\n");
    EXPECT_EQ(tree->GetOwner(), this->owner.get());
    EXPECT_EQ(tree->GetTreeFloat(), 1.0f);
    EXPECT_EQ(tree->GetNodes().size(), 4u);
    EXPECT_EQ(tree->GetNodeCount(), 4u);
    EXPECT_EQ(tree->GetLevels(), std::vector<float>(4, 0.0f));
    for (const auto& node : tree->GetNodes())
    {
        EXPECT_FALSE(node.HasChildren());
        EXPECT_EQ(node.GetLevelLow(), -1.0f);
        // Fresh nodes carry -1 for both level bounds.
        EXPECT_EQ(node.GetLevelHigh(), -1.0f);
    }

    float sum = 0.0f;
    for (const TypeParam& p : MakePrimitives<TypeParam>(4))
        sum += PrimitiveSize(p);
    ASSERT_GT(sum, 0.0f);
    ASSERT_EQ(tree->GetLodKeys().size(), 1u);
    // The single key's resolution is 5 divided by the mean primitive size. A mean size of 2.5, for
    // example, gives 5 / 2.5 = 2.
    EXPECT_FLOAT_EQ(tree->GetLodKeys()[0].resolution.GetValue(), 5.0f / (sum / 4.0f));
    EXPECT_EQ(tree->GetLodKeys()[0].level, 0.0f);

    // The primitives keep list order (the set is ordered by creation).
    const std::vector<TypeParam> base = tree->CollectBasePrimitives();
    ASSERT_EQ(base.size(), 4u);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(PrimitiveSize(base[k]), PrimitiveSize(MakePrimitive<TypeParam>(float(k + 1))));
}

TYPED_TEST(PointTreeTest, FromOneRootKeysItsSize)
{
    using Node = typename TestFixture::Node;
    auto root = std::make_unique<Node>(MakePrimitive<TypeParam>(3.0f));
    Node* const raw = root.get();
    PointTree<TypeParam> tree(this->owner.get(), std::move(root));
    EXPECT_TRUE(tree.Contains(RefTo(raw)));
    EXPECT_EQ(tree.GetNodeCount(), 1u);
    ASSERT_EQ(tree.GetLodKeys().size(), 1u);
    // A single root gives one key, 5 divided by that root's size.
    EXPECT_FLOAT_EQ(tree.GetLodKeys()[0].resolution.GetValue(), 5.0f / PrimitiveSize(MakePrimitive<TypeParam>(3.0f)));

    // A null root is refused with boost::bad_pointer.
    EXPECT_THROW(PointTree<TypeParam>(this->owner.get(), std::unique_ptr<Node>()), boost::bad_pointer);
}

TYPED_TEST(PointTreeTest, MergeThenSplitRestoresTheTopLevelSet)
{
    auto tree = this->MakeTree(4);
    const auto before = TopLevel(*tree);
    const std::vector<float> levelsBefore = tree->GetLevels();
    const auto a = before[2], b = before[0];

    // Top-level nodes drop from 4 to 3. The base count stays at 4, and the children keep the
    // argument order, a then b.
    auto* parent = tree->MergeNodes(RefTo(a), RefTo(b), MakePrimitive<TypeParam>(9.0f), 2.5f);
    EXPECT_EQ(tree->GetNodes().size(), 3u);
    EXPECT_EQ(tree->GetNodeCount(), 4u);
    EXPECT_TRUE(tree->Contains(RefTo(parent)));
    EXPECT_FALSE(tree->Contains(RefTo(a)));
    EXPECT_FALSE(tree->Contains(RefTo(b)));
    ASSERT_EQ(parent->GetChildren().size(), 2u);
    EXPECT_EQ(&parent->GetChildren()[0], a);
    EXPECT_EQ(&parent->GetChildren()[1], b);
    EXPECT_EQ(parent->GetError(), 2.5f);
    EXPECT_EQ(parent->GetLevelLow(), -1.0f);
    EXPECT_EQ(parent->GetLevelHigh(), -1.0f);
    // Every node's error: the new node (last made, so last in the set) before its children.
    EXPECT_EQ(tree->GetLevels(), (std::vector<float>{0, 0, 2.5f, 0, 0}));
    // Base primitives are found below the parent too, children in order.
    const auto base = tree->CollectBasePrimitives();
    ASSERT_EQ(base.size(), 4u);
    EXPECT_EQ(PrimitiveSize(base[2]), PrimitiveSize(MakePrimitive<TypeParam>(3.0f)));
    // a was made third and b first. Listed below the parent, they give sizes of primitive 3 and
    // then primitive 1.
    EXPECT_EQ(PrimitiveSize(base[3]), PrimitiveSize(MakePrimitive<TypeParam>(1.0f)));

    // Only top-level nodes merge or split.
    EXPECT_THROW(tree->MergeNodes(RefTo(a), RefTo(before[1]), MakePrimitive<TypeParam>(1.0f), 1.0f), std::logic_error);
    // Merging a node with itself is refused as well.
    EXPECT_THROW(tree->MergeNodes(RefTo(before[1]), RefTo(before[1]), MakePrimitive<TypeParam>(1.0f), 1.0f), std::logic_error);
    EXPECT_THROW(tree->SplitNode(RefTo(a)), std::logic_error);
    // The refused calls leave the top-level set unchanged.
    EXPECT_EQ(tree->GetNodes().size(), 3u);

    tree->SplitNode(RefTo(parent));
    EXPECT_EQ(TopLevel(*tree), before);
    EXPECT_EQ(tree->GetLevels(), levelsBefore);
    // An empty reference is never contained.
    EXPECT_FALSE(tree->Contains({}));
}

TYPED_TEST(PointTreeTest, ClusterNodesAndBranches)
{
    using Node = typename TestFixture::Node;
    auto tree = this->MakeTree(2);
    // A node made by a cluster level: no children and an error above 0; not a base primitive.
    auto& nodes = tree->GetNodes();
    // The node is inserted straight into the set and is a cluster node, error 1.25 with no
    // children.
    nodes.insert(new Node(MakePrimitive<TypeParam>(5.0f), 1.25f));
    EXPECT_EQ(tree->GetNodeCount(), 2u);
    EXPECT_EQ(tree->CollectBasePrimitives().size(), 2u);
    EXPECT_EQ(tree->GetLevels(), (std::vector<float>{0, 0, 1.25f}));

    const Node& node = *nodes.begin();
    EXPECT_FALSE(node.HasBranches());
    EXPECT_EQ(Message([&] { node.BranchesBegin(); }), "has no branches");
    EXPECT_EQ(Message([&] { node.BranchesEnd(); }), "has no branches");
    // The non-const access path throws the same error.
    EXPECT_EQ(Message([&] { nodes.begin()->BranchesBegin(); }), "has no branches");
}

TYPED_TEST(PointTreeTest, EmptyTreeHasTheEmptyBox)
{
    const PointTree<TypeParam> tree;
    EXPECT_EQ(tree.GetOwner(), nullptr);
    EXPECT_EQ(tree.GetTreeFloat(), 1.0f);
    const auto box = tree.GetBoundingBox();
    for (unsigned i = 0; i < 3; ++i)
    {
        std::uint32_t min, max;
        // The values are copied out as raw bits. The exact bit patterns are compared rather than
        // using float comparison.
        const float minValue = box.GetMin()[i].GetValue(), maxValue = box.GetMax()[i].GetValue();
        std::memcpy(&min, &minValue, 4);
        std::memcpy(&max, &maxValue, 4);
        EXPECT_EQ(min, 0x7F7FFFFFu);
        EXPECT_EQ(max, 0xFF7FFFFFu);
    }
}

TYPED_TEST(PointTreeTest, TreeBoxUnitesTheNodeBoxes)
{
    auto tree = this->MakeTree(3);
    Base::Geometry::BoundingBox3 expected;
    for (const TypeParam& p : MakePrimitives<TypeParam>(3))
        expected.Unite(p.GetBoundingBox());
    EXPECT_EQ(tree->GetBoundingBox(), expected);
}

TYPED_TEST(PointTreeTest, FewerThanTwoNodesGiveNoCandidates)
{
    auto one = this->MakeTree(1);
    for (unsigned n : {0u, 1u, 5u})
        EXPECT_TRUE(one->CreateMergeCandidates(n)->empty()) << n;
    EXPECT_TRUE(one->CreateAllPairCandidates()->empty());
    EXPECT_TRUE(one->CreateFirstPairCandidate()->empty());

    PointTree<TypeParam> empty;
    // An empty tree without an owner gives empty lists rather than throwing.
    EXPECT_TRUE(empty.CreateMergeCandidates(3)->empty());
    EXPECT_TRUE(empty.CreateFirstPairCandidate()->empty());

    auto three = this->MakeTree(3);
    // A count of 0 gives nothing, even with enough nodes.
    EXPECT_TRUE(three->CreateMergeCandidates(0)->empty());
}

template <class P>
std::vector<std::pair<PointLodNode<P>*, PointLodNode<P>*>> Pairs(MergeCandidates& candidates)
{
    std::vector<std::pair<PointLodNode<P>*, PointLodNode<P>*>> pairs;
    for (MergeCandidate& c : candidates)
    {
        // The reference cast throws std::bad_cast for any other candidate type.
        auto& point = dynamic_cast<PointMergeCandidate<P>&>(c);
        pairs.emplace_back(point.GetFirst(), point.GetSecond());
    }
    return pairs;
}

TYPED_TEST(PointTreeTest, CandidateGenerators)
{
    auto tree = this->MakeTree(3);
    const auto nodes = TopLevel(*tree);

    auto all = tree->CreateAllPairCandidates();
    const auto allPairs = Pairs<TypeParam>(*all);
    // All ordered pairs of distinct nodes are listed in set order, first by the first node: (0,1),
    // (0,2), (1,0), (1,2), (2,0), (2,1).
    ASSERT_EQ(allPairs.size(), 6u);
    EXPECT_EQ(allPairs[0], std::make_pair(nodes[0], nodes[1]));
    EXPECT_EQ(allPairs[1], std::make_pair(nodes[0], nodes[2]));
    EXPECT_EQ(allPairs[2], std::make_pair(nodes[1], nodes[0]));
    EXPECT_EQ(allPairs[5], std::make_pair(nodes[2], nodes[1]));

    auto first = tree->CreateFirstPairCandidate();
    EXPECT_EQ(Pairs<TypeParam>(*first), (std::vector<std::pair<PointLodNode<TypeParam>*, PointLodNode<TypeParam>*>>{
                                            {nodes[0], nodes[1]}}));

    auto random = tree->CreateMergeCandidates(20);
    const auto randomPairs = Pairs<TypeParam>(*random);
    // Exactly the requested count is produced. Pairs may repeat, but a node is never paired with
    // itself.
    ASSERT_EQ(randomPairs.size(), 20u);
    std::set<std::pair<PointLodNode<TypeParam>*, PointLodNode<TypeParam>*>> distinct;
    for (const auto& pair : randomPairs)
    {
        EXPECT_NE(pair.first, pair.second);
        EXPECT_TRUE(tree->Contains(RefTo(pair.first)));
        EXPECT_TRUE(tree->Contains(RefTo(pair.second)));
        distinct.insert(pair);
    }
    // Twenty draws from six possible pairs should hit more than three distinct ones.
    EXPECT_GT(distinct.size(), 3u) << "the pairs are drawn at random";
}

// Positions of a candidate list's pairs among the top-level nodes in set order.
template <class P>
std::vector<std::pair<int, int>> PairIndices(PointTree<P>& tree, MergeCandidates& candidates)
{
    const auto nodes = TopLevel(tree);
    // A node that is not at the top level maps to nodes.size().
    const auto index = [&](PointLodNode<P>* node) { return int(std::find(nodes.begin(), nodes.end(), node) - nodes.begin()); };
    std::vector<std::pair<int, int>> result;
    for (const auto& pair : Pairs<P>(candidates))
        result.emplace_back(index(pair.first), index(pair.second));
    return result;
}

TYPED_TEST(PointTreeTest, RandomPairsRepeatFromTreeToTreeAndGoOnBetweenCalls)
{
    auto a = this->MakeTree(5);
    auto b = this->MakeTree(5);
    auto firstA = a->CreateMergeCandidates(6);
    auto firstB = b->CreateMergeCandidates(6);
    const auto pairsA = PairIndices(*a, *firstA);
    // Trees built from the same primitives draw the same index pairs. Each tree's engine starts
    // from the same state.
    EXPECT_EQ(pairsA, PairIndices(*b, *firstB));

    // A tree filled as loading fills it starts from the same engine state.
    PointTree<TypeParam> loaded;
    // The owner is set by hand, which is needed before any candidate can be generated.
    loaded.SetOwner(this->owner.get());
    for (const TypeParam& p : MakePrimitives<TypeParam>(5))
        loaded.GetNodes().insert(new PointLodNode<TypeParam>(p));
    auto fromLoaded = loaded.CreateMergeCandidates(6);
    EXPECT_EQ(PairIndices(loaded, *fromLoaded), pairsA);

    // The engine carries on: the next call draws other pairs than a fresh tree's first.
    auto nextA = a->CreateMergeCandidates(6);
    // The engine belongs to the tree and keeps its state, so a second call continues the sequence.
    EXPECT_NE(PairIndices(*a, *nextA), pairsA);

    // The documented sequence: mt19937 seeded 5489 mapped onto [0, 4].
    boost::random::mt19937 engine(5489u);
    boost::uniform_int<unsigned> range(0, 4);
    std::vector<std::pair<int, int>> expected;
    while (expected.size() < 6)
    {
        const int i = int(range(engine));
        int j = int(range(engine));
        // The second index is drawn again until it differs from the first, as the generator does
        // for five nodes.
        while (j == i)
            j = int(range(engine));
        expected.emplace_back(i, j);
    }
    EXPECT_EQ(pairsA, expected);
}

}}}}} // namespace Orvelin::Gspt::Data::Testing::(anonymous)
