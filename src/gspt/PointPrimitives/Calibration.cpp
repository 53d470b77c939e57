/*
 * Searches calibration parameters for point trees. Each search builds one sample per grid value,
 * queues every sample in the shared calibration metric, evaluates them in one pass, then chooses
 * the best and applies it to the listed nodes. Spheres search a shape scale, and triangles take
 * the default fit without searching. Ellipsoids search a shape scale, optionally followed by a
 * joint shape-scale and density-threshold search and then a noise-mix search, each phase starting
 * from what the one before applied. A shape-scale search whose best sample lies on the grid's
 * border applies a scale of 1 instead.
 */
#include "gspt/PointPrimitives/Calibration.h"

#include "gspt/SampleGrid.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

namespace {

// Samples are held by unique_ptr, so the addresses queued in the metric stay fixed while the list
// grows; the list must outlive Evaluate and the choice after it.
template <class Sample>
using SampleList = std::vector<std::unique_ptr<Sample>>;


template <class Sample>
void EnqueueAndEvaluate(const SampleList<Sample>& samples)
{
    CalibrationErrorMetric& metric = ErrorEvaluatorImpl::Instance().RequireCalibrationMetric();
    for (const std::unique_ptr<Sample>& sample : samples)
        metric.Enqueue(sample.get());
    metric.Evaluate();
}

template <class Sample>
void EnqueueAndEvaluateDroppingFirst(SampleList<Sample>& samples)
{
    // Erasing after evaluation shifts the indices: the second grid value becomes index 0, which
    // the border checks then treat as the lower border.
    EnqueueAndEvaluate(samples);
    // The first grid value is measured with the others but never chosen.
    samples.erase(samples.begin());
}

// Box volume as the ellipsoid search compares it.
float Volume(const Base::Geometry::BoundingBox3& box)
{
    return box.GetExtent(2) * (box.GetExtent(0) * box.GetExtent(1));
}

// The volume of the largest node box (the first of equal ones); 0 when no node has a box of
// positive volume.
float LargestNodeVolume(const EllipsoidNodeList& nodes)
{
    float largest = 0.0f;
    for (const PointLodNode<Ellipsoid>* node : nodes)
    {
        const float volume = Volume(node->GetBoundingBox());
        if (volume > largest)
            largest = volume;
    }
    return largest;
}

void SetParametersBelow(PointLodNode<Ellipsoid>& node, const float* shapeScale, const float* noiseMix,
                        const float* densityThreshold)
{
    // Parameters a sample leaves unset reach SetParameters as null pointers. The call repeats for
    // every descendant, so the recursion is as deep as the subtree.
    node.GetPrimitive().SetParameters(shapeScale, nullptr, noiseMix, nullptr, densityThreshold);
    for (PointLodNode<Ellipsoid>& child : node.GetChildren())
        SetParametersBelow(child, shapeScale, noiseMix, densityThreshold);
}

const float* ValueOf(const boost::optional<float>& value) { return value ? &*value : nullptr; }

using EllipsoidSamples = SampleList<EllipsoidCalibrationSample>;

// Phase 1: the shape scale alone. Returns the shape scale applied.
float SearchEllipsoidShapeScale(PointTree<Ellipsoid>& tree, float level, bool atLevel, float lower, float upper,
                                const EllipsoidNodeList& nodes)
{
    const float step = Power(upper / lower, 0.02f);
    EllipsoidSamples samples;
    // Fifty samples, i from 0 to 49; once the first is dropped 49 remain, so indices 0 and 48 are
    // the borders.
    for (int i = 0; i < 50; ++i)
    {
        samples.push_back(std::make_unique<EllipsoidCalibrationSample>(&tree, PowerBySquaring(step, i) * lower, boost::none,
                                                                       boost::none, nodes));
        samples.back()->SetLevel(level);
        samples.back()->SetAtLevel(atLevel);
    }
    EnqueueAndEvaluateDroppingFirst(samples);

    const std::size_t best = ChooseBestSample(samples);
    const float shapeScale = *samples[best]->GetShapeScale();
    // A best value at either end of the remaining grid falls back to a scale of 1. That value is
    // also returned, so the density phase centres on what was actually applied.
    if (best != 0 && best + 1 != samples.size())
    {
        std::cout << "optimal shape scale: " << shapeScale << "\n";
        samples[best]->Apply();
        return shapeScale;
    }
    std::cout << "optimal shape scale is border case [" << shapeScale << "], using default instead\n";
    EllipsoidCalibrationSample(&tree, 1.0f, boost::none, boost::none, nodes).Apply();
    return 1.0f;
}

// Phase 2: shape scale together with the density threshold.
void SearchEllipsoidDensity(PointTree<Ellipsoid>& tree, float level, float chosen, float ratio,
                            const EllipsoidNodeList& nodes)
{
    const float twelfth = 1.0f / 12.0f;
    const float thirteenth = 1.0f / 13.0f;
    EllipsoidSamples samples;
    for (int k = 1; k <= 12; ++k)
    {
        const float threshold = static_cast<float>(k) * twelfth;
        // A lower density threshold allows a larger top scale: threshold 0.25 gives twice the
        // chosen scale, threshold 1 the chosen scale itself, and the tree-to-node ratio caps both.
        float top = chosen / std::sqrt(threshold);
        if (top > ratio)
            top = ratio;
        const float step = Power(top / chosen, thirteenth);
        // Each threshold gets 13 scales from the chosen one upward, j from 0 to 12. That makes 156
        // samples before the first (threshold 1/12, j = 0) is dropped.
        for (int j = 0; j <= 12; ++j)
        {
            samples.push_back(std::make_unique<EllipsoidCalibrationSample>(&tree, PowerBySquaring(step, j) * chosen,
                                                                           boost::none, threshold, nodes));
            samples.back()->SetLevel(level);
        }
    }
    EnqueueAndEvaluateDroppingFirst(samples);

    // Unlike the shape-scale phase, no border check is made: the best sample is applied wherever
    // it lies.
    EllipsoidCalibrationSample& best = *samples[ChooseBestSample(samples)];
    std::cout << "optimal density: shape scale = " << *best.GetShapeScale() << "; threshold = "
              << *best.GetDensityThreshold() << "\n";
    best.Apply();
}

// Phase 3: the normal-noise mix.
void SearchEllipsoidNoise(PointTree<Ellipsoid>& tree, float level, const EllipsoidNodeList& nodes)
{
    const float fortyNinth = 1.0f / 49.0f;
    EllipsoidSamples samples;
    for (int m = 1; m <= 49; ++m)
    {
        // Only the noise mix is set, from 1/49 to 1; the shape scale and threshold are passed as
        // null, and the first mix, 1/49, is dropped after measuring.
        samples.push_back(std::make_unique<EllipsoidCalibrationSample>(&tree, boost::none,
                                                                       static_cast<float>(m) * fortyNinth,
                                                                       boost::none, nodes));
        samples.back()->SetLevel(level);
    }
    EnqueueAndEvaluateDroppingFirst(samples);

    for (const std::unique_ptr<EllipsoidCalibrationSample>& sample : samples)
        std::cout << "    " << *sample->GetNoiseMix() << " -> " << sample->GetError() << "\n";
    EllipsoidCalibrationSample& best = *samples[ChooseBestSample(samples)];
    std::cout << "optimal normal noise: mix = " << *best.GetNoiseMix() << "\n";
    best.Apply();
}

} // namespace

void SphereCalibrationSample::Apply()
{
    // Only the listed nodes are fitted, not their descendants, unlike the ellipsoid sample.
    for (PointLodNode<Sphere>* node : GetNodes())
        node->GetPrimitive().FitToSamples(GetShapeScale());
}

void TriangleCalibrationSample::Apply()
{
    for (PointLodNode<Triangle>* node : GetNodes())
    {
        Triangle& triangle = node->GetPrimitive();
        // Nodes without samples keep their triangle, and corners are replaced only where they are
        // not fixed.
        if (!triangle.GetSamples())
            continue;
        triangle.FitToSamples(GetShapeScale());
        if (!triangle.HasFixedCorners())
            triangle.SetCornersFromFit();
    }
}

void EllipsoidCalibrationSample::Apply()
{
    for (PointLodNode<Ellipsoid>* node : *nodes)
        SetParametersBelow(*node, ValueOf(shapeScale), ValueOf(noiseMix), ValueOf(densityThreshold));
}

void CalibrateSphereTree(PointTree<Sphere>& tree) { SearchSphereShapeScale(tree, tree.TopLevelNodes()); }

void SearchSphereShapeScale(PointTree<Sphere>& tree, const SphereNodeList& nodes)
{
    SampleList<SphereCalibrationSample> samples;
    // 201 grid values, i from -100 to 100, all kept, so indices 0 and 200 are the borders.
    for (int i = -100; i <= 100; ++i)
    {
        samples.push_back(std::make_unique<SphereCalibrationSample>(&tree, PowerBySquaring(1.01f, i), nodes));
    }
    EnqueueAndEvaluate(samples);

    for (const std::unique_ptr<SphereCalibrationSample>& sample : samples)
        std::cout << "    " << sample->GetShapeScale() << " -> " << sample->GetError() << "\n";
    const std::size_t best = ChooseBestSample(samples);
    const float shapeScale = samples[best]->GetShapeScale();
    if (best != 0 && best + 1 != samples.size())
    {
        std::cout << "optimal shape scale: " << shapeScale << "\n";
        samples[best]->Apply();
        return;
    }
    std::cout << "optimal shape scale is border case [" << shapeScale << "], using default instead\n";
    SphereCalibrationSample(&tree, 1.0f, nodes).Apply();
}

void CalibrateTriangleTree(PointTree<Triangle>& tree) { ApplyDefaultTriangleFit(tree, tree.TopLevelNodes()); }

void ApplyDefaultTriangleFit(PointTree<Triangle>& tree, const TriangleNodeList& nodes)
{
    TriangleCalibrationSample(&tree, nodes).Apply();
}

void CalibrateEllipsoidTree(PointTree<Ellipsoid>& tree)
{
    // Level 0, not at level, scales from 0.33 up to at most 3, and neither the density nor the
    // noise phase.
    SearchEllipsoidParameters(tree, 0.0f, false, 0.33f, 3.0f, false, false, tree.TopLevelNodes());
}

void SearchEllipsoidParameters(PointTree<Ellipsoid>& tree, float level, bool atLevel, float lower, float cap,
                               bool searchDensity, bool searchNoise, const EllipsoidNodeList& nodes)
{
    // How much larger than the largest node the whole tree is bounds the useful shape scales.
    const float ratio = Volume(tree.GetBoundingBox()) / LargestNodeVolume(nodes) * 1.2f;
    // A tree box of volume 24 and a largest node of 4 give a ratio of 7.2, so the upper bound is 3
    // with the default cap. The uncapped ratio still limits the density phase's top scales.
    const float upper = ratio < cap ? ratio : cap;
    const float chosen = SearchEllipsoidShapeScale(tree, level, atLevel, lower, upper, nodes);
    if (searchDensity)
        SearchEllipsoidDensity(tree, level, chosen, ratio, nodes);
    if (searchNoise)
        SearchEllipsoidNoise(tree, level, nodes);
}

void LevelEllipsoidRadii(const EllipsoidNodeList& nodes)
{
    float sum = 0.0f;
    for (const PointLodNode<Ellipsoid>* node : nodes)
        sum += node->GetPrimitive().GetFirstExtent().GetValue();
    // The mean is taken over all nodes before any of them is rescaled.
    const float mean = sum / static_cast<float>(nodes.size());
    const float root2 = std::sqrt(2.0f);
    for (PointLodNode<Ellipsoid>* node : nodes)
    {
        Ellipsoid& ellipsoid = node->GetPrimitive();
        const float c = ellipsoid.GetFirstExtent().GetValue();
        float d = 1.0f;
        // Only extents more than a factor of √2 from the mean change. With a mean of 4, an extent
        // of 1 multiplies its radius scale by about 2.83, an extent of 10 by about 0.57, and an
        // extent of 5 keeps it. A repeated call multiplies again.
        if (mean > c * root2)
            d = mean / (c * root2);
        else if (c > mean * root2)
            d = mean * root2 / c;
        ellipsoid.SetRadiusScale(ellipsoid.GetRadiusScale() * d);
    }
}

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
