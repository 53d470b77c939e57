/*
 * Implements the tree model's queries and its serialization. The active tree and mesh lists point
 * into the owned trees and mesh set, so UpdateActiveSets must run again whenever those change. It
 * raises the revision each time, and serialize ends with it on saving as well as on loading.
 */
#include "gspt/Model.h"

#include <algorithm>

#include "gspt/Archives.h"
#include "gspt/LineTree.h"
#include "gspt/PointTree.h"

namespace Orvelin { namespace Gspt { namespace Data {

IModel::~IModel() = default;

Model::Model()
    : maxLevel(0.0f), pixelFactor(0.0f), maxModelError(0.05f), treeInt(0), treeFloat(1.0f), revision(0)
{
}

Model::~Model() = default;

void Model::UpdateBoundingBox()
{
    Base::Geometry::BoundingBox3 box = meshSet ? meshSet->GetBoundingBox() : Base::Geometry::BoundingBox3();
    for (const Tree& tree : trees)
    {
        const Base::Geometry::BoundingBox3 treeBox = tree.GetBoundingBox();
        // Trees with an empty box are skipped. The result is then united into the stored box,
        // which therefore only grows.
        if (!treeBox.IsEmpty())
            box.Unite(treeBox);
    }
    boundingBox.Unite(box);
}

bool Model::IsResolutionSupported(float resolution) const
{
    // Example: a pixel factor of 10 and a reference length of 2 support every resolution up to 5.
    return pixelFactor >= resolution * referenceLength.GetValue();
}

std::vector<float> Model::GetLevels() const
{
    std::vector<float> levels;
    for (const Tree& tree : trees)
    {
        const std::vector<float> treeLevels = tree.GetLevels();
        levels.insert(levels.end(), treeLevels.begin(), treeLevels.end());
    }
    std::sort(levels.begin(), levels.end());
    // Sorting first lets unique remove every duplicate: {0.5, 0.25} and {0.25, 1} give {0.25, 0.5,
    // 1}.
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

void Model::UpdateActiveSets(bool points, bool lines)
{
    ++revision;
    activeTrees.clear();
    for (Tree& tree : trees)
    {
        const bool isLineTree = dynamic_cast<LineTree*>(&tree) != nullptr;
        if (isLineTree ? lines : points)
            activeTrees.push_back(&tree);
    }
    activeMeshes.clear();
    if (!meshSet)
        return;
    // Meshes follow the opposite rule to trees: transparent meshes go with points and opaque ones
    // with lines.
    for (Mesh* mesh : meshSet->GetMeshPointers())
        if (mesh->IsTransparent() ? points : lines)
            activeMeshes.push_back(mesh);
}

unsigned Model::CountNodes() const
{
    unsigned count = 0;
    for (const Tree& tree : trees)
        count += tree.GetNodeCount();
    return count;
}

template <class Archive>
void Model::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Model>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("IModel", boost::serialization::base_object<IModel>(*this));
    // Tree classes are identified by number in the order they are registered here.
    ar.template register_type<LineTree>();
    ar.template register_type<PointTree<PointPrimitives::Sphere>>();
    ar.template register_type<PointTree<PointPrimitives::Triangle>>();
    ar.template register_type<PointTree<PointPrimitives::Ellipsoid>>();
    // Archives are read back in the order they were written, which is why the later fields sit
    // behind version checks at the end.
    ar & make_nvp("meshSet", meshSet);
    ar & make_nvp("trees", trees);
    ar & make_nvp("maxLevel", maxLevel);
    ar & make_nvp("lodKeys", lodKeys);
    ar & make_nvp("referenceLength", referenceLength);
    ar & make_nvp("pixelFactor", pixelFactor);
    ar & make_nvp("boundingBox", boundingBox);
    if (version >= 2)
        ar & make_nvp("maxModelError", maxModelError);
    if (version >= 3)
    {
        ar & make_nvp("treeInt", treeInt);
        ar & make_nvp("treeFloat", treeFloat);
    }
    if (Archive::is_loading::value)
    {
        // A loaded model always has a mesh set, empty when the archive stored none.
        if (!meshSet)
            meshSet = std::make_unique<MeshSet>();
        for (Tree& tree : trees)
            tree.SetOwner(this);
        // The analysis converts the levels and fills the keys in one step; a model is stored
        // without keys only before its first analysis.
        levelsArePixelSizes = !lodKeys.empty();
    }
    // On saving, this also raises the revision and makes every tree and mesh active.
    UpdateActiveSets(true, true);
}

GSPT_INSTANTIATE_SERIALIZE(Model)

}}} // namespace Orvelin::Gspt::Data
