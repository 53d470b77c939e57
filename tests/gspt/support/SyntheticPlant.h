#pragma once
// A small synthetic tree model (meshes, a line tree of branches, an ellipsoid tree of leaves fitted
// to point samples) taken through construction with the fake evaluator: calibration, levels of
// detail and the maximum model error. Shared by the library's end-to-end test and the viewer's
// reader test of the same model.
#include <cmath>
#include <memory>
#include <vector>

#include <boost/optional.hpp>

#include "gspt/LineTree.h"
#include "gspt/Model.h"
#include "gspt/PointPrimitives/Calibration.h"
#include "gspt/PointTree.h"
#include "support/CapturedOutput.h"
#include "support/FakeEvaluator.h"
#include "support/LinePlant.h"
#include "support/ModelBuilder.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace Testing {

using PointPrimitives::Ellipsoid;
using PointPrimitives::EllipsoidCalibrationSample;

// Where the fake calibration has its minimum, inside every searched range.
constexpr float BestShapeScale = 1.25f;
constexpr float BestNoiseMix = 0.3f;
constexpr float BestDensityThreshold = 0.5f;
// Image error per pixel per metre of the fake resolution metric.
constexpr float ErrorPerResolution = 0.001f;

inline float Squared(float x) { return x * x; }

// The calibration error: distance of the values a sample applied from the best ones. Ellipsoid
// samples name their values; a line sample's shape scale shows on the lines once applied.
inline float CalibrationError(CalibrationSample& sample)
{
    if (const auto* ellipsoid = dynamic_cast<const EllipsoidCalibrationSample*>(&sample))
    {
        float error = 0.0f;
        if (ellipsoid->GetShapeScale())
            error += Squared(std::log(*ellipsoid->GetShapeScale() / BestShapeScale));
        if (ellipsoid->GetNoiseMix())
            error += Squared(*ellipsoid->GetNoiseMix() - BestNoiseMix);
        if (ellipsoid->GetDensityThreshold())
            error += Squared(*ellipsoid->GetDensityThreshold() - BestDensityThreshold);
        return error;
    }
    const auto* lines = dynamic_cast<const LineTree*>(dynamic_cast<CalibrationTreeSample&>(sample).GetTree());
    if (!lines || lines->GetActiveNodes().empty())
        return -1.0f; // not measured
    return Squared(std::log((*lines->GetActiveNodes().begin())->GetLine().GetShapeScale() / BestShapeScale));
}

// The fake evaluator of the construction: merges ranked by their estimate, calibration with a
// minimum inside the range, resolution errors growing with (level + 1) x resolution and the
// level as the overall error of a cluster level.
struct FakeConstructionEvaluator
{
    FakeMergeMetric merge;
    FakeResolutionMetric resolution{
        [](const ResolutionSample& s, float r) { return (s.GetLevel() + 1.0f) * r * ErrorPerResolution; },
        [](const ResolutionSample& s) { return s.GetLevel(); }};
    FakeCalibrationMetric calibration{CalibrationError};
    ScopedErrorMetrics installed{&merge, &resolution, &calibration};
};

// `count` point samples around a leaf centre, on a tilted disc of radius `size`.
inline Ellipsoid::Samples LeafSamples(const Position& centre, float size, unsigned seed)
{
    Ellipsoid::Samples samples;
    const unsigned count = 8;
    for (unsigned i = 0; i < count; ++i)
    {
        const float angle = 6.2831853f * float(i) / float(count) + 0.1f * float(seed % 7);
        const float r = size * (0.5f + 0.5f * float((i + seed) % 3) / 2.0f);
        const Position p(centre[0].GetValue() + r * std::cos(angle), centre[1].GetValue() + r * std::sin(angle),
                         centre[2].GetValue() + 0.2f * r * std::sin(2.0f * angle));
        const Material material(Base::Image::PixelRgbf(0.1f, 0.4f + 0.01f * float(seed % 10), 0.1f), 1.0f, 0.2f);
        samples.emplace_back(p, Base::Math::Vector3f(0, 0, 1), material, 1.0f);
    }
    return samples;
}

// `count` leaves in loose bunches around the ends of the branches' top.
inline std::vector<Ellipsoid> Leaves(unsigned count)
{
    std::vector<Ellipsoid> leaves;
    for (unsigned i = 0; i < count; ++i)
    {
        const float bunch = float(i % 4);
        const Position centre(2.0f * bunch - 3.0f + 0.3f * float(i % 5), 4.0f + 0.4f * float(i % 3) + bunch,
                              0.5f * float(i % 7) - 1.0f);
        leaves.emplace_back(LeafSamples(centre, 0.2f + 0.02f * float(i % 4), i));
    }
    return leaves;
}

// The model as a host assembles it before construction: meshes, the line tree from the input
// lines and the ellipsoid tree of the leaves, the reference length of the leaves.
inline std::unique_ptr<Model> MakeSyntheticModel(int lineCount = 24, unsigned leafCount = 48)
{
    auto model = std::make_unique<Model>();
    ModelTestAccess::MeshSetOf(*model) = MakeMeshSet();
    auto& trees = ModelTestAccess::Trees(*model);
    trees.push_back(new LineTree(model.get(), MakeLinePlant(lineCount, Plants::Binary)));
    const std::vector<Ellipsoid> leaves = Leaves(leafCount);
    trees.push_back(new PointTree<Ellipsoid>(model.get(), leaves));
    model->SetReferenceLength(&leaves);
    model->UpdateBoundingBox();
    model->UpdateActiveSets(true, true);
    return model;
}

// Construction as a host runs it: calibration, levels of detail, then the maximum model error
// for a box height of `pixels`, which ends with the error analysis.
inline void Construct(Model& model, float pixels = 200.0f)
{
    model.CalibratePrimitives();
    model.BuildLod();
    model.SetMaxModelErrorForHeight(pixels);
}

// A constructed model; the fake evaluator is installed only while it is built.
inline std::unique_ptr<Model> BuildSyntheticModel()
{
    CapturedOutput quiet;
    FakeConstructionEvaluator evaluator;
    auto model = MakeSyntheticModel();
    Construct(*model);
    return model;
}

}}}} // namespace Orvelin::Gspt::Data::Testing
