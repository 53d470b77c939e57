#pragma once
// Calibration of point primitives: a search over one free factor (or a few) whose candidate values
// are measured by the calibration metric of the error evaluation service; the best is applied.
#include <cstddef>
#include <vector>

#include <boost/optional.hpp>

#include "gspt/ErrorEvaluator.h"
#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

using SphereNodeList = std::vector<PointLodNode<Sphere>*>;
using TriangleNodeList = std::vector<PointLodNode<Triangle>*>;
using EllipsoidNodeList = std::vector<PointLodNode<Ellipsoid>*>;

// A calibration sample of one shape scale over a list of nodes. The node list belongs to the
// caller and must outlive the sample.
template <class P>
class ShapeScaleSample : public CalibrationTreeSample
{
public:
    using NodeList = std::vector<PointLodNode<P>*>;

    bool IsApplicable() const override { return true; }
    float GetShapeScale() const { return shapeScale; }

protected:
    ShapeScaleSample(PointTree<P>* tree, float shapeScale, const NodeList& nodes)
        : CalibrationTreeSample(tree), shapeScale(shapeScale), nodes(&nodes)
    {
    }
    ~ShapeScaleSample() = default;

    const NodeList& GetNodes() const { return *nodes; }

private:
    float shapeScale;
    const NodeList* nodes;
};

// Refits every listed sphere with the shape scale; the material stays.
class SphereCalibrationSample final : public ShapeScaleSample<Sphere>
{
public:
    SphereCalibrationSample(PointTree<Sphere>* tree, float shapeScale, const SphereNodeList& nodes)
        : ShapeScaleSample(tree, shapeScale, nodes)
    {
    }
    ~SphereCalibrationSample() = default;

    void Apply() override;
};

// Refits every listed triangle with the shape scale and rebuilds its corners unless they were
// given; normal and material stay. Triangles without samples (dropped by an earlier calibration,
// or loaded) are left as they are.
class TriangleCalibrationSample final : public ShapeScaleSample<Triangle>
{
public:
    TriangleCalibrationSample(PointTree<Triangle>* tree, float shapeScale, const TriangleNodeList& nodes)
        : ShapeScaleSample(tree, shapeScale, nodes)
    {
    }
    // Shape scale 1.
    TriangleCalibrationSample(PointTree<Triangle>* tree, const TriangleNodeList& nodes)
        : ShapeScaleSample(tree, 1.0f, nodes)
    {
    }
    ~TriangleCalibrationSample() = default;

    void Apply() override;
};

// Sets the given shape scale, normal-noise mix (shape parameter 1) and density threshold (shape
// parameter 3) on every listed ellipsoid and all its descendants; an absent value leaves that
// parameter alone.
class EllipsoidCalibrationSample final : public CalibrationTreeSample
{
public:
    EllipsoidCalibrationSample(PointTree<Ellipsoid>* tree, boost::optional<float> shapeScale,
                               boost::optional<float> noiseMix, boost::optional<float> densityThreshold,
                               const EllipsoidNodeList& nodes)
        : CalibrationTreeSample(tree), shapeScale(shapeScale), noiseMix(noiseMix),
          densityThreshold(densityThreshold), nodes(&nodes)
    {
    }
    ~EllipsoidCalibrationSample() = default;

    void Apply() override;
    // Only samples with a shape scale are applicable; the normal-noise samples carry the mix
    // alone and are not.
    bool IsApplicable() const override { return bool(shapeScale); }
    const boost::optional<float>& GetShapeScale() const { return shapeScale; }
    const boost::optional<float>& GetNoiseMix() const { return noiseMix; }
    const boost::optional<float>& GetDensityThreshold() const { return densityThreshold; }

private:
    boost::optional<float> shapeScale;
    boost::optional<float> noiseMix;
    boost::optional<float> densityThreshold;
    const EllipsoidNodeList* nodes;
};

// Searches the sphere shape scale over the top-level nodes of the tree.
void CalibrateSphereTree(PointTree<Sphere>& tree);
// 201 shape scales 1.01^i, i = -100 ... 100. The best is applied unless it lies at either end;
// then shape scale 1 is applied instead.
void SearchSphereShapeScale(PointTree<Sphere>& tree, const SphereNodeList& nodes);

// Refits every triangle with shape scale 1 (nothing is measured).
void CalibrateTriangleTree(PointTree<Triangle>& tree);
// Refits the listed triangles with shape scale 1, as one triangle calibration sample would.
void ApplyDefaultTriangleFit(PointTree<Triangle>& tree, const TriangleNodeList& nodes);

// Searches the ellipsoid shape scale over the top-level nodes, between 0.33 and 3.
void CalibrateEllipsoidTree(PointTree<Ellipsoid>& tree);
// Shape scale from `lower` up to the smaller of `cap` and the tree's box volume over the largest
// node box volume (times 1.2); then, when asked, shape scale with density threshold, and the
// normal-noise mix. Samples carry `level`; only the shape-scale phase passes `atLevel`.
void SearchEllipsoidParameters(PointTree<Ellipsoid>& tree, float level, bool atLevel, float lower, float cap,
                               bool searchDensity, bool searchNoise, const EllipsoidNodeList& nodes);
// Pulls every ellipsoid's first extent into [mean / sqrt(2), mean * sqrt(2)] of the mean first
// extent by scaling its radius scale.
void LevelEllipsoidRadii(const EllipsoidNodeList& nodes);

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
