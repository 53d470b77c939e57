#pragma once
#include <memory>
#include <string>
#include <vector>

#include <boost/serialization/access.hpp>

#include "Base/Geometry/BoundingBox.h"
#include "Base/Math/Quantity.h"
#include "gspt/IModel.h"
#include "gspt/LodKey.h"
#include "gspt/Mesh.h"
#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data {

// The point model: meshes plus one point tree of ellipsoids standing for the whole plant at every
// level of detail.
class ModelSpt : public ITreeModel
{
public:
    using EllipsoidTree = PointTree<PointPrimitives::Ellipsoid>;

    ModelSpt();
    // From a finished hierarchy of ellipsoids: takes over the mesh set (its box becomes the
    // model's; none is an empty set) and the root node, builds the point tree owned by this model
    // and calibrates it.
    // The keys stay empty until the resolution analysis runs.
    ModelSpt(float pixelFactor, std::unique_ptr<MeshSet> meshSet, std::unique_ptr<PointLodNode<PointPrimitives::Ellipsoid>> root,
             float maxLevel, Base::Math::LengthF referenceLength);
    ~ModelSpt() override;

    Base::Geometry::BoundingBox3 GetBoundingBox() const override { return boundingBox; }
    void UpdateBoundingBox() override {}
    float GetMaxLevel() const override { return maxLevel; }
    // resolution <= pixelFactor / referenceLength.
    bool IsResolutionSupported(float resolution) const override { return resolution <= GetHighestResolution(); }
    float GetLevel(float resolution) const override { return InterpolateLodKeys(lodKeys, resolution); }
    // The point tree's levels (none without a tree).
    std::vector<float> GetLevels() const override;
    const LodKeys& GetLodKeys() const override { return lodKeys; }
    void SetLodKeys(const LodKeys& keys) override { lodKeys = keys; }
    float GetMaxModelError() const override { return maxModelError; }
    MeshIterator GetMeshesBegin() const override;
    MeshIterator GetMeshesEnd() const override;
    int GetRevision() const override { return 1; }
    int GetTreeInt() const override { return 0; }
    float GetTreeFloat() const override { return 0.0f; }

    // Maximum model error and error analysis: the slots set the error and end with AnalyzeErrors.
    void SetMaxModelErrorForHeight(float pixels) override;
    void SetMaxModelErrorForHighestResolution() override;
    void SetMaxModelError(float error) override;
    // Measures the keys for maxModelError.
    void AnalyzeErrors();

    // pixelFactor / referenceLength.
    float GetHighestResolution() const { return pixelFactor / referenceLength.GetValue(); }
    float GetPixelFactor() const { return pixelFactor; }
    Base::Math::LengthF GetReferenceLength() const { return referenceLength; }
    const MeshSet* GetMeshSet() const { return meshSet.get(); }
    const EllipsoidTree* GetTree() const { return tree.get(); }

    // True when the text from the last "." to the end is exactly ".lipf".
    static bool IsSourceFile(const std::wstring& path);

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend struct ModelTestAccess;

    float pixelFactor;
    Base::Math::LengthF referenceLength;
    std::unique_ptr<MeshSet> meshSet;
    std::unique_ptr<EllipsoidTree> tree;
    LodKeys lodKeys;
    Base::Geometry::BoundingBox3 boundingBox;
    float maxLevel;
    float maxModelError;
};

}}} // namespace Orvelin::Gspt::Data
