#pragma once
#include <memory>
#include <string>
#include <vector>

#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/serialization/access.hpp>

#include "Base/Geometry/BoundingBox.h"
#include "gspt/BillboardCloudMesh.h"
#include "gspt/ErrorEvaluator.h"
#include "gspt/IModel.h"
#include "gspt/LodKey.h"
#include "gspt/Mesh.h"

namespace Orvelin { namespace Gspt { namespace Data {

// The billboard-cloud model: full-detail meshes plus, per level of detail, a list of billboard
// meshes. Levels are numbered by position.
class ModelTxfc : public IModel
{
public:
    using Level = boost::ptr_vector<BillboardCloudMesh>;
    using Levels = boost::ptr_vector<Level>;

    ModelTxfc();
    // A model from its parts: takes over the meshes and the levels, takes the box of the meshes
    // and calibrates the alpha threshold (the keys stay empty until the error analysis runs).
    ModelTxfc(std::unique_ptr<MeshSet> meshes, std::unique_ptr<Levels> levelMeshes);
    ~ModelTxfc() override;

    Base::Geometry::BoundingBox3 GetBoundingBox() const override { return boundingBox; }
    void UpdateBoundingBox() override {}
    // The number of billboard levels.
    float GetMaxLevel() const override { return static_cast<float>(levels.size()); }
    // resolution <= 512 / box height.
    bool IsResolutionSupported(float resolution) const override { return resolution <= GetHighestResolution(); }
    float GetLevel(float resolution) const override { return InterpolateLodKeys(lodKeys, resolution); }
    // 0, 0.25, 0.5, ... up to and including the maximum level.
    std::vector<float> GetLevels() const override;
    const LodKeys& GetLodKeys() const override { return lodKeys; }
    void SetLodKeys(const LodKeys& keys) override { lodKeys = keys; }
    float GetMaxModelError() const override { return maxModelError; }
    MeshIterator GetMeshesBegin() const override;
    MeshIterator GetMeshesEnd() const override;
    int GetRevision() const override { return 1; }

    // Maximum model error and error analysis: the slots set the error and end with AnalyzeErrors.
    void SetMaxModelErrorForHeight(float pixels) override;
    void SetMaxModelErrorForHighestResolution() override;
    void SetMaxModelError(float error) override;
    // Measures the keys for maxModelError.
    void AnalyzeErrors();

    // 512 / (box maximum z - box minimum z).
    float GetHighestResolution() const;
    // Writes the threshold into every billboard mesh of every level.
    void SetAlphaThreshold(float threshold);
    // Mean alpha threshold of all billboard meshes (0 when there are none).
    float GetAlphaThreshold() const;
    const Levels& GetLevelMeshes() const { return levels; }
    // Measures thresholds 0.30 to 0.70 in steps of 0.01 and applies the best; when the best lies
    // on the border of that range (or nothing was measured) the default 0.5 is applied instead.
    void CalibrateAlphaThreshold();
    const MeshSet* GetMeshSet() const { return meshSet.get(); }

    // True when the text from the last "." to the end is exactly ".txfc2".
    static bool IsSourceFile(const std::wstring& path);

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend struct ModelTestAccess;

    std::unique_ptr<MeshSet> meshSet;
    Levels levels;
    LodKeys lodKeys;
    Base::Geometry::BoundingBox3 boundingBox;
    float maxModelError;
};

// One alpha threshold for every billboard mesh of a model, as a calibration sample.
class AlphaThresholdCalibrationSample final : public CalibrationSample
{
public:
    AlphaThresholdCalibrationSample(float threshold, ModelTxfc* model) : threshold(threshold), model(model) {}

    void Apply() override { model->SetAlphaThreshold(threshold); }
    bool IsApplicable() const override { return true; }
    IModel* GetModel() const override { return model; }
    float GetThreshold() const { return threshold; }

private:
    float threshold;
    ModelTxfc* model;
};

// The extension of a wide path: the text from its last "." to the end, empty without a ".".
std::wstring PathExtension(const std::wstring& path);

}}} // namespace Orvelin::Gspt::Data
