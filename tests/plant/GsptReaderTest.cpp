/*
 * Writes GSPT model files with the GSPT library in binary and text form, opens them with the
 * viewer's loader and checks what reaches the plant model. The checks cover vertices, triangles,
 * surfaces, alpha-aware texture mipmaps, unique ids and the Orv_GetGspt extension. The rejection
 * of unusable meshes and the mapping of GSPT shininess are tested as well. Each saved file goes to
 * its own folder from ReaderTest::Folder, and LoadedModel opens it and holds the result.
 */
#include "gspt/ModelFile.h"
#include "plant/Extensions.h"
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/Texture.h"
#include "plant/readers/gspt/GsptReader.h"

#include "ReaderFixtures.h"
#include "support/ModelBuilder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <codecvt>
#include <functional>
#include <locale>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Orvelin::API::Plant;
namespace Data = Orvelin::Gspt::Data;
using Data::ModelTestAccess;
using Pixel = Orvelin::Base::Image::PixelRgbaPremultiplied;
using ReaderTest::LoadedModel;
using ReaderTest::LoadError;

namespace {

// Builds a GSPT image and replaces its pixels with the given premultiplied ones. The vector should
// hold width × height entries.
Data::Mesh::Texture Image(unsigned width, unsigned height, const std::vector<Pixel>& pixels)
{
    Data::Mesh::Texture image(width, height);
    image.GetPixels() = pixels;
    return image;
}

// A one-triangle mesh whose vertex i lies at x = i with texture v = i. The triangle is wound 2, 1,
// 0, the vertices carry colour (10, 20, 30, 40), and the vector arguments become the surface's
// diffuse and specular colours.
Data::Mesh GsptMesh(float shininess, std::vector<Data::Mesh::Texture> images)
{
    auto vertices = std::make_unique<Data::Mesh::Vertices>(3);
    for (unsigned i = 0; i < 3; ++i)
    {
        (*vertices)[i].position = Data::Testing::Pos(float(i), 2, 3);
        (*vertices)[i].normal = Orvelin::Base::Math::Vector3f(0, 0, 1);
        (*vertices)[i].texCoord = Orvelin::Base::Math::Vector2f(0.5f, float(i));
        (*vertices)[i].color = Orvelin::Base::Math::Vector4ub(10, 20, 30, 40);
    }
    auto triangles = std::make_unique<Data::Mesh::Triangles>(1, Orvelin::Base::Math::Vector3u(2, 1, 0));
    return Data::Mesh(std::move(vertices), std::move(triangles), Orvelin::Base::Math::Vector3f(0.5f, 0.25f, 0.125f),
                      Orvelin::Base::Math::Vector3f(0.1f, 0.2f, 0.3f), shininess,
                      std::make_unique<Data::Mesh::Textures>(std::move(images)), false);
}

// A GSPT model file holding the meshes, written by the GSPT library itself.
std::string SaveGspt(const std::string& name, std::vector<Data::Mesh> meshes, bool binary)
{
    auto model = Data::Testing::MakeModelSpt();
    auto set = std::make_unique<Data::MeshSet::Meshes>(std::move(meshes));
    // Swaps in a mesh set holding the given meshes through the test access before saving, so the
    // file holds exactly these meshes.
    ModelTestAccess::MeshSetOf(*model) = std::make_unique<Data::MeshSet>(std::move(set), -1, -1, -1, 1, 1, 1);
    const std::string path = ReaderTest::Folder("gspt-" + name) + "/model.gspt";
    Data::SaveModel(model.get(), std::wstring(path.begin(), path.end()), binary);
    return path;
}

std::vector<Data::Mesh> TwoMeshes()
{
    std::vector<Data::Mesh> meshes;
    // The first image mixes a half-transparent texel with a fully transparent one. The second is
    // uniformly half-transparent, so its colour must survive every mipmap level.
    meshes.push_back(GsptMesh(0.5f, {Image(2, 1, {Pixel(100, 50, 0, 128), Pixel(7, 7, 7, 0)})}));
    meshes.push_back(GsptMesh(0.0f, {Image(2, 2, std::vector<Pixel>(4, Pixel(100, 50, 0, 128)))}));
    return meshes;
}

// Copies one mipmap level as bytes. count is in texels, four bytes each.
std::vector<std::uint8_t> Level(const Texture& texture, std::size_t level)
{
    const std::uint8_t* first;
    std::size_t count;
    texture.GetMipmap(level, first, count);
    return std::vector<std::uint8_t>(first, first + 4 * count);
}

TEST(GsptReaderTest, MeshesSurfacesAndTexturesOfBothArchiveKinds)
{
    for (const bool binary : {true, false})
    {
        LoadedModel model(SaveGspt(binary ? "binary" : "text", TwoMeshes(), binary));
        ASSERT_EQ(1u, model->GetVariants().size());
        ASSERT_EQ(1u, model->GetVariants()[0].size());
        EXPECT_FALSE(model->HasBillboardCloudLod());
        const auto* data = dynamic_cast<GsptModelData*>(model->GetFormatData());
        ASSERT_NE(nullptr, data);
        EXPECT_EQ(2, data->GetModel()->GetMeshesEnd() - data->GetModel()->GetMeshesBegin());

        const LodLevel& level = model->GetVariants()[0][0];
        ASSERT_EQ(2u, level.size());
        const Mesh& mesh = *level[0];
        const MeshVertex* v;
        std::size_t count;
        mesh.GetVertices(v, count);
        ASSERT_EQ(3u, count);
        // These values trace back to GsptMesh: vertex 2 has x = 2 and v = 2, the colours carry
        // alpha 40, and the triangle starts at index 2.
        EXPECT_FLOAT_EQ(2.0f, v[2].position[0]);
        EXPECT_FLOAT_EQ(2.0f, v[2].texCoord[1]);
        EXPECT_EQ(40, v[0].colour[3]);
        const Triangle* t;
        mesh.GetTriangles(t, count);
        ASSERT_EQ(1u, count);
        EXPECT_EQ(2u, t[0].index[0]);
        const SurfaceData& surface = mesh.GetSurface()->GetData();
        // The shininess of 0.5 maps to 100, the same pair that the Shininess test checks.
        EXPECT_FLOAT_EQ(100.0f, surface.shininess);
        EXPECT_FLOAT_EQ(0.25f, surface.diffuse[1]);
        EXPECT_FLOAT_EQ(0.3f, surface.specular[2]);
        EXPECT_EQ(0, mesh.GetPassFlag());
        EXPECT_FALSE(mesh.HasNormalMap());
        // Level 0 divides the premultiplied colour by alpha with truncation: 100·255/128 ≈ 199.2
        // gives 199 and 50·255/128 ≈ 99.6 gives 99. The fully transparent texel becomes all zeros.
        EXPECT_EQ((std::vector<std::uint8_t>{199, 99, 0, 128, 0, 0, 0, 0}), Level(*mesh.GetReflectivityTexture(), 0));
        // A uniform semi-transparent texture keeps its colour down the chain.
        const Texture& uniform = *level[1]->GetReflectivityTexture();
        // The 2×2 image gives 4 texels, so 16 bytes.
        EXPECT_EQ(Level(uniform, 0).size(), 16u);
        EXPECT_EQ((std::vector<std::uint8_t>{199, 99, 0, 128}), Level(uniform, uniform.GetNumMipmapLevels() - 1));
    }
}

// Colour is filtered weighted by alpha: texels next to transparent ones keep the colour of the
// visible texels at every level instead of taking in the black of the transparent ones.
TEST(GsptReaderTest, TexturesKeepTheColourOfVisibleTexelsDownTheChain)
{
    const std::uint8_t colour[3] = {255, 127, 0};
    // Premultiplies the test colour by alpha with rounding, e.g. 127 at alpha 128 gives (127·128 +
    // 127) / 255 = 64.
    const auto premultiplied = [&](unsigned alpha) {
        const auto times = [alpha](unsigned c) { return std::uint8_t((c * alpha + 127) / 255); };
        return Pixel(times(colour[0]), times(colour[1]), times(colour[2]), std::uint8_t(alpha));
    };
    struct Case
    {
        const char* name;
        unsigned width, height;
        std::function<unsigned(unsigned x, unsigned y)> alpha; // of the texel at (x, y)
    };
    // The fixed seed keeps the noise the same on every run. About a quarter of the texels are
    // fully transparent and the rest get alpha 1 to 255.
    std::mt19937 random(5);
    std::vector<unsigned> noise(64 * 16);
    for (unsigned& a : noise)
        a = random() % 4 == 0 ? 0 : 1 + random() % 255;
    const Case cases[] = {
        {"checkerboard", 8, 8, [](unsigned x, unsigned y) { return (x + y) % 2 ? 0u : 128u; }},
        {"one texel", 16, 8, [](unsigned x, unsigned y) { return x == 5 && y == 2 ? 255u : 0u; }},
        {"cut-out edge", 32, 4, [](unsigned x, unsigned) { return x < 13 ? 255u : 0u; }},
        {"noisy alpha", 64, 16, [&](unsigned x, unsigned y) { return noise[y * 64 + x]; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Data::Mesh::Texture image(c.width, c.height);
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                image.GetPixels()[y * c.width + x] = premultiplied(c.alpha(x, y));
        const boost::shared_ptr<Texture> texture = Loader::MakeGsptTexture(image, 3);
        // Level 0 is the image divided by alpha; 0 where alpha is 0.
        const std::vector<std::uint8_t> level0 = Level(*texture, 0);
        for (std::size_t i = 0; i < level0.size(); i += 4)
        {
            // Only fully transparent texels are checked here. Their colour must be zero, not
            // whatever the division would leave.
            if (level0[i + 3] == 0)
            {
                EXPECT_EQ(0, level0[i] + level0[i + 1] + level0[i + 2]);
            }
        }
        // Every texel of every level that shows anything shows the one colour, up to the rounding
        // of its premultiplied form (a step of alpha's resolution) and the final truncation.
        for (std::size_t level = 0; level < texture->GetNumMipmapLevels(); ++level)
        {
            const std::vector<std::uint8_t> pixels = Level(*texture, level);
            for (std::size_t i = 0; i < pixels.size(); i += 4)
            {
                const int alpha = pixels[i + 3];
                if (alpha == 0)
                    continue;
                // The tolerance grows as alpha shrinks, because the premultiplied bytes lose
                // resolution: alpha 128 allows 2·255/128 + 1 = 4 (integer division), and alpha 1
                // allows 511.
                const int tolerance = 2 * 255 / alpha + 1;
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(colour[k], pixels[i + k], tolerance)
                        << "level " << level << " texel " << i / 4 << " alpha " << alpha;
            }
        }
    }
    // The checkerboard of (255, 127, 0, 128) and transparent texels: alpha filters as in a plain
    // chain of the same texels, the colour stays (it used to halve: 131, 65 at level 1).
    Data::Mesh::Texture board(8, 8);
    std::vector<PixelRgba> boardPlain;
    for (unsigned i = 0; i < 64; ++i)
    {
        const bool clear = (i % 8 + i / 8) % 2 != 0;
        // Premultiplied (128, 64, 0) at alpha 128 divides back to 255 and 127 (127.5 truncated),
        // which is why level 0 starts 255, 127, 0, 128.
        board.GetPixels()[i] = clear ? Pixel(0, 0, 0, 0) : Pixel(128, 64, 0, 128);
        boardPlain.push_back(clear ? PixelRgba{0, 0, 0, 0} : PixelRgba{255, 127, 0, 128});
    }
    const boost::shared_ptr<Texture> texture = Loader::MakeGsptTexture(board, 4);
    // A chain built directly from the straight-alpha texels gives the reference alpha and level
    // count for the GSPT path.
    const TextureData plainChain(std::move(boardPlain), {8, 8}, 4, 0.0f, 0.0f, false, 1.0f);
    ASSERT_EQ(plainChain.GetNumLevels(), texture->GetNumMipmapLevels());
    const std::vector<std::uint8_t> level0 = Level(*texture, 0);
    EXPECT_EQ((std::vector<std::uint8_t>{255, 127, 0, 128, 0, 0, 0, 0}),
              std::vector<std::uint8_t>(level0.begin(), level0.begin() + 8));
    for (std::size_t level = 1; level < plainChain.GetNumLevels(); ++level)
    {
        const std::vector<std::uint8_t> pixels = Level(*texture, level);
        const std::vector<PixelRgba>& plainPixels = plainChain.GetLevel(level).pixels;
        for (std::size_t i = 0; i < plainPixels.size(); ++i)
        {
            // Alpha must match the plain chain, while the colour stays at the visible texels'
            // value instead of being darkened by the transparent neighbours.
            EXPECT_EQ(plainPixels[i].a, pixels[4 * i + 3]);
            EXPECT_EQ(255, pixels[4 * i]);
            EXPECT_NEAR(127, pixels[4 * i + 1], 2);
            EXPECT_EQ(0, pixels[4 * i + 2]);
        }
    }
    // An opaque image filters exactly as a plain one: premultiplying by 255 changes nothing.
    Data::Mesh::Texture opaque(16, 8);
    std::vector<PixelRgba> plain;
    for (Pixel& pixel : opaque.GetPixels())
    {
        // Reuses the generator left by the noise, so the opaque image is also fixed from run to
        // run.
        pixel = Pixel(std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 255);
        plain.push_back({pixel.channels[0], pixel.channels[1], pixel.channels[2], 255});
    }
    const boost::shared_ptr<Texture> fromGspt = Loader::MakeGsptTexture(opaque, 5);
    const TextureData reference(std::move(plain), {16, 8}, 5, 0.0f, 0.0f, false, 1.0f);
    ASSERT_EQ(reference.GetNumLevels(), fromGspt->GetNumMipmapLevels());
    for (std::size_t level = 0; level < reference.GetNumLevels(); ++level)
    {
        const MipmapLevel& expected = reference.GetLevel(level);
        const std::uint8_t* first = reinterpret_cast<const std::uint8_t*>(expected.pixels.data());
        // Compares the reference level's pixel storage byte for byte, taking PixelRgba as four
        // bytes each.
        EXPECT_EQ(std::vector<std::uint8_t>(first, first + 4 * expected.pixels.size()), Level(*fromGspt, level));
    }
}

TEST(GsptReaderTest, ExtensionHandsOutTheLoadedModelOnlyForGspt)
{
    // The name must resolve, or every call below would go through a null pointer.
    const auto getGspt = reinterpret_cast<GetGsptFunction>(GetExtensionFunction("Orv_GetGspt"));
    ASSERT_NE(nullptr, getGspt);
    LoadedModel model(SaveGspt("extension", TwoMeshes(), true));
    const auto* data = dynamic_cast<const GsptModelData*>(model->GetFormatData());
    ASSERT_NE(nullptr, data);
    // The extension hands out the very tree model held in the loaded model's format data, and the
    // same pointer on repeated calls.
    EXPECT_EQ(data->GetModel(), getGspt(model.Handle()));
    EXPECT_EQ(getGspt(model.Handle()), getGspt(model.Handle()));

    LoadedModel lipf(std::string(ARBOR_SOURCE_DIR) + "/samples/sample.lipf");
    // A model from another format has no GSPT data, so the extension returns null instead of
    // failing.
    EXPECT_EQ(nullptr, getGspt(lipf.Handle()));
}

TEST(GsptReaderTest, IdsNeverRepeatAcrossModels)
{
    const std::string path = SaveGspt("ids", TwoMeshes(), true);
    std::set<std::int32_t> surfaceIds, textureIds, meshIds;
    // Loading the same file twice must still give new surface, texture and mesh ids. insert
    // reports false on any repeat.
    for (int load = 0; load < 2; ++load)
    {
        LoadedModel model(path);
        for (const auto& mesh : model->GetVariants()[0][0])
        {
            EXPECT_TRUE(surfaceIds.insert(mesh->GetSurface()->GetData().id).second);
            EXPECT_TRUE(textureIds.insert(mesh->GetReflectivityTexture()->GetId()).second);
            EXPECT_TRUE(meshIds.insert(mesh->GetId()).second);
        }
    }
}

TEST(GsptReaderTest, EmptyModelAndBadMeshes)
{
    // A file without meshes still loads as one variant with one level, and that level is empty.
    LoadedModel empty(SaveGspt("empty", {}, true));
    ASSERT_EQ(1u, empty->GetVariants()[0].size());
    EXPECT_TRUE(empty->GetVariants()[0][0].empty());

    std::vector<Data::Mesh> overflow;
    overflow.push_back(GsptMesh(0.5f, {Image(1, 1, {Pixel(200, 100, 0, 128)})}));
    // Colour 200 at alpha 128 would be 200·255/128 ≈ 398 once divided by alpha, which does not fit
    // a byte, and the load fails with "bad cast".
    EXPECT_EQ("bad cast", LoadError(SaveGspt("overflow", std::move(overflow), true)));
    std::vector<Data::Mesh> bare;
    bare.push_back(GsptMesh(0.5f, {}));
    // A mesh must bring at least one image, or loading fails.
    EXPECT_EQ("GSPT mesh without texture", LoadError(SaveGspt("bare", std::move(bare), true)));
    // An image without pixels is refused before any of its bytes would be copied (under the
    // sanitizers a copy from and into no storage ends the test).
    std::vector<Data::Mesh> empty0x0;
    empty0x0.push_back(GsptMesh(0.5f, {Image(0, 0, {})}));
    EXPECT_EQ("texture side of length 0", LoadError(SaveGspt("empty-image", std::move(empty0x0), true)));
}

TEST(GsptReaderTest, Shininess)
{
    struct Case
    {
        float in, out;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 100.0f}, {0.9f, 900.0f}, {0.9999999f, FLT_MAX}, {1.0f, FLT_MAX}};
    // The tolerance is relative, so an expected 0 must match exactly. For 0.5 and 0.9 the expected
    // values equal 100·s/(1−s).
    for (const Case& c : cases)
        EXPECT_NEAR(c.out, Loader::GsptShininess(c.in), c.out * 1e-5f) << c.in;
    EXPECT_EQ(FLT_MAX, Loader::GsptShininess(0.99999988f)); // 0x3F7FFFFE
    // FLT_MAX begins at 0.99999988, and the next float below it still gives a finite shininess.
    EXPECT_LT(Loader::GsptShininess(std::nextafter(0.99999988f, 0.0f)), FLT_MAX);
}

} // namespace
