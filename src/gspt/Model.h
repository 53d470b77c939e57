#pragma once
#include <memory>
#include <vector>

#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include "Base/Geometry/BoundingBox.h"
#include "Base/Math/Quantity.h"
#include "gspt/IModel.h"
#include "gspt/LodKey.h"
#include "gspt/Mesh.h"
#include "gspt/Tree.h"

namespace Orvelin { namespace Gspt { namespace Data {

class LineTree;
template <class P>
class PointTree;
struct PoolParameters;
namespace PointPrimitives {
class Ellipsoid;
class Sphere;
class Triangle;
} // namespace PointPrimitives

// The tree model of a plant: meshes, a line tree for the branches and point trees for the
// foliage, level-of-detail keys and the image error the levels were built for. Models come from
// GSPT files; loading ends with every tree and mesh active.
class Model : public ITreeModel
{
public:
    using Trees = boost::ptr_vector<Tree>;

    Model();
    ~Model() override;

    Base::Geometry::BoundingBox3 GetBoundingBox() const override { return boundingBox; }
    // The mesh set's box united with every tree's box.
    void UpdateBoundingBox() override;
    float GetMaxLevel() const override { return maxLevel; }
    // pixelFactor >= resolution * referenceLength (false when unordered).
    bool IsResolutionSupported(float resolution) const override;
    float GetLevel(float resolution) const override { return InterpolateLodKeys(lodKeys, resolution); }
    // Levels of all trees, ascending, without duplicates.
    std::vector<float> GetLevels() const override;
    const LodKeys& GetLodKeys() const override { return lodKeys; }
    void SetLodKeys(const LodKeys& keys) override { lodKeys = keys; }
    float GetMaxModelError() const override { return maxModelError; }
    MeshIterator GetMeshesBegin() const override { return activeMeshes.begin(); }
    MeshIterator GetMeshesEnd() const override { return activeMeshes.end(); }
    int GetRevision() const override { return revision; }
    int GetTreeInt() const override { return treeInt; }
    float GetTreeFloat() const override { return treeFloat; }

    // Maximum model error and error analysis: the slots set the error and end with AnalyzeErrors.
    void SetMaxModelErrorForHeight(float pixels) override;
    void SetMaxModelErrorForHighestResolution() override;
    void SetMaxModelError(float error) override;
    // Rewrites the node levels of the line and ellipsoid trees as pixel sizes (once per model,
    // also across saving and loading) and rebuilds the keys so that the level at resolution r is
    // about 1 / r. Measures nothing; expects the levels as the level-of-detail build leaves them.
    void AnalyzeErrors();

    void SetTreeInt(int value) { treeInt = value; }
    void SetTreeFloat(float value) { treeFloat = value; }

    // Rebuilds the active lists: line trees and opaque meshes go with `lines`, the other trees
    // and transparent meshes with `points`. Raises the revision.
    void UpdateActiveSets(bool points, bool lines);

    // Sum of the trees' base node counts.
    unsigned CountNodes() const;

    // Construction of the levels of detail, for hosts that build models; progress and results
    // go to standard output. The merge metric must be installed before BuildLod.
    // Simplifies every line tree and ellipsoid tree; sphere and triangle trees stay as they are.
    void BuildLod();
    // Calibrates every tree's primitives, each with only its own kind active.
    void CalibratePrimitives();
    // Greedy merging of the line tree; returns the highest level created.
    float SimplifyLines(LineTree& tree);
    // Ever coarser cluster levels, a quarter of the clusters each; returns the highest level.
    float SimplifyEllipsoids(PointTree<PointPrimitives::Ellipsoid>& tree);
    // Twice the mean size of the primitives; 1 when there are none.
    void SetReferenceLength(const std::vector<PointPrimitives::Sphere>* spheres);
    void SetReferenceLength(const std::vector<PointPrimitives::Triangle>* triangles);
    void SetReferenceLength(const std::vector<PointPrimitives::Ellipsoid>* ellipsoids);
    // Sizes of the line simplification, shared by every model of the process.
    static void SetCandidatePoolLimit(unsigned value);
    static void SetCandidatesPerTree(unsigned value);
    static void SetCandidateMultiplier(unsigned value);
    static void SetStaleBatchLimit(unsigned value);
    static const PoolParameters& GetPoolParameters();

    const MeshSet* GetMeshSet() const { return meshSet.get(); }
    const Trees& GetTrees() const { return trees; }
    const std::vector<Tree*>& GetActiveTrees() const { return activeTrees; }
    Base::Math::LengthF GetReferenceLength() const { return referenceLength; }
    float GetPixelFactor() const { return pixelFactor; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend struct ModelTestAccess;

    std::unique_ptr<MeshSet> meshSet;
    Trees trees;
    float maxLevel;
    LodKeys lodKeys;
    Base::Math::LengthF referenceLength;
    float pixelFactor;
    Base::Geometry::BoundingBox3 boundingBox;
    float maxModelError; // stored from class version 2
    int treeInt;         // stored from class version 3
    float treeFloat;     // stored from class version 3
    int revision;        // not stored
    std::vector<Tree*> activeTrees;
    std::vector<Mesh*> activeMeshes;
    // Not stored: a loaded model has been analysed when it carries keys (see serialize).
    bool levelsArePixelSizes = false;
};

}}} // namespace Orvelin::Gspt::Data

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::Model, 3)
