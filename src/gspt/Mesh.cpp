/*
 * Serializes vertices, meshes and mesh sets, and builds meshes and sets from vectors handed over
 * by owning pointer. Fields absent from older archives are derived or keep their defaults, and a
 * mesh set's pointer list, which is never stored, is rebuilt after its meshes are loaded or taken
 * over.
 */
#include "gspt/Mesh.h"

#include "gspt/Archives.h"

namespace Orvelin { namespace Gspt { namespace Data {

template <class Archive>
void MeshVertex::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<MeshVertex>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("position", position);
    ar & make_nvp("normal", normal);
    ar & make_nvp("texCoord", texCoord);
    ar & make_nvp("color", color);
    // Before version 2, both alpha values come from the alpha byte scaled to about 0..1: alpha 255
    // gives about 1.0, and 51 gives about 0.2.
    if (version >= 2)
        ar & make_nvp("alphaValues", alphaValues);
    else
        alphaValues = Base::Math::Vector2f(color[3] * 0.003921569f, color[3] * 0.003921569f);
}

namespace {
// Only the first texture counts. No textures, or a first texture without pixels, gives false; one
// texel with an alpha other than 255 gives true.
bool FirstTextureHasTransparentTexel(const Mesh::Textures& textures)
{
    if (textures.empty())
        return false;
    for (const auto& texel : textures.front().GetPixels())
        if (texel.GetAlpha() != 255)
            return true;
    return false;
}
} // namespace

Mesh::Mesh(std::unique_ptr<Vertices> vertexList, std::unique_ptr<Triangles> triangleList,
           const Base::Math::Vector3f& diffuse, const Base::Math::Vector3f& specular, float shininessValue,
           std::unique_ptr<Textures> textureList, bool extra)
    : diffuseColor(diffuse), specularColor(specular), shininess(shininessValue), extraFlag(extra)
{
    TakeOverContents(vertices, std::move(vertexList));
    TakeOverContents(triangles, std::move(triangleList));
    TakeOverContents(textures, std::move(textureList));
    // Runs after the textures are taken over; before that the member is still empty and the result
    // would always be false.
    transparent = FirstTextureHasTransparentTexel(textures);
}

template <class Archive>
void Mesh::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<Mesh>(ar, version);
    using boost::serialization::make_nvp;
    ar & make_nvp("vertices", vertices);
    ar & make_nvp("triangles", triangles);
    ar & make_nvp("diffuseColor", diffuseColor);
    ar & make_nvp("specularColor", specularColor);
    ar & make_nvp("shininess", shininess);
    ar & make_nvp("textures", textures);
    // Older meshes leave transparent and extraFlag as they were, which is false and true on a
    // default-constructed mesh.
    if (version >= 2)
        ar & make_nvp("transparent", transparent);
    if (version >= 3)
        ar & make_nvp("extraFlag", extraFlag);
}

MeshSet::MeshSet(std::unique_ptr<Meshes> list, float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
    : boundingBox(Base::Geometry::BoundingBox3::Point(minX, minY, minZ),
                  Base::Geometry::BoundingBox3::Point(maxX, maxY, maxZ))
{
    TakeOverContents(meshes, std::move(list));
    // The box therefore always holds the origin, even when all six floats are positive.
    boundingBox.Extend(Base::Geometry::BoundingBox3::Point(0.0f, 0.0f, 0.0f));
    RebuildMeshPointers();
}

const MeshSet::MeshPointers& MeshPointersOf(const MeshSet* set)
{
    static const MeshSet::MeshPointers none;
    return set ? set->GetMeshPointers() : none;
}

void MeshSet::RebuildMeshPointers()
{
    // The list must be empty on entry, or pointers would be appended twice; callers clear it
    // first.
    assert(meshPointers.empty());
    meshPointers.reserve(meshes.size());
    for (Mesh& mesh : meshes)
        meshPointers.push_back(&mesh);
}

void MeshSet::UpdateBoundingBox()
{
    // Starts from an empty box, so the six floats given to the constructor are dropped and only
    // the origin and the vertices remain.
    boundingBox = Base::Geometry::BoundingBox3();
    boundingBox.Extend(Base::Geometry::BoundingBox3::Point(0.0f, 0.0f, 0.0f));
    for (const Mesh& mesh : meshes)
        for (const MeshVertex& vertex : mesh.GetVertices())
            boundingBox.Extend(vertex.position);
}

// Reading replaces the meshes, so the pointer list is rebuilt from scratch afterwards; writing
// leaves it alone.
template <class Archive>
void MeshSet::serialize(Archive& ar, const unsigned int version)
{
    Base::RefuseNewerVersion<MeshSet>(ar, version);
    ar & boost::serialization::make_nvp("meshes", meshes);
    ar & boost::serialization::make_nvp("boundingBox", boundingBox);
    if (Archive::is_loading::value)
    {
        meshPointers.clear();
        RebuildMeshPointers();
    }
}

GSPT_INSTANTIATE_SERIALIZE(MeshVertex)
GSPT_INSTANTIATE_SERIALIZE(Mesh)
GSPT_INSTANTIATE_SERIALIZE(MeshSet)

}}} // namespace Orvelin::Gspt::Data
