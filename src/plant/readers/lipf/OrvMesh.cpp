/*
 * Gathers the plant's generated geometry in two stages. Each AddVertex appends a position with a
 * zeroed normal sum. Each AddPolygon adds its Newell face normal to the sum of every corner and
 * files the polygon as triangles under its material's group. Within a group, a group vertex is
 * shared by the uses of one position with the same texture coordinates. CreateMeshes must come
 * last: it normalises the sums, copies them into the group vertices and moves each group that has
 * a document material into one mesh of level 0.
 */
#include "plant/readers/lipf/OrvMesh.h"

#include "Base/Math/NormalizeVector.h"
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/BadCast.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/lipf/LipfModelData.h"
#include "plant/readers/xml/ImageCache.h"

#include <boost/thread/mutex.hpp>

#include <cmath>
#include <iostream>
#include <utility>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// Texture coordinates closer than this in both u and v share a group vertex.
const float sameTexCoord = 1e-6f;

using Float3 = std::array<float, 3>;

// Normal direction of a (possibly non-planar) polygon; zero for fewer than three points.
Float3 NewellSum(const Float3* points, int count)
{
    // Newell's method: for each edge from a to b it adds the cross terms of the edge. A repeated
    // corner makes a zero-length edge, which adds nothing, so a triangle padded to four points
    // gives the same direction as its three points.
    Float3 sum{{0.0f, 0.0f, 0.0f}};
    if (count < 3)
        return sum;
    for (int k = 0; k < count; ++k)
    {
        const Float3& a = points[k];
        const Float3& b = points[(k + 1) % count];
        sum[0] += (a[1] - b[1]) * (a[2] + b[2]);
        sum[1] += (a[2] - b[2]) * (a[0] + b[0]);
        sum[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return sum;
}

// Guards the lazy creation of whiteTexture in GetLipfWhiteTexture.
boost::mutex whiteTextureMutex;
boost::shared_ptr<Texture> whiteTexture;

} // namespace

OrvMesh::OrvMesh(const LipfModelData& data) : data(&data) {}

OrvMesh::~OrvMesh() = default;

int OrvMesh::AddVertex(const skel::float3& position)
{
    // The index is taken before the push, so the first vertex gets 0. normalSums grows in step,
    // keeping one sum per position.
    const int index = CheckedCast<std::int32_t>(positions.size());
    positions.push_back({{position.x, position.y, position.z}});
    normalSums.push_back({{0.0f, 0.0f, 0.0f}});
    return index;
}

bool OrvMesh::AddTriangle(int i0, int i1, int i2, float u0, float v0, float u1, float v1, float u2, float v2,
                          int material)
{
    // Passes i2 as all three trailing corners, with the third texture coordinates for each of
    // them.
    return AddPolygon(i0, i1, i2, i2, i2, u0, v0, u1, v1, u2, v2, u2, v2, u2, v2, material);
}

bool OrvMesh::AddQuad(int i0, int i1, int i2, int i3, float u0, float v0, float u1, float v1, float u2, float v2,
                      float u3, float v3, int material)
{
    // A quad repeats its fourth corner as the fifth, which is how AddPolygon tells a five-corner
    // polygon apart.
    return AddPolygon(i0, i1, i2, i3, i3, u0, v0, u1, v1, u2, v2, u3, v3, u3, v3, material);
}

bool OrvMesh::AddPolygon(int i0, int i1, int i2, int i3, int i4, float u0, float v0, float u1, float v1, float u2,
                         float v2, float u3, float v3, float u4, float v4, int material)
{
    const int corners[5] = {i0, i1, i2, i3, i4};
    const float uv[10] = {u0, v0, u1, v1, u2, v2, u3, v3, u4, v4};
    // Every corner must name a position before any position is read.
    for (int index : corners)
        if (index < 0 || static_cast<std::size_t>(index) >= positions.size())
        {
            std::cout << "LIPF Error: Vertex Index remapping failed!" << std::endl;
            return false;
        }

    // operator[] creates an empty group the first time a material id is seen; the std::map keeps
    // groups in ascending id order.
    std::shared_ptr<MyMesh>& slot = groups[material];
    if (!slot)
        slot = std::make_shared<MyMesh>();
    MyMesh& group = *slot;

    // A triangle's third position is counted twice, as its corner repeats.
    const int count = i3 == i4 ? 4 : 5;
    Float3 points[5];
    for (int k = 0; k < count; ++k)
        points[k] = positions[static_cast<std::size_t>(corners[k])];
    const Float3 normal = Base::Math::NormalizedVector(NewellSum(points, count));
    for (int k = 0; k < count; ++k)
    {
        Float3& sum = normalSums[static_cast<std::size_t>(corners[k])];
        for (int c = 0; c < 3; ++c)
            sum[c] += normal[c];
    }

    int c[5];
    for (int k = 0; k < 5; ++k)
        c[k] = k == 4 && i4 == i3 ? c[3] : GroupVertex(group, corners[k], uv[2 * k], uv[2 * k + 1]);

    const auto u32 = [](int index) { return static_cast<std::uint32_t>(index); };
    // Fan triangulation around corner 0: (0,1,2), (0,2,3), then (0,3,4) only for a five-corner
    // polygon.
    group.triangles.push_back({{u32(c[0]), u32(c[1]), u32(c[2])}});
    group.triangles.push_back({{u32(c[0]), u32(c[2]), u32(c[3])}});
    if (c[3] != c[4])
        group.triangles.push_back({{u32(c[0]), u32(c[3]), u32(c[4])}});
    return true;
}

int OrvMesh::GroupVertex(MyMesh& group, int position, float u, float v)
{
    // Checks only the group vertices already made for this position, compared by texture
    // coordinates within sameTexCoord.
    const auto range = group.vertexMap.equal_range(position);
    for (auto entry = range.first; entry != range.second; ++entry)
    {
        const MeshVertex& vertex = group.vertices[static_cast<std::size_t>(entry->second)];
        if (std::fabs(vertex.texCoord[0] - u) < sameTexCoord && std::fabs(vertex.texCoord[1] - v) < sameTexCoord)
            return entry->second;
    }
    const int index = CheckedCast<std::int32_t>(group.vertices.size());
    const Float3& p = positions[static_cast<std::size_t>(position)];
    // The normal stays zero until CreateMeshes copies in the normalised sum of the position. The
    // colour is opaque white.
    MeshVertex vertex{};
    for (int k = 0; k < 3; ++k)
        vertex.position[k] = p[k];
    vertex.texCoord[0] = u;
    vertex.texCoord[1] = v;
    for (std::uint8_t& byte : vertex.colour)
        byte = 255;
    group.vertices.push_back(vertex);
    // Hinting at the end of the equal range puts the new entry after earlier ones with the same
    // key.
    group.vertexMap.emplace_hint(range.second, position, index);
    return index;
}

bool OrvMesh::CreateMeshes(Assets::File& file, Assets::Loader& loader, ModelVariant& variant)
{
    // The sums are finished here, so they are only meaningful once every polygon has been added.
    for (Float3& sum : normalSums)
        Base::Math::NormalizeVector(sum);

    // Materials that name the same image share one texture.
    ImageCache images(loader, file, "LIPF Error: ");
    // Iterates over the document's materials, so a group whose material id is not among them never
    // becomes a mesh.
    for (const auto& entry : data->GetMaterials())
    {
        const auto found = groups.find(entry.first);
        if (found == groups.end() || found->second->triangles.empty())
            continue;
        const LipfMaterial& material = entry.second;
        MyMesh& group = *found->second;

        auto surface = std::make_unique<SurfaceData>();
        for (int k = 0; k < 3; ++k)
        {
            surface->diffuse[k] = material.diffuse[static_cast<std::size_t>(k)];
            surface->specular[k] = material.specular[static_cast<std::size_t>(k)];
        }
        surface->shininess = material.shine;
        surface->specular4 = 0.0f;
        surface->id = ObjectIdCounter::Next();
        group.surface.reset(new Surface(std::move(surface)));

        if (!material.texture.empty())
            group.reflectivityTexture = images.Load(material.texture);
        if (!group.reflectivityTexture)
            group.reflectivityTexture = GetLipfWhiteTexture();

        // Every group vertex appears in vertexMap exactly once, so each vertex receives the normal
        // of its position.
        for (const auto& use : group.vertexMap)
        {
            const Float3& normal = normalSums[static_cast<std::size_t>(use.first)];
            float* target = group.vertices[static_cast<std::size_t>(use.second)].normal;
            for (int k = 0; k < 3; ++k)
                target[k] = normal[static_cast<std::size_t>(k)];
        }

        const std::int32_t id = ObjectIdCounter::Next();
        auto mesh = std::make_unique<MeshData>(std::move(group.vertices), std::vector<MorphVertex>(),
                                               std::move(group.triangles), id, 0, nullptr, group.surface,
                                               group.reflectivityTexture, nullptr, nullptr);
        variant.at(0).push_back(boost::shared_ptr<Mesh>(new Mesh(std::move(mesh))));
        // Clearing after the moves leaves each group empty in a known state.
        group.vertices.clear();
        group.triangles.clear();
        group.vertexMap.clear();
    }
    return true;
}

boost::shared_ptr<Texture> GetLipfWhiteTexture()
{
    // Held for the whole check and creation, so concurrent first calls all get the same texture.
    boost::mutex::scoped_lock lock(whiteTextureMutex);
    if (!whiteTexture)
    {
        std::vector<PixelRgba> white{{255, 255, 255, 255}};
        whiteTexture.reset(new Texture(std::make_unique<TextureData>(std::move(white), MipmapSize{1, 1},
                                                                     ObjectIdCounter::Next(), 0.0f, 0.0f, false,
                                                                     1.0f)));
    }
    return whiteTexture;
}

}}}} // namespace Orvelin::API::Plant::Loader
