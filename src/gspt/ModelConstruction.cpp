// The construction drivers of the tree model: calibration, line and ellipsoid simplification and
// the reference length.
#include "gspt/ModelConstruction.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "gspt/CandidatePool.h"
#include "gspt/ErrorEvaluator.h"
#include "gspt/LineTree.h"
#include "gspt/Model.h"
#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

// A function-local static, so every model in the process shares one set of pool sizes; the four
// static setters and GetPoolParameters reach the same object.
PoolParameters& ProcessPoolParameters()
{
    static PoolParameters parameters;
    return parameters;
}

// Twice the mean size of the primitives (the size a point tree's keys use), summed in double; 1
// without primitives.
template <class P>
float TwiceMeanSize(const std::vector<P>* primitives)
{
    if (!primitives || primitives->empty())
        return 1.0f;
    // Example: sizes 1, 2 and 3 sum to 6, so the result is 2 * 6 / 3 = 4.
    double sum = 0.0;
    for (const P& primitive : *primitives)
        sum += PrimitiveSize(primitive);
    return static_cast<float>(2.0 * sum / static_cast<double>(primitives->size()));
}

} // namespace

float AppendClusterLevels(unsigned nodeCount, const AppendLevel& appendLevel, std::ostream& out)
{
    out << "Simplify ellipsoids...\n";
    float highest = 0.0f;
    // A node count of 0 never enters the loop and returns 0. A count of 1 appends one level of one
    // cluster, since the next c, 0.25, fails the test.
    for (float c = static_cast<float>(nodeCount); c > 0.25f; c *= 0.25f)
    {
        const unsigned k = static_cast<unsigned>(std::ceil(c));
        out << k << ", ";
        // Because highest starts at 0, levels at or below zero never become the result.
        highest = std::max(highest, appendLevel(k));
    }
    out << "\ndone\n";
    return highest;
}

void Model::BuildLod()
{
    // Only line and ellipsoid trees are simplified. Each runs with only its own kind active, and
    // the box is widened after each one.
    maxLevel = 0.0f;
    for (Tree& tree : trees)
    {
        if (auto* lines = dynamic_cast<LineTree*>(&tree))
        {
            UpdateActiveSets(false, true);
            maxLevel = std::max(maxLevel, SimplifyLines(*lines));
            UpdateBoundingBox();
        }
        else if (auto* ellipsoids = dynamic_cast<PointTree<PointPrimitives::Ellipsoid>*>(&tree))
        {
            UpdateActiveSets(true, false);
            maxLevel = std::max(maxLevel, SimplifyEllipsoids(*ellipsoids));
            UpdateBoundingBox();
        }
    }
    // Leaves every tree and mesh active again, as loading does.
    UpdateActiveSets(true, true);
}

void Model::CalibratePrimitives()
{
    std::cout << "calibrate primitives...\n";
    for (Tree& tree : trees)
    {
        const bool isLineTree = dynamic_cast<LineTree*>(&tree) != nullptr;
        // Each tree calibrates with only its own kind active: line trees with the opaque meshes,
        // and the other trees with the transparent ones.
        UpdateActiveSets(!isLineTree, isLineTree);
        tree.Calibrate();
    }
    UpdateActiveSets(true, true);
}

float Model::SimplifyLines(LineTree& tree)
{
    MergeErrorMetric& metric = ErrorEvaluatorImpl::Instance().RequireMergeMetric();
    // Each level the merge produces is recorded as a key on the tree, and the process-wide pool
    // sizes apply.
    return MergeGreedily(tree, metric, ProcessPoolParameters(), std::cout,
                         [&tree](float level) { tree.AddLodKey(level); });
}

float Model::SimplifyEllipsoids(PointTree<PointPrimitives::Ellipsoid>& tree)
{
    return AppendClusterLevels(tree.GetNodeCount(), [&tree](unsigned k) { return tree.AppendClusterLevel(k); },
                               std::cout);
}

// Each overload replaces the reference length with the value from its own list alone; a null or
// empty list gives 1.
void Model::SetReferenceLength(const std::vector<PointPrimitives::Sphere>* spheres)
{
    referenceLength = Base::Math::LengthF(TwiceMeanSize(spheres));
}

void Model::SetReferenceLength(const std::vector<PointPrimitives::Triangle>* triangles)
{
    referenceLength = Base::Math::LengthF(TwiceMeanSize(triangles));
}

void Model::SetReferenceLength(const std::vector<PointPrimitives::Ellipsoid>* ellipsoids)
{
    referenceLength = Base::Math::LengthF(TwiceMeanSize(ellipsoids));
}

void Model::SetCandidatePoolLimit(unsigned value) { ProcessPoolParameters().candidatePoolLimit = value; }
void Model::SetCandidatesPerTree(unsigned value) { ProcessPoolParameters().candidatesPerTree = value; }
void Model::SetCandidateMultiplier(unsigned value) { ProcessPoolParameters().candidateMultiplier = value; }
void Model::SetStaleBatchLimit(unsigned value) { ProcessPoolParameters().staleBatchLimit = value; }
const PoolParameters& Model::GetPoolParameters() { return ProcessPoolParameters(); }

}}} // namespace Orvelin::Gspt::Data
