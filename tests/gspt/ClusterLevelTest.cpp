/*
 * Exercises PointTree::AppendClusterLevel, which groups the open top-level ellipsoids into k
 * clusters and measures each clustering attempt through the installed resolution metric. It keeps
 * the first attempt with the smallest error, closes the previous open level and appends an LOD
 * key. Measurements scripts the errors and records, for each attempt, the open nodes and the model
 * shown; TreeState snapshots what a failed call must restore. Refusals, exceptions thrown during
 * an attempt and unmeasurable errors must all leave the tree unchanged, and sphere and triangle
 * trees are refused.
 */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/PointTree.h"
#include "support/CapturedOutput.h"
#include "support/FakeEvaluator.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

using PointPrimitives::Ellipsoid;
using PointPrimitives::Sphere;
using PointPrimitives::Triangle;
using Testing::CapturedOutput;
using Testing::FakeCalibrationMetric;
using Testing::FakeResolutionMetric;
using Testing::ScopedErrorMetrics;
using Position = Ellipsoid::Position;

// The extents are size, 0.7 size and 0.4 size along the axes, with no rotation.
Ellipsoid Leaf(float x, float y, float z, float size = 0.3f)
{
    return Ellipsoid(Position(x, y, z), Position(size, size * 0.7f, size * 0.4f), Base::Math::Matrix3f::Identity(),
                     Material(), 1.0f, 0.0f, 1.0f, 1.0f);
}

// Leaves in four loose bunches of `perBunch`, placed on a fixed pattern.
std::vector<Ellipsoid> Bunches(unsigned perBunch)
{
    // Bunch centres lie at least about 8 apart. The i % 3, i % 5 and i % 7 offsets spread each
    // bunch by at most 1.8, 2.4 and 3.0 along the axes.
    const float bunches[4][3] = {{0, 0, 0}, {8, 0, 1}, {0, 9, -1}, {7, 8, 5}};
    std::vector<Ellipsoid> leaves;
    for (const auto& bunch : bunches)
        for (unsigned i = 0; i < perBunch; ++i)
            leaves.push_back(Leaf(bunch[0] + float(i % 3) * 0.9f, bunch[1] + float(i % 5) * 0.6f,
                                  bunch[2] + float(i % 7) * 0.5f));
    return leaves;
}

// What a call must leave alone when it fails: every top-level node (in set order) with its
// level values and centre, and the keys.
struct TreeState
{
    // Per node: the error, the low level, the high level and the three centre coordinates.
    std::vector<std::vector<float>> nodes;
    LodKeys keys;
    bool operator==(const TreeState& other) const { return nodes == other.nodes && keys == other.keys; }
};

template <class P>
TreeState StateOf(const PointTree<P>& tree)
{
    TreeState state;
    for (const auto& node : tree.GetNodes())
    {
        const auto& c = node.GetPrimitive().GetCenter();
        state.nodes.push_back({node.GetError(), node.GetLevelLow(), node.GetLevelHigh(), c[0].GetValue(),
                               c[1].GetValue(), c[2].GetValue()});
    }
    state.keys = tree.GetLodKeys();
    return state;
}

// The centres and extents of the open top-level nodes, as the evaluator sees the model.
std::vector<float> OpenNodes(const PointTree<Ellipsoid>& tree)
{
    // An open node has a negative low level. Each node adds six values, centre and extent
    // interleaved per axis, so size / 6 counts the nodes.
    std::vector<float> values;
    for (const auto& node : tree.GetNodes())
        if (node.GetLevelLow() < 0.0f)
            for (unsigned c = 0; c < 3; ++c)
            {
                values.push_back(node.GetPrimitive().GetCenter()[c].GetValue());
                values.push_back(node.GetPrimitive().GetExtents()[c].GetValue());
            }
    return values;
}

// Measures each attempt with the next of the given errors (then the level itself) and records
// the model it was shown.
struct Measurements
{
    // The first callback always answers 0. The second records each attempt, runs the onMeasure
    // hook (which may throw), and answers with the scripted error for the n-th attempt, or with
    // the sample's level once the script runs out. The lambda reads this->errors because the
    // constructor parameter of that name is not captured.
    explicit Measurements(const PointTree<Ellipsoid>* tree, std::vector<float> errors = {})
        : errors(std::move(errors)), metric(
                                         [](const ResolutionSample&, float) { return 0.0f; },
                                         [this, tree](const ResolutionSample& sample) {
                                             models.push_back(sample.GetModel());
                                             shown.push_back(OpenNodes(*tree));
                                             if (onMeasure)
                                                 onMeasure();
                                             return shown.size() <= this->errors.size()
                                                        ? this->errors[shown.size() - 1]
                                                        : sample.GetLevel();
                                         })
    {
    }

    std::vector<float> errors;
    std::vector<std::vector<float>> shown;
    std::vector<IModel*> models;
    std::function<void()> onMeasure;
    FakeResolutionMetric metric;
    FakeCalibrationMetric calibration;
    // Declared last, so both fakes exist before they are installed, and this member is destroyed
    // first.
    ScopedErrorMetrics installed{nullptr, &metric, &calibration};
};

// Stands in for the owning model: only its address is handed to the evaluator.
IModel* const Owner = reinterpret_cast<IModel*>(std::uintptr_t(0x1000));

TEST(ClusterLevel, KeepsTheFirstAttemptWithTheSmallestError)
{
    // With errors 3, 1, 2, 1 the first 1 wins, at attempt 1. Equal errors keep attempt 0, and
    // falling errors keep the last attempt.
    const struct
    {
        std::vector<float> errors;
        unsigned kept;
    } cases[] = {
        {{3, 1, 2, 1}, 1},
        {{1, 1, 1, 1}, 0},
        {{5, 4, 3, 2}, 3},
    };
    for (const auto& c : cases)
    {
        CapturedOutput quiet;
        PointTree<Ellipsoid> tree(Owner, Bunches(6));
        Measurements measured(&tree, c.errors);
        // 24 leaves in 6 clusters give level 24 / 6 = 4.
        EXPECT_EQ(tree.AppendClusterLevel(6), 4.0f);

        // Four attempts are measured per call.
        ASSERT_EQ(measured.shown.size(), 4u);
        // The attempts differ (the source draws on), so the kept level identifies its attempt.
        EXPECT_NE(measured.shown[0], measured.shown[1]);
        EXPECT_EQ(OpenNodes(tree), measured.shown[c.kept]) << "errors " << c.errors[0] << c.errors[1] << c.errors[2];
        for (IModel* model : measured.models)
            EXPECT_EQ(model, Owner);
        // Only the kept level's nodes were added.
        EXPECT_EQ(tree.GetNodes().size(), 24u + measured.shown[c.kept].size() / 6);
    }
}

TEST(ClusterLevel, LadderKeepsLevelsAndKeysConsistent)
{
    CapturedOutput quiet;
    PointTree<Ellipsoid> tree(Owner, Bunches(16));
    Measurements measured(&tree);
    const unsigned n = tree.GetNodeCount();
    ASSERT_EQ(n, 64u);

    // k = ceil(c) for c = n, n / 4, ... while c > 0.25, then the last k once more.
    std::vector<unsigned> ladder;
    // For n = 64 the ladder is 64, 16, 4, 1 and then 1 again, giving levels 1, 4, 16, 64 and 64.
    for (float c = float(n); c > 0.25f; c /= 4.0f)
        ladder.push_back(unsigned(std::ceil(c)));
    ladder.push_back(ladder.back());

    float previous = 0.0f;
    for (unsigned k : ladder)
    {
        const std::size_t keysBefore = tree.GetLodKeys().size();
        const float level = tree.AppendClusterLevel(k);
        // The level is the leaf count divided by the cluster count, for example 64 / 16 = 4.
        EXPECT_EQ(level, float(n) / float(k));
        EXPECT_EQ(tree.GetNodeCount(), n); // cluster nodes are no base primitives

        float sizeSum = 0.0f;
        unsigned open = 0;
        for (const auto& node : tree.GetNodes())
        {
            EXPECT_FALSE(node.HasChildren());
            if (node.GetLevelLow() < 0.0f)
            {
                // The new level: enters at w, replaces the previous one.
                EXPECT_EQ(node.GetError(), level);
                EXPECT_EQ(node.GetLevelHigh(), previous);
                sizeSum += node.GetPrimitive().GetMeanExtent().GetValue();
                ++open;
            }
            else
            {
                // A closed node has error ≤ low level ≤ the current level. When its error is above
                // zero, its high level does not exceed that error.
                EXPECT_LE(node.GetError(), node.GetLevelLow());
                EXPECT_LE(node.GetLevelLow(), level);
                if (node.GetError() > 0.0f)
                {
                    EXPECT_LE(node.GetLevelHigh(), node.GetError());
                }
            }
        }
        EXPECT_GE(open, 1u);
        // At most k nodes are open, since a cluster can end up with no node, as
        // TinyClustersGetNoNode shows.
        EXPECT_LE(open, k);

        ASSERT_EQ(tree.GetLodKeys().size(), keysBefore + 1);
        const LodKey& key = tree.GetLodKeys().back();
        EXPECT_EQ(key.level, level);
        // The key's resolution is 5 divided by the mean of the open nodes' mean extents.
        EXPECT_FLOAT_EQ(key.resolution.GetValue(), 5.0f / (sizeSum / float(open)));
        previous = level;
    }
    // The base primitives were closed by the first level (w = 1); the repeated last level
    // closed its twin at its own error.
    for (const auto& node : tree.GetNodes())
    {
        if (node.GetError() == 0.0f)
        {
            EXPECT_EQ(node.GetLevelLow(), 1.0f);
        }
        else if (node.GetError() == float(n) && node.GetLevelLow() >= 0.0f)
        {
            EXPECT_EQ(node.GetLevelLow(), float(n));
        }
    }
    // The front key is at level 0, below the first appended level, 1, so it was present before any
    // level was appended.
    EXPECT_EQ(tree.GetLodKeys().front().level, 0.0f);
}

TEST(ClusterLevel, SameBasePrimitivesGiveTheSameLevel)
{
    CapturedOutput quiet;
    PointTree<Ellipsoid> first(Owner, Bunches(5));
    PointTree<Ellipsoid> second(Owner, Bunches(5));
    {
        Measurements measured(&first);
        first.AppendClusterLevel(4);
    }
    {
        Measurements measured(&second);
        second.AppendClusterLevel(4);
    }
    // Two trees built from the same base primitives must give equal open levels and keys.
    EXPECT_EQ(OpenNodes(first), OpenNodes(second));
    EXPECT_EQ(first.GetLodKeys(), second.GetLodKeys());
}

TEST(ClusterLevel, RefusalsLeaveTheTreeAsItWas)
{
    CapturedOutput quiet;
    PointTree<Ellipsoid> tree(Owner, Bunches(4));
    Measurements measured(&tree);
    // 16 leaves in 4 clusters open level 4.
    tree.AppendClusterLevel(4);
    const TreeState before = StateOf(tree);

    // More clusters than before: the open level would have to close below its own error.
    try
    {
        // 8 clusters would give level 2, which is below the open level 4.
        tree.AppendClusterLevel(8);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "appended clusters must result in a higher error than previous clusters "
                               "(lower number of clusters)");
    }
    EXPECT_TRUE(StateOf(tree) == before);

    EXPECT_THROW(tree.AppendClusterLevel(0), std::invalid_argument);
    EXPECT_TRUE(StateOf(tree) == before);
    // Both refusals happen before any attempt, so only the first call's four measurements exist.
    EXPECT_EQ(measured.shown.size(), 4u); // nothing was clustered or measured
}

TEST(ClusterLevel, FailureDuringAnAttemptLeavesTheTreeAsItWas)
{
    CapturedOutput quiet;
    PointTree<Ellipsoid> tree(Owner, Bunches(4));
    Measurements measured(&tree);
    // Level 16 / 8 = 2 is open before the failing call.
    tree.AppendClusterLevel(8);
    const TreeState before = StateOf(tree);

    unsigned calls = 0;
    // The hook throws on the second attempt, midway through the call.
    measured.onMeasure = [&] {
        if (++calls == 2)
            throw std::runtime_error("evaluator lost its device");
    };
    EXPECT_THROW(tree.AppendClusterLevel(4), std::runtime_error);
    EXPECT_EQ(calls, 2u);
    EXPECT_TRUE(StateOf(tree) == before);

    // The tree still takes the level afterwards.
    measured.onMeasure = nullptr;
    // Once measuring succeeds, level 16 / 4 = 4 is accepted.
    EXPECT_EQ(tree.AppendClusterLevel(4), 4.0f);
}

TEST(ClusterLevel, UnmeasurableLevelIsRefused)
{
    // Errors of FLT_MAX, NaN or infinity in every attempt leave no usable measurement.
    const std::vector<float> scripts[] = {
        {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX},
        {NAN, NAN, NAN, NAN},
        {FLT_MAX, NAN, INFINITY, FLT_MAX},
    };
    for (const std::vector<float>& errors : scripts)
    {
        CapturedOutput quiet;
        PointTree<Ellipsoid> tree(Owner, Bunches(4));
        Measurements measured(&tree, errors);
        const TreeState before = StateOf(tree);
        EXPECT_THROW(tree.AppendClusterLevel(4), std::runtime_error);
        EXPECT_EQ(measured.shown.size(), 4u);
        EXPECT_TRUE(StateOf(tree) == before);
        for (const auto& node : tree.GetNodes())
            EXPECT_EQ(node.GetLevelLow(), -1.0f); // the base level is open again
    }
}

// An evaluator that leaves the overall error unwritten has measured nothing.
TEST(ClusterLevel, UnwrittenOverallErrorIsNoMeasurement)
{
    // A resolution metric whose hooks do nothing, so no attempt receives an error.
    struct SilentMetric : ResolutionErrorMetric
    {
        void DoEnqueue(ResolutionSample*) override {}
        void DoEvaluate() override {}
    } silent;
    FakeCalibrationMetric calibration;
    ScopedErrorMetrics installed{nullptr, &silent, &calibration};
    CapturedOutput quiet;
    PointTree<Ellipsoid> tree(Owner, Bunches(4));
    const TreeState before = StateOf(tree);
    EXPECT_THROW(tree.AppendClusterLevel(4), std::runtime_error);
    EXPECT_TRUE(StateOf(tree) == before);
}

TEST(ClusterLevel, TinyClustersGetNoNode)
{
    CapturedOutput quiet;
    // Two bunches of large leaves and one speck far away: the speck's cluster has far less than a
    // hundredth of the largest effective area.
    std::vector<Ellipsoid> leaves;
    // Eight leaves of size 2 lie in two rows 40 apart along y, with a 0.001 speck at (-40, -40,
    // -40). With three clusters, the speck's cluster gets no node.
    for (unsigned i = 0; i < 4; ++i)
    {
        leaves.push_back(Leaf(float(i), 0, 0, 2.0f));
        leaves.push_back(Leaf(float(i), 40, 0, 2.0f));
    }
    leaves.push_back(Leaf(-40, -40, -40, 0.001f));
    PointTree<Ellipsoid> tree(Owner, leaves);
    Measurements measured(&tree);
    tree.AppendClusterLevel(3);
    for (const std::vector<float>& shown : measured.shown)
        for (std::size_t i = 0; i < shown.size(); i += 6)
            EXPECT_GT(shown[i], -30.0f) << "a node for the speck";
}

TEST(ClusterLevel, LargeFirstLevelIsRefusedUpFront)
{
    CapturedOutput quiet;
    std::vector<Ellipsoid> leaves;
    // 16385 leaves laid out on a grid 128 wide.
    for (unsigned i = 0; i < 16385; ++i)
        leaves.push_back(Leaf(float(i % 128), float(i / 128), 0));
    PointTree<Ellipsoid> tree(Owner, leaves);
    Measurements measured(&tree);
    const TreeState before = StateOf(tree);
    try
    {
        // Asking for as many clusters as there are leaves is refused with std::length_error before
        // the tree changes.
        tree.AppendClusterLevel(16385);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::length_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("would not fit in memory"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(StateOf(tree) == before);
}

// Installs working fakes, so the only failure left is the unsupported primitive type, which must
// leave the tree unchanged.
template <class P>
void ExpectNotImplemented(PointTree<P>& tree)
{
    CapturedOutput quiet;
    FakeResolutionMetric metric;
    FakeCalibrationMetric calibration;
    ScopedErrorMetrics installed(nullptr, &metric, &calibration);
    const TreeState before = StateOf(tree);
    try
    {
        tree.AppendClusterLevel(2);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "not implemented, yet");
    }
    EXPECT_TRUE(StateOf(tree) == before);
}

TEST(ClusterLevel, SphereAndTriangleTreesCannotBeClustered)
{
    // Four spheres of radius 0.5 spaced along x, and four default triangles moved along y.
    std::vector<Sphere> spheres(4);
    std::vector<Triangle> triangles(4);
    for (unsigned i = 0; i < 4; ++i)
    {
        spheres[i].GetCenter() = Position(float(i), 0, 0);
        spheres[i].GetRadius() = Base::Math::LengthF(0.5f);
        triangles[i].GetCenter() = Position(0, float(i), 0);
    }
    PointTree<Sphere> sphereTree(Owner, spheres);
    ExpectNotImplemented(sphereTree);
    PointTree<Triangle> triangleTree(Owner, triangles);
    ExpectNotImplemented(triangleTree);
}

}}}} // namespace Orvelin::Gspt::Data
