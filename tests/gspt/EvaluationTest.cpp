// The error evaluation service, its sample records, the merge candidate base and the fake
// evaluator that the construction tests share.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "gspt/ErrorAnalyzer.h"
#include "gspt/ErrorEvaluator.h"
#include "gspt/LineLodNode.h"
#include "gspt/Model.h"
#include "gspt/PointTree.h"
#include "support/FakeEvaluator.h"
#include "support/TestTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

using Testing::EmptyTree;
using Testing::ProbeCandidate;

// The service is a single instance, so the address is the same on every call. It starts with all
// three metrics empty, which assumes no earlier test left a metric installed. Get* returns null
// for an empty slot, while Require* throws a logic_error with a fixed message.
TEST(ErrorEvaluator, StartsEmptyAndMissingMetricsAreRefused)
{
    ErrorEvaluatorImpl& service = ErrorEvaluatorImpl::Instance();
    EXPECT_EQ(&service, &ErrorEvaluatorImpl::Instance());
    EXPECT_EQ(service.GetMergeMetric(), nullptr);
    EXPECT_EQ(service.GetResolutionMetric(), nullptr);
    EXPECT_EQ(service.GetCalibrationMetric(), nullptr);
    // The thrown message is returned as a string, so a call that does not throw shows up as a
    // mismatch against "no exception" instead of aborting the test.
    const auto message = [](auto call) {
        try
        {
            call();
        }
        catch (const std::logic_error& e)
        {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([&] { service.RequireMergeMetric(); }), "no merge error metric installed");
    EXPECT_EQ(message([&] { service.RequireResolutionMetric(); }), "no resolution error metric installed");
    EXPECT_EQ(message([&] { service.RequireCalibrationMetric(); }), "no calibration error metric installed");
}

TEST(ErrorEvaluator, GuardInstallsMetricsAndEmptiesTheServiceAgain)
{
    Testing::FakeMergeMetric merge;
    Testing::FakeCalibrationMetric calibration;
    {
        // A null argument leaves that slot empty. When the guard goes out of scope the service is
        // emptied again, which the checks after the block confirm.
        Testing::ScopedErrorMetrics guard(&merge, nullptr, &calibration);
        ErrorEvaluatorImpl& service = ErrorEvaluatorImpl::Instance();
        EXPECT_EQ(&service.RequireMergeMetric(), &merge);
        EXPECT_EQ(service.GetResolutionMetric(), nullptr);
        EXPECT_EQ(&service.RequireCalibrationMetric(), &calibration);
    }
    EXPECT_EQ(ErrorEvaluatorImpl::Instance().GetMergeMetric(), nullptr);
    EXPECT_EQ(ErrorEvaluatorImpl::Instance().GetCalibrationMetric(), nullptr);
}

TEST(MergeCandidate, RefusedApplyLeavesCandidateUnapplied)
{
    EmptyTree tree;
    ProbeCandidate candidate(&tree, "Probe", {}, 0.25f);
    // When Apply throws, the candidate must still report that it is not applied.
    candidate.refuseApply = true;
    EXPECT_THROW(candidate.Apply(), std::logic_error);
    EXPECT_FALSE(candidate.IsApplied());
}

TEST(MergeCandidate, FreshCandidateStateAndEntryPoints)
{
    EmptyTree tree;
    ProbeCandidate candidate(&tree, "Probe", {}, 0.25f);
    std::uint32_t bits;
    const float error = candidate.GetError();
    // The stored error is compared bit for bit rather than as a float, so any other value fails.
    std::memcpy(&bits, &error, sizeof bits);
    EXPECT_EQ(bits, 0x60AD78ECu); // the float nearest 1e20
    EXPECT_FALSE(candidate.IsApplied());
    EXPECT_EQ(candidate.GetEvaluationStep(), 0u);
    EXPECT_EQ(candidate.GetTree(), &tree);

    candidate.Apply();
    EXPECT_TRUE(candidate.IsApplied());
    candidate.Revert();
    EXPECT_FALSE(candidate.IsApplied());
    EXPECT_EQ(candidate.applies, 1);
    EXPECT_EQ(candidate.reverts, 1);

    EXPECT_EQ(candidate.GetCachedError(), 0.25f);
    // The estimate is computed only on the first call and then cached; the counter shows one
    // estimate for two calls.
    EXPECT_EQ(candidate.GetCachedError(), 0.25f);
    EXPECT_EQ(candidate.estimates, 1);

    // A clone keeps the seed and the cached estimate and asks for no new one.
    std::unique_ptr<MergeCandidate> clone = candidate.Clone();
    auto& probe = dynamic_cast<ProbeCandidate&>(*clone);
    EXPECT_EQ(clone->GetSeed(), candidate.GetSeed());
    EXPECT_EQ(clone->GetCachedError(), 0.25f);
    EXPECT_EQ(probe.estimates, 1);

    // Candidates in an owning list are copied through Clone.
    MergeCandidates list;
    // The list takes ownership of the raw pointer. Copying the list clones each candidate, giving
    // a distinct object with the same seed.
    list.push_back(new ProbeCandidate(&tree, "Probe", {}, 1.0f));
    MergeCandidates copy(list);
    EXPECT_EQ(copy[0].GetSeed(), list[0].GetSeed());
    EXPECT_NE(&copy[0], &list[0]);
}

TEST(MergeCandidate, SetErrorWithStatisticsOffOnlyStoresTheError)
{
    // Relies on statistics being off, which the ErrorStatistics fixture ensures by clearing them
    // after each of its tests.
    ASSERT_FALSE(ErrorAnalyzerImpl::Instance().IsRecording());
    EmptyTree tree;
    ProbeCandidate candidate(&tree, "Probe", {{"x", 1.0f}}, 0.0f);
    candidate.SetError(3.5f);
    EXPECT_EQ(candidate.GetError(), 3.5f);
}

TEST(Tree, DefaultTreeHasNoOwnerAndTreeFloatOne)
{
    EmptyTree tree;
    EXPECT_EQ(tree.GetOwner(), nullptr);
    EXPECT_EQ(tree.GetTreeFloat(), 1.0f);
    Model model;
    EmptyTree owned(&model);
    EXPECT_EQ(owned.GetOwner(), &model);
    EXPECT_EQ(owned.GetTreeFloat(), 1.0f);
}

TEST(NodeOrder, SetsOfNodesFollowCreationNotAddress)
{
    using Node = PointLodNode<PointPrimitives::Sphere>;
    auto first = std::make_unique<Node>();
    auto second = std::make_unique<Node>();
    // The nodes are inserted in reverse order, yet the set iterates first, second, copy. Its order
    // follows creation, and a copy counts as created when it is made.
    auto copy = std::make_unique<Node>(*first); // a copy is a new node, made last
    Node* const order[3] = {first.get(), second.get(), copy.get()};
    boost::ptr_set<Node> nodes;
    nodes.insert(copy.release());
    nodes.insert(second.release());
    nodes.insert(first.release());
    unsigned i = 0;
    for (const Node& node : nodes)
        EXPECT_EQ(&node, order[i++]);

    LineLodNode a, b;
    // ByIdentity puts a first because a was constructed before b, whatever order the initializer
    // lists them in.
    std::set<LineLodNode*, LineLodNode::ByIdentity> active{&b, &a};
    EXPECT_EQ(*active.begin(), &a);
}

TEST(FakeEvaluator, MergeMetricMeasuresScriptedThenComputedErrors)
{
    Testing::FakeMergeMetric metric;
    Testing::ScopedErrorMetrics guard(&metric, nullptr, nullptr);
    EmptyTree tree;
    ProbeCandidate a(&tree, "A", {}, 7.0f), b(&tree, "B", {}, 8.0f), c(&tree, "C", {}, 9.0f);
    // Scripted errors are used in the order the candidates were enqueued. One Evaluate call counts
    // as a single evaluation that measured all three queued candidates.
    metric.Script({0.5f, 0.25f});
    MergeErrorMetric& service = ErrorEvaluatorImpl::Instance().RequireMergeMetric();
    service.Enqueue(&a);
    service.Enqueue(&b);
    service.Enqueue(&c);
    service.Evaluate();
    EXPECT_EQ(a.GetError(), 0.5f);
    EXPECT_EQ(b.GetError(), 0.25f);
    EXPECT_EQ(c.GetError(), 9.0f); // the candidate's own estimate once the script is used up
    EXPECT_EQ(metric.pending.evaluations, 1u);
    EXPECT_EQ(metric.pending.measured, 3u);

    // Evaluate drains the queue, so a second call with nothing enqueued measures nothing.
    service.Evaluate(); // nothing enqueued since: nothing measured again
    EXPECT_EQ(metric.pending.measured, 3u);
    service.CandidateApplied(&b);
    ASSERT_EQ(metric.applied.size(), 1u);
    EXPECT_EQ(metric.applied[0], &b);
}

TEST(FakeEvaluator, ResolutionSamplesGetOneErrorPerResolution)
{
    Model model;
    // The fake gives each resolution the overall error divided by it: 3 / 4 = 0.75 and 3 / 2 =
    // 1.5. A sample without resolutions gets no errors and keeps its overall error of 5.
    const ResolutionSample::Resolutions resolutions{Base::Math::InverseLengthF(4.0f), Base::Math::InverseLengthF(2.0f)};
    ResolutionSample sample(&model, 3.0f, resolutions);
    ResolutionSample bare(&model, 5.0f);
    EXPECT_EQ(sample.GetResolutions().size(), 2u);
    EXPECT_TRUE(sample.GetErrors().empty());
    EXPECT_EQ(sample.GetAuxiliaryQuantity().GetValue(), 0.0f);
    EXPECT_TRUE(bare.GetResolutions().empty());

    Testing::FakeResolutionMetric metric;
    Testing::ScopedErrorMetrics guard(nullptr, &metric, nullptr);
    ResolutionErrorMetric& service = ErrorEvaluatorImpl::Instance().RequireResolutionMetric();
    service.Enqueue(&sample);
    service.Enqueue(&bare);
    service.Evaluate();
    EXPECT_EQ(sample.GetErrors(), (std::vector<float>{0.75f, 1.5f}));
    EXPECT_EQ(sample.GetOverallError(), 3.0f);
    EXPECT_TRUE(bare.GetErrors().empty());
    EXPECT_EQ(bare.GetOverallError(), 5.0f);
    EXPECT_EQ(sample.GetModel(), &model);
}

// A calibration sample that sets the owner's tree float to its value.
class TreeFloatSample : public CalibrationTreeSample
{
public:
    TreeFloatSample(Tree* tree, float value) : CalibrationTreeSample(tree), value(value) {}
    void Apply() override { GetTree()->SetTreeFloat(value); }
    bool IsApplicable() const override { return true; }

private:
    float value;
};

TEST(FakeEvaluator, CalibrationSamplesAreAppliedAndMeasured)
{
    Model model;
    EmptyTree tree(&model);
    TreeFloatSample low(&tree, 0.5f), high(&tree, 2.0f);
    // A fresh sample reports -1 as its error until it is measured, and level 0 with IsAtLevel
    // false.
    EXPECT_EQ(low.GetError(), -1.0f);
    EXPECT_EQ(low.GetLevel(), 0.0f);
    EXPECT_FALSE(low.IsAtLevel());
    EXPECT_EQ(low.GetModel(), &model);

    // The error is how far the applied value is from 1.5.
    Testing::FakeCalibrationMetric metric([&tree](CalibrationSample&) { return std::fabs(tree.GetTreeFloat() - 1.5f); });
    Testing::ScopedErrorMetrics guard(nullptr, nullptr, &metric);
    CalibrationErrorMetric& service = ErrorEvaluatorImpl::Instance().RequireCalibrationMetric();
    service.Enqueue(&low);
    service.Enqueue(&high);
    service.Evaluate();
    EXPECT_EQ(low.GetError(), 1.0f);
    EXPECT_EQ(high.GetError(), 0.5f);
}

}}}} // namespace Orvelin::Gspt::Data::<anonymous>
