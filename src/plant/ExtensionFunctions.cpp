/*
 * Maps names to the optional interface functions and defines the ones that only forward to a model
 * or mesh, along with the mesh-loader switch. GetExtensionFunction walks the table in order with
 * strcmp and returns the stored pointer as the generic ExtensionFunction type. The caller must
 * cast it back to the exact type it was stored from before calling it.
 */
#include "plant/Extensions.h"

#include "plant/Mesh.h"
#include "plant/Model.h"

#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

namespace {

// Process-wide switch; it stays true until Orv_EnableMeshLoader changes it.
bool meshLoaderEnabled = true;

// F is given explicitly, so the pointer is first converted to the declared signature, which fails
// to compile on a mismatch, and only then cast to the generic type; casting it back to F gives the
// same pointer again.
template <class F>
ExtensionFunction Untyped(F function)
{
    return reinterpret_cast<ExtensionFunction>(function);
}

struct Extension
{
    const char* name;
    ExtensionFunction function;
};

// Looked up in this order; further extension functions are appended.
const Extension extensions[] = {
    {"Orv_HasBillboardCloudLod", Untyped<HasBillboardCloudLodFunction>(&Orv_HasBillboardCloudLod)},
    {"Orv_GetMorphVertices", Untyped<GetMorphVerticesFunction>(&Orv_GetMorphVertices)},
    {"Orv_GetObjectSpaceNormalMapTexture",
     Untyped<GetObjectSpaceNormalMapTextureFunction>(&Orv_GetObjectSpaceNormalMapTexture)},
    {"Orv_GetNumObjectSpaceNormalMapMipmapLevels",
     Untyped<GetNumObjectSpaceNormalMapMipmapLevelsFunction>(&Orv_GetNumObjectSpaceNormalMapMipmapLevels)},
    {"Orv_EnableMeshLoader", Untyped<EnableMeshLoaderFunction>(&Orv_EnableMeshLoader)},
    {"Orv_GetSkeleton", Untyped<GetSkeletonFunction>(&Orv_GetSkeleton)},
    {"Orv_GetSkeletonDiffuse", Untyped<GetSkeletonColourFunction>(&Orv_GetSkeletonDiffuse)},
    {"Orv_GetSkeletonSpecular", Untyped<GetSkeletonColourFunction>(&Orv_GetSkeletonSpecular)},
    {"Orv_GetSkeletonShine", Untyped<GetSkeletonShineFunction>(&Orv_GetSkeletonShine)},
    {"Orv_GetSkeletonTexture", Untyped<GetSkeletonTextureFunction>(&Orv_GetSkeletonTexture)},
};

} // namespace

ExtensionFunction GetExtensionFunction(const char* name)
{
    // A null name skips the search, so it gets the same "invalid name" error as unknown text.
    if (name)
        for (const Extension& extension : extensions)
            if (std::strcmp(extension.name, name) == 0)
                return extension.function;
    throw std::runtime_error("invalid name");
}

bool Orv_HasBillboardCloudLod(ModelHandle model)
{
    return (*model)->HasBillboardCloudLod();
}

std::size_t Orv_GetMorphVertices(const Mesh* mesh, const MorphVertex** first, std::size_t* count)
{
    return mesh->GetMorphVertices(*first, *count);
}

const Texture* Orv_GetObjectSpaceNormalMapTexture(const Mesh* mesh, unsigned level)
{
    return mesh->GetObjectSpaceNormalMap(level).get();
}

unsigned Orv_GetNumObjectSpaceNormalMapMipmapLevels(const Mesh* mesh)
{
    // Only level 0 exists, so the count is 1 or 0.
    return mesh->HasObjectSpaceNormalMap() ? 1 : 0;
}

void Orv_EnableMeshLoader(bool enable)
{
    meshLoaderEnabled = enable;
}

bool IsMeshLoaderEnabled()
{
    return meshLoaderEnabled;
}

}}} // namespace Orvelin::API::Plant
