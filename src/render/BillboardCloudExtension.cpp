/*
 * Fills the renderer's table of four billboard-cloud extension functions when the singleton is
 * created, looking each function up by name through Plant::GetExtensionFunction.
 */
#include "render/BillboardCloudExtension.h"

namespace Orvelin { namespace API { namespace Render {

namespace {

template <class Function>
Function Fetch(const char* name)
{
    // Casts the untyped pointer from the lookup to the caller's function pointer type, so Function
    // must match the real signature.
    return reinterpret_cast<Function>(Plant::GetExtensionFunction(name));
}

} // namespace

BillboardCloudExtensionImpl::BillboardCloudExtensionImpl()
    : hasBillboardCloudLod(Fetch<Plant::HasBillboardCloudLodFunction>("Orv_HasBillboardCloudLod")),
      getMorphVertices(Fetch<Plant::GetMorphVerticesFunction>("Orv_GetMorphVertices")),
      getObjectSpaceNormalMapTexture(
          Fetch<Plant::GetObjectSpaceNormalMapTextureFunction>("Orv_GetObjectSpaceNormalMapTexture")),
      getNumObjectSpaceNormalMapMipmapLevels(Fetch<Plant::GetNumObjectSpaceNormalMapMipmapLevelsFunction>(
          "Orv_GetNumObjectSpaceNormalMapMipmapLevels"))
{
}

}}} // namespace Orvelin::API::Render
