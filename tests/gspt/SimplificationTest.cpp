// The greedy merge loop with its candidate pool, the cluster-level schedule, the reference length
// and the construction drivers of the tree model.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/CandidatePool.h"
#include "gspt/ErrorAnalyzer.h"
#include "gspt/LineTree.h"
#include "gspt/Model.h"
#include "gspt/ModelConstruction.h"
#include "gspt/PointTree.h"
#include "support/CapturedOutput.h"
#include "support/FakeEvaluator.h"
#include "support/LinePlant.h"
#include "support/ModelBuilder.h"
#include "support/PairTree.h"
#include "support/TestTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

using Testing::BatchRecordingMetric;
using Testing::CapturedOutput;
using Testing::EventLog;
using Testing::PairTree;

using Pair = std::pair<unsigned, unsigned>;

// Recovers the two node ids of a candidate that a PairTree made. The reference dynamic_cast throws
// std::bad_cast for any other candidate type, so it only fits candidates from a PairTree.
Pair PairOf(const MergeCandidate& candidate)
{
    const auto& c = dynamic_cast<const PairTree::Candidate&>(candidate);
    return {c.First(), c.Second()};
}

// Estimate a * 10 + b: the pairs of the lowest ids are the cheapest.
float ByIds(unsigned a, unsigned b) { return float(a * 10 + b); }

// The progress lines between "Simplify lines...\n" and "\ndone\n".
std::vector<std::string> ProgressLines(const std::string& text)
{
    // Each progress line starts at a '\r' and runs up to the next '\r'. The last one runs up to
    // "\ndone\n". Every returned line keeps its leading '\r', which is why the expected prefixes
    // in ProgressLineAfterEveryMerge begin with "\r".
    std::vector<std::string> lines;
    std::size_t at = text.find('\r');
    while (at != std::string::npos)
    {
        const std::size_t next = text.find('\r', at + 1);
        // For the last segment the length is measured to "\ndone\n". If that marker is missing,
        // find gives npos, and npos - at as a length makes substr take the rest of the text.
        lines.push_back(text.substr(at, (next == std::string::npos ? text.find("\ndone\n", at) : next) - at));
        at = next;
    }
    return lines;
}

// Runs the loop with the given sizes and keeps its text.
struct LoopRun
{
    // Runs MergeGreedily once into a string stream. It keeps the returned value, which the tests
    // compare with the last merge level, and everything the loop printed.
    LoopRun(PairTree& tree, MergeErrorMetric& metric, const PoolParameters& parameters,
            const MergedHook& merged = nullptr)
    {
        std::ostringstream out;
        highest = MergeGreedily(tree, metric, parameters, out, merged);
        text = out.str();
    }
    float highest;
    std::string text;
};

// With n nodes every merge removes one active node, so the loop makes n - 1 merges, at levels 1
// through n - 1, before one node is left.
TEST(CandidatePool, MergesUntilOneNodeIsLeftWithLevelsOneToNMinusOne)
{
    for (unsigned n : {5u, 7u, 10u})
    {
        SCOPED_TRACE(n);
        PairTree tree(n, ByIds);
        BatchRecordingMetric metric;
        const LoopRun run(tree, metric, PoolParameters());
        EXPECT_EQ(run.highest, float(n - 1));
        EXPECT_EQ(metric.applied, n - 1);
        EXPECT_EQ(tree.active.size(), 1u);
        std::vector<float> expected;
        for (unsigned level = 1; level < n; ++level)
            expected.push_back(float(level));
        EXPECT_EQ(metric.appliedLevels, expected);
        EXPECT_EQ(tree.levels, expected);
        // 18 is the length of "Simplify lines...\n", and 6 on the next line is the length of
        // "\ndone\n".
        EXPECT_EQ(run.text.substr(0, 18), "Simplify lines...\n");
        EXPECT_EQ(run.text.substr(run.text.size() - 6), "\ndone\n");
        // After the run, the analyzer's base error equals the highest merge level, n - 1.
        EXPECT_EQ(ErrorAnalyzerImpl::Instance().GetBaseError(), float(n - 1));
    }
}

TEST(CandidatePool, TreeWithoutCandidatesEndsAtOnce)
{
    // Zero or one node gives no pair to merge. The loop still asks the tree once for 50
    // candidates, the default 50 per tree times multiplier 1, and prints only its header and
    // footer.
    for (unsigned n : {0u, 1u})
    {
        PairTree tree(n, ByIds);
        BatchRecordingMetric metric;
        const LoopRun run(tree, metric, PoolParameters());
        EXPECT_EQ(run.highest, 0.0f);
        EXPECT_EQ(run.text, "Simplify lines...\n\ndone\n");
        EXPECT_EQ(metric.applied, 0u);
        EXPECT_EQ(tree.requested, std::vector<unsigned>{50u});
    }
}

TEST(CandidatePool, EachMergeIsLevelledAppliedRecordedAndReportedInThatOrder)
{
    EventLog log;
    PairTree tree(3, ByIds, &log);
    // The metric returns each candidate's cached estimate as its measured error. With ByIds, 0+1
    // costs 1, 0+2 costs 2 and 1+2 costs 12, so 0+1 goes first.
    BatchRecordingMetric metric([](MergeCandidate& c) { return c.GetCachedError(); }, &log);
    const LoopRun run(tree, metric, PoolParameters(), [&log](float level) {
        log.push_back("merged " + std::to_string(int(level)));
    });
    // The cheapest pair first; then the only pair left, the merged node 3 with node 2.
    EXPECT_EQ(log, (EventLog{"apply 0+1 at 1", "merged 1", "applied 1 after merge", "apply 2+3 at 2", "merged 2",
                             "applied 2 after merge"}));
}

TEST(CandidatePool, ProgressLineAfterEveryMerge)
{
    PairTree tree(4, ByIds);
    BatchRecordingMetric metric;
    const LoopRun run(tree, metric, PoolParameters());
    const std::vector<std::string> lines = ProgressLines(run.text);
    ASSERT_EQ(lines.size(), 3u);
    const char* starts[] = {"\r1/4, 25%, ", "\r2/4, 50%, ", "\r3/4, 75%, "};
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        // rfind with position 0 tests only whether the line starts with the expected prefix.
        EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("s elapsed, "), std::string::npos);
        // Lines shorter than 79 characters are expected to be padded with spaces to 79. A longer
        // line must contain no double space, which shows it got no padding.
        EXPECT_GE(lines[i].size(), 79u);
        if (lines[i].size() > 79)
        {
            EXPECT_EQ(lines[i].find("  "), std::string::npos) << "padded although longer than 79";
        }
    }
}

TEST(CandidatePool, FreshCandidatesArePreselectedByEstimateKeepingTheOrderOfEqualOnes)
{
    // Pairs of 4 nodes in generation order: 0+1, 0+2, 0+3, 1+2, 1+3, 2+3.
    const auto estimate = [](unsigned a, unsigned b) { return (a == 0 && b == 1) || (a == 2) ? 5.0f : 1.0f; };
    // Estimates in generation order are 5, 1, 1, 1, 1, 5. The tree is asked for 3 * 2 = 6
    // candidates, and the 3 lowest are kept in order: 0+2, 0+3 and 1+2. 1+3 is dropped as the
    // fourth of the equal ones.
    PairTree tree(4, estimate);
    BatchRecordingMetric metric;
    PoolParameters parameters;
    parameters.candidatesPerTree = 3;
    parameters.candidateMultiplier = 2;
    CandidatePool pool(tree, metric, parameters);
    pool.GenerateCandidates(0);
    EXPECT_EQ(tree.requested, std::vector<unsigned>{6u});
    ASSERT_EQ(metric.batches.size(), 1u);
    EXPECT_EQ(metric.batches[0].size, 3u);
    std::vector<Pair> chosen;
    while (auto candidate = pool.ChooseCandidate(0))
    {
        // Every fresh candidate carries the step it was generated at, here 0.
        EXPECT_EQ(candidate->GetEvaluationStep(), 0u);
        chosen.push_back(PairOf(*candidate));
    }
    EXPECT_EQ(chosen, (std::vector<Pair>{{0, 2}, {0, 3}, {1, 2}}));
}

TEST(CandidatePool, ChoosesByMeasuredErrorAndFirstInsertedAmongEqualOnes)
{
    struct Case
    {
        std::vector<float> measured; // for 0+1, 0+2, 1+2
        std::vector<Pair> order;
    };
    // Each case lists the measured errors and the order in which the pool must hand candidates
    // out. Ties keep insertion order, and the NaN case shows that a NaN error is chosen after
    // every number.
    const Case cases[] = {
        {{3, 2, 1}, {{1, 2}, {0, 2}, {0, 1}}},
        {{2, 2, 2}, {{0, 1}, {0, 2}, {1, 2}}},
        {{4, 1, 1}, {{0, 2}, {1, 2}, {0, 1}}},
        {{NAN, 7, 1}, {{1, 2}, {0, 2}, {0, 1}}},
    };
    for (const Case& c : cases)
    {
        PairTree tree(3, ByIds);
        Testing::FakeMergeMetric metric;
        metric.Script(c.measured);
        CandidatePool pool(tree, metric, PoolParameters());
        pool.GenerateCandidates(0);
        std::vector<Pair> chosen;
        while (auto candidate = pool.ChooseCandidate(0))
            chosen.push_back(PairOf(*candidate));
        EXPECT_EQ(chosen, c.order);
    }
}

TEST(CandidatePool, NextCandidateTrimsThePoolToItsLimitKeepingTheBest)
{
    // ByIds makes 0+1, 0+2 and 0+3 the three cheapest pairs, at 1, 2 and 3. With a limit of 2,
    // handing out 0+1 leaves exactly 0+2 and 0+3.
    PairTree tree(5, ByIds); // ten pairs
    BatchRecordingMetric metric;
    PoolParameters parameters;
    parameters.candidatePoolLimit = 2;
    CandidatePool pool(tree, metric, parameters);
    auto first = pool.NextCandidate(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(PairOf(*first), Pair(0, 1));
    EXPECT_EQ(pool.GetSize(), 2u);
    EXPECT_EQ(PairOf(*pool.ChooseCandidate(0)), Pair(0, 2));
    EXPECT_EQ(PairOf(*pool.ChooseCandidate(0)), Pair(0, 3));
}

TEST(CandidatePool, OutdatedCandidatesAreRemeasuredInBatchesUpToTheLimitAndInvalidOnesDropped)
{
    // Every new measurement of a candidate costs 100 more, so refreshed candidates sink behind the
    // outdated ones and every valid outdated candidate is measured again before one is chosen.
    PairTree tree(6, ByIds); // 15 pairs
    // While a candidate's error is still 1e20f, the metric returns its cached estimate. After
    // that, each measurement adds 100 to the previous error, so a remeasured candidate always
    // costs more than before.
    BatchRecordingMetric metric([](MergeCandidate& c) {
        return c.GetError() == 1e20f ? c.GetCachedError() : c.GetError() + 100.0f;
    });
    PoolParameters parameters;
    parameters.staleBatchLimit = 3;
    CandidatePool pool(tree, metric, parameters);
    pool.GenerateCandidates(0);
    auto chosen = pool.ChooseCandidate(0);
    chosen->SetError(1.0f);
    // Merging 0+1 invalidates the 8 other pairs that contain node 0 or 1. Of the 14 pairs left in
    // the pool, only the 6 among nodes 2..5 stay valid.
    chosen->Apply(); // 0+1 leaves the six pairs among 2..5 valid
    // Clearing the fresh batch of step 0 leaves only the batches measured while choosing at step
    // 1.
    metric.batches.clear();
    auto next = pool.ChooseCandidate(1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetEvaluationStep(), 1u);
    EXPECT_EQ(PairOf(*next), Pair(2, 3));
    std::vector<unsigned> sizes;
    for (const auto& batch : metric.batches)
    {
        // A batch where remeasured equals size holds only outdated candidates, none fresh.
        EXPECT_EQ(batch.remeasured, batch.size);
        sizes.push_back(batch.size);
    }
    // The 6 valid outdated pairs are measured again in batches capped at staleBatchLimit 3, which
    // gives two batches of 3.
    EXPECT_EQ(sizes, (std::vector<unsigned>{3, 3}));
    // Five candidates remain: the 6 remeasured ones minus 2+3, which was handed out.
    EXPECT_EQ(pool.GetSize(), 5u); // the eight pairs with node 0 or 1 are gone
}

TEST(CandidatePool, WholeRunMeasuresFreshAndOutdatedCandidatesInSeparateBoundedBatches)
{
    for (unsigned limit : {1u, 2u, 10u})
    {
        SCOPED_TRACE(limit);
        // The estimate (a * 7 + b * 3) % 11 spreads the pair costs between 0 and 10, so the choice
        // depends on more than the node ids.
        PairTree tree(9, [](unsigned a, unsigned b) { return float((a * 7 + b * 3) % 11); });
        BatchRecordingMetric metric([](MergeCandidate& c) {
            return c.GetError() == 1e20f ? c.GetCachedError() : c.GetError() + 1.0f;
        });
        PoolParameters parameters;
        parameters.staleBatchLimit = limit;
        parameters.candidatesPerTree = 20;
        const LoopRun run(tree, metric, parameters);
        EXPECT_EQ(run.highest, 8.0f);
        unsigned remeasured = 0;
        for (const auto& batch : metric.batches)
        {
            // A batch with nothing remeasured is a fresh batch, and only mixed or outdated batches
            // are checked here.
            if (batch.remeasured == 0)
                continue;
            EXPECT_EQ(batch.remeasured, batch.size) << "fresh and outdated candidates in one batch";
            EXPECT_LE(batch.size, limit);
            remeasured += batch.remeasured;
        }
        // This makes sure some remeasuring took place, so the batch checks above are not vacuous.
        EXPECT_GT(remeasured, 0u);
    }
}

TEST(CandidatePool, EqualErrorsAreChosenInOrderOfInsertion)
{
    // All errors equal: the outdated 2+3 of the first generation is measured again and goes in
    // behind the fresh 2+3, 2+4 and 3+4, so the fresh 2+3 wins.
    EventLog log;
    PairTree tree(4, [](unsigned, unsigned) { return 1.0f; }, &log);
    Testing::FakeMergeMetric metric([](MergeCandidate&) { return 1.0f; });
    std::ostringstream out;
    // The merged nodes take the next free ids: 0+1 becomes 4 and 2+3 becomes 5, which leaves 4+5
    // as the last merge at level 3.
    EXPECT_EQ(MergeGreedily(tree, metric, PoolParameters(), out), 3.0f);
    EXPECT_EQ(log, (EventLog{"apply 0+1 at 1", "apply 2+3 at 2", "apply 4+5 at 3"}));
}

// The greedy loop over real line trees: chains merge by straightening, fans by combining, the
// binary plant by both.
class LineSimplification : public testing::Test
{
protected:
    // Every new measurement costs one more, so outdated candidates are measured again.
    LineSimplification()
        : metric([](MergeCandidate& c) { return c.GetError() == 1e20f ? c.GetCachedError() : c.GetError() + 1.0f; }),
          metrics(&metric, nullptr, nullptr)
    {
    }
    // The stale batch limit is set through a static Model setter and outlives the fixture. The
    // destructor restores 10, the default that PoolParameters checks, so later tests start from
    // the same sizes.
    ~LineSimplification() override { Model::SetStaleBatchLimit(10); }

    // The plant's line tree is built while output is captured, so anything its construction prints
    // stays out of the test log.
    std::unique_ptr<LineTree> MakeTree(int count, const Testing::ParentOf& parentOf)
    {
        const CapturedOutput quiet;
        return std::make_unique<LineTree>(&model, Testing::MakeLinePlant(count, parentOf));
    }
    // The captured text is kept in `text` for the assertions after the call.
    float Simplify(LineTree& tree)
    {
        const CapturedOutput output;
        const float highest = model.SimplifyLines(tree);
        text = output.Text();
        return highest;
    }

    // metric is declared before metrics, so it is constructed before metrics takes its address.
    // metrics installs only the merge metric; the resolution and calibration slots stay null.
    BatchRecordingMetric metric;
    Testing::ScopedErrorMetrics metrics;
    Model model;
    std::string text;
};

TEST_F(LineSimplification, MergesEveryLineIntoOne)
{
    struct Case
    {
        const char* name;
        int count;
        Testing::ParentOf parentOf;
        unsigned staleBatchLimit;
    };
    const Case cases[] = {
        {"chain", 5, Testing::Plants::Chain, 10},
        {"fan", 7, Testing::Plants::Fan, 2},
        {"binary", 10, Testing::Plants::Binary, 3},
        {"binary", 9, Testing::Plants::Binary, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name + std::to_string(c.count));
        // Every case sets its own stale batch limit, which stays set for the next case and is
        // reset only by the fixture's destructor.
        Model::SetStaleBatchLimit(c.staleBatchLimit);
        // The fixture's metric is shared by all cases. Applied merges are therefore counted as a
        // difference, and the batches are cleared before each case.
        const unsigned appliedBefore = metric.applied;
        metric.batches.clear();
        auto tree = MakeTree(c.count, c.parentOf);
        EXPECT_EQ(Simplify(*tree), float(c.count - 1));
        EXPECT_EQ(metric.applied - appliedBefore, unsigned(c.count - 1));
        EXPECT_EQ(tree->GetActiveNodes().size(), 1u);
        EXPECT_EQ(text.substr(text.size() - 6), "\ndone\n");
        // The run prints one progress line for each of the count - 1 merges.
        EXPECT_EQ(ProgressLines(text).size(), std::size_t(c.count - 1));
        for (const auto& batch : metric.batches)
            if (batch.remeasured > 0)
            {
                EXPECT_EQ(batch.remeasured, batch.size);
                EXPECT_LE(batch.size, c.staleBatchLimit);
            }
        // Every merge level is in the tree, and the key table only grows coarser.
        const std::vector<float> levels = tree->GetLevels();
        for (int level = 1; level < c.count; ++level)
            EXPECT_NE(std::find(levels.begin(), levels.end(), float(level)), levels.end()) << level;
        const LodKeys& keys = tree->GetLodKeys();
        ASSERT_FALSE(keys.empty());
        // The key table starts at level 0. Each later key has a strictly higher level and a
        // strictly smaller resolution value.
        EXPECT_EQ(keys.front().level, 0.0f);
        for (std::size_t k = 1; k < keys.size(); ++k)
        {
            EXPECT_LT(keys[k].resolution.GetValue(), keys[k - 1].resolution.GetValue());
            EXPECT_GT(keys[k].level, keys[k - 1].level);
        }
    }
}

TEST_F(LineSimplification, TreeWithoutCandidatesEndsAtOnce)
{
    for (int count : {0, 1})
    {
        auto tree = MakeTree(count, Testing::Plants::Fan);
        EXPECT_EQ(Simplify(*tree), 0.0f);
        EXPECT_EQ(text, "Simplify lines...\n\ndone\n");
        EXPECT_EQ(metric.applied, 0u);
    }
}

TEST_F(LineSimplification, BuildLodTakesTheHighestLevelAndTheGrownBox)
{
    // The six-node binary plant needs five merges, so BuildLod is expected to report 5 as the
    // model's highest level.
    ModelTestAccess::Trees(model).push_back(MakeTree(6, Testing::Plants::Binary).release());
    const int revision = model.GetRevision();
    {
        const CapturedOutput output;
        model.BuildLod();
        text = output.Text();
    }
    EXPECT_EQ(model.GetMaxLevel(), 5.0f);
    // Building the LOD here raises the model's revision by exactly two.
    EXPECT_EQ(model.GetRevision(), revision + 2);
    EXPECT_EQ(model.GetActiveTrees().size(), 1u);
    EXPECT_FALSE(model.GetBoundingBox().IsEmpty());
    EXPECT_EQ(text.rfind("Simplify lines...\n", 0), 0u);
}

TEST(ClusterLevels, ScheduleQuartersTheClusterCount)
{
    struct Case
    {
        unsigned nodes;
        std::vector<unsigned> counts;
        std::string text;
    };
    const Case cases[] = {
        {100, {100, 25, 7, 2, 1}, "Simplify ellipsoids...\n100, 25, 7, 2, 1, \ndone\n"},
        {5, {5, 2, 1}, "Simplify ellipsoids...\n5, 2, 1, \ndone\n"},
        {1, {1}, "Simplify ellipsoids...\n1, \ndone\n"},
        {0, {}, "Simplify ellipsoids...\n\ndone\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nodes);
        // The expected counts are the previous count divided by 4 and rounded up, down to 1: 100
        // gives 25, then 7, 2 and 1, and 5 gives 2 and 1. Zero nodes give no level at all.
        std::vector<unsigned> counts;
        // With a level of nodes / k, the final single cluster has level nodes, so 100 nodes end at
        // 100 and 0 nodes return 0.
        std::ostringstream out;
        // The level of k clusters is the mean number of nodes per cluster.
        const float highest = AppendClusterLevels(c.nodes,
                                                  [&](unsigned k) {
                                                      counts.push_back(k);
                                                      return float(c.nodes) / float(k);
                                                  },
                                                  out);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(out.str(), c.text);
        EXPECT_EQ(highest, c.nodes ? float(c.nodes) : 0.0f);
    }
}

TEST(ClusterLevels, EmptyEllipsoidTreeGetsNoLevel)
{
    Model model;
    PointTree<PointPrimitives::Ellipsoid> tree;
    const CapturedOutput output;
    // An empty ellipsoid tree gets no level, no LOD key and no node.
    EXPECT_EQ(model.SimplifyEllipsoids(tree), 0.0f);
    EXPECT_EQ(output.Text(), "Simplify ellipsoids...\n\ndone\n");
    EXPECT_TRUE(tree.GetLodKeys().empty());
    EXPECT_TRUE(tree.GetNodes().empty());
}

TEST(ClusterLevels, HundredEllipsoidsEndInOneCluster)
{
    Testing::FakeResolutionMetric resolution;
    Testing::FakeCalibrationMetric calibration;
    Testing::ScopedErrorMetrics metrics(nullptr, &resolution, &calibration);
    Model model;
    std::vector<PointPrimitives::Ellipsoid> leaves;
    // The 100 ellipsoids lie on a 10 by 10 grid, and the third coordinate cycles through 0, 1 and
    // 2.
    for (unsigned i = 0; i < 100; ++i)
        leaves.emplace_back(Testing::Pos(float(i % 10), float(i / 10), float(i % 3)), Testing::Pos(0.3f, 0.2f, 0.1f),
                            Base::Math::Matrix3f::Identity(), Material(), 1.0f, 0.0f, 1.0f, 1.0f);
    auto tree = [&] {
        const CapturedOutput quiet;
        return std::make_unique<PointTree<PointPrimitives::Ellipsoid>>(&model, leaves);
    }();
    std::string text;
    {
        const CapturedOutput output;
        EXPECT_EQ(model.SimplifyEllipsoids(*tree), 100.0f);
        text = output.Text();
    }
    // The cluster levels report their calibrations between the counts.
    EXPECT_EQ(text.rfind("Simplify ellipsoids...\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 6), "\ndone\n");
    std::vector<unsigned> counts;
    // A count is a run of digits directly after a newline followed by ", ". This picks out the
    // five counts even though other report lines lie between them.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    {
        std::size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > at + 1 && text.compare(end, 2, ", ") == 0)
            counts.push_back(unsigned(std::stoul(text.substr(at + 1, end - at - 1))));
    }
    EXPECT_EQ(counts, (std::vector<unsigned>{100, 25, 7, 2, 1}));
    // Simplifying leaves the node count at 100.
    EXPECT_EQ(tree->GetNodeCount(), 100u);
    const std::vector<float> levels = tree->GetLevels();
    // The levels are 100 divided by each count: 100/100 = 1, 100/25 = 4, 100/7, 100/2 = 50 and
    // 100/1 = 100.
    for (float level : {1.0f, 4.0f, 100.0f / 7.0f, 50.0f, 100.0f})
        EXPECT_NE(std::find(levels.begin(), levels.end(), level), levels.end()) << level;
}

TEST(ReferenceLength, TwiceTheMeanPrimitiveSize)
{
    Model model;
    std::vector<PointPrimitives::Sphere> spheres(2);
    // Radii 1 and 3 have a mean of 2, and twice that gives 4.
    spheres[0].GetRadius() = Base::Math::LengthF(1.0f);
    spheres[1].GetRadius() = Base::Math::LengthF(3.0f);
    model.SetReferenceLength(&spheres);
    EXPECT_EQ(model.GetReferenceLength().GetValue(), 4.0f);

    std::vector<PointPrimitives::Ellipsoid> ellipsoids(2);
    // The mean extents are 2 for (1, 2, 3) and 3 for (3, 3, 3). Their mean is 2.5, and twice that
    // gives 5.
    ellipsoids[0].GetExtents() = Testing::Pos(1, 2, 3);
    ellipsoids[1].GetExtents() = Testing::Pos(3, 3, 3);
    model.SetReferenceLength(&ellipsoids);
    EXPECT_FLOAT_EQ(model.GetReferenceLength().GetValue(), 5.0f);

    // A right triangle of area pi has the size of a unit disc.
    std::vector<PointPrimitives::Triangle> triangles(1);
    // Legs 2 and pi from the default corner give area pi. The disc of equal area has radius 1, and
    // twice that gives 2.
    triangles[0].GetCorner(1) = Testing::Pos(2, 0, 0);
    triangles[0].GetCorner(2) = Testing::Pos(0, 3.14159265f, 0);
    model.SetReferenceLength(&triangles);
    EXPECT_FLOAT_EQ(model.GetReferenceLength().GetValue(), 2.0f);
}

TEST(ReferenceLength, NoPrimitivesGiveOne)
{
    Model model;
    std::vector<PointPrimitives::Sphere> none;
    std::vector<PointPrimitives::Sphere> one(1);
    one[0].GetRadius() = Base::Math::LengthF(3.0f);
    // An empty vector, or a null pointer of any of the three primitive types, resets the length to
    // 1 even after a nonzero one was set.
    model.SetReferenceLength(&one);
    model.SetReferenceLength(&none);
    EXPECT_EQ(model.GetReferenceLength().GetValue(), 1.0f);
    model.SetReferenceLength(&one);
    model.SetReferenceLength(static_cast<const std::vector<PointPrimitives::Sphere>*>(nullptr));
    EXPECT_EQ(model.GetReferenceLength().GetValue(), 1.0f);
    model.SetReferenceLength(static_cast<const std::vector<PointPrimitives::Triangle>*>(nullptr));
    EXPECT_EQ(model.GetReferenceLength().GetValue(), 1.0f);
    model.SetReferenceLength(static_cast<const std::vector<PointPrimitives::Ellipsoid>*>(nullptr));
    EXPECT_EQ(model.GetReferenceLength().GetValue(), 1.0f);
}

// What a tree saw of its model when it was asked to calibrate or for candidates.
struct Sighting
{
    // Names the call in which the model was seen, such as "line candidates".
    std::string what;
    int revision;
    std::size_t activeTrees;
    // Holds the transparency of each mesh the model iterated at that moment, in iteration order.
    std::vector<bool> meshTransparency;

    // Equality and streaming let EXPECT_EQ compare sightings and print the ones that differ.
    bool operator==(const Sighting& o) const
    {
        return what == o.what && revision == o.revision && activeTrees == o.activeTrees &&
               meshTransparency == o.meshTransparency;
    }
    friend std::ostream& operator<<(std::ostream& out, const Sighting& s)
    {
        out << s.what << " at revision " << s.revision << ", " << s.activeTrees << " trees, meshes";
        for (bool transparent : s.meshTransparency)
            out << (transparent ? " transparent" : " opaque");
        return out;
    }
};

// Records what the owning model of `tree` shows at this moment.
void SeeModel(std::vector<Sighting>& seen, const std::string& what, const Tree& tree)
{
    // The reference dynamic_cast throws std::bad_cast unless the tree's owner is a Model, so the
    // tree must have its owner set before it is used here.
    const Model& model = dynamic_cast<const Model&>(*tree.GetOwner());
    Sighting sighting{what, model.GetRevision(), model.GetActiveTrees().size(), {}};
    for (auto mesh = model.GetMeshesBegin(); mesh != model.GetMeshesEnd(); ++mesh)
        sighting.meshTransparency.push_back((*mesh)->IsTransparent());
    seen.push_back(sighting);
}

// A line tree that offers no merges and records what it saw.
class WatchedLineTree : public LineTree
{
public:
    explicit WatchedLineTree(std::vector<Sighting>& seen) : seen(seen) {}
    std::vector<unsigned> requested;

protected:
    // Records the requested count and what the model showed, then returns an empty set of
    // candidates, so simplifying this tree never merges.
    std::unique_ptr<MergeCandidates> MakeMergeCandidates(unsigned n) override
    {
        requested.push_back(n);
        SeeModel(seen, "line candidates", *this);
        return std::make_unique<MergeCandidates>();
    }
    void CalibrateShapes() override { SeeModel(seen, "line calibration", *this); }

private:
    std::vector<Sighting>& seen;
};

// A tree that records the model only during calibration; it takes everything else from
// Testing::EmptyTree.
class WatchedPointTree : public Testing::EmptyTree
{
public:
    explicit WatchedPointTree(std::vector<Sighting>& seen) : seen(seen) {}

protected:
    void CalibrateShapes() override { SeeModel(seen, "point calibration", *this); }

private:
    std::vector<Sighting>& seen;
};

class ConstructionDrivers : public testing::Test
{
protected:
    ConstructionDrivers() : metrics(&metric, nullptr, nullptr)
    {
        // The fixture model holds three trees, in this order: a watched point tree, a watched line
        // tree and an empty ellipsoid tree.
        ModelTestAccess::MeshSetOf(model) = Testing::MakeMeshSet(); // opaque, transparent, opaque
        auto& trees = ModelTestAccess::Trees(model);
        trees.push_back(new WatchedPointTree(seen));
        lineTree = new WatchedLineTree(seen);
        trees.push_back(lineTree);
        trees.push_back(new PointTree<PointPrimitives::Ellipsoid>());
        // Every tree needs its owner set so that SeeModel can reach the model through GetOwner.
        for (Tree& tree : trees)
            tree.SetOwner(&model);
        model.UpdateActiveSets(true, true);
    }
    // The four pool sizes are set through static Model setters and outlive the fixture. The
    // destructor restores the defaults checked in LineSimplificationUsesTheProcessWideSizes.
    ~ConstructionDrivers() override
    {
        Model::SetCandidatePoolLimit(50);
        Model::SetCandidatesPerTree(50);
        Model::SetCandidateMultiplier(1);
        Model::SetStaleBatchLimit(10);
    }

    Testing::FakeMergeMetric metric;
    Testing::ScopedErrorMetrics metrics;
    Model model;
    std::vector<Sighting> seen;
    WatchedLineTree* lineTree;
};

TEST_F(ConstructionDrivers, CalibrationActivatesEachTreeWithItsMeshesAlone)
{
    auto& trees = ModelTestAccess::Trees(model);
    trees.pop_back(); // the ellipsoid tree's own calibration is tested with the primitives
    {
        const CapturedOutput output;
        model.CalibratePrimitives();
        EXPECT_EQ(output.Text(), "calibrate primitives...\n");
    }
    // During calibration each tree is the only active tree. The point tree sees only the
    // transparent mesh at revision 2, and the line tree sees the two opaque meshes at revision 3.
    EXPECT_EQ(seen, (std::vector<Sighting>{{"point calibration", 2, 1, {true}},
                                           {"line calibration", 3, 1, {false, false}}}));
    // Afterwards the revision has moved on to 4, and both trees and all three meshes are active
    // again.
    EXPECT_EQ(model.GetRevision(), 4);
    EXPECT_EQ(model.GetActiveTrees().size(), 2u);
    EXPECT_EQ(std::distance(model.GetMeshesBegin(), model.GetMeshesEnd()), 3);
}

TEST_F(ConstructionDrivers, BuildLodSimplifiesLineAndEllipsoidTreesOnly)
{
    {
        const CapturedOutput output;
        model.BuildLod();
        EXPECT_EQ(output.Text(), "Simplify lines...\n\ndone\nSimplify ellipsoids...\n\ndone\n");
    }
    // Of the three trees, only the line tree is asked for candidates. It sees itself alone with
    // the opaque meshes, and the point tree is never touched.
    EXPECT_EQ(seen, (std::vector<Sighting>{{"line candidates", 2, 1, {false, false}}}));
    EXPECT_EQ(model.GetRevision(), 4); // lines, ellipsoids, everything
    EXPECT_EQ(model.GetActiveTrees().size(), 3u);
    // No merge took place, so the highest level stays 0.
    EXPECT_EQ(model.GetMaxLevel(), 0.0f);
}

TEST_F(ConstructionDrivers, LineSimplificationUsesTheProcessWideSizes)
{
    const PoolParameters defaults;
    EXPECT_EQ(defaults.candidatePoolLimit, 50u);
    EXPECT_EQ(defaults.candidatesPerTree, 50u);
    EXPECT_EQ(defaults.candidateMultiplier, 1u);
    EXPECT_EQ(defaults.staleBatchLimit, 10u);
    Model::SetCandidatesPerTree(7);
    Model::SetCandidateMultiplier(3);
    Model::SetCandidatePoolLimit(4);
    Model::SetStaleBatchLimit(2);
    EXPECT_EQ(Model::GetPoolParameters().candidatePoolLimit, 4u);
    EXPECT_EQ(Model::GetPoolParameters().staleBatchLimit, 2u);
    {
        const CapturedOutput quiet;
        EXPECT_EQ(model.SimplifyLines(*lineTree), 0.0f);
    }
    // The tree is asked for 7 * 3 = 21 candidates, which shows the loop reads the sizes that the
    // setters changed.
    EXPECT_EQ(lineTree->requested, std::vector<unsigned>{21u});
}

TEST_F(ConstructionDrivers, LineSimplificationNeedsTheMergeMetric)
{
    // Removing the merge metric makes BuildLod throw std::logic_error before the line tree is
    // asked for any candidate.
    ErrorEvaluatorImpl::Instance().SetMergeMetric(nullptr);
    try
    {
        model.BuildLod();
        // This line is reached only if BuildLod returned without throwing.
        FAIL() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "no merge error metric installed");
    }
    EXPECT_TRUE(lineTree->requested.empty());
}

}}}} // namespace Orvelin::Gspt::Data
