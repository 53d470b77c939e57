#pragma once
// The four extension functions the renderer needs for billboard-cloud models, fetched by name
// once per process.
#include "plant/Extensions.h"

#include <loki/Singleton.h>

namespace Orvelin { namespace API { namespace Render {

struct BillboardCloudExtensionImpl
{
    BillboardCloudExtensionImpl();

    Plant::HasBillboardCloudLodFunction hasBillboardCloudLod;
    Plant::GetMorphVerticesFunction getMorphVertices;
    Plant::GetObjectSpaceNormalMapTextureFunction getObjectSpaceNormalMapTexture;
    Plant::GetNumObjectSpaceNormalMapMipmapLevelsFunction getNumObjectSpaceNormalMapMipmapLevels;
};

inline unsigned int GetLongevity(BillboardCloudExtensionImpl*) { return 2147483647u; }

using BillboardCloudExtension = Loki::SingletonHolder<BillboardCloudExtensionImpl, Loki::CreateUsingNew,
                                                      Loki::SingletonWithLongevity, Loki::SingleThreaded>;

}}} // namespace Orvelin::API::Render
