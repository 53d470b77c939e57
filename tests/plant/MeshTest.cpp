/*
 * Checks the mesh container: MeshData validates its lists when it is built and takes them over,
 * and Mesh answers queries on that data. ErrorOf turns a construction attempt into its error text,
 * empty on success, so all validation cases fit one table. Other tests cover the null-and-zero
 * answers for empty lists, the texture getters and their exceptions, and how long shared textures
 * and per-mesh extras live.
 */
#include "plant/Mesh.h"
#include "plant/Texture.h"

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Orvelin::API::Plant;

namespace {

// A 1×1 texture with id 1, to be shared by meshes in the tests below.
boost::shared_ptr<Texture> OnePixelTexture()
{
    std::vector<PixelRgba> pixel(1, PixelRgba{1, 2, 3, 4});
    return boost::shared_ptr<Texture>(
        new Texture(std::make_unique<TextureData>(std::move(pixel), MipmapSize{1, 1}, 1, 0.0f, 0.0f, false, 1.0f)));
}

std::vector<MeshVertex> Vertices(std::size_t count)
{
    return std::vector<MeshVertex>(count, MeshVertex{});
}

// Counts its own destruction through the referenced int, so a test can see when a mesh releases
// its extra.
struct CountingExtra : MeshExtra
{
    explicit CountingExtra(int& destroyed) : destroyed(destroyed) {}
    ~CountingExtra() override { ++destroyed; }
    int& destroyed;
};

// After the three lists come id 1, pass flag 0 and five null pointers: the extra, one more pointer
// and the three textures.
std::string ErrorOf(std::vector<MeshVertex> vertices, std::vector<MorphVertex> morph, std::vector<Triangle> triangles)
{
    try
    {
        MeshData mesh(std::move(vertices), std::move(morph), std::move(triangles), 1, 0, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

} // namespace

TEST(MeshData, ChecksIndicesAndMorphCountOnConstruction)
{
    struct Case
    {
        const char* what;
        std::size_t vertices, morph;
        std::vector<Triangle> triangles;
        const char* error;
    };
    // Indices must be below the vertex count: index 3 with 3 vertices fails, and so does any index
    // when there are no vertices. The morph list must be empty or exactly as long as the vertex
    // list.
    const Case cases[] = {
        {"valid", 3, 0, {{{0, 1, 2}}}, ""},
        {"valid with morph", 3, 3, {{{2, 1, 0}}}, ""},
        {"empty", 0, 0, {}, ""},
        {"index at count", 3, 0, {{{0, 1, 3}}}, "mesh triangle index out of range"},
        {"huge index", 3, 0, {{{0, 1, 2}}, {{0xFFFFFFFFu, 0, 0}}}, "mesh triangle index out of range"},
        {"triangles without vertices", 0, 0, {{{0, 0, 0}}}, "mesh triangle index out of range"},
        {"fewer morph vertices", 3, 2, {{{0, 1, 2}}}, "mesh has a morph vertex count that differs from its vertex count"},
        {"more morph vertices", 3, 4, {}, "mesh has a morph vertex count that differs from its vertex count"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(Vertices(c.vertices), std::vector<MorphVertex>(c.morph), c.triangles), c.error) << c.what;
}

TEST(MeshData, EmptyListsAnswerNullAndZero)
{
    const Mesh mesh(std::make_unique<MeshData>(Vertices(0), std::vector<MorphVertex>(), std::vector<Triangle>(), 5, 1,
                                               nullptr, nullptr, nullptr, nullptr, nullptr));
    // The pointers start as non-null junk and the counts as 99, so the test shows the getters
    // overwrite both for empty lists.
    const MeshVertex* vertices = reinterpret_cast<const MeshVertex*>(&mesh);
    const Triangle* triangles = reinterpret_cast<const Triangle*>(&mesh);
    const MorphVertex* morph = reinterpret_cast<const MorphVertex*>(&mesh);
    std::size_t count = 99;
    mesh.GetVertices(vertices, count);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(count, 0u);
    count = 99;
    mesh.GetTriangles(triangles, count);
    EXPECT_EQ(triangles, nullptr);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_EQ(mesh.GetMorphVertices(morph, count), 0u);
    EXPECT_EQ(morph, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mesh.GetId(), 5);
    EXPECT_EQ(mesh.GetPassFlag(), 1);
    EXPECT_EQ(mesh.GetExtra(), nullptr);
}

TEST(MeshData, TakesListsOverAndAnswersThem)
{
    std::vector<MeshVertex> vertices = Vertices(4);
    vertices[3].position[0] = 7.0f;
    // The buffer address is kept before the move. Seeing it again through GetVertices shows the
    // vector was moved into the mesh, not copied.
    const MeshVertex* storage = vertices.data();
    std::vector<MorphVertex> morph(4);
    std::vector<Triangle> triangles{{{0, 1, 2}}, {{1, 2, 3}}};
    const Mesh mesh(std::make_unique<MeshData>(std::move(vertices), std::move(morph), std::move(triangles), 1, 0,
                                               nullptr, nullptr, nullptr, nullptr, nullptr));
    const MeshVertex* first = nullptr;
    std::size_t count = 0;
    mesh.GetVertices(first, count);
    EXPECT_EQ(first, storage) << "vertices were copied";
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(first[3].position[0], 7.0f);
    const MorphVertex* morphFirst = nullptr;
    EXPECT_EQ(mesh.GetMorphVertices(morphFirst, count), 4u);
    EXPECT_NE(morphFirst, nullptr);
    const Triangle* triangle = nullptr;
    mesh.GetTriangles(triangle, count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(triangle[1].index[2], 3u);
}

TEST(MeshData, TextureAccessorsAndTheirErrors)
{
    const boost::shared_ptr<Texture> texture = OnePixelTexture();
    const Mesh bare(std::make_unique<MeshData>(Vertices(0), std::vector<MorphVertex>(), std::vector<Triangle>(), 1, 0,
                                               nullptr, nullptr, nullptr, nullptr, nullptr));
    const Mesh full(std::make_unique<MeshData>(Vertices(0), std::vector<MorphVertex>(), std::vector<Triangle>(), 2, 0,
                                               nullptr, nullptr, texture, texture, texture));
    // Arguments eight to ten are the reflectivity texture, the normal map and the object-space
    // normal map. Without them the first two getters throw logic_error and the third throws
    // out_of_range.
    EXPECT_FALSE(bare.HasNormalMap());
    EXPECT_FALSE(bare.HasObjectSpaceNormalMap());
    try
    {
        bare.GetReflectivityTexture();
        ADD_FAILURE();
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "no reflectivity texture available");
    }
    try
    {
        bare.GetNormalMap();
        ADD_FAILURE();
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "no normalmap available");
    }
    // Even with the map set, level 1 is refused as "invalid mipmap level" below, so only level 0
    // answers here.
    EXPECT_THROW(bare.GetObjectSpaceNormalMap(0), std::out_of_range);
    EXPECT_TRUE(full.HasNormalMap());
    EXPECT_EQ(full.GetReflectivityTexture(), texture);
    EXPECT_EQ(full.GetNormalMap(), texture);
    EXPECT_EQ(full.GetObjectSpaceNormalMap(0), texture);
    try
    {
        full.GetObjectSpaceNormalMap(1);
        ADD_FAILURE();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid mipmap level");
    }
}

TEST(MeshData, SharedTexturesOutliveOneMeshAndExtrasDieWithIt)
{
    boost::shared_ptr<Texture> texture = OnePixelTexture();
    boost::weak_ptr<Texture> watch = texture;
    int destroyed = 0;
    // Each mesh gets its own CountingExtra and shares the one texture. Once the local handle and
    // mesh a are gone, b still holds the texture until b goes too, while each extra dies with its
    // mesh.
    auto make = [&](boost::shared_ptr<Texture> t) {
        return boost::shared_ptr<Mesh>(new Mesh(std::make_unique<MeshData>(
            Vertices(0), std::vector<MorphVertex>(), std::vector<Triangle>(), 1, 0,
            std::make_unique<CountingExtra>(destroyed), nullptr, t, nullptr, nullptr)));
    };
    boost::shared_ptr<Mesh> a = make(texture), b = make(texture);
    texture.reset();
    a.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(watch.expired());
    b.reset();
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(watch.expired());
}
