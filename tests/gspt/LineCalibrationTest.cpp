// The shape-scale search of line trees against a fake calibration metric.
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LineInput.h"
#include "gspt/LineTree.h"
#include "support/FakeEvaluator.h"
#include "support/LineTreeInvariants.h"
#include "support/ModelBuilder.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {
namespace {

// Used as an error value the metric reports, to check it never wins the search.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Formats with the default stream settings, matching how the calibration lines are compared.
std::string Text(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// getline drops the trailing newline, so output ending in '\n' yields no empty last element.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Two lines; the metric sees the scale each sample applied (read back from a line) and answers
// the error the case gives for the sample's index.
struct Calibration
{
    // The attached line starts where top ends, at (0, 0, 1), and it becomes top's child in the
    // tree below.
    const Line top = MakeLine(P(0, 0, 0), P(0, 0, 1), 0.5f, 0.25f);
    const Line attached = MakeLine(P(0, 0, 1), P(0, 1, 1), 1.0f, 1.0f);
    std::unique_ptr<LineTree> tree = CreateQuietly(Inputs({Input(top, {Input(attached)})}));
    const LineLodNode* topNode = NodeWith(*tree, top);
    const LineLodNode* attachedNode = NodeWith(*tree, attached);
    std::vector<float> scales;
    std::vector<float> errors;
    std::string output;

    void Run(const std::function<float(int)>& errorOf)
    {
        // The applied scale is read from the top node alone; the test below checks that both nodes
        // end up with the same scale.
        const LineLodNode* watched = topNode;
        // Called once per sample. The error index is errors.size() before the push, so samples are
        // numbered 0, 1, 2, … in the order they are measured.
        FakeCalibrationMetric metric([&](CalibrationSample& sample) {
            EXPECT_TRUE(sample.IsApplicable());
            EXPECT_EQ(dynamic_cast<CalibrationTreeSample&>(sample).GetTree(), tree.get());
            scales.push_back(watched->GetLine().GetShapeScale());
            errors.push_back(errorOf(int(errors.size())));
            return errors.back();
        });
        // The fake metric fills the third slot while installed; the first two are left null.
        ScopedErrorMetrics installed(nullptr, nullptr, &metric);
        ::testing::internal::CaptureStdout();
        // Calibrate's per-sample lines and its verdict go to the captured stdout.
        tree->Calibrate();
        output = ::testing::internal::GetCapturedStdout();
    }
};

TEST(LineCalibration, SamplesRunFromAThirdToThreeAFactorApart)
{
    Calibration run;
    run.Run([](int) { return 1.0f; });
    // 101 samples from about 1/3 to 3 form a geometric series. 3 / (1/3) = 9 over 100 steps gives
    // a ratio of 9^(1/100) ≈ 1.0222154, and sample 50 lands on 1.
    ASSERT_EQ(run.scales.size(), 101u);
    EXPECT_EQ(run.scales[0], 0.33333391f);
    EXPECT_EQ(run.scales[50], 1.0f);
    EXPECT_EQ(run.scales[100], 2.99999475f);
    for (std::size_t i = 1; i < run.scales.size(); ++i)
        EXPECT_NEAR(run.scales[i] / run.scales[i - 1], 1.0222154f, 1e-6f) << i;
}

TEST(LineCalibration, LowestMeasuredErrorInsideTheRangeWins)
{
    struct Case
    {
        const char* name;
        std::function<float(int)> error;
        int best; // -1: a border case, scale 1 applied
        // The index of the scale printed in the verdict line, even when scale 1 is applied
        // instead.
        int reported;
    };
    // Ties go to the later sample, and NaN or negative errors are skipped. A best sample at index
    // 0 or 100, or no valid error at all, is a border case: the verdict reports that sample and
    // scale 1 is applied.
    const Case cases[] = {
        {"minimum inside", [](int i) { return std::fabs(float(i - 70)); }, 70, 70},
        {"equal minima: the later wins", [](int i) { return i == 30 || i == 60 ? 0.0f : 1.0f; }, 60, 60},
        {"minimum at the first sample", [](int i) { return float(i); }, -1, 0},
        {"minimum at the last sample", [](int i) { return float(100 - i); }, -1, 100},
        {"flat: the last wins", [](int) { return 0.5f; }, -1, 100},
        {"NaN never wins, also as the first sample",
         [](int i) { return i % 3 == 0 ? NaN : std::fabs(float(i - 40)); }, 40, 40},
        {"unmeasured samples never win", [](int i) { return i % 2 == 0 ? -1.0f : std::fabs(float(i - 41)) + 1.0f; }, 41,
         41},
        {"nothing measured", [](int) { return -1.0f; }, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Calibration run;
        run.Run(c.error);
        ASSERT_EQ(run.scales.size(), 101u);

        const std::vector<std::string> lines = SplitLines(run.output);
        // 101 sample lines plus one verdict line.
        ASSERT_EQ(lines.size(), 102u);
        for (std::size_t i = 0; i < 101; ++i)
            EXPECT_EQ(lines[i], "    " + Text(run.scales[i]) + " -> " + Text(run.errors[i]));
        const float reported = run.scales[std::size_t(c.reported)];
        const float applied = c.best < 0 ? 1.0f : reported;
        EXPECT_EQ(lines[101], c.best < 0 ? "optimal shape scale is border case [" + Text(reported) +
                                               "], using default instead"
                                         : "optimal shape scale: " + Text(reported));
        EXPECT_EQ(run.output.back(), '\n');

        // Both lines take the applied scale: start radius scales linearly and volume with its
        // square.
        for (const auto& [line, node] : {std::make_pair(&run.top, run.topNode), std::make_pair(&run.attached, run.attachedNode)})
        {
            EXPECT_EQ(node->GetLine().GetShapeScale(), applied);
            EXPECT_NEAR(node->GetLine().GetStartRadius().GetValue(), line->GetStartRadius().GetValue() * applied,
                        1e-5f);
            EXPECT_NEAR(node->GetLine().GetVolume(), line->GetVolume() * applied * applied, 1e-4f);
        }
    }
}

TEST(LineCalibration, WithoutMetricNothingChanges)
{
    Calibration run;
    // Snapshot taken before Calibrate to prove that the throw without a metric leaves the tree
    // unchanged.
    const LineTreeSnapshot before(*run.tree);
    EXPECT_THROW(run.tree->Calibrate(), std::logic_error);
    EXPECT_TRUE(LineTreeSnapshot(*run.tree) == before);
}

// A loaded tree has no active lines: the search only reports.
TEST(LineCalibration, LoadedTreeOnlyReports)
{
    auto tree = MakeLineTree(nullptr);
    const LineTreeSnapshot before(*tree);
    FakeCalibrationMetric metric([](CalibrationSample&) { return 1.0f; });
    ScopedErrorMetrics installed(nullptr, nullptr, &metric);
    ::testing::internal::CaptureStdout();
    tree->Calibrate();
    const std::vector<std::string> lines = SplitLines(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(lines.size(), 102u);
    // The metric still measured all 101 samples, yet the snapshot shows the tree is unchanged.
    EXPECT_EQ(metric.pending.measured, 101u);
    EXPECT_TRUE(LineTreeSnapshot(*tree) == before);
}

} // namespace
}}}} // namespace Orvelin::Gspt::Data::Testing
