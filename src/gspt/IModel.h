#pragma once
#include <vector>

#include <boost/serialization/access.hpp>

#include "Base/Math/StoredVersion.h"
#include "Base/Geometry/BoundingBox.h"
#include "gspt/LodKey.h"
#include "gspt/Mesh.h"

namespace Orvelin { namespace Gspt { namespace Data {

// The interface through which everything outside a GSPT model sees it. The model kinds are
// Model, ModelTxfc and ModelSpt; a loaded model is owned through this interface, so it has a
// virtual destructor.
class IModel
{
public:
    using MeshIterator = std::vector<Mesh*>::const_iterator;

    IModel() = default;
    IModel(const IModel&) = delete;
    IModel& operator=(const IModel&) = delete;

    virtual Base::Geometry::BoundingBox3 GetBoundingBox() const = 0;
    virtual void UpdateBoundingBox() = 0;
    virtual float GetMaxLevel() const = 0;
    virtual bool IsResolutionSupported(float resolution) const = 0;
    virtual float GetLevel(float resolution) const = 0;
    virtual std::vector<float> GetLevels() const = 0;
    virtual const LodKeys& GetLodKeys() const = 0;
    virtual void SetLodKeys(const LodKeys& keys) = 0;
    // The maximum model error is the image error of the full model at a start resolution (retried
    // lower while the model cannot be measured there); each of these ends with the model's error
    // analysis, which rebuilds the keys.
    // Start resolution: `pixels` over the box height.
    virtual void SetMaxModelErrorForHeight(float pixels) = 0;
    // Start resolution: the highest the model supports.
    virtual void SetMaxModelErrorForHighestResolution() = 0;
    virtual void SetMaxModelError(float error) = 0;
    virtual float GetMaxModelError() const = 0;
    // The meshes to show.
    virtual MeshIterator GetMeshesBegin() const = 0;
    virtual MeshIterator GetMeshesEnd() const = 0;
    // Change counter of the mesh and tree selection.
    virtual int GetRevision() const = 0;

    virtual ~IModel();

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version)
    {
        Base::RefuseNewerVersion<IModel>(ar, version);
    }
};

// The model kinds built from level-of-detail trees.
class ITreeModel : public IModel
{
public:
    virtual int GetTreeInt() const = 0;
    virtual float GetTreeFloat() const = 0;
};

}}} // namespace Orvelin::Gspt::Data
