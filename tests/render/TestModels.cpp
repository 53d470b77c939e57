/*
 * Builds in-memory plant models for render tests. MakeMesh turns a MeshSpec into a square mesh
 * with a white surface, an optional solid colour texture and, for billboards, morph vertices and a
 * flat normal map. MakeModel loads a ModelRecipe's levels through a reader entry that accepts any
 * file and never looks at its bytes. The recipe reaches that reader through the file-scope pointer
 * `pending`, which MakeModel sets just before loading. TestView creates its view cell in the
 * constructor, destroys it in the destructor, and SetEye writes the view parameter block.
 */
#include "TestModels.h"

#include "PlantTestFiles.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Dispatcher.h"
#include "plant/Mesh.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"

#include <memory>

namespace RenderTest {

using namespace Orvelin::API;

namespace {

// Borrowed, not owned: ReadPending dereferences it, so the recipe given to MakeModel must still be
// alive when the reader runs.
const ModelRecipe* pending = nullptr;

// Accepts any file, so the single in-memory entry always handles the one-byte test file.
bool AcceptAll(Assets::File&) { return true; }

// Appends every recipe level in order, then copies the billboard-cloud flag and lodBase out
// through the call's pointers.
void ReadPending(const Plant::ReaderCall& call)
{
    for (const LodLevel& level : pending->levels)
        call.variant.push_back(level);
    *call.hasBillboardCloudLod = pending->billboardCloud;
    *call.lodBase = pending->lodBase;
}

boost::shared_ptr<Plant::Texture> SolidTexture(std::array<std::uint8_t, 4> colour, bool premultiplied)
{
    // A 4x4 image (16 pixels) of one RGBA colour, with its ID taken from ObjectIdCounter::Next.
    std::vector<Plant::PixelRgba> pixels(16, Plant::PixelRgba{colour[0], colour[1], colour[2], colour[3]});
    return boost::shared_ptr<Plant::Texture>(new Plant::Texture(std::make_unique<Plant::TextureData>(
        std::move(pixels), Plant::MipmapSize{4, 4}, Plant::Loader::ObjectIdCounter::Next(), 0.0f, 0.0f,
        premultiplied, 1.0f)));
}

Plant::MeshVertex Vertex(float x, float y, float z, float u, float v)
{
    // Value-initialised, so unset position, normal and texture components are zero; the normal
    // becomes (0, 0, 1) and the colour opaque white.
    Plant::MeshVertex vertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    vertex.normal[2] = 1.0f;
    vertex.texCoord[0] = u;
    vertex.texCoord[1] = v;
    vertex.colour[0] = vertex.colour[1] = vertex.colour[2] = vertex.colour[3] = 255;
    return vertex;
}

} // namespace

boost::shared_ptr<Plant::Mesh> MakeMesh(const MeshSpec& recipe)
{
    // A square from (-0.5, -0.5) to (0.5, 0.5) as a fan of `triangles` thin triangles around its
    // centre (the first triangle fills the lower half when there are two).
    std::vector<Plant::MeshVertex> vertices;
    std::vector<Plant::Triangle> triangles;
    // With zero or negative triangles the vertices stay empty, so a billboard mesh also gets no
    // morph vertices.
    if (recipe.triangles > 0)
    {
        vertices = {Vertex(-0.5f, -0.5f, recipe.z, 0, 0), Vertex(0.5f, -0.5f, recipe.z, 1, 0),
                    Vertex(0.5f, 0.5f, recipe.z, 1, 1), Vertex(-0.5f, 0.5f, recipe.z, 0, 1)};
        triangles.push_back({{0, 1, 2}});
        triangles.push_back({{0, 2, 3}});
        // Further triangles repeat the square; only their count matters.
        for (int t = 2; t < recipe.triangles; ++t)
            triangles.push_back({{0, 1, 2}});
        // Trims to the requested count: for 1 the two pushed triangles shrink to the lower-half
        // (0, 1, 2); for 4 two extra copies of (0, 1, 2) follow.
        triangles.resize(static_cast<std::size_t>(recipe.triangles));
    }
    std::vector<Plant::MorphVertex> morph;
    // One morph vertex per vertex, in the same order. The target position is the vertex plus
    // morphOffset; normal and texture coordinates are unchanged, and both normal-map coordinate
    // sets equal the texture coordinates.
    if (recipe.billboard)
        for (const Plant::MeshVertex& v : vertices)
        {
            Plant::MorphVertex m{};
            for (int i = 0; i < 3; ++i)
            {
                m.position2[i] = v.position[i] + recipe.morphOffset[i];
                m.normal2[i] = v.normal[i];
            }
            m.texCoord2[0] = v.texCoord[0];
            m.texCoord2[1] = v.texCoord[1];
            m.texCoordNormalMap[0] = m.texCoordNormalMap2[0] = v.texCoord[0];
            m.texCoordNormalMap[1] = m.texCoordNormalMap2[1] = v.texCoord[1];
            morph.push_back(m);
        }
    // White diffuse, no specular.
    auto surfaceData = std::make_unique<Plant::SurfaceData>();
    for (int i = 0; i < 3; ++i)
    {
        surfaceData->diffuse[i] = 1.0f;
        surfaceData->specular[i] = 0.0f;
    }
    surfaceData->shininess = recipe.shininess;
    surfaceData->id = Plant::Loader::ObjectIdCounter::Next();
    boost::shared_ptr<Plant::Surface> surface(new Plant::Surface(std::move(surfaceData)));
    // An object-space normal map pointing straight up (towards a camera looking down), full occlusion term.
    auto normalMap = recipe.billboard ? SolidTexture({128, 128, 255, 255}, false) : nullptr;
    return boost::shared_ptr<Plant::Mesh>(new Plant::Mesh(std::make_unique<Plant::MeshData>(
        std::move(vertices), std::move(morph), std::move(triangles), Plant::Loader::ObjectIdCounter::Next(),
        recipe.pass, nullptr, surface, recipe.reflectivity ? SolidTexture(recipe.colour, true) : nullptr, nullptr,
        normalMap)));
}

ModelHandle MakeModel(ViewHandle view, const ModelRecipe& recipe)
{
    // The single byte only gives the loader a file to open; ReadPending takes everything from
    // `pending`.
    auto file = PlantTest::BytesFile({0});
    pending = &recipe;
    return PlantTest::LoadWithReaders(view, *file, {Plant::ReaderEntry{"memory", &AcceptAll, &ReadPending, false}});
}

boost::shared_ptr<Plant::Mesh> HeightMarker(float height)
{
    // Vertices without triangles: they count for the bounding box, the renderer skips the mesh.
    std::vector<Plant::MeshVertex> vertices = {Vertex(0, 0, 0, 0, 0), Vertex(0, 0, height, 0, 0)};
    // Pass 0 with no surface and no textures.
    return boost::shared_ptr<Plant::Mesh>(new Plant::Mesh(std::make_unique<Plant::MeshData>(
        std::move(vertices), std::vector<Plant::MorphVertex>(), std::vector<Plant::Triangle>(),
        Plant::Loader::ObjectIdCounter::Next(), 0, nullptr, nullptr, nullptr, nullptr, nullptr)));
}

ModelRecipe PowerOfTwoLevels(int count)
{
    ModelRecipe recipe;
    for (int k = 0; k < count; ++k)
    {
        MeshSpec mesh;
        // Level k gets 2^k triangles: count 3 gives 1, 2 and 4.
        mesh.triangles = 1 << k;
        recipe.levels.push_back({MakeMesh(mesh)});
    }
    // count must be at least 1, or levels[0] does not exist.
    recipe.levels[0].push_back(HeightMarker(1.0f));
    return recipe;
}

float EyeDistanceForLod(float lod)
{
    // lod 0 gives distance 2, lod 3 gives 9.
    return std::exp2(lod) + 1.0f;
}

TestView::TestView()
{
    Plant::CreateView(&cell);
}

TestView::~TestView()
{
    Plant::DestroyView(&cell);
}

void TestView::SetEye(float x, float y, float z, float viewportHeight)
{
    // Thirteen parameters: only the eye position (0..2) and the viewport height (12) are set; the
    // rest stay zero.
    float values[13] = {};
    values[0] = x;
    values[1] = y;
    values[2] = z;
    values[12] = viewportHeight;
    Plant::SetViewParameters(&cell, values);
}

} // namespace RenderTest
