/*
 * Tests the lookup of extension functions by name and calls each one through the typed pointer it
 * is cast to. The cases cover the billboard-cloud flag of a loaded model, a mesh's morph vertices
 * and object-space normal map, and the mesh-loader switch.
 */
#include "plant/Dispatcher.h"
#include "plant/Extensions.h"
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/Texture.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;

namespace {

// Returns the message of the std::runtime_error that the lookup throws for the name, or an empty
// string when it throws nothing. Any other exception passes through to the test.
std::string ErrorOf(const char* name)
{
    try
    {
        GetExtensionFunction(name);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

// Reader callbacks for LoadWithReaders: one accepts any file, one raises the model's
// billboard-cloud flag through the pointer in the ReaderCall, and one leaves the flag alone.
bool Accept(Assets::File&) { return true; }
void ReadCloud(const ReaderCall& c) { *c.hasBillboardCloudLod = true; }
void ReadNothing(const ReaderCall&) {}

// A 1×1 texture with one transparent black texel, used as the mesh's object-space normal map.
boost::shared_ptr<Texture> Pixel()
{
    std::vector<PixelRgba> pixel(1, PixelRgba{0, 0, 0, 0});
    return boost::shared_ptr<Texture>(
        new Texture(std::make_unique<TextureData>(std::move(pixel), MipmapSize{1, 1}, 1, 0.0f, 0.0f, false, 1.0f)));
}

// With morphCount 0 the mesh gets two plain vertices and no morph vertices; otherwise it gets
// morphCount of each. The normal map is the last constructor argument and may be null.
Mesh MakeMesh(std::size_t morphCount, boost::shared_ptr<Texture> objectSpaceNormalMap)
{
    return Mesh(std::make_unique<MeshData>(std::vector<MeshVertex>(morphCount ? morphCount : 2),
                                           std::vector<MorphVertex>(morphCount), std::vector<Triangle>(), 1, 0,
                                           nullptr, nullptr, nullptr, nullptr, objectSpaceNormalMap));
}

} // namespace

TEST(GetExtensionFunction, FindsExactNamesOnly)
{
    EXPECT_EQ(GetExtensionFunction("Orv_HasBillboardCloudLod"),
              reinterpret_cast<ExtensionFunction>(&Orv_HasBillboardCloudLod));
    EXPECT_EQ(GetExtensionFunction("Orv_GetMorphVertices"), reinterpret_cast<ExtensionFunction>(&Orv_GetMorphVertices));
    EXPECT_EQ(GetExtensionFunction("Orv_GetObjectSpaceNormalMapTexture"),
              reinterpret_cast<ExtensionFunction>(&Orv_GetObjectSpaceNormalMapTexture));
    EXPECT_EQ(GetExtensionFunction("Orv_GetNumObjectSpaceNormalMapMipmapLevels"),
              reinterpret_cast<ExtensionFunction>(&Orv_GetNumObjectSpaceNormalMapMipmapLevels));
    EXPECT_EQ(GetExtensionFunction("Orv_EnableMeshLoader"), reinterpret_cast<ExtensionFunction>(&Orv_EnableMeshLoader));
    // Near misses must all fail: a different case, a trailing space, a bare prefix, an unrelated
    // name and the empty string.
    for (const char* name : {"orv_getmorphvertices", "", "Orv_GetMorphVertices ", "Orv_", "GetMesh"})
        EXPECT_EQ(ErrorOf(name), "invalid name") << name;
    // A null name gets the same error instead of being dereferenced by the caller's code.
    EXPECT_EQ(ErrorOf(nullptr), "invalid name");
}

TEST(ExtensionFunctions, BillboardCloudFlagThroughTheTypedPointer)
{
    View* view = nullptr;
    CreateView(&view);
    const auto hasCloud = reinterpret_cast<HasBillboardCloudLodFunction>(GetExtensionFunction("Orv_HasBillboardCloudLod"));
    for (bool cloud : {true, false})
    {
        auto file = PlantTest::BytesFile({0});
        // The only reader, "x", accepts the one-byte file, so whether the flag is set depends only
        // on which read callback the loop picked.
        const ModelHandle model =
            PlantTest::LoadWithReaders(&view, *file, {{"x", Accept, cloud ? ReadCloud : ReadNothing, false}});
        EXPECT_EQ(hasCloud(model), cloud);
        DestroyModel(model);
    }
    DestroyView(&view);
}

TEST(ExtensionFunctions, MorphVerticesAndObjectSpaceNormalMaps)
{
    const auto morph = reinterpret_cast<GetMorphVerticesFunction>(GetExtensionFunction("Orv_GetMorphVertices"));
    const auto map = reinterpret_cast<GetObjectSpaceNormalMapTextureFunction>(
        GetExtensionFunction("Orv_GetObjectSpaceNormalMapTexture"));
    const auto levels = reinterpret_cast<GetNumObjectSpaceNormalMapMipmapLevelsFunction>(
        GetExtensionFunction("Orv_GetNumObjectSpaceNormalMapMipmapLevels"));
    const boost::shared_ptr<Texture> texture = Pixel();
    const Mesh with = MakeMesh(3, texture), without = MakeMesh(0, nullptr);

    const MorphVertex* first = nullptr;
    std::size_t count = 0;
    // The call returns the count and also writes it, with the first vertex, into the out
    // arguments.
    EXPECT_EQ(morph(&with, &first, &count), 3u);
    EXPECT_EQ(count, 3u);
    EXPECT_NE(first, nullptr);
    // first still points into the earlier mesh here, so this also checks that a mesh without
    // morphs resets it to null.
    EXPECT_EQ(morph(&without, &first, &count), 0u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(count, 0u);

    // The 1×1 map has exactly one level. A mesh without a map reports zero, and asking either mesh
    // for a level past its count throws.
    EXPECT_EQ(levels(&with), 1u);
    EXPECT_EQ(levels(&without), 0u);
    EXPECT_EQ(map(&with, 0), texture.get());
    for (const Mesh* mesh : {&with, &without})
        for (unsigned level : {1u, 2u})
            EXPECT_THROW(map(mesh, level), std::out_of_range);
    EXPECT_THROW(map(&without, 0), std::out_of_range);
}

TEST(ExtensionFunctions, MeshLoaderSwitch)
{
    const auto enable = reinterpret_cast<EnableMeshLoaderFunction>(GetExtensionFunction("Orv_EnableMeshLoader"));
    // The switch starts on, and the test turns it back on before it ends, so later tests see the
    // default.
    EXPECT_TRUE(IsMeshLoaderEnabled());
    enable(false);
    EXPECT_FALSE(IsMeshLoaderEnabled());
    enable(true);
    EXPECT_TRUE(IsMeshLoaderEnabled());
}
