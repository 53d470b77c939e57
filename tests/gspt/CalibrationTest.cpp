// Calibration of point primitives against a scripted calibration metric: the sample grids, the
// choice of the best sample (inside, at either end, flat, not-a-number and unmeasured errors),
// the ellipsoid phases, the triangle refit and the point model built from parts.
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/PointPrimitives/Calibration.h"
#include "support/FakeEvaluator.h"
#include "support/PointTrees.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing { namespace {

using namespace PointPrimitives;

// A point sample at (x, y, z) with normal +z and a default material.
PointSample SampleAt(float x, float y, float z)
{
    return PointSample(Pos(x, y, z), Base::Math::Vector3f(0, 0, 1), Material(), 1.0f);
}

// Counts the lines of text that start with prefix. With four spaces as the prefix, it counts the
// per-sample lines the searches print.
unsigned CountLines(const std::string& text, const std::string& prefix)
{
    std::istringstream lines(text);
    unsigned count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

// --- spheres ---------------------------------------------------------------------------------

// Two spheres fitted to two samples each; at shape scale s their radius is s * sqrt(2).
class SphereCalibration : public ::testing::Test
{
protected:
    // The member metric is declared before scoped, so it already exists when its address is
    // installed. The tree's construction output is captured and thrown away.
    SphereCalibration() : scoped(nullptr, nullptr, &metric)
    {
        ::testing::internal::CaptureStdout();
        std::vector<Sphere> spheres{Sphere({SampleAt(0, 0, 0), SampleAt(2, 0, 0)}),
                                    Sphere({SampleAt(5, 0, 0), SampleAt(7, 0, 0)})};
        tree = std::make_unique<PointTree<Sphere>>(owner.get(), spheres);
        ::testing::internal::GetCapturedStdout();
        // The searches act on this list of top-level nodes, not on the whole tree.
        nodes = TopLevel(*tree);
    }

    // The shape scale the spheres were last fitted with.
    float AppliedScale() const { return nodes[0]->GetPrimitive().GetRadius().GetValue() / std::sqrt(2.0f); }

    std::string Search()
    {
        ::testing::internal::CaptureStdout();
        // The search output, one line per sample plus a verdict, is returned so the tests can
        // inspect it.
        SearchSphereShapeScale(*tree, nodes);
        return ::testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<ModelSpt> owner = MakeOwner();
    std::unique_ptr<PointTree<Sphere>> tree;
    SphereNodeList nodes;
    FakeCalibrationMetric metric;
    ScopedErrorMetrics scoped;
};

TEST_F(SphereCalibration, GridOf201ScalesAroundOne)
{
    std::vector<float> scales;
    FakeCalibrationMetric recorder([&](CalibrationSample& s) {
        auto& sample = dynamic_cast<SphereCalibrationSample&>(s);
        EXPECT_TRUE(sample.IsApplicable());
        EXPECT_EQ(sample.GetModel(), owner.get());
        EXPECT_EQ(sample.GetLevel(), 0.0f);
        EXPECT_FALSE(sample.IsAtLevel());
        scales.push_back(sample.GetShapeScale());
        return 1.0f;
    });
    // While it is in scope, this installation replaces the fixture's metric with recorder.
    ScopedErrorMetrics use(nullptr, nullptr, &recorder);
    const std::string output = Search();
    EXPECT_EQ(recorder.pending.evaluations, 1u);
    // The grid is 1.01^k for k from -100 to 100, so index 100 is exactly 1.
    ASSERT_EQ(scales.size(), 201u);
    EXPECT_EQ(scales[100], 1.0f);
    // 1.01^100 by squaring in single precision: 100 = 4 + 32 + 64, taken from the lowest bit up.
    const float p2 = 1.01f * 1.01f, p4 = p2 * p2, p8 = p4 * p4, p16 = p8 * p8, p32 = p16 * p16, p64 = p32 * p32;
    const float top = p4 * p32 * p64;
    EXPECT_EQ(scales[200], top);
    EXPECT_EQ(scales[0], 1.0f / top);
    EXPECT_NEAR(scales[0], 0.3697, 1e-4);
    EXPECT_NEAR(scales[200], 2.7048, 1e-4);
    EXPECT_FLOAT_EQ(scales[101], 1.01f);
    // Scales strictly increase, so each index maps to exactly one grid value.
    for (unsigned i = 1; i < scales.size(); ++i)
        EXPECT_LT(scales[i - 1], scales[i]);
    // Each of the 201 samples prints one line.
    EXPECT_EQ(CountLines(output, "    "), 201u);
}

struct SphereCase
{
    const char* name;
    std::function<float(float scale)> error; // of the scale a sample applied
    float appliedScale;                      // 1 for the border cases
    const char* line;                        // expected start of the verdict
};

TEST_F(SphereCalibration, ChoiceOfTheBestSample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1.01^18 ≈ 1.1961 lies 0.0039 from 1.2, closer than 1.01^19 ≈ 1.2081, which lies 0.0081 away.
    const float inside = float(std::pow(1.01, 18)); // the grid value next to 1.2
    // Error s is least at the first grid value, 0.3697, and 10 - s at the last, 2.7048; both ends
    // and a flat profile leave the default 1. With NaN at the first sample and at 1.01^18, the
    // nearest remaining value to 1.2 is 1.01^19. Errors of -1 below 1.1 are unmeasured, so s - 0.5
    // is least at 1.01^10 ≈ 1.1046, the first grid value at or above 1.1.
    const SphereCase cases[] = {
        {"minimum inside", [](float s) { return std::fabs(s - 1.2f); }, inside, "optimal shape scale: "},
        {"minimum at the first", [](float s) { return s; }, 1.0f, "optimal shape scale is border case [0.3697"},
        {"minimum at the last", [](float s) { return 10.0f - s; }, 1.0f, "optimal shape scale is border case [2.704"},
        {"flat: the later of equals wins", [](float) { return 0.5f; }, 1.0f, "optimal shape scale is border case [2.704"},
        {"not-a-number never wins, also when first",
         [&](float s) { return s < 0.4f || std::fabs(s - inside) < 1e-4f ? nan : std::fabs(s - 1.2f); },
         float(std::pow(1.01, 19)), "optimal shape scale: "},
        {"unmeasured never wins",
         [](float s) { return s < 1.1f ? -1.0f : s - 0.5f; }, float(std::pow(1.01, 10)), "optimal shape scale: "},
        {"nothing measured: the default", [](float) { return -1.0f; }, 1.0f, "optimal shape scale is border case ["},
    };
    for (const SphereCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The error is computed from the scale last applied to the first sphere, so the script
        // only works if each sample is applied before it is measured.
        FakeCalibrationMetric scripted([&](CalibrationSample&) { return c.error(AppliedScale()); });
        ScopedErrorMetrics use(nullptr, nullptr, &scripted);
        const std::string output = Search();
        EXPECT_NEAR(AppliedScale(), c.appliedScale, 1e-5f);
        // The second sphere must carry the same chosen scale.
        EXPECT_NEAR(nodes[1]->GetPrimitive().GetRadius().GetValue() / std::sqrt(2.0f), c.appliedScale, 1e-5f);
        EXPECT_NE(output.find(std::string("\n") + c.line), std::string::npos) << output.substr(output.size() - 120);
        // In these cases a chosen scale of exactly 1 means a border or empty case, which also
        // prints the default notice.
        if (c.appliedScale == 1.0f)
        {
            EXPECT_NE(output.find("], using default instead\n"), std::string::npos);
        }
    }
}

TEST_F(SphereCalibration, TreeCalibrationSearchesThenCannotDropSamples)
{
    // |s - 1.5| is least at 1.01^41 ≈ 1.5038, ahead of 1.01^40 ≈ 1.4889.
    FakeCalibrationMetric scripted([&](CalibrationSample&) { return std::fabs(AppliedScale() - 1.5f); });
    ScopedErrorMetrics use(nullptr, nullptr, &scripted);
    ::testing::internal::CaptureStdout();
    // Calibrate runs the full 201-sample search and applies its result before it throws
    // std::logic_error.
    EXPECT_EQ(Message([&] { tree->Calibrate(); }), "not implemented, yet");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(scripted.pending.measured, 201u);
    EXPECT_NEAR(AppliedScale(), float(std::pow(1.01, 41)), 1e-5f) << "the search ran before";
}

TEST_F(SphereCalibration, NeedsACalibrationMetric)
{
    // With no calibration metric installed, the search throws before measuring anything.
    ScopedErrorMetrics none(nullptr, nullptr, nullptr);
    EXPECT_EQ(Message([&] { SearchSphereShapeScale(*tree, nodes); }), "no calibration error metric installed");
}

// --- ellipsoids ------------------------------------------------------------------------------

Ellipsoid UnitEllipsoid(float x, float y, float z)
{
    // A unit ellipsoid at (x, y, z) with extents 1 and identity orientation. In the tests below,
    // its shape parameter 1 reads 0 and its parameter 3 reads 1.
    return Ellipsoid(Pos(x, y, z), Pos(1, 1, 1), Base::Math::Matrix3f::Identity(), Material(), 1, 0, 1, 1);
}

// Two top-level ellipsoids 10 apart, the first with two children; node boxes of volume 8, the tree
// box far larger, so the shape scales run up to the cap.
class EllipsoidCalibration : public ::testing::Test
{
protected:
    using Node = PointLodNode<Ellipsoid>;

    EllipsoidCalibration()
    {
        // The first top-level node has two children, offset by 0.5 along z and along y.
        auto parent = std::make_unique<Node>(UnitEllipsoid(0, 0, 0), std::make_unique<Node>(UnitEllipsoid(0, 0, 0.5f)),
                                             std::make_unique<Node>(UnitEllipsoid(0, 0.5f, 0)), 1.0f);
        tree = std::make_unique<PointTree<Ellipsoid>>(owner.get(), std::move(parent));
        // The second top-level node, at (10, 10, 10), is added straight into the node set.
        tree->GetNodes().insert(new Node(UnitEllipsoid(10, 10, 10)));
        nodes = TopLevel(*tree);
    }

    // What the first node shows: its shape scale (extent over initial extent 1), noise mix and
    // density threshold.
    float Scale() const { return nodes[0]->GetPrimitive().GetExtents()[0].GetValue(); }
    float Mix() const { return nodes[0]->GetPrimitive().GetShapeParameter(1); }
    float Threshold() const { return nodes[0]->GetPrimitive().GetShapeParameter(3); }

    std::string Search(float level, bool atLevel, float lower, float cap, bool density, bool noise)
    {
        ::testing::internal::CaptureStdout();
        // The arguments pass through in order: the level, whether to sample at that level, the
        // lower bound, the cap, and whether to run the density and noise phases.
        SearchEllipsoidParameters(*tree, level, atLevel, lower, cap, density, noise, nodes);
        return ::testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<ModelSpt> owner = MakeOwner();
    std::unique_ptr<PointTree<Ellipsoid>> tree;
    EllipsoidNodeList nodes;
};

struct Seen
{
    // One entry per sample, in arrival order. A value of -1 stands for a parameter the sample does
    // not carry.
    std::vector<float> scales, mixes, thresholds, levels;
    std::vector<bool> atLevel, applicable;
};

TEST_F(EllipsoidCalibration, ShapeScaleGridFromLowerToCap)
{
    Seen seen;
    FakeCalibrationMetric metric([&](CalibrationSample& s) {
        auto& sample = dynamic_cast<EllipsoidCalibrationSample&>(s);
        seen.scales.push_back(*sample.GetShapeScale());
        seen.atLevel.push_back(sample.IsAtLevel());
        return std::fabs(Scale() - 1.5f);
    });
    ScopedErrorMetrics use(nullptr, nullptr, &metric);
    const std::string output = Search(0.0f, false, 0.33f, 3.0f, false, false);
    // Scales run geometrically from lower to cap in 50 steps, lower · (cap / lower)^(i/50). The
    // last one, at exponent 0.98, stays below the cap.
    ASSERT_EQ(seen.scales.size(), 50u);
    EXPECT_EQ(metric.pending.evaluations, 1u);
    EXPECT_FLOAT_EQ(seen.scales[0], 0.33f);
    EXPECT_NEAR(seen.scales[49], 0.33f * std::pow(3.0f / 0.33f, 0.98f), 1e-5f);
    EXPECT_LT(seen.scales[49], 3.0f);
    // |s - 1.5| picks the grid value nearest 1.5; each grid step is a factor of about 1.045.
    EXPECT_NEAR(Scale(), 1.5f, 0.03f);
    EXPECT_NE(output.find("optimal shape scale: "), std::string::npos);
    // The scale reaches every descendant; the node's own parameters stay otherwise.
    for (const Node& child : nodes[0]->GetChildren())
        EXPECT_EQ(child.GetPrimitive().GetExtents()[0].GetValue(), Scale());
    EXPECT_EQ(nodes[1]->GetPrimitive().GetExtents()[0].GetValue(), Scale());
    // Without the density and noise phases, the mix and threshold keep their initial values of 0
    // and 1.
    EXPECT_EQ(Mix(), 0.0f);
    EXPECT_EQ(Threshold(), 1.0f);
}

TEST_F(EllipsoidCalibration, TheLowerBoundIsMeasuredButNeverChosen)
{
    // The smallest error belongs to the first sample, which is dropped: the best of the rest is
    // then its first, a border case.
    FakeCalibrationMetric metric([&](CalibrationSample&) { return Scale(); });
    ScopedErrorMetrics use(nullptr, nullptr, &metric);
    const std::string output = Search(0.0f, false, 0.33f, 3.0f, false, false);
    // The default scale of 1 stays in place after the border case.
    EXPECT_EQ(Scale(), 1.0f);
    EXPECT_NE(output.find("optimal shape scale is border case ["), std::string::npos);
}

TEST_F(EllipsoidCalibration, AllThreePhases)
{
    Seen seen;
    FakeCalibrationMetric metric([&](CalibrationSample& s) {
        auto& sample = dynamic_cast<EllipsoidCalibrationSample&>(s);
        seen.scales.push_back(sample.GetShapeScale() ? *sample.GetShapeScale() : -1.0f);
        seen.mixes.push_back(sample.GetNoiseMix() ? *sample.GetNoiseMix() : -1.0f);
        seen.thresholds.push_back(sample.GetDensityThreshold() ? *sample.GetDensityThreshold() : -1.0f);
        seen.levels.push_back(sample.GetLevel());
        seen.atLevel.push_back(sample.IsAtLevel());
        seen.applicable.push_back(sample.IsApplicable());
        // A noise sample is not applicable, so the fake metric does not apply it: its mix is
        // read from the sample.
        const float mix = sample.GetNoiseMix() ? *sample.GetNoiseMix() : Mix();
        // Each term is driven by a different phase, so each phase can settle its own parameter:
        // the scale near 1.5, the threshold at 0.5 and the mix near 0.3.
        return std::fabs(Scale() - 1.5f) + std::fabs(Threshold() - 0.5f) + std::fabs(mix - 0.3f);
    });
    ScopedErrorMetrics use(nullptr, nullptr, &metric);
    const std::string output = Search(2.0f, true, 0.2f, 10.0f, true, true);

    // One evaluation per phase.
    EXPECT_EQ(metric.pending.evaluations, 3u);
    // 50 shape-scale samples, then 12 thresholds times 13 scales, then 49 noise mixes.
    ASSERT_EQ(seen.scales.size(), 50u + 156u + 49u);
    for (unsigned i = 0; i < seen.scales.size(); ++i)
    {
        EXPECT_EQ(seen.levels[i], 2.0f);
        // Only the shape-scale phase samples at the given level, yet every phase reports level 2.
        EXPECT_EQ(seen.atLevel[i], i < 50) << i;
        // Only samples with a shape scale are applicable: the 49 noise samples have none.
        EXPECT_EQ(seen.applicable[i], i < 50 + 156) << i;
    }
    // Density phase: thresholds k/12, each with 13 scales from the chosen one upwards.
    EXPECT_FLOAT_EQ(seen.thresholds[50], 1.0f / 12.0f);
    // The last density sample, index 205, has threshold 12/12.
    EXPECT_FLOAT_EQ(seen.thresholds[50 + 155], 1.0f);
    EXPECT_EQ(seen.mixes[50], -1.0f);
    // Noise phase: mixes m/49 alone.
    EXPECT_FLOAT_EQ(seen.mixes[206], 1.0f / 49.0f);
    EXPECT_FLOAT_EQ(seen.mixes[254], 1.0f);
    EXPECT_EQ(seen.scales[206], -1.0f);

    // 0.5 is 6/12, one of the sampled thresholds. 15/49 ≈ 0.3061 is the mix nearest 0.3, ahead of
    // 14/49 ≈ 0.2857.
    EXPECT_FLOAT_EQ(Threshold(), 0.5f);
    EXPECT_FLOAT_EQ(Mix(), 15.0f / 49.0f);
    for (const Node& child : nodes[0]->GetChildren())
    {
        // The threshold and mix are also passed down to the children.
        EXPECT_FLOAT_EQ(child.GetPrimitive().GetShapeParameter(1), 15.0f / 49.0f);
        EXPECT_FLOAT_EQ(child.GetPrimitive().GetShapeParameter(3), 0.5f);
    }
    EXPECT_NE(output.find("optimal density: shape scale = "), std::string::npos);
    EXPECT_NE(output.find("; threshold = 0.5\n"), std::string::npos);
    EXPECT_NE(output.find("optimal normal noise: mix = 0.306122\n"), std::string::npos);
    EXPECT_EQ(CountLines(output, "    "), 48u);
}

TEST_F(EllipsoidCalibration, TreeCalibrationDropsTheSamples)
{
    ::testing::internal::CaptureStdout();
    std::vector<PointSample> samples{SampleAt(0, 0, 0), SampleAt(1, 0, 0), SampleAt(0, 1, 0), SampleAt(0, 0, 1)};
    // The first ellipsoid is fitted to four samples and keeps them; the second is a unit
    // ellipsoid.
    PointTree<Ellipsoid> fitted(owner.get(), std::vector<Ellipsoid>{Ellipsoid(samples), UnitEllipsoid(5, 5, 5)});
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fitted.GetNodes().begin()->GetPrimitive().HasSamples());
    FakeCalibrationMetric metric;
    ScopedErrorMetrics use(nullptr, nullptr, &metric);
    ::testing::internal::CaptureStdout();
    // The fake answers without a callback, and 50 shape-scale samples are measured before the
    // samples are dropped.
    fitted.Calibrate();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(metric.pending.measured, 50u);
    for (const auto& node : fitted.GetNodes())
        EXPECT_FALSE(node.GetPrimitive().HasSamples());
}

TEST(LevelEllipsoidRadii, PullsFirstExtentsTowardsTheirMean)
{
    PointLodNode<Ellipsoid> small(UnitEllipsoid(0, 0, 0)), middle(UnitEllipsoid(0, 0, 0)), large(UnitEllipsoid(0, 0, 0));
    small.GetPrimitive().SetRadiusScale(1.0f);
    middle.GetPrimitive().SetRadiusScale(2.0f);
    large.GetPrimitive().SetRadiusScale(4.0f);
    // With radius scales 1, 2 and 4 the mean is 7/3. The smallest ends at 7/3 / √2 and the largest
    // at 7/3 · √2, while the middle one keeps 2.
    LevelEllipsoidRadii({&small, &middle, &large});
    const float mean = 7.0f / 3.0f, root2 = std::sqrt(2.0f);
    EXPECT_NEAR(small.GetPrimitive().GetExtents()[0].GetValue(), mean / root2, 1e-5f);
    EXPECT_NEAR(small.GetPrimitive().GetExtents()[2].GetValue(), mean / root2, 1e-5f);
    EXPECT_EQ(middle.GetPrimitive().GetExtents()[0].GetValue(), 2.0f);
    EXPECT_NEAR(large.GetPrimitive().GetExtents()[0].GetValue(), mean * root2, 1e-5f);
}

// --- triangles -------------------------------------------------------------------------------

std::vector<PointSample> Square(float x)
{
    // Four samples in the z = 0 plane around (x, 0, 0): ±1 along x and ±2 along y.
    return {SampleAt(x - 1, 0, 0), SampleAt(x + 1, 0, 0), SampleAt(x, 2, 0), SampleAt(x, -2, 0)};
}

TEST(TriangleCalibration, RefitsWithScaleOneKeepsGivenCornersAndDropsSamples)
{
    auto owner = MakeOwner();
    const Triangle::Position given[3] = {Pos(9, 0, 0), Pos(0, 9, 0), Pos(0, 0, 9)};
    Triangle fitted(Square(0));
    Triangle reference(Square(0));
    fitted.GetCorner(0) = Pos(100, 100, 100); // to be rebuilt from the fit
    // Fitting with scale 3 after spoiling a corner makes this triangle differ from reference until
    // calibration refits it.
    fitted.FitToSamples(3.0f);
    // This triangle is built with the given corners, which calibration keeps.
    Triangle fixed(Square(10), given, 1.0f);
    Triangle loaded = MakeTriangle(2.0f, false);
    // A triangle from the builder, with its corners unfixed.
    loaded.SetFixedCorners(false);

    ::testing::internal::CaptureStdout();
    PointTree<Triangle> tree(owner.get(), std::vector<Triangle>{fitted, fixed, loaded});
    ::testing::internal::GetCapturedStdout();
    // No metric: nothing is measured.
    tree.Calibrate();
    tree.Calibrate(); // samples are gone by now: the triangles stay as they are

    const auto nodes = TopLevel(tree);
    const Triangle& a = nodes[0]->GetPrimitive();
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(a.GetCorner(i)[k].GetValue(), reference.GetCorner(i)[k].GetValue());
    // The refit at scale one also restores the extent of a freshly fitted triangle.
    EXPECT_EQ(a.GetExtent()[0], reference.GetExtent()[0]);
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(nodes[1]->GetPrimitive().GetCorner(i)[k].GetValue(), given[i][k].GetValue());
    const Triangle expectedLoaded = MakeTriangle(2.0f, false);
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(nodes[2]->GetPrimitive().GetCorner(i)[k].GetValue(), expectedLoaded.GetCorner(i)[k].GetValue());
    for (const auto* node : nodes)
        EXPECT_EQ(node->GetPrimitive().GetSamples(), nullptr);
}

TEST(TriangleCalibration, DefaultFitOfListedNodesOnly)
{
    auto owner = MakeOwner();
    ::testing::internal::CaptureStdout();
    PointTree<Triangle> tree(owner.get(), std::vector<Triangle>{Triangle(Square(0)), Triangle(Square(5))});
    ::testing::internal::GetCapturedStdout();
    const auto nodes = TopLevel(tree);
    for (auto* node : nodes)
    {
        // Fitting at scale 2 and setting the corners first gives both nodes a fit that differs
        // from the default.
        node->GetPrimitive().FitToSamples(2.0f);
        node->GetPrimitive().SetCornersFromFit();
    }
    const Triangle before = nodes[1]->GetPrimitive();
    // Only nodes[0] is listed, so only it returns to the default fit; nodes[1] keeps its scale-2
    // extent.
    ApplyDefaultTriangleFit(tree, {nodes[0]});
    EXPECT_FLOAT_EQ(nodes[0]->GetPrimitive().GetExtent()[0].GetValue(), Triangle(Square(0)).GetExtent()[0].GetValue());
    EXPECT_EQ(nodes[1]->GetPrimitive().GetExtent()[0], before.GetExtent()[0]);
    EXPECT_NE(nodes[0]->GetPrimitive().GetSamples(), nullptr) << "only the tree calibration drops samples";
}

// --- the point model from parts --------------------------------------------------------------

TEST(PointModelFromParts, OwnsAndCalibratesItsTree)
{
    FakeCalibrationMetric metric([](CalibrationSample& s) {
        return std::fabs(*dynamic_cast<EllipsoidCalibrationSample&>(s).GetShapeScale() - 1.5f);
    });
    ScopedErrorMetrics use(nullptr, nullptr, &metric);
    using Node = PointLodNode<Ellipsoid>;
    auto root = std::make_unique<Node>(UnitEllipsoid(0, 0, 0), std::make_unique<Node>(UnitEllipsoid(-2, 0, 0)),
                                       std::make_unique<Node>(UnitEllipsoid(2, 0, 0)), 1.0f);
    auto meshes = MakeMeshSet();
    const Base::Geometry::BoundingBox3 meshBox = meshes->GetBoundingBox();

    ::testing::internal::CaptureStdout();
    // Pixel factor 250 and reference length 0.5 give the highest resolution, 250 / 0.5 = 500.
    ModelSpt model(250.0f, std::move(meshes), std::move(root), 3.0f, Base::Math::LengthF(0.5f));
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(model.GetBoundingBox(), meshBox);
    EXPECT_EQ(model.GetPixelFactor(), 250.0f);
    EXPECT_EQ(model.GetReferenceLength().GetValue(), 0.5f);
    EXPECT_EQ(model.GetMaxLevel(), 3.0f);
    EXPECT_EQ(model.GetHighestResolution(), 500.0f);
    EXPECT_TRUE(model.GetLodKeys().empty());
    ASSERT_NE(model.GetTree(), nullptr);
    EXPECT_EQ(model.GetTree()->GetOwner(), &model);
    EXPECT_EQ(model.GetTree()->GetNodeCount(), 2u);
    EXPECT_EQ(model.GetLevels(), (std::vector<float>{1.0f, 0.0f, 0.0f}));
    // Construction calibrates the tree, measuring 50 shape-scale samples.
    EXPECT_EQ(metric.pending.measured, 50u);
    // One root: the tree box is the node box, so the scales run up to 1.2 and the best of them
    // is the last, a border case: the default applies.
    EXPECT_EQ(model.GetTree()->GetNodes().begin()->GetPrimitive().GetExtents()[0].GetValue(), 1.0f);
}

// Without a mesh set the model gets an empty one, as the billboard-cloud model does.
TEST(PointModelFromParts, WithoutMeshSetHasNoMeshes)
{
    FakeCalibrationMetric metric;
    ScopedErrorMetrics use(nullptr, nullptr, &metric);
    using Node = PointLodNode<Ellipsoid>;
    ::testing::internal::CaptureStdout();
    // A null mesh set is accepted and replaced by an empty one.
    ModelSpt model(250.0f, nullptr, std::make_unique<Node>(UnitEllipsoid(0, 0, 0)), 3.0f, Base::Math::LengthF(0.5f));
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(model.GetMeshSet(), nullptr);
    EXPECT_EQ(model.GetMeshesBegin(), model.GetMeshesEnd());
    EXPECT_TRUE(model.GetBoundingBox().IsEmpty());
    ASSERT_NE(model.GetTree(), nullptr);
    EXPECT_EQ(model.GetTree()->GetNodeCount(), 1u);
    EXPECT_EQ(metric.pending.measured, 50u);
}

}}}}} // namespace Orvelin::Gspt::Data::Testing::(anonymous)
