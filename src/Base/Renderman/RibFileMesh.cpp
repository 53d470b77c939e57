// The RIB writer's side of the plant interface: views of a plant mesh and its colour texture.
#include "Base/Renderman/RibFile.h"

#include "plant/Mesh.h"
#include "plant/Texture.h"

namespace Orvelin::Base::Renderman {

// The views point into the mesh's own vertex and triangle arrays, and all three vertex attributes
// share one stride, the size of a vertex record. When the mesh returns no vertices, positions,
// texture coordinates and colours stay null while the counts are still those the mesh reported.
RibFile::Geometry RibFile::GeometryOf(const API::Plant::Mesh& mesh) {
  const API::Plant::MeshVertex* vertices = nullptr;
  const API::Plant::Triangle* triangles = nullptr;
  Geometry geometry;
  mesh.GetVertices(vertices, geometry.vertexCount);
  mesh.GetTriangles(triangles, geometry.triangleCount);
  geometry.meshId = mesh.GetId();
  // The colour texture is the mesh's reflectivity texture.
  geometry.textureId = mesh.GetReflectivityTexture()->GetId();
  if (vertices != nullptr) {
    geometry.positions = vertices->position;
    geometry.texCoords = vertices->texCoord;
    geometry.colours = vertices->colour;
  }
  geometry.vertexStride = sizeof(API::Plant::MeshVertex);
  // The triangle view starts at the first triangle's index array, three indices per triangle.
  geometry.triangles = triangles != nullptr ? triangles->index : nullptr;
  return geometry;
}

RibFile::TextureImage RibFile::ColourTextureOf(const API::Plant::Mesh& mesh) {
  const API::Plant::Texture& texture = *mesh.GetReflectivityTexture();
  TextureImage image;
  std::size_t pixelCount = 0;
  image.id = texture.GetId();
  // Only the pixel pointer of level 0 is kept; its count is read and dropped, and width and height
  // come from the mipmap size instead.
  texture.GetMipmap(0, image.pixels, pixelCount);
  texture.GetMipmapSize(0, image.width, image.height);
  image.gamma = texture.GetGamma();
  return image;
}

// A mesh already declared returns its object id and stored bound without reading the mesh again.
// Only a new mesh is viewed and passed to the plain-view overload, which declares it and writes
// its files.
unsigned RibFile::RequestObject(const API::Plant::Mesh& mesh, unsigned level, Bound* bound) {
  if (IsObjectDeclared(mesh.GetId())) {
    const unsigned id = GetObjectId(mesh.GetId());
    if (bound != nullptr) *bound = GetObject(id).bound;
    return id;
  }
  return RequestObject(GeometryOf(mesh), ColourTextureOf(mesh), level, bound);
}

}  // namespace Orvelin::Base::Renderman
