#include "gspt/ResolutionAnalysis.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include <boost/numeric/conversion/cast.hpp>

#include "Base/Time/Time.h"
#include "gspt/IModel.h"
#include "gspt/LineTree.h"
#include "gspt/Model.h"
#include "gspt/ModelSpt.h"
#include "gspt/ModelTxfc.h"
#include "gspt/PointTree.h"
#include "gspt/Progress.h"

namespace Orvelin { namespace Gspt { namespace Data {

namespace {

float BoxHeight(const IModel& model)
{
    const Base::Geometry::BoundingBox3 box = model.GetBoundingBox();
    return box.GetMax()[2].GetValue() - box.GetMin()[2].GetValue();
}

float BoxDiagonal(const IModel& model)
{
    const Base::Geometry::BoundingBox3 box = model.GetBoundingBox();
    float sum = 0.0f;
    for (unsigned axis = 0; axis < 3; ++axis)
    {
        const float extent = box.GetMax()[axis].GetValue() - box.GetMin()[axis].GetValue();
        sum += extent * extent;
    }
    return std::sqrt(sum);
}

ResolutionSample::Resolutions ToResolutions(const std::vector<float>& values)
{
    return ResolutionSample::Resolutions(values.begin(), values.end());
}

// Tree levels become pixel sizes through a copy of the tree's keys taken before any change.
class PixelSizes
{
public:
    explicit PixelSizes(LodKeys keys) : keys(std::move(keys)) {}
    float operator()(float level) const { return LevelToPixelSize(keys, level); }

private:
    LodKeys keys;
};

void ConvertLineNode(LineLodNode& node, float parentValue, const PixelSizes& toPixels)
{
    node.SetLevelLow(toPixels(node.GetLevelLow()));
    node.SetLevelHigh(node.GetLevelHigh() < 0.0f ? parentValue : toPixels(node.GetLevelHigh()));
    // A node of the merge history appears where its parent's level ends; a branch shares the
    // parent value of the node it is attached to.
    for (LineLodNode& child : node.GetChildren())
        ConvertLineNode(child, node.GetLevelLow(), toPixels);
    if (LineLodNode::Branches* branches = node.GetBranches())
        for (LineLodNode& branch : *branches)
            ConvertLineNode(branch, parentValue, toPixels);
}

using EllipsoidNode = PointLodNode<PointPrimitives::Ellipsoid>;

void ConvertEllipsoidNode(EllipsoidNode& node, float parentValue, const PixelSizes& toPixels)
{
    node.SetError(toPixels(node.GetError()));
    node.SetLevelLow(node.GetLevelLow() < 0.0f ? parentValue : toPixels(node.GetLevelLow()));
    if (node.GetLevelHigh() >= 0.0f)
        node.SetLevelHigh(toPixels(node.GetLevelHigh()));
    for (EllipsoidNode& child : node.GetChildren())
        ConvertEllipsoidNode(child, node.GetError(), toPixels);
}

using EllipsoidTree = PointTree<PointPrimitives::Ellipsoid>;

// The keys of a tree whose levels the tree model's analysis converts; null for the other trees.
const LodKeys* AnalysedTreeKeys(const Tree& tree)
{
    if (const auto* lines = dynamic_cast<const LineTree*>(&tree))
        return &lines->GetLodKeys();
    if (const auto* ellipsoids = dynamic_cast<const EllipsoidTree*>(&tree))
        return &ellipsoids->GetLodKeys();
    return nullptr;
}

void ConvertTreeLevels(Tree& tree)
{
    if (auto* lines = dynamic_cast<LineTree*>(&tree))
        ConvertLevelsToPixelSizes(*lines);
    else if (auto* ellipsoids = dynamic_cast<EllipsoidTree*>(&tree))
        ConvertLevelsToPixelSizes(*ellipsoids);
}

} // namespace

float ComputeErrorForResolution(IModel& model, float resolution)
{
    ResolutionErrorMetric& metric = ErrorEvaluatorImpl::Instance().RequireResolutionMetric();
    ResolutionSample sample(&model, 0.0f, ToResolutions({resolution}));
    metric.Enqueue(&sample);
    metric.Evaluate();
    if (sample.GetErrors().empty())
        throw std::runtime_error("the resolution metric returned no error");
    return sample.GetErrors().front();
}

float MeasureMaxModelError(IModel& model, float startResolution)
{
    const float step = static_cast<float>(1.0 / std::sqrt(2.0));
    float resolution = startResolution;
    float error = ComputeErrorForResolution(model, resolution);
    while (error == FLT_MAX)
    {
        resolution *= step;
        // A metric that never measures would otherwise drive the resolution to zero (or keep an
        // infinite one) for ever.
        if (!std::isnormal(resolution))
            throw std::runtime_error("the model cannot be measured at any resolution");
        error = ComputeErrorForResolution(model, resolution);
    }
    return error;
}

float MeasureMaxModelErrorForHeight(IModel& model, float pixels)
{
    return MeasureMaxModelError(model, pixels / BoxHeight(model));
}

float MeasureMaxModelErrorAtHighestResolution(IModel& model, float highestResolution)
{
    std::cout << "highest resolution = " << highestResolution << "\n";
    return MeasureMaxModelError(model, highestResolution);
}

float BeginErrorAnalysis(const IModel& model)
{
    const float lowest = 1.0f / BoxDiagonal(model);
    // The last label names the highest level, as the established output has it.
    std::cout << "image error " << model.GetMaxModelError() << ", lowest res: " << lowest
              << " ppm, maxModelError: " << model.GetMaxLevel() << "\n";
    return lowest;
}

LodKeys AnalyzeErrorsByResolution(IModel& model)
{
    const float lowest = BeginErrorAnalysis(model);
    return ComputeLodKeys(model, model.GetMaxModelError(), lowest);
}

LodKeys ComputeLodKeys(IModel& model, float targetError, float lowestResolution)
{
    std::cout << "target image error: " << targetError << "\n";
    constexpr unsigned doublings = 16;
    const float highestResolution = lowestResolution * static_cast<float>(1u << doublings);
    // A model without extent (or with an empty box) has no resolution range to analyse.
    if (!(lowestResolution > 0.0f && std::isfinite(highestResolution)))
        throw std::runtime_error("the model has no extent to analyse");
    std::vector<float> resolutions;
    for (unsigned k = 0; k <= doublings; ++k)
        resolutions.push_back(lowestResolution * static_cast<float>(1u << (doublings - k)));

    const std::vector<float> levels = EstimateLodResolutions(model, targetError, resolutions);
    assert(levels.size() == resolutions.size());
    LodKeys keys;
    float prev = -1.0f;
    for (std::size_t i = 0; i < resolutions.size(); ++i)
    {
        const float level = std::max(prev, levels[i]);
        std::cout << " res " << resolutions[i] << " ppm -> err " << level << " (" << levels[i] << ")\n";
        if (level >= 0.0f)
            keys.emplace_back(resolutions[i], level);
        prev = level;
    }
    return keys;
}

std::vector<float> EstimateLodResolutions(IModel& model, float targetError, const std::vector<float>& resolutions)
{
    std::cout << "LOD Resolution, first pass\n";
    std::vector<float> firstLevels{0.0f, 0.0f};
    const std::vector<float> all = model.GetLevels();
    const float n = static_cast<float>(all.size());
    const float step = std::max(0.02f * n, 1.0f);
    // Each t is k * step from its index, not a running sum, whose rounding would add or drop
    // levels for many counts.
    for (unsigned k = 0;; ++k)
    {
        const float t = static_cast<float>(k) * step;
        if (!(t < n))
            break;
        firstLevels.push_back(all[static_cast<std::size_t>(t)]);
    }
    firstLevels.push_back(model.GetMaxLevel());
    const std::vector<LevelPair> first = EvaluateLevels(model, firstLevels, targetError, resolutions);

    std::cout << "LOD Resolution, second pass\n";
    const std::vector<LevelPair> second = EvaluateLevels(model, SecondPassLevels(first), targetError, resolutions);

    std::vector<float> result;
    bool found = false;
    for (const LevelPair& pair : second)
    {
        if (!found && pair.first >= 0.0f)
        {
            // The highest resolution at which any level is acceptable shows the full model.
            found = true;
            result.push_back(0.0f);
        }
        else
            result.push_back(pair.first);
    }
    return result;
}

std::vector<float> SecondPassLevels(const std::vector<LevelPair>& pairs)
{
    std::vector<float> levels;
    float prev = -1.0f;
    for (const LevelPair& pair : pairs)
    {
        if (pair.first < 0.0f)
            continue;
        const float lo = std::max(prev, pair.first);
        const float hi = std::max(prev, pair.second);
        if (hi > lo)
        {
            // Each level is hi * f^k from its index (in double precision, rounded once), not a
            // running product.
            const float f = std::pow(lo / hi, 1.0f / 9.0f);
            for (int k = 0; k < 10; ++k)
                levels.push_back(static_cast<float>(static_cast<double>(hi) * std::pow(static_cast<double>(f), k)));
        }
        else if (hi > prev)
            levels.push_back(hi);
        prev = hi;
    }
    return levels;
}

std::vector<LevelPair> EvaluateLevels(IModel& model, const std::vector<float>& levels, float targetError,
                                      const std::vector<float>& resolutions)
{
    ResolutionErrorMetric& metric = ErrorEvaluatorImpl::Instance().RequireResolutionMetric();
    const Base::Time::TimePoint start = Base::Time::GetCurrentTime();
    const ResolutionSample::Resolutions sampleResolutions = ToResolutions(resolutions);
    const unsigned total = boost::numeric_cast<unsigned>(levels.size());
    ResolutionSamples samples;
    for (float level : levels)
    {
        samples.push_back(new ResolutionSample(&model, level, sampleResolutions));
        metric.Enqueue(&samples.back());
        WriteProgress(std::cout, static_cast<unsigned>(samples.size()), total, start);
    }
    metric.Evaluate();
    std::cout << "\ndone\n";

    std::vector<LevelPair> pairs;
    for (std::size_t i = 0; i < resolutions.size(); ++i)
    {
        const int j = FindAcceptableSample(samples, i, targetError);
        if (j < 0)
            pairs.emplace_back(-1.0f, -1.0f);
        else
        {
            const std::size_t next = std::min(static_cast<std::size_t>(j) + 1, samples.size() - 1);
            pairs.emplace_back(samples[j].GetLevel(), samples[next].GetLevel());
        }
    }
    return pairs;
}

int FindAcceptableSample(const ResolutionSamples& samples, std::size_t resolutionIndex, float targetError)
{
    for (std::size_t j = 0; j < samples.size(); ++j)
    {
        const std::vector<float>& errors = samples[j].GetErrors();
        if (resolutionIndex >= errors.size())
            throw std::runtime_error("the resolution metric returned too few errors");
        if (targetError < errors[resolutionIndex])
            return static_cast<int>(j) - 1;
    }
    // The last index; an empty list has none and the conversion refuses.
    return boost::numeric_cast<int>(samples.size() - 1);
}

void ConvertLevelsToPixelSizes(LineTree& tree)
{
    const PixelSizes toPixels(tree.GetLodKeys());
    LineLodNode* root = tree.GetRoot();
    if (!root || !root->GetBranches())
        return;
    // The root carries no line of its own and keeps its levels.
    for (LineLodNode& node : *root->GetBranches())
        ConvertLineNode(node, -1.0f, toPixels);
}

void ConvertLevelsToPixelSizes(PointTree<PointPrimitives::Ellipsoid>& tree)
{
    const PixelSizes toPixels(tree.GetLodKeys());
    for (EllipsoidNode& node : tree.GetNodes())
        ConvertEllipsoidNode(node, -1.0f, toPixels);
}

}}} // namespace Orvelin::Gspt::Data

// The error-analysis slots of the three model kinds.
namespace Orvelin { namespace Gspt { namespace Data {

void Model::SetMaxModelErrorForHeight(float pixels)
{
    maxModelError = MeasureMaxModelErrorForHeight(*this, pixels);
    AnalyzeErrors();
}

void Model::SetMaxModelErrorForHighestResolution()
{
    maxModelError = MeasureMaxModelErrorAtHighestResolution(*this, pixelFactor / referenceLength.GetValue());
    AnalyzeErrors();
}

void Model::SetMaxModelError(float error)
{
    maxModelError = error;
    AnalyzeErrors();
}

void Model::AnalyzeErrors()
{
    BeginErrorAnalysis(*this);
    std::vector<Tree*> analysed;
    for (Tree& tree : trees)
    {
        const LodKeys* keys = AnalysedTreeKeys(tree);
        if (!keys)
            continue;
        // Checked before any level changes, so a refused model is left as it was.
        if (keys->empty())
            throw std::runtime_error("a level-of-detail tree has no keys");
        // The key ladder below steps from the highest down to the lowest resolution by factors
        // of 0.8: an infinite or non-positive end would never be reached.
        const auto usable = [](const LodKey& key) {
            const float r = key.resolution.GetValue();
            return std::isfinite(r) && r > 0.0f;
        };
        if (!usable(keys->front()) || !usable(keys->back()))
            throw std::runtime_error("a level-of-detail tree has a key without a positive finite resolution");
        analysed.push_back(&tree);
    }

    // The conversion rewrites the stored levels: a later analysis of the same model, also of one
    // saved and loaded since (its keys tell), takes them as they are. The keys below are never
    // empty after an analysis.
    if (!levelsArePixelSizes)
        for (Tree* tree : analysed)
            ConvertTreeLevels(*tree);
    levelsArePixelSizes = true;

    maxLevel = 0.0f;
    float highest = -FLT_MAX;
    float lowestKey = FLT_MAX;
    for (Tree* tree : analysed)
    {
        for (float level : tree->GetLevels())
            maxLevel = std::max(maxLevel, level);
        const LodKeys& keys = *AnalysedTreeKeys(*tree);
        highest = std::max(highest, keys.front().resolution.GetValue());
        lowestKey = std::min(lowestKey, keys.back().resolution.GetValue());
    }

    lodKeys.assign(1, LodKey(highest, 0.0f));
    for (float r = highest * 0.8f; r > lowestKey * 0.8f; r *= 0.8f)
        lodKeys.emplace_back(r, 1.0f / r);
}

void ModelTxfc::SetMaxModelErrorForHeight(float pixels)
{
    maxModelError = MeasureMaxModelErrorForHeight(*this, pixels);
    AnalyzeErrors();
}

void ModelTxfc::SetMaxModelErrorForHighestResolution()
{
    maxModelError = MeasureMaxModelErrorAtHighestResolution(*this, GetHighestResolution());
    AnalyzeErrors();
}

void ModelTxfc::SetMaxModelError(float error)
{
    maxModelError = error;
    AnalyzeErrors();
}

void ModelTxfc::AnalyzeErrors()
{
    lodKeys = AnalyzeErrorsByResolution(*this);
}

void ModelSpt::SetMaxModelErrorForHeight(float pixels)
{
    maxModelError = MeasureMaxModelErrorForHeight(*this, pixels);
    AnalyzeErrors();
}

void ModelSpt::SetMaxModelErrorForHighestResolution()
{
    maxModelError = MeasureMaxModelErrorAtHighestResolution(*this, GetHighestResolution());
    AnalyzeErrors();
}

void ModelSpt::SetMaxModelError(float error)
{
    maxModelError = error;
    AnalyzeErrors();
}

void ModelSpt::AnalyzeErrors()
{
    lodKeys = AnalyzeErrorsByResolution(*this);
}

}}} // namespace Orvelin::Gspt::Data
