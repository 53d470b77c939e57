#pragma once
// Optional functions of the plant model interface, fetched by name. A client casts the returned
// pointer to the matching type below; the renderer and the readers share these declarations.
#include "plant/Handles.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace skel { class Skeleton; }

namespace Orvelin { namespace API { namespace Plant {

class Texture;
struct MorphVertex;

using ExtensionFunction = void (*)();

// "Orv_HasBillboardCloudLod"
using HasBillboardCloudLodFunction = bool (*)(ModelHandle model);
// "Orv_GetMorphVertices": first morph vertex and count (null and 0 without any); returns the count.
using GetMorphVerticesFunction = std::size_t (*)(const Mesh* mesh, const MorphVertex** first, std::size_t* count);
// "Orv_GetObjectSpaceNormalMapTexture": only level 0 exists; std::out_of_range "invalid mipmap
// level" for any other level or a mesh without the map.
using GetObjectSpaceNormalMapTextureFunction = const Texture* (*)(const Mesh* mesh, unsigned level);
// "Orv_GetNumObjectSpaceNormalMapMipmapLevels": 1 with the map, else 0.
using GetNumObjectSpaceNormalMapMipmapLevelsFunction = unsigned (*)(const Mesh* mesh);
// "Orv_EnableMeshLoader": while off, skeleton formats load materials and skeleton without geometry.
using EnableMeshLoaderFunction = void (*)(bool enable);
// "Orv_GetSkeleton": the plant skeleton of a model loaded from LIPF, else null; never throws.
using GetSkeletonFunction = skel::Skeleton* (*)(ModelHandle model);
// "Orv_GetSkeletonDiffuse", "Orv_GetSkeletonSpecular": a LIPF material's colour (red, green, blue).
// "Orv_GetSkeletonShine", "Orv_GetSkeletonTexture": its shine and its texture file name.
// All four throw std::runtime_error "no lipf model data found" for a model not loaded from LIPF
// and "material not found" for an id the document did not define.
using GetSkeletonColourFunction = std::array<float, 3> (*)(ModelHandle model, std::int32_t material);
using GetSkeletonShineFunction = float (*)(ModelHandle model, std::int32_t material);
using GetSkeletonTextureFunction = std::string (*)(ModelHandle model, std::int32_t material);

// The function registered under name (exact, case-sensitive); std::runtime_error "invalid name"
// for any other text.
ExtensionFunction GetExtensionFunction(const char* name);

bool Orv_HasBillboardCloudLod(ModelHandle model);
std::size_t Orv_GetMorphVertices(const Mesh* mesh, const MorphVertex** first, std::size_t* count);
const Texture* Orv_GetObjectSpaceNormalMapTexture(const Mesh* mesh, unsigned level);
unsigned Orv_GetNumObjectSpaceNormalMapMipmapLevels(const Mesh* mesh);
void Orv_EnableMeshLoader(bool enable);
skel::Skeleton* Orv_GetSkeleton(ModelHandle model);
std::array<float, 3> Orv_GetSkeletonDiffuse(ModelHandle model, std::int32_t material);
std::array<float, 3> Orv_GetSkeletonSpecular(ModelHandle model, std::int32_t material);
float Orv_GetSkeletonShine(ModelHandle model, std::int32_t material);
std::string Orv_GetSkeletonTexture(ModelHandle model, std::int32_t material);

// The process-wide mesh-loader switch behind Orv_EnableMeshLoader; on at start.
bool IsMeshLoaderEnabled();

}}} // namespace Orvelin::API::Plant
