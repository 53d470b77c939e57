#pragma once
// Resolution analysis: turns image errors measured by the resolution metric of the error
// evaluation service into a model's maximum model error and its level-of-detail keys. Progress
// and results go to standard output.
#include <utility>
#include <vector>

#include <boost/ptr_container/ptr_vector.hpp>

#include "gspt/ErrorEvaluator.h"
#include "gspt/LodKey.h"

namespace Orvelin { namespace Gspt { namespace Data {

class IModel;
class LineTree;
template <class P>
class PointTree;
namespace PointPrimitives { class Ellipsoid; }

// Image error of the model at level 0 and one resolution (FLT_MAX: it cannot be measured there).
float ComputeErrorForResolution(IModel& model, float resolution);

// The error at `startResolution`, retried at 1/sqrt(2) of the resolution while the metric answers
// FLT_MAX. Throws std::runtime_error when the resolution decays to nothing measurable.
float MeasureMaxModelError(IModel& model, float startResolution);
// The same, starting at `pixels` over the box height.
float MeasureMaxModelErrorForHeight(IModel& model, float pixels);
// The same, starting at the highest supported resolution, which is written first.
float MeasureMaxModelErrorAtHighestResolution(IModel& model, float highestResolution);

// The first step of every model's error analysis: writes the target error, the lowest
// resolution and the highest level; returns the lowest resolution, one over the box diagonal.
float BeginErrorAnalysis(const IModel& model);

// The error analysis of the models whose keys are measured (billboard-cloud and point models):
// the keys for the model's maximum model error, from its lowest resolution up.
LodKeys AnalyzeErrorsByResolution(IModel& model);

// The keys at which the model's error stays within `targetError` at the 17 resolutions
// lowest * 2^16 down to lowest; falling resolution, levels never falling. Throws
// std::runtime_error when the lowest resolution is not a positive finite number.
LodKeys ComputeLodKeys(IModel& model, float targetError, float lowestResolution);

// One level per resolution: the highest level whose error stays within `targetError` there
// (-1 at the highest resolutions where no level does, 0 at the first where one does).
std::vector<float> EstimateLodResolutions(IModel& model, float targetError, const std::vector<float>& resolutions);

// (acceptable level, next level) per resolution; (-1, -1) where no level is acceptable.
using LevelPair = std::pair<float, float>;
// The level list of the second pass, from the pairs of the first in resolution order: where a
// level is acceptable, a geometric run of ten levels from the next level down to the acceptable
// one (or the single level when they meet), never below what came before.
std::vector<float> SecondPassLevels(const std::vector<LevelPair>& pairs);

std::vector<LevelPair> EvaluateLevels(IModel& model, const std::vector<float>& levels, float targetError,
                                      const std::vector<float>& resolutions);

// Index of the sample before the first one whose error at `resolutionIndex` exceeds the target
// (-1 when the first already does), or the last index when none does. An empty list throws
// boost::numeric::positive_overflow.
using ResolutionSamples = boost::ptr_vector<ResolutionSample>;
int FindAcceptableSample(const ResolutionSamples& samples, std::size_t resolutionIndex, float targetError);

// Level conversion of the tree model: rewrites the node levels of a tree, given in the tree's own
// level measure, as pixel sizes (one over the resolution at which the level begins, through the
// tree's keys). It must run only once on a tree.
void ConvertLevelsToPixelSizes(LineTree& tree);
void ConvertLevelsToPixelSizes(PointTree<PointPrimitives::Ellipsoid>& tree);

}}} // namespace Orvelin::Gspt::Data
