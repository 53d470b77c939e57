#pragma once
// Shared geometry and material objects of a plant model. Readers create them while a model loads;
// the renderer and the RenderMan export only read them. Each handle class owns one data object and
// is always held through boost::shared_ptr so that levels, variants and models can share it.
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvelin { namespace API { namespace Plant {

class Texture;

#pragma pack(push, 1)
struct MeshVertex
{
    float position[3];
    float normal[3];
    float texCoord[2];
    std::uint8_t colour[4]; // red, green, blue and a fourth byte nobody draws
};

// Second state of a billboard-cloud vertex; the renderer binds the five groups at byte offsets
// 0, 12, 24, 32 and 40 with a stride of 48.
struct MorphVertex
{
    float position2[3];
    float normal2[3];
    float texCoord2[2];
    float texCoordNormalMap[2];
    float texCoordNormalMap2[2];
};

struct Triangle
{
    std::uint32_t index[3];
};
#pragma pack(pop)

static_assert(sizeof(MeshVertex) == 36, "MeshVertex is uploaded as it is");
static_assert(sizeof(MorphVertex) == 48, "MorphVertex is uploaded as it is");
static_assert(sizeof(Triangle) == 12, "Triangle is uploaded as it is");

struct SurfaceData
{
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float shininess = 0.0f;
    float specular4 = 0.0f; // fourth component of the specular material colour
    std::int32_t id = 0;
};

// A material shared by any number of meshes.
class Surface
{
public:
    explicit Surface(std::unique_ptr<SurfaceData> data);
    const SurfaceData& GetData() const { return *data; }

private:
    std::unique_ptr<SurfaceData> data;
};

// Whatever a reader wants to keep with a mesh; destroyed together with it.
class MeshExtra
{
public:
    virtual ~MeshExtra();
};

// Geometry with its material and textures. Every mesh is checked on construction: triangle indices
// lie below the vertex count and there are no morph vertices or exactly one per vertex, so a mesh
// from any reader is safe to draw and to export.
class MeshData
{
public:
    // Takes over the lists without copying; a null surface or texture means "none".
    // Throws std::runtime_error when the lists break the invariants above.
    MeshData(std::vector<MeshVertex> vertices, std::vector<MorphVertex> morphVertices,
             std::vector<Triangle> triangles, std::int32_t id, std::uint8_t pass,
             std::unique_ptr<MeshExtra> extra, boost::shared_ptr<Surface> surface,
             boost::shared_ptr<Texture> reflectivityTexture, boost::shared_ptr<Texture> normalMap,
             boost::shared_ptr<Texture> objectSpaceNormalMap);
    MeshData(const MeshData&) = delete;
    MeshData& operator=(const MeshData&) = delete;
    ~MeshData();

    // Null and 0 for an empty list; the pointers stay valid as long as the mesh exists.
    void GetVertices(const MeshVertex*& first, std::size_t& count) const;
    std::size_t GetMorphVertices(const MorphVertex*& first, std::size_t& count) const;
    void GetTriangles(const Triangle*& first, std::size_t& count) const;

    const boost::shared_ptr<Surface>& GetSurface() const { return surface; }
    const boost::shared_ptr<Texture>& GetReflectivityTexture() const;
    const boost::shared_ptr<Texture>& GetNormalMap() const;
    bool HasNormalMap() const { return normalMap != nullptr; }
    // Only level 0 exists; anything else, or a mesh without the map, is std::out_of_range.
    const boost::shared_ptr<Texture>& GetObjectSpaceNormalMap(unsigned level) const;
    bool HasObjectSpaceNormalMap() const { return objectSpaceNormalMap != nullptr; }
    MeshExtra* GetExtra() const { return extra.get(); }
    std::int32_t GetId() const { return id; }
    std::uint8_t GetPassFlag() const { return pass; }

private:
    std::vector<MeshVertex> vertices;
    std::vector<MorphVertex> morphVertices;
    std::vector<Triangle> triangles;
    boost::shared_ptr<Surface> surface;
    boost::shared_ptr<Texture> reflectivityTexture;
    boost::shared_ptr<Texture> normalMap;
    boost::shared_ptr<Texture> objectSpaceNormalMap;
    std::unique_ptr<MeshExtra> extra;
    std::int32_t id;
    std::uint8_t pass;
};

// Handle over one MeshData; the accessors forward to it.
class Mesh
{
public:
    explicit Mesh(std::unique_ptr<MeshData> data);

    const MeshData& GetData() const { return *data; }

    void GetVertices(const MeshVertex*& first, std::size_t& count) const { data->GetVertices(first, count); }
    void GetTriangles(const Triangle*& first, std::size_t& count) const { data->GetTriangles(first, count); }
    std::size_t GetMorphVertices(const MorphVertex*& first, std::size_t& count) const { return data->GetMorphVertices(first, count); }
    const boost::shared_ptr<Surface>& GetSurface() const { return data->GetSurface(); }
    const boost::shared_ptr<Texture>& GetReflectivityTexture() const { return data->GetReflectivityTexture(); }
    const boost::shared_ptr<Texture>& GetNormalMap() const { return data->GetNormalMap(); }
    bool HasNormalMap() const { return data->HasNormalMap(); }
    const boost::shared_ptr<Texture>& GetObjectSpaceNormalMap(unsigned level) const { return data->GetObjectSpaceNormalMap(level); }
    bool HasObjectSpaceNormalMap() const { return data->HasObjectSpaceNormalMap(); }
    MeshExtra* GetExtra() const { return data->GetExtra(); }
    std::int32_t GetId() const { return data->GetId(); }
    std::uint8_t GetPassFlag() const { return data->GetPassFlag(); }

private:
    std::unique_ptr<MeshData> data;
};

}}} // namespace Orvelin::API::Plant
