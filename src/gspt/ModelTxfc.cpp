/*
 * Implements the billboard-cloud model and the path-extension helper. The parts constructor
 * computes the box and runs the alpha-threshold calibration. That calibration queues one sample
 * per candidate threshold in the shared calibration metric, measures them all in one evaluation,
 * prints them and writes the chosen threshold into every billboard mesh. GetAlphaThreshold reads
 * back the mean of those per-mesh thresholds.
 */
#include "gspt/ModelTxfc.h"

#include <iostream>

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

std::wstring PathExtension(const std::wstring& path)
{
    // The last dot counts, even inside a directory name: "a.b.txfc2" gives ".txfc2", "tree" gives
    // an empty string and "dir.v/tree" gives ".v/tree".
    const std::size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

ModelTxfc::ModelTxfc() : maxModelError(0.05f) {}

ModelTxfc::ModelTxfc(std::unique_ptr<MeshSet> meshes, std::unique_ptr<Levels> levelMeshes)
    : meshSet(std::move(meshes)), maxModelError(0.05f)
{
    if (!meshSet)
        meshSet = std::make_unique<MeshSet>();
    // The box is refreshed before it is copied. The levels are taken over before calibrating,
    // since the calibration writes thresholds into the billboard meshes of those levels.
    meshSet->UpdateBoundingBox();
    boundingBox = meshSet->GetBoundingBox();
    TakeOverContents(levels, std::move(levelMeshes));
    CalibrateAlphaThreshold();
}

ModelTxfc::~ModelTxfc() = default;

std::vector<float> ModelTxfc::GetLevels() const
{
    std::vector<float> result;
    const float maxLevel = GetMaxLevel();
    // With two levels the maximum is 2 and the list is 0, 0.25, ... 2, nine values; with no levels
    // it is just 0.
    for (unsigned i = 0; i * 0.25f <= maxLevel; ++i)
        result.push_back(i * 0.25f);
    return result;
}

IModel::MeshIterator ModelTxfc::GetMeshesBegin() const
{
    return MeshPointersOf(meshSet.get()).begin();
}

IModel::MeshIterator ModelTxfc::GetMeshesEnd() const
{
    return MeshPointersOf(meshSet.get()).end();
}

float ModelTxfc::GetHighestResolution() const
{
    const float height = boundingBox.GetMax()[2].GetValue() - boundingBox.GetMin()[2].GetValue();
    // A box 4 units tall gives 128.
    return 512.0f / height;
}

void ModelTxfc::SetAlphaThreshold(float threshold)
{
    for (Level& level : levels)
        for (BillboardCloudMesh& mesh : level)
            mesh.SetAlphaThreshold(threshold);
}

float ModelTxfc::GetAlphaThreshold() const
{
    float sum = 0.0f;
    unsigned count = 0;
    for (const Level& level : levels)
        for (const BillboardCloudMesh& mesh : level)
        {
            sum += mesh.GetAlphaThreshold();
            ++count;
        }
    // Thresholds 0.4 and 0.6 average to 0.5.
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

void ModelTxfc::CalibrateAlphaThreshold()
{
    CalibrationErrorMetric& metric = ErrorEvaluatorImpl::Instance().RequireCalibrationMetric();
    boost::ptr_vector<AlphaThresholdCalibrationSample> samples;
    for (float t = 0.30f; t <= 0.70f; t += 0.01f)
    {
        // The ptr_vector keeps each sample at a fixed heap address, so the pointers handed to the
        // metric stay valid as the list grows.
        samples.push_back(new AlphaThresholdCalibrationSample(t, this));
        metric.Enqueue(&samples.back());
    }
    metric.Evaluate();

    for (const AlphaThresholdCalibrationSample& sample : samples)
        std::cout << "    " << sample.GetThreshold() << " -> " << sample.GetError() << "\n";

    // A best sample at either end of the range (also when nothing was measured) means the range
    // missed the optimum: the default threshold is safer than the border value.
    const std::size_t best = ChooseBestSample(samples);
    if (best != 0 && best != samples.size() - 1)
    {
        std::cout << "optimal alpha threshold: " << samples[best].GetThreshold() << "\n";
        samples[best].Apply();
    }
    else
    {
        std::cout << "optimal alpha threshold is border case [" << samples[best].GetThreshold()
                  << "], using default instead\n";
        // The default goes through a temporary sample, the same Apply path the best sample would
        // take.
        AlphaThresholdCalibrationSample(0.5f, this).Apply();
    }
}

bool ModelTxfc::IsSourceFile(const std::wstring& path)
{
    // The comparison is case-sensitive: ".TXFC2" is not a source file.
    return PathExtension(path) == L".txfc2";
}

template <class Archive>
void ModelTxfc::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<ModelTxfc>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("IModel", boost::serialization::base_object<IModel>(*this));
    ar & make_nvp("meshSet", meshSet);
    ar & make_nvp("levels", levels);
    ar & make_nvp("lodKeys", lodKeys);
    ar & make_nvp("boundingBox", boundingBox);
    ar & make_nvp("maxModelError", maxModelError);
}

GSPT_INSTANTIATE_SERIALIZE(ModelTxfc)

}}} // namespace Orvelin::Gspt::Data
