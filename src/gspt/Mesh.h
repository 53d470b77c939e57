#pragma once
#include <memory>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include "Base/Geometry/BoundingBox.h"
#include "Base/Image/ImageLinear.h"
#include "Base/Math/Quantity.h"
#include "Base/Math/Vector.h"

namespace Orvelin { namespace Gspt { namespace Data {

// One vertex of a GSPT mesh.
struct MeshVertex
{
    Base::Math::Vector<Base::Math::LengthF, 3> position;
    Base::Math::Vector3f normal;
    Base::Math::Vector2f texCoord;
    Base::Math::Vector4ub color;       // red, green, blue, alpha
    Base::Math::Vector2f alphaValues;  // stored from class version 2

    friend bool operator==(const MeshVertex& a, const MeshVertex& b)
    {
        return a.position == b.position && a.normal == b.normal && a.texCoord == b.texCoord && a.color == b.color &&
               a.alphaValues == b.alphaValues;
    }
    friend bool operator!=(const MeshVertex& a, const MeshVertex& b) { return !(a == b); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);
};

static_assert(sizeof(MeshVertex) == 44, "a mesh vertex is 44 bytes");

// A textured triangle mesh: vertices, index triples, two RGB colours, a shininess in [0, 1) and
// RGBA textures with premultiplied alpha (only the first is used by consumers).
class Mesh
{
public:
    using Vertices = std::vector<MeshVertex>;
    using Triangles = std::vector<Base::Math::Vector3u>;
    using Texture = Base::Image::ImageRgbaPremultiplied;
    using Textures = std::vector<Texture>;

    Mesh() = default;
    // Takes over the contents of the three vectors. transparent is true when the first texture
    // has a texel whose alpha is not 255.
    Mesh(std::unique_ptr<Vertices> vertices, std::unique_ptr<Triangles> triangles,
         const Base::Math::Vector3f& diffuseColor, const Base::Math::Vector3f& specularColor, float shininess,
         std::unique_ptr<Textures> textures, bool extraFlag);

    const Vertices& GetVertices() const { return vertices; }
    const Triangles& GetTriangles() const { return triangles; }
    const Textures& GetTextures() const { return textures; }
    Base::Math::Vector3f GetDiffuseColor() const { return diffuseColor; }
    Base::Math::Vector3f GetSpecularColor() const { return specularColor; }
    float GetShininess() const { return shininess; }
    bool IsTransparent() const { return transparent; }
    bool GetExtraFlag() const { return extraFlag; }

    friend bool operator==(const Mesh& a, const Mesh& b)
    {
        return a.vertices == b.vertices && a.triangles == b.triangles && a.diffuseColor == b.diffuseColor &&
               a.specularColor == b.specularColor && a.shininess == b.shininess && a.textures == b.textures &&
               a.transparent == b.transparent && a.extraFlag == b.extraFlag;
    }
    friend bool operator!=(const Mesh& a, const Mesh& b) { return !(a == b); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    Vertices vertices;
    Triangles triangles;
    Base::Math::Vector3f diffuseColor;
    Base::Math::Vector3f specularColor;
    float shininess = 0.0f;
    Textures textures;
    bool transparent = false; // stored from class version 2
    bool extraFlag = true;    // stored from class version 3
};

// The meshes of a model, owned by value, with their box and one pointer to each mesh (the mesh
// range the model hands out). The pointers stay valid because the meshes are never resized
// after they are set.
class MeshSet
{
public:
    using Meshes = std::vector<Mesh>;
    using MeshPointers = std::vector<Mesh*>;

    MeshSet() = default;
    // Takes over the meshes; the box is the six floats (minimum x, y, z, maximum x, y, z)
    // extended by the origin.
    MeshSet(std::unique_ptr<Meshes> meshes, float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    MeshSet(const MeshSet&) = delete;
    MeshSet& operator=(const MeshSet&) = delete;

    const Meshes& GetMeshes() const { return meshes; }
    const MeshPointers& GetMeshPointers() const { return meshPointers; }
    const Base::Geometry::BoundingBox3& GetBoundingBox() const { return boundingBox; }

    // Appends a pointer to each mesh, in order.
    void RebuildMeshPointers();
    // The origin and every vertex position of every mesh.
    void UpdateBoundingBox();

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    Meshes meshes;
    Base::Geometry::BoundingBox3 boundingBox;
    MeshPointers meshPointers; // not stored
};

// The mesh pointers of a set, none without a set.
const MeshSet::MeshPointers& MeshPointersOf(const MeshSet* set);

// Takes over the contents of a vector handed in through an owning pointer (none when null).
template <class V>
void TakeOverContents(V& target, std::unique_ptr<V> source)
{
    if (source)
        target.swap(*source);
}

}}} // namespace Orvelin::Gspt::Data

BOOST_CLASS_VERSION(Orvelin::Gspt::Data::MeshVertex, 2)
BOOST_CLASS_VERSION(Orvelin::Gspt::Data::Mesh, 3)
