/*
 * Surface and Mesh each take sole ownership of a data object and reject a null one. MeshData takes
 * its vertex, morph-vertex and triangle lists by move and checks them with CheckMesh before
 * anything can read them. Its list getters hand out a raw pointer and a count into those lists.
 * Its texture getters throw when the texture is absent.
 */
#include "plant/Mesh.h"

#include "plant/Texture.h"

#include <stdexcept>
#include <utility>

namespace Orvelin { namespace API { namespace Plant {

// The parameter named data shadows the member, so the body must test this->data: after the move
// the parameter itself is empty, and testing it would always throw.
Surface::Surface(std::unique_ptr<SurfaceData> data) : data(std::move(data))
{
    if (!this->data)
        throw std::invalid_argument("surface without data");
}

MeshExtra::~MeshExtra() = default;

namespace {

// The renderer and the export index the vertex arrays with these values unchecked.
void CheckMesh(const std::vector<MeshVertex>& vertices, const std::vector<MorphVertex>& morphVertices,
               const std::vector<Triangle>& triangles)
{
    // An empty morph list is allowed; a non-empty one needs exactly one morph vertex per vertex.
    if (!morphVertices.empty() && morphVertices.size() != vertices.size())
        throw std::runtime_error("mesh has a morph vertex count that differs from its vertex count");
    const std::size_t count = vertices.size();
    // Every index of every triangle is checked, so any triangle over an empty vertex list throws.
    for (const Triangle& triangle : triangles)
        for (std::uint32_t index : triangle.index)
            if (index >= count)
                throw std::runtime_error("mesh triangle index out of range");
}

template <class T>
void GetList(const std::vector<T>& list, const T*& first, std::size_t& count)
{
    // vector::data() on an empty vector need not be null, so the pointer is made null explicitly
    // to match the documented "null and 0".
    first = list.empty() ? nullptr : list.data();
    count = list.size();
}

} // namespace

MeshData::MeshData(std::vector<MeshVertex> vertices, std::vector<MorphVertex> morphVertices,
                   std::vector<Triangle> triangles, std::int32_t id, std::uint8_t pass,
                   std::unique_ptr<MeshExtra> extra, boost::shared_ptr<Surface> surface,
                   boost::shared_ptr<Texture> reflectivityTexture, boost::shared_ptr<Texture> normalMap,
                   boost::shared_ptr<Texture> objectSpaceNormalMap)
    : vertices(std::move(vertices)), morphVertices(std::move(morphVertices)), triangles(std::move(triangles)),
      surface(std::move(surface)), reflectivityTexture(std::move(reflectivityTexture)),
      normalMap(std::move(normalMap)), objectSpaceNormalMap(std::move(objectSpaceNormalMap)),
      extra(std::move(extra)), id(id), pass(pass)
{
    // The members are checked rather than the parameters, because the parameters were moved from
    // in the initialiser list and are empty by now.
    CheckMesh(this->vertices, this->morphVertices, this->triangles);
}

MeshData::~MeshData() = default;

void MeshData::GetVertices(const MeshVertex*& first, std::size_t& count) const
{
    GetList(vertices, first, count);
}

// Also returns the count, so a caller can test for morph data in one call.
std::size_t MeshData::GetMorphVertices(const MorphVertex*& first, std::size_t& count) const
{
    GetList(morphVertices, first, count);
    return count;
}

void MeshData::GetTriangles(const Triangle*& first, std::size_t& count) const
{
    GetList(triangles, first, count);
}

const boost::shared_ptr<Texture>& MeshData::GetReflectivityTexture() const
{
    if (!reflectivityTexture)
        throw std::logic_error("no reflectivity texture available");
    return reflectivityTexture;
}

const boost::shared_ptr<Texture>& MeshData::GetNormalMap() const
{
    if (!normalMap)
        throw std::logic_error("no normalmap available");
    return normalMap;
}

const boost::shared_ptr<Texture>& MeshData::GetObjectSpaceNormalMap(unsigned level) const
{
    // Level 0 is the only level, and it exists only when the map is present; both failures give
    // the same exception.
    if (level != 0 || !objectSpaceNormalMap)
        throw std::out_of_range("invalid mipmap level");
    return objectSpaceNormalMap;
}

Mesh::Mesh(std::unique_ptr<MeshData> data) : data(std::move(data))
{
    if (!this->data)
        throw std::invalid_argument("mesh without data");
}

}}} // namespace Orvelin::API::Plant
