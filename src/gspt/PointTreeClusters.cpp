// Cluster levels of point trees: the base primitives are grouped by a Gaussian mixture into the
// requested number of clusters, each cluster becomes one new primitive, and of four such attempts
// the one with the smallest measured image error becomes the new top level.
#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>

#include "gspt/ErrorEvaluator.h"
#include "gspt/GaussianMixture.h"
#include "gspt/PointPrimitives/Calibration.h"
#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

using PointPrimitives::Ellipsoid;
using PointPrimitives::Sphere;
using PointPrimitives::Triangle;

constexpr unsigned ClusterAttempts = 4;
// Candidates below this fraction of the largest effective area of their attempt get no node.
constexpr float SmallestAreaFactor = 100.0f;

// Tunes the new nodes of one attempt at the level being built.
void CalibrateClusterNodes(PointTree<Ellipsoid>& tree, float level, const std::vector<PointLodNode<Ellipsoid>*>& nodes)
{
    // 0.2 and 10 bound the shape-scale search; density and normal noise are searched too.
    PointPrimitives::SearchEllipsoidParameters(tree, level, true, 0.2f, 10.0f, true, true, nodes);
}

void CalibrateClusterNodes(PointTree<Sphere>& tree, float, const std::vector<PointLodNode<Sphere>*>& nodes)
{
    PointPrimitives::SearchSphereShapeScale(tree, nodes);
}

void CalibrateClusterNodes(PointTree<Triangle>& tree, float, const std::vector<PointLodNode<Triangle>*>& nodes)
{
    PointPrimitives::ApplyDefaultTriangleFit(tree, nodes);
}

// The centres of the primitives, one per row.
template <class P>
DenseMatrix CentreSamples(const std::vector<P>& primitives)
{
    DenseMatrix samples(unsigned(primitives.size()), 3);
    for (unsigned i = 0; i < samples.rows; ++i)
        for (unsigned c = 0; c < 3; ++c)
            samples(i, c) = primitives[i].GetCenter()[c].GetValue();
    return samples;
}

// For every cluster, the samples with a positive responsibility for it, in sample order. One pass
// over the rows instead of one strided pass per cluster.
std::vector<std::vector<unsigned>> ClusterMembership(const DenseMatrix& responsibilities)
{
    std::vector<std::vector<unsigned>> members(responsibilities.columns);
    for (unsigned i = 0; i < responsibilities.rows; ++i)
    {
        const float* row = responsibilities.Row(i);
        for (unsigned j = 0; j < responsibilities.columns; ++j)
            if (row[j] > 0.0f)
                members[j].push_back(i);
    }
    return members;
}

// One primitive per cluster that has members; clusters without members give none.
template <class P>
std::vector<P> ClusterCandidates(const std::vector<P>& base, const DenseMatrix& responsibilities)
{
    std::vector<P> candidates;
    const std::vector<std::vector<unsigned>> membership = ClusterMembership(responsibilities);
    for (unsigned j = 0; j < membership.size(); ++j)
    {
        if (membership[j].empty())
            continue;
        std::vector<PointPrimitives::ClusterMember<P>> members;
        members.reserve(membership[j].size());
        for (unsigned i : membership[j])
            members.push_back({base[i], responsibilities(i, j)});
        candidates.emplace_back(members);
    }
    return candidates;
}

} // namespace

template <class P>
float PointTree<P>::AppendClusterLevel(unsigned clusterCount)
{
    const std::vector<P> base = CollectBasePrimitives();
    const unsigned baseCount = unsigned(base.size());
    if (baseCount == 0 || clusterCount == 0)
        throw std::invalid_argument("a cluster level needs at least one base primitive and one cluster");
    // The mixture holds one responsibility per base primitive and cluster; the first level of a
    // simplification asks for as many clusters as there are base primitives.
    if (!GaussianMixture::Fits(baseCount, clusterCount))
        throw std::length_error("too many base primitives for a cluster level: the clustering of " +
                                std::to_string(baseCount) + " primitives into " + std::to_string(clusterCount) +
                                " clusters would not fit in memory");
    const float level = float(baseCount) / float(clusterCount);

    // Close the open top level at the new level. All open nodes are checked before any is
    // changed, so a refused call leaves the tree as it was.
    std::vector<Node*> closed;
    float maxPrevious = -1.0f;
    for (Node& node : nodes)
        if (node.GetLevelLow() < 0.0f)
        {
            if (node.GetError() > level)
                throw std::logic_error("appended clusters must result in a higher error than previous clusters "
                                       "(lower number of clusters)");
            closed.push_back(&node);
        }
    for (Node* node : closed)
    {
        node->SetLevelLow(level);
        maxPrevious = std::max(maxPrevious, node->GetError());
    }

    // Whatever fails from here on, the tree goes back to how it was: the current attempt's nodes
    // leave it and the closed level is open again.
    std::vector<Node*> attempt;
    const auto removeAttempt = [&] {
        for (Node* node : attempt)
            nodes.erase(nodes.find(*node));
        attempt.clear();
    };
    const auto reopen = [&] {
        for (Node* node : closed)
            node->SetLevelLow(-1.0f);
    };
    struct Guard
    {
        std::function<void()> undo;
        ~Guard()
        {
            if (undo)
                undo();
        }
    } guard{[&] {
        removeAttempt();
        reopen();
    }};

    const DenseMatrix samples = CentreSamples(base);
    boost::random::mt19937 engine(0);
    UniformRandomSource source(engine);

    float bestError = FLT_MAX;
    std::vector<std::unique_ptr<Node>> best;
    for (unsigned a = 0; a < ClusterAttempts; ++a)
    {
        std::vector<P> candidates;
        {
            const std::unique_ptr<GaussianMixture> mixture = FitGaussianMixture(source, samples, clusterCount);
            candidates = ClusterCandidates(base, mixture->GetResponsibilities());
        }

        float largest = 0.0f;
        for (const P& candidate : candidates)
            largest = std::max(largest, candidate.GetEffectiveArea());
        attempt.reserve(candidates.size());
        for (const P& candidate : candidates)
            if (candidate.GetEffectiveArea() * SmallestAreaFactor >= largest)
            {
                auto node = std::make_unique<Node>(candidate, level);
                Node* inserted = node.get();
                nodes.insert(node.release());
                attempt.push_back(inserted);
            }

        // Calibration and measurement see the model as it would be with this level.
        CalibrateClusterNodes(*this, level, attempt);
        ResolutionSample sample(GetOwner(), level);
        ResolutionErrorMetric& metric = ErrorEvaluatorImpl::Instance().RequireResolutionMetric();
        metric.Enqueue(&sample);
        metric.Evaluate();
        const float error = sample.GetOverallError();

        if (error < bestError)
        {
            bestError = error;
            best.clear();
            for (const Node* node : attempt)
                best.push_back(std::make_unique<Node>(*node));
        }
        removeAttempt();
    }

    // No attempt measured an error below FLT_MAX (or none made a node): there is nothing to put
    // in place of the closed level.
    if (best.empty())
        throw std::runtime_error("cluster level " + std::to_string(level) +
                                 " could not be measured: no attempt gave an image error below FLT_MAX");
    guard.undo = nullptr;

    float sizeSum = 0.0f;
    unsigned count = 0;
    for (std::unique_ptr<Node>& node : best)
    {
        node->SetLevelHigh(maxPrevious);
        sizeSum += PrimitiveSize(node->GetPrimitive());
        ++count;
        nodes.insert(node.release());
    }
    lodKeys.push_back(LodKey(5.0f / (sizeSum / float(count)), level));
    return level;
}

template float PointTree<PointPrimitives::Sphere>::AppendClusterLevel(unsigned);
template float PointTree<PointPrimitives::Triangle>::AppendClusterLevel(unsigned);
template float PointTree<PointPrimitives::Ellipsoid>::AppendClusterLevel(unsigned);

}}} // namespace Orvelin::Gspt::Data
