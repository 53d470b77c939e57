// The billboard-cloud model built from parts: its alpha threshold is calibrated over 0.30 to
// 0.70, with the default 0.5 where the best threshold lies on the border of that range.
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeEvaluator.h"
#include "support/ModelBuilder.h"

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;

namespace {

// Thresholds step by 0.01 from 0.30, so 41 samples reach 0.70. Sample index i stands for 0.30 +
// 0.01 i, and index 20 stands for 0.50.
constexpr unsigned SampleCount = 41;

// The dynamic_cast to a reference throws std::bad_cast, which fails the test, if the metric is
// handed any other kind of sample.
float ThresholdOf(const CalibrationSample& sample)
{
    return dynamic_cast<const AlphaThresholdCalibrationSample&>(sample).GetThreshold();
}

struct Calibrated
{
    std::unique_ptr<ModelTxfc> model;
    std::vector<float> thresholds; // as the samples arrived
    std::vector<float> applied;    // the model's threshold while each sample was measured
    // Everything printed to standard output while the model was built: one line per sample, then
    // the verdict.
    std::string text;
};

// Builds a model from the parts of the builder's billboard model while `errors` (by sample index)
// answers the calibration metric.
Calibrated CalibrateWith(const std::vector<float>& errors)
{
    Calibrated result;
    // Records each sample's threshold and the threshold the model carries at that moment, then
    // answers with errors.at(n) for the n-th sample. at() throws if more samples arrive than
    // errors were given.
    FakeCalibrationMetric metric([&](CalibrationSample& sample) {
        result.thresholds.push_back(ThresholdOf(sample));
        result.applied.push_back(static_cast<ModelTxfc*>(sample.GetModel())->GetAlphaThreshold());
        return errors.at(result.thresholds.size() - 1);
    });
    // Installs the fake as the calibration metric for this scope only; the other two metric slots
    // stay empty.
    ScopedErrorMetrics scope(nullptr, nullptr, &metric);
    auto donor = MakeModelTxfc();
    auto levels = std::make_unique<ModelTxfc::Levels>();
    // The swap hands the donor's levels to the new container and leaves the donor holding the
    // empty one.
    levels->swap(ModelTestAccess::Levels(*donor));
    // Calibration runs inside the constructor, so standard output is captured around it.
    testing::internal::CaptureStdout();
    result.model = std::make_unique<ModelTxfc>(std::move(ModelTestAccess::MeshSetOf(*donor)), std::move(levels));
    result.text = testing::internal::GetCapturedStdout();
    // All samples are evaluated in a single pass.
    EXPECT_EQ(metric.pending.evaluations, 1u);
    return result;
}

std::vector<float> Profile(const std::function<float(unsigned)>& f)
{
    std::vector<float> errors;
    for (unsigned i = 0; i < SampleCount; ++i)
        errors.push_back(f(i));
    return errors;
}

} // namespace

TEST(AlphaCalibration, SamplesCoverThresholdsFromThirtyToSeventyHundredths)
{
    // Errors |i - 20| are smallest at index 20, threshold 0.50, which lies inside the range.
    const Calibrated c = CalibrateWith(Profile([](unsigned i) { return std::abs(float(i) - 20.0f); }));
    ASSERT_EQ(c.thresholds.size(), SampleCount);
    EXPECT_EQ(c.thresholds.front(), 0.30f);
    // The last threshold lies a little under 0.70f, within 1e-5, rather than exactly on it.
    EXPECT_LT(c.thresholds.back(), 0.70f);
    EXPECT_NEAR(c.thresholds.back(), 0.70f, 1e-5f);
    for (unsigned i = 0; i < SampleCount; ++i)
        EXPECT_FLOAT_EQ(c.applied[i], c.thresholds[i]) << "each sample is applied when measured";

    // Every sample is listed with its error, then the choice.
    std::istringstream lines(c.text);
    std::string line;
    for (unsigned i = 0; i < SampleCount; ++i)
    {
        ASSERT_TRUE(std::getline(lines, line));
        std::ostringstream expected;
        // Each sample line is four spaces, the threshold and its error as the stream prints them,
        // for example "    0.3 -> 20".
        expected << "    " << c.thresholds[i] << " -> " << std::abs(float(i) - 20.0f);
        EXPECT_EQ(line, expected.str());
    }
    // The output starts with the first sample line, and the next line starts with spaces like
    // every sample line.
    EXPECT_EQ(c.text.substr(0, 16), "    0.3 -> 20\n  ");
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "optimal alpha threshold: 0.5");
    EXPECT_FALSE(std::getline(lines, line));
}

TEST(AlphaCalibration, ErrorProfiles)
{
    struct Case
    {
        const char* name;
        std::function<float(unsigned)> error;
        float threshold;
        const char* message;
    };
    // Falling errors are least at index 40 (0.70) and rising errors at index 0 (0.30); both ends
    // fall back to 0.5. |i - 15.5| ties at indices 15 and 16, so 0.46 wins. A negative error
    // counts as unmeasured: index 30 is skipped and |i - 10| chooses 0.40. When every error is
    // negative, the first end is reported.
    const Case cases[] = {
        {"falling: the last is best, a border case",
         [](unsigned i) { return 1.0f - 0.01f * float(i); }, 0.5f,
         "optimal alpha threshold is border case [0.7], using default instead\n"},
        {"rising: the first is best, a border case", [](unsigned i) { return float(i); }, 0.5f,
         "optimal alpha threshold is border case [0.3], using default instead\n"},
        {"flat: the later wins every tie, so the last is best", [](unsigned) { return 0.25f; }, 0.5f,
         "optimal alpha threshold is border case [0.7], using default instead\n"},
        {"tied minimum at 0.45 and 0.46: the later wins", [](unsigned i) { return std::abs(float(i) - 15.5f); },
         0.46f, "optimal alpha threshold: 0.46\n"},
        {"unmeasured samples are never best",
         [](unsigned i) { return i == 30 ? -1.0f : std::abs(float(i) - 10.0f); }, 0.40f,
         "optimal alpha threshold: 0.4\n"},
        {"nothing measured", [](unsigned) { return -1.0f; }, 0.5f,
         "optimal alpha threshold is border case [0.3], using default instead\n"},
    };
    for (const Case& c : cases)
    {
        // Only the tail of the output is compared, because the per-sample lines come before the
        // verdict.
        const Calibrated result = CalibrateWith(Profile(c.error));
        EXPECT_NEAR(result.model->GetAlphaThreshold(), c.threshold, 1e-5f) << c.name;
        const std::string message = c.message;
        ASSERT_GE(result.text.size(), message.size()) << c.name;
        EXPECT_EQ(result.text.substr(result.text.size() - message.size()), message) << c.name;
    }
}

TEST(AlphaCalibration, ModelFromParts)
{
    // |i - 5| is least at index 5, so threshold 0.35 is chosen.
    const Calibrated c = CalibrateWith(Profile([](unsigned i) { return std::abs(float(i) - 5.0f); }));
    const ModelTxfc& model = *c.model;
    // The box of the meshes, recomputed from their vertices (the origin included).
    auto reference = MakeMeshSet();
    reference->UpdateBoundingBox();
    EXPECT_EQ(model.GetBoundingBox(), reference->GetBoundingBox());
    EXPECT_NE(model.GetBoundingBox(), MakeMeshSet()->GetBoundingBox());
    EXPECT_EQ(model.GetMaxLevel(), 2.0f);
    EXPECT_EQ(std::distance(model.GetMeshesBegin(), model.GetMeshesEnd()), 3);
    EXPECT_TRUE(model.GetLodKeys().empty());
    EXPECT_NEAR(model.GetAlphaThreshold(), 0.35f, 1e-5f);
    // The chosen threshold reaches every billboard-cloud mesh of every level, not just the model.
    for (const ModelTxfc::Level& level : model.GetLevelMeshes())
        for (const BillboardCloudMesh& mesh : level)
            EXPECT_NEAR(mesh.GetAlphaThreshold(), 0.35f, 1e-5f);
}

TEST(AlphaCalibration, NeedsACalibrationMetric)
{
    auto donor = MakeModelTxfc();
    auto levels = std::make_unique<ModelTxfc::Levels>();
    // With no calibration metric installed, the constructor throws std::logic_error.
    EXPECT_THROW(ModelTxfc(std::move(ModelTestAccess::MeshSetOf(*donor)), std::move(levels)), std::logic_error);
}
