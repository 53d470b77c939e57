#pragma once
// Calibration of point primitives: a search over one free factor (or a few) whose candidate values
// are measured by the calibration metric of the error evaluation service; the best is applied.
#include <vector>

#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace PointPrimitives {

using SphereNodeList = std::vector<PointLodNode<Sphere>*>;
using TriangleNodeList = std::vector<PointLodNode<Triangle>*>;
using EllipsoidNodeList = std::vector<PointLodNode<Ellipsoid>*>;

// Searches the sphere shape scale over the top-level nodes of the tree.
void CalibrateSphereTree(PointTree<Sphere>& tree);
void SearchSphereShapeScale(PointTree<Sphere>& tree, const SphereNodeList& nodes);

// Refits every triangle with shape scale 1 (nothing is measured).
void CalibrateTriangleTree(PointTree<Triangle>& tree);
// Refits the listed triangles with shape scale 1, as one triangle calibration sample would.
void ApplyDefaultTriangleFit(PointTree<Triangle>& tree, const TriangleNodeList& nodes);

void CalibrateEllipsoidTree(PointTree<Ellipsoid>& tree);
void SearchEllipsoidParameters(PointTree<Ellipsoid>& tree, float level, bool atLevel, float lower, float cap,
                               bool searchDensity, bool searchNoise, const EllipsoidNodeList& nodes);
void LevelEllipsoidRadii(const EllipsoidNodeList& nodes);

}}}} // namespace Orvelin::Gspt::Data::PointPrimitives
