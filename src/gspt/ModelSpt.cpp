/*
 * Builds and stores the point model. The constructor turns a finished ellipsoid hierarchy into a
 * point tree owned by the model and calibrates it, the accessors report its levels and meshes, and
 * serialize writes or reads the members in one fixed order and then relinks a loaded tree to its
 * model.
 */
#include "gspt/ModelSpt.h"

#include "gspt/Archives.h"
#include "gspt/ModelTxfc.h"

namespace Orvelin { namespace Gspt { namespace Data {

ModelSpt::ModelSpt() : pixelFactor(0.0f), maxLevel(0.0f), maxModelError(0.05f) {}

ModelSpt::ModelSpt(float pixelFactor, std::unique_ptr<MeshSet> meshes,
                   std::unique_ptr<PointLodNode<PointPrimitives::Ellipsoid>> root, float maxLevel,
                   Base::Math::LengthF referenceLength)
    : pixelFactor(pixelFactor), referenceLength(referenceLength), meshSet(std::move(meshes)), maxLevel(maxLevel),
      maxModelError(0.05f)
{
    // No mesh set is an empty one, as for the billboard-cloud model.
    if (!meshSet)
        meshSet = std::make_unique<MeshSet>();
    // The box is taken before the tree is made, so the tree, which gets this model as owner,
    // already sees the model's box when Calibrate runs.
    boundingBox = meshSet->GetBoundingBox();
    tree = std::make_unique<EllipsoidTree>(this, std::move(root));
    tree->Calibrate();
}

ModelSpt::~ModelSpt() = default;

std::vector<float> ModelSpt::GetLevels() const
{
    // A default-constructed model has no tree until one is loaded, and until then it reports no
    // levels.
    return tree ? tree->GetLevels() : std::vector<float>();
}

IModel::MeshIterator ModelSpt::GetMeshesBegin() const
{
    return MeshPointersOf(meshSet.get()).begin();
}

IModel::MeshIterator ModelSpt::GetMeshesEnd() const
{
    return MeshPointersOf(meshSet.get()).end();
}

bool ModelSpt::IsSourceFile(const std::wstring& path)
{
    return PathExtension(path) == L".lipf";
}

// The tree is stored with a null owner (its owner is no Model); in memory it always refers to
// this model.
template <class Archive>
void ModelSpt::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<ModelSpt>(ar, version);
    using boost::serialization::make_nvp;
    // Saving and loading go through this same sequence, base part first, so the member order is
    // the file layout: reordering or inserting members changes what existing files are read as.
    ar & make_nvp("IModel", boost::serialization::base_object<IModel>(*this));
    ar & make_nvp("pixelFactor", pixelFactor);
    ar & make_nvp("referenceLength", referenceLength);
    ar & make_nvp("meshSet", meshSet);
    ar & make_nvp("tree", tree);
    ar & make_nvp("lodKeys", lodKeys);
    ar & make_nvp("boundingBox", boundingBox);
    ar & make_nvp("maxLevel", maxLevel);
    ar & make_nvp("maxModelError", maxModelError);
    if (Archive::is_loading::value && tree)
        tree->SetOwner(this);
}

GSPT_INSTANTIATE_SERIALIZE(ModelSpt)

}}} // namespace Orvelin::Gspt::Data
