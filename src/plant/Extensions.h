#pragma once
// Optional functions of the plant model interface, fetched by name. A client casts the returned
// pointer to the matching type below; the renderer and the readers share these declarations.
#include "plant/Handles.h"

#include <cstddef>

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

// The function registered under name (exact, case-sensitive); std::runtime_error "invalid name"
// for any other text.
ExtensionFunction GetExtensionFunction(const char* name);

bool Orv_HasBillboardCloudLod(ModelHandle model);
std::size_t Orv_GetMorphVertices(const Mesh* mesh, const MorphVertex** first, std::size_t* count);
const Texture* Orv_GetObjectSpaceNormalMapTexture(const Mesh* mesh, unsigned level);
unsigned Orv_GetNumObjectSpaceNormalMapMipmapLevels(const Mesh* mesh);
void Orv_EnableMeshLoader(bool enable);

// The process-wide mesh-loader switch behind Orv_EnableMeshLoader; on at start.
bool IsMeshLoaderEnabled();

}}} // namespace Orvelin::API::Plant
