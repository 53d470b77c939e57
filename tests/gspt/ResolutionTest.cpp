// Resolution analysis: the maximum model error of the three model kinds, their key tables, the
// level lists of the two passes and the conversion of tree levels to pixel sizes.
#include <cfloat>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include "gspt/ResolutionAnalysis.h"
#include "support/FakeEvaluator.h"
#include "support/ModelBuilder.h"

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;
namespace PP = Orvelin::Gspt::Data::PointPrimitives;
using Orvelin::Base::Geometry::BoundingBox3;

namespace {

using EllipsoidTree = PointTree<PP::Ellipsoid>;

BoundingBox3 Box(float x, float y, float z) { return BoundingBox3(Pos(0, 0, 0), Pos(x, y, z)); }

// Runs `body` and returns what it wrote to standard output (also when it throws: the exception
// passes on and the text is dropped).
std::string Output(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    try
    {
        body();
    }
    catch (...)
    {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// A resolution metric from an error function of (level, resolution) that records every
// evaluation: the levels of its samples and the resolutions of its first sample.
struct RecordingMetric
{
    explicit RecordingMetric(std::function<float(float, float)> error)
        : metric([this, error](const ResolutionSample& s, float r) {
              Note(s, r);
              return error(s.GetLevel(), r);
          }),
          scope(nullptr, &metric, nullptr)
    {
    }

    void Note(const ResolutionSample& s, float r)
    {
        while (evaluations.size() < metric.pending.evaluations)
            evaluations.emplace_back();
        auto& current = evaluations.back();
        if (&s != current.last)
            current.levels.push_back(s.GetLevel());
        if (current.last == nullptr || &s == current.first)
            current.resolutions.push_back(r);
        if (current.first == nullptr)
            current.first = &s;
        current.last = &s;
    }

    struct Evaluation
    {
        std::vector<float> levels;
        std::vector<float> resolutions; // of the first sample
        const ResolutionSample* first = nullptr;
        const ResolutionSample* last = nullptr;
    };

    // One entry per Evaluate up to the last that measured a sample (pending.evaluations counts
    // from 1 while the samples of an Evaluate are measured).
    std::vector<Evaluation> evaluations;
    FakeResolutionMetric metric;
    ScopedErrorMetrics scope;
};

ResolutionSamples SamplesWithErrors(const std::vector<std::vector<float>>& errorsPerSample)
{
    ResolutionSamples samples;
    for (std::size_t i = 0; i < errorsPerSample.size(); ++i)
    {
        samples.push_back(new ResolutionSample(nullptr, float(i)));
        samples.back().SetErrors(errorsPerSample[i]);
    }
    return samples;
}

std::unique_ptr<ModelTxfc> TxfcWithOneLevel(const BoundingBox3& box)
{
    auto model = MakeModelTxfc();
    ModelTestAccess::Levels(*model).pop_back();
    ModelTestAccess::Box(*model) = box;
    return model;
}

std::unique_ptr<ModelSpt> SptWithBox(const BoundingBox3& box)
{
    auto model = MakeModelSpt();
    ModelTestAccess::Box(*model) = box;
    return model;
}

std::unique_ptr<Model> ModelWithBox(const BoundingBox3& box)
{
    auto model = MakeModel();
    ModelTestAccess::Box(*model) = box;
    return model;
}

void ExpectKeys(const LodKeys& actual, const LodKeys& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FLOAT_EQ(actual[i].resolution.GetValue(), expected[i].resolution.GetValue()) << "key " << i;
        EXPECT_NEAR(actual[i].level, expected[i].level, 1e-6f) << "key " << i;
    }
}

} // namespace

TEST(ResolutionAnalysis, FindAcceptableSampleStopsBeforeTheFirstErrorAboveTheTarget)
{
    // Two resolutions: rising errors at the first, a first sample above the rest at the second.
    const ResolutionSamples samples = SamplesWithErrors({{0.1f, 0.3f}, {0.2f, 0.1f}, {0.4f, 0.1f}});
    struct Case
    {
        std::size_t resolution;
        float target;
        int expected;
    };
    const Case cases[] = {
        {0, 0.25f, 1}, {0, 0.05f, -1}, {0, 0.5f, 2}, {0, 0.2f, 1}, {0, 0.4f, 2}, {1, 0.2f, -1}, {1, 0.3f, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindAcceptableSample(samples, c.resolution, c.target), c.expected)
            << "resolution " << c.resolution << ", target " << c.target;

    EXPECT_THROW(FindAcceptableSample(ResolutionSamples(), 0, 1.0f), boost::numeric::positive_overflow);
    // An evaluator that filled fewer errors than resolutions is refused, not read past the end.
    EXPECT_THROW(FindAcceptableSample(samples, 2, 1.0f), std::runtime_error);
}

TEST(ResolutionAnalysis, SecondPassLevelLists)
{
    std::vector<float> run14; // 4 down to 1
    for (int k = 0; k <= 9; ++k)
        run14.push_back(4.0f * std::pow(0.25f, float(k) / 9.0f));
    struct Case
    {
        const char* name;
        std::vector<LevelPair> pairs;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"equal pair", {{1, 1}}, {1}},
        {"run from the next level down", {{1, 4}}, run14},
        {"nothing above the previous run", {{1, 4}, {2, 3}}, run14},
        {"unacceptable resolutions are skipped", {{-1, -1}, {1, 1}, {-1, -1}, {2, 2}, {2, 2}}, {1, 2}},
        {"a run down to level 0", {{0, 0.25f}}, {0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"none acceptable", {{-1, -1}, {-1, -1}}, {}},
    };
    for (const Case& c : cases)
    {
        const std::vector<float> levels = SecondPassLevels(c.pairs);
        ASSERT_EQ(levels.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < levels.size(); ++i)
            EXPECT_NEAR(levels[i], c.expected[i], 1e-5f) << c.name << ", level " << i;
    }
}

// Both passes compute each level from its index: a running sum of the first pass's steps (53
// levels, step 1.06) and a running product of a run's factors round away from the listed values.
TEST(ResolutionAnalysis, PassLevelsComeFromTheirIndex)
{
    RecordingMetric recording([](float, float) { return 0.0f; });
    auto model = TxfcWithOneLevel(Box(1, 1, 1));
    while (ModelTestAccess::Levels(*model).size() < 13)
        ModelTestAccess::Levels(*model).push_back(new ModelTxfc::Level);
    const std::vector<float> all = model->GetLevels();
    ASSERT_EQ(all.size(), 53u);
    const float step = 0.02f * 53.0f;
    std::vector<float> first{0, 0};
    for (int k = 0; float(k) * step < 53.0f; ++k)
        first.push_back(all[std::size_t(float(k) * step)]);
    first.push_back(13.0f);
    unsigned summed = 0; // the count a running sum gives
    for (float t = 0.0f; t < 53.0f; t += step)
        ++summed;
    ASSERT_NE(summed + 3, first.size());
    Output([&] { EstimateLodResolutions(*model, 0.1f, {4.0f, 2.0f}); });
    ASSERT_FALSE(recording.evaluations.empty());
    EXPECT_EQ(recording.evaluations[0].levels, first);

    for (const LevelPair& pair : {LevelPair(1, 4), LevelPair(0.25f, 0.5f), LevelPair(0.3f, 7.7f)})
    {
        const float lo = pair.first, hi = pair.second, f = std::pow(lo / hi, 1.0f / 9.0f);
        std::vector<float> run;
        for (int k = 0; k < 10; ++k)
            run.push_back(float(double(hi) * std::pow(double(f), k)));
        EXPECT_EQ(SecondPassLevels({pair}), run) << lo << " to " << hi;
    }
}

TEST(ResolutionAnalysis, MaxModelErrorRetriesLowerWhileTheModelCannotBeMeasured)
{
    // 400 pixels on a model 2 units high start at 200; above 120 nothing can be measured.
    const std::function<std::unique_ptr<IModel>()> kinds[] = {
        [] { return ModelWithBox(Box(1, 1, 2)); },
        [] { return TxfcWithOneLevel(Box(1, 1, 2)); },
        [] { return SptWithBox(Box(1, 1, 2)); },
    };
    for (const auto& make : kinds)
    {
        RecordingMetric recording([](float, float r) { return r > 120.0f ? FLT_MAX : 0.01f; });
        std::unique_ptr<IModel> model = make();
        Output([&] { model->SetMaxModelErrorForHeight(400.0f); });
        ASSERT_GE(recording.evaluations.size(), 3u);
        const float expected[] = {200.0f, 200.0f / std::sqrt(2.0f), 100.0f};
        for (unsigned i = 0; i < 3; ++i)
        {
            EXPECT_EQ(recording.evaluations[i].levels, std::vector<float>{0.0f});
            ASSERT_EQ(recording.evaluations[i].resolutions.size(), 1u);
            EXPECT_NEAR(recording.evaluations[i].resolutions[0], expected[i], 1e-3f);
        }
        EXPECT_FLOAT_EQ(model->GetMaxModelError(), 0.01f);
        EXPECT_FALSE(model->GetLodKeys().empty());
    }
}

TEST(ResolutionAnalysis, HighestResolutionPerKind)
{
    // Model and ModelSpt: pixelFactor / referenceLength (10 / 0.5); ModelTxfc: 512 / box height.
    const std::function<std::unique_ptr<IModel>()> kinds[] = {
        [] { return ModelWithBox(Box(1, 1, 2)); },
        [] { return TxfcWithOneLevel(Box(1, 1, 2)); },
        [] { return SptWithBox(Box(1, 1, 2)); },
    };
    const float expected[] = {20.0f, 256.0f, 20.0f};
    for (unsigned k = 0; k < 3; ++k)
    {
        RecordingMetric recording([](float, float) { return 0.03f; });
        std::unique_ptr<IModel> model = kinds[k]();
        const std::string text = Output([&] { model->SetMaxModelErrorForHighestResolution(); });
        EXPECT_EQ(text.rfind("highest resolution = " + std::to_string(int(expected[k])) + "\n", 0), 0u) << text;
        ASSERT_FALSE(recording.evaluations.empty());
        EXPECT_EQ(recording.evaluations[0].resolutions, std::vector<float>{expected[k]});
        EXPECT_FLOAT_EQ(model->GetMaxModelError(), 0.03f);
    }
}

TEST(ResolutionAnalysis, AMetricThatNeverMeasuresEndsWithAnError)
{
    RecordingMetric recording([](float, float) { return FLT_MAX; });
    auto spt = SptWithBox(Box(1, 1, 2));
    const LodKeys before = spt->GetLodKeys();
    Output([&] {
        try
        {
            spt->SetMaxModelErrorForHeight(400.0f);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "the model cannot be measured at any resolution");
        }
    });
    // Halving every second try takes a few hundred tries to leave the normal floats.
    EXPECT_LT(recording.evaluations.size(), 300u);
    EXPECT_EQ(spt->GetLodKeys(), before);

    // An infinite start (no reference length) would never decay at all.
    ModelTestAccess::SetScalars(*spt, 10.0f, 0.0f, 2.0f, 0.04f);
    EXPECT_THROW(Output([&] { spt->SetMaxModelErrorForHighestResolution(); }), std::runtime_error);
}

TEST(ResolutionAnalysis, ComputeLodKeysMeasuresSeventeenResolutions)
{
    RecordingMetric recording([](float, float) { return 0.0f; });
    auto model = TxfcWithOneLevel(Box(1, 1, 1));
    Output([&] { ComputeLodKeys(*model, 0.1f, 0.5f); });
    ASSERT_EQ(recording.evaluations.size(), 2u);
    std::vector<float> expected;
    for (int k = 16; k >= 0; --k)
        expected.push_back(0.5f * float(1 << k));
    EXPECT_EQ(recording.evaluations[0].resolutions, expected);
    EXPECT_EQ(recording.evaluations[1].resolutions, expected);

    EXPECT_THROW(Output([&] { ComputeLodKeys(*model, 0.1f, INFINITY); }), std::runtime_error);
    EXPECT_THROW(Output([&] { ComputeLodKeys(*model, 0.1f, 0.0f); }), std::runtime_error);
}

// A billboard model of one level (levels 0 to 1 by quarters), lowest resolution 1, errors that
// grow with level and resolution (level * r) and a target of 1: level l is acceptable up to
// resolution 1 / l.
TEST(ResolutionAnalysis, BillboardModelKeys)
{
    RecordingMetric recording([](float level, float r) { return level * r; });
    auto model = TxfcWithOneLevel(Box(1, 0, 0));
    const std::string text = Output([&] { model->SetMaxModelError(1.0f); });

    ASSERT_EQ(recording.evaluations.size(), 2u);
    EXPECT_EQ(recording.evaluations[0].levels, (std::vector<float>{0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1}));
    // First pass: (0, 0.25) at 65536 to 8, (0.25, 0.5) at 4, (0.5, 0.75) at 2, (1, 1) at 1; the
    // second pass runs down from the next level to the acceptable one.
    const std::vector<float>& second = recording.evaluations[1].levels;
    ASSERT_EQ(second.size(), 31u);
    EXPECT_EQ(second[0], 0.25f);
    EXPECT_EQ(second[1], 0.0f);
    EXPECT_EQ(second[10], 0.5f);
    EXPECT_NEAR(second[19], 0.25f, 1e-6f);
    EXPECT_EQ(second[20], 0.75f);
    EXPECT_NEAR(second[29], 0.5f, 1e-6f);
    EXPECT_EQ(second[30], 1.0f);

    // The run's coarsest level comes first, so at 8 and above the second pass finds nothing
    // acceptable and the table starts at 4.
    ExpectKeys(model->GetLodKeys(), {LodKey(4.0f, 0.0f), LodKey(2.0f, 0.25f), LodKey(1.0f, 1.0f)});
    EXPECT_EQ(model->GetMaxModelError(), 1.0f);

    EXPECT_EQ(text.rfind("image error 1, lowest res: 1 ppm, maxModelError: 1\ntarget image error: 1\n"
                         "LOD Resolution, first pass\n\r1/8, 12.5%, ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\ndone\nLOD Resolution, second pass\n\r1/31, "), std::string::npos);
    EXPECT_NE(text.find("\ndone\n res 65536 ppm -> err -1 (-1)\n"), std::string::npos);
    EXPECT_NE(text.find(" res 4 ppm -> err 0 (0)\n res 2 ppm -> err 0.25 (0.25)\n res 1 ppm -> err 1 (1)\n"),
              std::string::npos);
}

// A point model: the tree's levels in node order (0, 1.5, 0, 0) and maximum level 2; every level
// up to 2 is acceptable at resolution 4 and below, only level 0 above.
TEST(ResolutionAnalysis, PointModelKeys)
{
    RecordingMetric recording([](float level, float r) { return level <= (r <= 4.0f ? 2.0f : 0.0f) ? 0.0f : 1.0f; });
    auto model = SptWithBox(Box(0, 0, 1));
    Output([&] { model->SetMaxModelError(0.5f); });

    ASSERT_EQ(recording.evaluations.size(), 2u);
    EXPECT_EQ(recording.evaluations[0].levels, (std::vector<float>{0, 0, 0, 1.5f, 0, 0, 2}));
    EXPECT_EQ(recording.evaluations[1].levels, (std::vector<float>{1.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
    ExpectKeys(model->GetLodKeys(), {LodKey(4.0f, 0.0f), LodKey(2.0f, 2.0f), LodKey(1.0f, 2.0f)});
}

TEST(ResolutionAnalysis, NoAcceptableLevelLeavesTheKeysAsTheyWere)
{
    RecordingMetric recording([](float level, float) { return 1.0f + level; });
    auto model = TxfcWithOneLevel(Box(1, 1, 1));
    const LodKeys before = model->GetLodKeys();
    EXPECT_THROW(Output([&] { model->SetMaxModelError(0.5f); }), boost::numeric::positive_overflow);
    EXPECT_EQ(model->GetLodKeys(), before);
    EXPECT_EQ(recording.evaluations.size(), 1u); // the empty second pass measures nothing
}

namespace {

// Keys from resolution 100 (level 0) to 10 (level 4): level l begins at 100 - 22.5 l.
LodKeys LineKeys() { return {LodKey(100.0f, 0.0f), LodKey(10.0f, 4.0f)}; }

// The line tree of the builder (two top-level lines, one with a branch; a merged line with
// levels 1 and 2 over two base lines), with the keys above.
std::unique_ptr<LineTree> LineTreeWithKeys(IModel* owner)
{
    auto tree = MakeLineTree(owner);
    ModelTestAccess::Keys(*tree) = LineKeys();
    return tree;
}

void ExpectConvertedLines(const LineTree& tree)
{
    const LineLodNode* merged = nullptr;
    for (const LineLodNode& node : *tree.GetRoot()->GetBranches())
    {
        if (node.IsMerged())
            merged = &node;
        else
        {
            // A top-level line keeps level 0 and takes the root's parent value.
            EXPECT_EQ(node.GetLevelLow(), 0.0f);
            EXPECT_EQ(node.GetLevelHigh(), -1.0f);
            for (const LineLodNode& branch : *node.GetBranches())
                EXPECT_EQ(branch.GetLevelHigh(), -1.0f);
        }
    }
    ASSERT_NE(merged, nullptr);
    EXPECT_FLOAT_EQ(merged->GetLevelLow(), 1.0f / 77.5f);
    EXPECT_FLOAT_EQ(merged->GetLevelHigh(), 1.0f / 55.0f);
    for (const LineLodNode& child : merged->GetChildren())
    {
        EXPECT_EQ(child.GetLevelLow(), 0.0f);
        EXPECT_FLOAT_EQ(child.GetLevelHigh(), 1.0f / 77.5f); // where the merged line takes over
    }
}

// The builder's ellipsoid tree (a base node; a merged node of error 1.5 and levelLow 3 over two
// base nodes) with levelHigh 2 on the merged node and keys from 100 (level 0) to 10 (level 3).
std::unique_ptr<EllipsoidTree> EllipsoidTreeWithKeys(IModel* owner)
{
    auto tree = MakePointTree<PP::Ellipsoid>(owner, [](float k) { return MakeEllipsoid(k); });
    for (auto& node : ModelTestAccess::Nodes(*tree))
        if (node.HasChildren())
            node.SetLevelHigh(2.0f);
    ModelTestAccess::Keys(*tree) = {LodKey(100.0f, 0.0f), LodKey(10.0f, 3.0f)};
    return tree;
}

void ExpectConvertedEllipsoids(const EllipsoidTree& tree)
{
    for (const auto& node : tree.GetNodes())
    {
        if (!node.HasChildren())
        {
            EXPECT_EQ(node.GetError(), 0.0f);
            EXPECT_EQ(node.GetLevelLow(), -1.0f);
            EXPECT_EQ(node.GetLevelHigh(), -1.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(node.GetError(), 1.0f / 55.0f);
        EXPECT_FLOAT_EQ(node.GetLevelLow(), 1.0f / 10.0f);
        EXPECT_FLOAT_EQ(node.GetLevelHigh(), 1.0f / 40.0f);
        for (const auto& child : node.GetChildren())
        {
            EXPECT_EQ(child.GetError(), 0.0f);
            EXPECT_FLOAT_EQ(child.GetLevelLow(), 1.0f / 55.0f);
            EXPECT_EQ(child.GetLevelHigh(), -1.0f);
        }
    }
}

} // namespace

TEST(ResolutionAnalysis, TreeModelKeysFollowOnePixelPerLevel)
{
    Model model;
    ModelTestAccess::MeshSetOf(model) = MakeMeshSet();
    ModelTestAccess::Trees(model).push_back(LineTreeWithKeys(&model).release());
    ModelTestAccess::Box(model) = Box(3, 4, 0);
    const std::string text = Output([&] { model.SetMaxModelError(0.125f); });

    LodKeys expected{LodKey(100.0f, 0.0f)};
    for (float r = 80.0f; r > 8.0f; r *= 0.8f)
        expected.emplace_back(r, 1.0f / r);
    ASSERT_EQ(expected.size(), 12u); // 80, 64, 51.2, ... down to 8.59
    ExpectKeys(model.GetLodKeys(), expected);
    EXPECT_FLOAT_EQ(model.GetMaxLevel(), 1.0f / 77.5f);
    EXPECT_EQ(model.GetMaxModelError(), 0.125f);
    EXPECT_EQ(text, "image error 0.125, lowest res: 0.2 ppm, maxModelError: 0\n");
    ExpectConvertedLines(static_cast<const LineTree&>(model.GetTrees()[0]));
}

TEST(ResolutionAnalysis, TreeModelConvertsLineAndEllipsoidTreesOnce)
{
    Model model;
    ModelTestAccess::MeshSetOf(model) = MakeMeshSet();
    auto& trees = ModelTestAccess::Trees(model);
    trees.push_back(LineTreeWithKeys(&model).release());
    // Sphere trees keep their levels and keys out of the table.
    trees.push_back(MakePointTree<PP::Sphere>(&model, [](float k) { return MakeSphere(k, false); }).release());
    ModelTestAccess::Keys(static_cast<PointTree<PP::Sphere>&>(trees.back())) = {LodKey(1000.0f, 0.0f)};
    trees.push_back(EllipsoidTreeWithKeys(&model).release());
    ModelTestAccess::Box(model) = Box(1, 1, 1);
    const std::vector<float> sphereLevels = trees[1].GetLevels();

    for (int pass = 0; pass < 2; ++pass)
    {
        // The second call finds the levels already converted and leaves them (and the keys) be.
        Output([&] { model.SetMaxModelError(0.1f); });
        SCOPED_TRACE(pass);
        ExpectConvertedLines(static_cast<const LineTree&>(trees[0]));
        ExpectConvertedEllipsoids(static_cast<const EllipsoidTree&>(trees[2]));
        EXPECT_EQ(trees[1].GetLevels(), sphereLevels);
        EXPECT_FLOAT_EQ(model.GetMaxLevel(), 1.0f / 55.0f);
        ASSERT_EQ(model.GetLodKeys().size(), 12u);
        EXPECT_EQ(model.GetLodKeys().front(), LodKey(100.0f, 0.0f));
    }
}

TEST(ResolutionAnalysis, TreeModelRefusesTreeKeysItCannotUse)
{
    // A degenerate tree (lines or primitives without thickness) gets keys the ladder could never
    // step through.
    const LodKeys cases[] = {
        {},
        {LodKey(INFINITY, 0.0f), LodKey(10.0f, 3.0f)},
        {LodKey(100.0f, 0.0f), LodKey(0.0f, 3.0f)},
        {LodKey(100.0f, 0.0f), LodKey(-10.0f, 3.0f)},
        {LodKey(NAN, 0.0f)},
    };
    for (const LodKeys& keys : cases)
    {
        Model model;
        ModelTestAccess::MeshSetOf(model) = MakeMeshSet();
        auto& trees = ModelTestAccess::Trees(model);
        trees.push_back(LineTreeWithKeys(&model).release());
        trees.push_back(EllipsoidTreeWithKeys(&model).release());
        ModelTestAccess::Keys(static_cast<EllipsoidTree&>(trees[1])) = keys;
        ModelTestAccess::Box(model) = Box(1, 1, 1);
        const std::vector<float> lineLevels = trees[0].GetLevels();
        EXPECT_THROW(Output([&] { model.SetMaxModelError(0.1f); }), std::runtime_error) << keys.size();
        EXPECT_EQ(trees[0].GetLevels(), lineLevels);
    }
}

TEST(ResolutionAnalysis, MeasuringNeedsAResolutionMetric)
{
    auto model = TxfcWithOneLevel(Box(1, 1, 1));
    EXPECT_THROW(ComputeErrorForResolution(*model, 10.0f), std::logic_error);
}
