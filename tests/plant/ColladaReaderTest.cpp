#include "plant/readers/collada/ColladaReader.h"
#include "plant/readers/collada/ColladaGeometry.h"
#include "plant/readers/collada/ColladaMaterials.h"
#include "plant/readers/lipf/LipfReader.h"

#include "plant/Dispatcher.h"
#include "plant/Handles.h"
#include "plant/Model.h"
#include "plant/Texture.h"

#include "PackageEdits.h"
#include "Packages.h"
#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using namespace Orvelin::API::Plant::Loader;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<Assets::File> TextFile(const std::string& text)
{
    return PlantTest::BytesFile(std::vector<unsigned char>(text.begin(), text.end()));
}

const std::string declaration = "<?xml version=\"1.0\"?>\n";
const std::string zUp = "<asset><unit meter=\"1\"/><up_axis>Z_UP</up_axis></asset>";

// One triangle (1,0,0) (0,0,0) (0,1,0) without normals, drawn with the material symbol "m".
std::string Geometry(const std::string& id, const std::string& primitive = "")
{
    return "<geometry id=\"" + id + "\"><mesh>"
           "<source id=\"" + id + "-p\"><float_array>1 0 0 0 0 0 0 1 0</float_array></source>"
           "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices>" +
           (primitive.empty() ? "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#" + id +
                                    "-v\" offset=\"0\"/><p>0 1 2</p></triangles>"
                              : primitive) +
           "</mesh></geometry>";
}

std::string Placed(const std::string& geometry, const std::string& material = "red")
{
    return "<instance_geometry url=\"#" + geometry + "\"><bind_material><technique_common>"
           "<instance_material symbol=\"m\" target=\"#" + material + "\"/>"
           "</technique_common></bind_material></instance_geometry>";
}

std::string Effect(const std::string& id, const std::string& technique)
{
    return "<effect id=\"" + id + "-fx\"><profile_COMMON><technique>" + technique +
           "</technique></profile_COMMON></effect>";
}

const std::string materials =
    "<library_materials>"
    "<material id=\"red\"><instance_effect url=\"#red-fx\"/></material>"
    "<material id=\"blue\"><instance_effect url=\"#blue-fx\"/></material>"
    "</library_materials><library_effects>" +
    Effect("red", "<phong><diffuse><color>1 0 0 0.5</color></diffuse></phong>") +
    Effect("blue", "<lambert><diffuse><color>0 0 1</color></diffuse></lambert>"
                   "<phong><diffuse><color>0 1 0</color></diffuse></phong>") +
    "</library_effects>";

std::string Document(const std::string& scene, const std::string& geometries = Geometry("g"),
                     const std::string& asset = zUp, const std::string& more = "")
{
    return declaration + "<COLLADA>" + asset + materials + more + "<library_geometries>" + geometries +
           "</library_geometries><library_visual_scenes><visual_scene id=\"s\">" + scene +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

// One run of the reader, with what it printed.
struct Load
{
    explicit Load(const std::string& text) : Load(*TextFile(text)) {}

    explicit Load(Assets::File& file)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try
        {
            LoadCollada(variant, file, PlantTest::TestLoader(), billboard);
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }

    const LodLevel& Level() const { return variant.at(0); }
    const MeshVertex& Vertex(std::size_t mesh, std::size_t index) const
    {
        const MeshVertex* first;
        std::size_t count;
        Level().at(mesh)->GetVertices(first, count);
        EXPECT_LT(index, count);
        return first[index];
    }
    std::size_t Triangles(std::size_t mesh) const
    {
        const Triangle* first;
        std::size_t count;
        Level().at(mesh)->GetTriangles(first, count);
        return count;
    }

    ModelVariant variant;
    bool billboard = true;
    std::string out, err, error;
};

void ExpectPosition(const MeshVertex& v, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(v.position[0], x, 1e-5) << what;
    EXPECT_NEAR(v.position[1], y, 1e-5) << what;
    EXPECT_NEAR(v.position[2], z, 1e-5) << what;
}

std::string Fixture(const std::string& name)
{
    return std::string(ARBOR_FIXTURES) + "/collada/" + name;
}

// A triangle corner as stored, position and texture coordinate, on a grid of 1e-4, so that whole
// triangles can be sorted and compared.
using Corner = std::array<long, 5>;
using TriangleCorners = std::array<Corner, 3>;

Corner At(float x, float y, float z, float s = 0, float t = 0)
{
    const auto grid = [](float v) { return std::lround(v * 1e4f); };
    return {grid(x), grid(y), grid(z), grid(s), grid(t)};
}

// The mesh's triangles, corners in their stored order, triangles sorted.
std::vector<TriangleCorners> SortedTriangles(const Mesh& mesh)
{
    const MeshVertex* vertices;
    std::size_t vertexCount;
    mesh.GetVertices(vertices, vertexCount);
    const Triangle* triangles;
    std::size_t count;
    mesh.GetTriangles(triangles, count);
    std::vector<TriangleCorners> result(count);
    for (std::size_t t = 0; t < count; ++t)
        for (std::size_t k = 0; k < 3; ++k)
        {
            const MeshVertex& v = vertices[triangles[t].index[k]];
            result[t][k] = At(v.position[0], v.position[1], v.position[2], v.texCoord[0], v.texCoord[1]);
        }
    std::sort(result.begin(), result.end());
    return result;
}

// The triangle of Geometry() moved by (x, y, z), corners in stored order.
TriangleCorners Moved(float x, float y, float z)
{
    return TriangleCorners{At(1 + x, y, z), At(x, y, z), At(x, 1 + y, z)};
}

// A whole document: the libraries as given and the instanced scene "s".
std::string Libraries(const std::string& libraries)
{
    return declaration + "<COLLADA>" + zUp + libraries +
           "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

std::string Library(const std::string& kind, const std::string& content)
{
    return "<library_" + kind + ">" + content + "</library_" + kind + ">";
}

std::string Scene(const std::string& id, const std::string& nodes)
{
    return "<visual_scene id=\"" + id + "\">" + nodes + "</visual_scene>";
}

std::string Material(const std::string& id, const std::string& effectUrl)
{
    return "<material id=\"" + id + "\"><instance_effect url=\"" + effectUrl + "\"/></material>";
}

std::string Colour(const std::string& rgba)
{
    return "<lambert><diffuse><color>" + rgba + "</color></diffuse></lambert>";
}

// One mesh as a test expects it: its diffuse colour, its triangles and its texture's width.
struct ExpectedMesh
{
    std::array<float, 3> diffuse;
    std::vector<TriangleCorners> triangles;
    std::uint32_t textureWidth = 1; // 1: the one-pixel texture of the diffuse colour
};

// The meshes of a load, in the order of their material ids (the default material's sorts first).
void ExpectMeshes(const Load& load, const std::vector<ExpectedMesh>& meshes)
{
    EXPECT_EQ(load.error, "");
    ASSERT_EQ(load.Level().size(), meshes.size()) << load.err;
    for (std::size_t m = 0; m < meshes.size(); ++m)
    {
        const Mesh& mesh = *load.Level()[m];
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(mesh.GetSurface()->GetData().diffuse[i], meshes[m].diffuse[i], 1e-6) << "mesh " << m;
        std::vector<TriangleCorners> expected = meshes[m].triangles;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SortedTriangles(mesh), expected) << "mesh " << m;
        EXPECT_EQ(mesh.GetReflectivityTexture()->GetData().GetLevel(0).width, meshes[m].textureWidth) << "mesh " << m;
    }
}

// A load of one placed geometry: what it printed, and one mesh of the triangles (none for none).
void ExpectOneMesh(const Load& load, const std::string& err, const std::vector<TriangleCorners>& triangles)
{
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(load.err, err);
    if (triangles.empty())
    {
        EXPECT_TRUE(load.Level().empty());
        return;
    }
    ASSERT_EQ(load.Level().size(), 1u);
    EXPECT_EQ(SortedTriangles(*load.Level()[0]), triangles);
}

const std::array<float, 3> kRed{0.5f, 0, 0}, kWhite{1, 1, 1};

// A document of one triangle drawn with the image "img", whose file is named `name`.
std::string TexturedBy(const std::string& name)
{
    const std::string libraries =
        "<library_images><image id=\"img\"><init_from>" + name + "</init_from></image></library_images>"
        "<library_materials><material id=\"tex\"><instance_effect url=\"#tex-fx\"/></material></library_materials>"
        "<library_effects><effect id=\"tex-fx\"><profile_COMMON>"
        "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
        "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
        "<technique><lambert><diffuse><texture texture=\"samp\"/></diffuse></lambert></technique>"
        "</profile_COMMON></effect></library_effects>";
    std::string text = Document(Placed("g", "tex"));
    // The added libraries stand in front of the helper's own.
    text.insert(text.find("<library_materials>"), libraries);
    return text;
}

} // namespace

// XML makes the declaration optional: a document without one is taken when its root element is
// its first markup. Another format's document without a declaration stays another format's.
TEST(ColladaSignature, NeedsTheDeclarationOrTheRootElementFirst)
{
    const struct
    {
        std::string text;
        bool collada, lipf;
    } cases[] = {
        {declaration + "<COLLADA/>", true, false},
        {declaration + "<LIPF/>", false, true},
        {"<COLLADA/>", true, false},
        {"<!-- exported -->\n<COLLADA version=\"1.4.1\"/>", true, false},
        {"<LIPF/>", false, false},
        {"<COLLADAX/>", false, false},
        {"<?xm", false, false},
        // The declaration after a UTF-8 byte-order mark (other encodings: XmlEncodingsTest).
        {"\xEF\xBB\xBF" + declaration + "<COLLADA/>", true, false},
        {"\xEF\xBB\xBF<COLLADA/>", true, false},
    };
    for (const auto& c : cases)
    {
        const auto file = TextFile(c.text);
        EXPECT_EQ(IsColladaFile(*file), c.collada) << c.text;
        EXPECT_EQ(file->GetPosition(), 0u) << c.text;
        EXPECT_EQ(IsLipfFile(*file), c.lipf) << c.text;
    }
}

// A document without a declaration loads through the dispatcher like one with it.
TEST(ColladaSignature, DocumentsWithoutADeclarationLoad)
{
    const std::string document = Document("<node id=\"n\">" + Placed("g") + "</node>").substr(declaration.size());
    Plant::View* view = nullptr;
    CreateView(&view);
    for (const std::string& text : {document, "<!-- exported -->\n" + document})
    {
        const auto file = TextFile(text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ModelHandle model = nullptr;
        EXPECT_NO_THROW(model = LoadModel(&view, PlantTest::TestLoader(), *file)) << text.substr(0, 40);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "COLLADA : 1meshes added!\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (!model)
            continue;
        EXPECT_EQ(GetNumMeshes(model, 0), 1u) << text.substr(0, 40);
        DestroyModel(model);
    }
    DestroyView(&view);
}

TEST(ColladaSignature, ComesRightBeforeLipfInTheDispatchOrder)
{
    std::size_t count = 0;
    const ReaderEntry* readers = GetReaders(count);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(readers[i].name);
    const auto collada = std::find(names.begin(), names.end(), "Collada");
    ASSERT_NE(collada, names.end());
    ASSERT_NE(collada + 1, names.end());
    EXPECT_EQ(*(collada + 1), "Lipf");
    EXPECT_FALSE(readers[collada - names.begin()].bothVariants);
}

TEST(ColladaSignature, ParseErrorsThrowWithEachOperationsText)
{
    const std::string broken = declaration + "<COLLADA><scene></COLLADA>";
    const auto file = TextFile(broken);
    try
    {
        IsColladaFile(*file);
        FAIL();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Error parsing file: ", 0), 0u) << error.what();
    }
    const Load load(broken);
    EXPECT_EQ(load.error.rfind("COLLARA Error: Error parsing file: ", 0), 0u) << load.error;
    EXPECT_EQ(load.variant.size(), 1u);
}

// Documents made by assimp from an OBJ of a textured leaf triangle and an untextured bark quad.
TEST(ColladaReader, LoadsAssimpExports)
{
    for (const char* name : {"plant_polylist.dae", "plant_triangles.dae"})
    {
        const auto file = PlantTest::OpenFile(Fixture(name));
        ASSERT_TRUE(IsColladaFile(*file)) << name;
        const Load load(*file);
        ASSERT_EQ(load.error, "") << name;
        EXPECT_FALSE(load.billboard);
        ASSERT_EQ(load.variant.size(), 1u);
        ASSERT_EQ(load.Level().size(), 2u) << name << load.err;
        EXPECT_EQ(load.out, "COLLADA : 2meshes added!\n") << name;
        // Materials in id order: bark, then leaf.
        const Mesh& bark = *load.Level()[0];
        const Mesh& leaf = *load.Level()[1];
        EXPECT_EQ(load.Triangles(0), 2u) << name;
        EXPECT_EQ(load.Triangles(1), 1u) << name;
        EXPECT_FLOAT_EQ(bark.GetSurface()->GetData().diffuse[0], 0.5f);
        EXPECT_FLOAT_EQ(bark.GetSurface()->GetData().diffuse[1], 0.25f);
        const MipmapLevel& barkPixel = bark.GetReflectivityTexture()->GetData().GetLevel(0);
        EXPECT_EQ(barkPixel.width, 1u);
        EXPECT_EQ(barkPixel.pixels[0].r, 127);
        const MipmapLevel& leafImage = leaf.GetReflectivityTexture()->GetData().GetLevel(0);
        EXPECT_EQ(leafImage.width, 4u) << name;
        EXPECT_EQ(leafImage.pixels[0].g, 255);
        EXPECT_EQ(leafImage.pixels[0].r, 0);
        // Y-up turned Z-up: the leaf at height y = 0, z = 1 lies at y = -1.
        ExpectPosition(load.Vertex(1, 0), 0, -1, 0, name);
        // Face normal of the leaf (pointing along +z in the OBJ) becomes -y.
        EXPECT_NEAR(load.Vertex(1, 0).normal[1], -1.0f, 1e-5) << name;
        EXPECT_NE(bark.GetId(), leaf.GetId());
    }
}

// COLLADA's t runs up the image and ours down its rows: assimp's (s, t) are stored as (s, 1 - t).
// Corners that name the same index triple share a vertex when the element has normals
// (leaf_normals.dae: two triangles over four corners); without normals every corner is a vertex
// of its own, as it takes its triangle's face normal.
TEST(ColladaReader, TextureCoordinatesFlipAndCornersWithNormalsShareVertices)
{
    using TexCoords = std::vector<std::array<float, 2>>;
    const TexCoords quadCorners = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
    const TexCoords leafCorners = {{0, 1}, {1, 1}, {0, 0}};
    const struct
    {
        const char* fixture;
        std::size_t mesh;
        TexCoords texCoords; // per vertex, in order
        std::vector<std::uint32_t> indices;
    } cases[] = {
        {"leaf_normals.dae", 0, {{0.1f, 0.8f}, {0.9f, 0.8f}, {0.9f, 0.3f}, {0.1f, 0.3f}}, {0, 1, 2, 0, 2, 3}},
        {"plant_triangles.dae", 0, quadCorners, {0, 1, 2, 3, 4, 5}},
        {"plant_triangles.dae", 1, leafCorners, {0, 1, 2}},
        {"plant_polylist.dae", 0, quadCorners, {0, 1, 2, 3, 4, 5}},
        {"plant_polylist.dae", 1, leafCorners, {0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        const auto file = PlantTest::OpenFile(Fixture(c.fixture));
        const Load load(*file);
        ASSERT_GT(load.Level().size(), c.mesh) << c.fixture << load.err;
        const Mesh& mesh = *load.Level()[c.mesh];
        const MeshVertex* vertices;
        std::size_t vertexCount;
        mesh.GetVertices(vertices, vertexCount);
        ASSERT_EQ(vertexCount, c.texCoords.size()) << c.fixture << " mesh " << c.mesh;
        for (std::size_t v = 0; v < vertexCount; ++v)
        {
            EXPECT_NEAR(vertices[v].texCoord[0], c.texCoords[v][0], 1e-6) << c.fixture << " vertex " << v;
            EXPECT_NEAR(vertices[v].texCoord[1], c.texCoords[v][1], 1e-6) << c.fixture << " vertex " << v;
        }
        const Triangle* triangles;
        std::size_t triangleCount;
        mesh.GetTriangles(triangles, triangleCount);
        std::vector<std::uint32_t> indices;
        for (std::size_t t = 0; t < triangleCount; ++t)
            indices.insert(indices.end(), triangles[t].index, triangles[t].index + 3);
        EXPECT_EQ(indices, c.indices) << c.fixture << " mesh " << c.mesh;
    }
    // The quad of leaf_normals.dae, Y-up turned Z-up, with its normal.
    const auto file = PlantTest::OpenFile(Fixture("leaf_normals.dae"));
    const Load load(*file);
    ExpectPosition(load.Vertex(0, 2), 2, 0, 1, "leaf_normals corner 2");
    EXPECT_NEAR(load.Vertex(0, 2).normal[1], -1.0f, 1e-6);
}

// Documents shaped the way exporters write them (tests/fixtures/collada/exporter-shapes; each file
// says what it mimics), which lost triangles, materials or textures, or loaded empty: inputs of
// other semantics at offsets of their own (Blender's COLOR, Maya's TEXTANGENT and TEXBINORMAL),
// bindings on a top node without an id and components below it (SketchUp), child nodes under a
// node that places geometry (Maya), a node with both instance_node and instance_geometry,
// instances without bind_material and primitives without a material (collision meshes, the FBX
// exporter), elements that are not read, instances of groups that stand in the visual scene with
// their shapes in child nodes (ColladaMaya), placements inside another profile's <extra>, material
// symbols and geometry ids that run together, textures that name the image itself, texture
// coordinates of three numbers an item (OpenCOLLADA), several libraries of a kind (documents merged
// by tools) and one shape placed in several materials (ColladaMaya). Every triangle is placed by
// hand from the file's numbers (assimp_triangles.py lists the same ones).
TEST(ColladaExporters, LoadEveryTriangleTheyHold)
{
    const struct
    {
        const char* fixture;
        std::vector<ExpectedMesh> meshes; // in material id order; the default material's id sorts first
        std::string err;
    } cases[] = {
        {"blender_vertex_colours.dae",
         {{{0.2f, 0.6f, 0.1f},
           {{At(1, -1, 2, 1, 1), At(-1, 1, 2, 0, 0), At(-1, -1, 2, 0, 1)},
            {At(1, -1, 2, 1, 1), At(1, 1, 2, 1, 0), At(-1, 1, 2, 0, 0)}}}},
         "COLLADA Warning: Unknown Semantic (COLOR)!\n"},
        {"maya_tangents.dae",
         {{{0.1f, 0.5f, 0.1f},
           {{At(-0.5f, -0.5f, 0.2f, 0, 1), At(0.5f, -0.5f, 0.2f, 1, 1), At(0.5f, 0.5f, 0.2f, 1, 0)},
            {At(-0.5f, -0.5f, 0.2f, 0, 1), At(0.5f, 0.5f, 0.2f, 1, 0), At(-0.5f, 0.5f, 0.2f, 0, 0)}}}},
         "COLLADA Warning: Unknown Semantic (TEXTANGENT)!\nCOLLADA Warning: Unknown Semantic (TEXBINORMAL)!\n"},
        {"sketchup_untitled_top_node.dae",
         {{{0.2f, 0.6f, 0.2f},
           {{At(0, 0, 0), At(0.254f, 0, 0), At(0.254f, 0.254f, 0)},
            {At(0.254f, 0.254f, 0), At(0, 0.254f, 0), At(0, 0, 0)},
            {At(2.54f, 0, 0), At(2.794f, 0, 0), At(2.54f, 0, 0.254f)}}}},
         "COLLADA Warning: lines not read (1 element)!\n"},
        // trunk, then branch under trunk, then twig under branch: each node's transform once.
        {"maya_child_nodes.dae",
         {{{0.4f, 0.3f, 0.2f}, {{At(0, 0, 1), At(1, 0, 1), At(0, 0, 2)}}},
          {{0.1f, 0.6f, 0.1f},
           {{At(1, 0, 1), At(1, 1, 1), At(2, 0, 1)}, {At(2, 0, 1), At(2, 1, 1), At(3, 0, 1)}}}},
         ""},
        {"max_node_and_geometry_instances.dae",
         {{{0.2f, 0.7f, 0.2f},
           {{At(10, 0, 0), At(11, 0, 0), At(10, 1, 0)}, {At(10, 0, 5), At(11, 0, 5), At(10, 1, 5)}}},
          {{0.5f, 0.4f, 0.2f}, {{At(10, 0, 0), At(10, 1, 0), At(10, 0, 1)}}}},
         ""},
        {"blender_collision_meshes.dae",
         {{kWhite,
           {{At(-1, -1, 1), At(1, -1, 1), At(1, 1, 1)},
            {At(-1, -1, 1), At(1, 1, 1), At(-1, 1, 1)},
            {At(-5, -5, 0), At(5, -5, 0), At(0, 5, 0)}}},
          {{0.4f, 0.25f, 0.1f},
           {{At(0, 0, 0), At(1, 0, 0), At(1, 0, 2)}, {At(0, 0, 0), At(1, 0, 2), At(0, 0, 2)}}}},
         ""},
        {"fbx_triangles_without_material.dae",
         {{kWhite, {{At(0, 0, 0, 0, 1), At(0, -1, 0, 0, 0), At(1, 0, 0, 1, 1)}}},
          {{0.3f, 0.7f, 0.2f}, {{At(0, 0, 0, 0, 1), At(1, 0, 0, 1, 1), At(0, 0, 1, 0, 0)}}}},
         ""},
        {"maya_skin_and_polygons.dae",
         {{{0.1f, 0.6f, 0.1f}, {{At(0, 0, 1), At(1, 0, 1), At(0.5f, 0, 1.5f)}}}},
         "COLLADA Warning: Unused geometry found (bodyShape)!\n"
         "COLLADA Warning: polygons not read (2 elements)!\n"
         "COLLADA Warning: tristrips not read (1 element)!\n"
         "COLLADA Warning: trifans not read (1 element)!\n"
         "COLLADA Warning: instance_controller not read (1 element)!\n"},
        // grp (leafA, leafB) and its copy grp1, 3 m further along -z (y here).
        {"maya_instanced_group.dae",
         {{{0.1f, 0.6f, 0.1f},
           {{At(1, 0, 1), At(2, 0, 1), At(1, 0, 2)},
            {At(-1, 0, 1), At(-1, 0, 2), At(-2, 0, 1)},
            {At(1, 3, 1), At(2, 3, 1), At(1, 3, 2)},
            {At(-1, 3, 1), At(-1, 3, 2), At(-2, 3, 1)}}}},
         ""},
        // The tree's two leaves, the branch again 5 up, the twig alone 10 up (without the branch's
        // move), and copy1's branch 20 higher through copy3.
        {"maya_instanced_nested_groups.dae",
         {{{0.2f, 0.5f, 0.1f},
           {{At(10, 1, 0), At(10, 2, 0), At(9, 1, 0)},
            {At(10, 0, 1), At(11, 0, 1), At(10, 1, 1)},
            {At(10, 1, 5), At(10, 2, 5), At(9, 1, 5)},
            {At(10, 0, 6), At(11, 0, 6), At(10, 1, 6)},
            {At(0, 1, 10), At(0, 2, 10), At(-1, 1, 10)},
            {At(10, 1, 25), At(10, 2, 25), At(9, 1, 25)},
            {At(10, 0, 26), At(11, 0, 26), At(10, 1, 26)}}}},
         ""},
        {"extra_technique_placements.dae",
         {{{0.3f, 0.6f, 0.2f}, {{At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}, {At(2, 0, 0), At(3, 0, 0), At(2, 1, 0)}}}},
         ""},
        // bark, then leafGreen.
        {"binding_symbols_run_together.dae",
         {{{0.5f, 0.3f, 0.1f}, {{At(0, 0, 0), At(0, 1, 0), At(0, 0, 1)}}},
          {{0.1f, 0.7f, 0.1f}, {{At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}}}},
         ""},
        // label (textured with the 2 x 2 can_label.png), lid and rim (kWhite).
        {"texture_by_image_id.dae",
         {{kWhite, {{At(0, 0, 0, 0, 1), At(1, 0, 0, 1, 1), At(0, 0, 1, 0, 0)}}, 2},
          {kWhite, {{At(0, 0, 2, 0, 1), At(1, 0, 2, 1, 1), At(0, 0, 1, 0, 0)}}},
          {kWhite, {{At(1, 0, 0, 0, 1), At(1, 0, 2, 1, 1), At(0, 0, 1, 0, 0)}}}},
         "COLLADA Warning: Texture names no image (lid_png)!\n"},
        // Texture coordinates S,T,P, of which S and T are read (t turned to run down the image).
        {"max_texcoords_stp.dae",
         {{kWhite,
           {{At(0, 0, 0, 0.1f, 0.8f), At(1, 0, 0, 0.9f, 0.8f), At(1, 1, 0, 0.9f, 0.3f)},
            {At(0, 0, 0, 0.1f, 0.8f), At(1, 1, 0, 0.9f, 0.3f), At(0, 1, 0, 0.1f, 0.3f)}},
           2}},
         ""},
        // bark, then leafMaterial, each from the second library of several kinds.
        {"merged_libraries.dae",
         {{{0.4f, 0.25f, 0.1f}, {{At(0, 0, 0), At(0.1f, 0, 0), At(0, 0, 1)}}},
          {{0.1f, 0.6f, 0.1f}, {{At(0, 0, 1), At(0.5f, 0, 1), At(0, 0, 1.5f)}}}},
         ""},
        // blinn1, blinn2 and blinn3: one shape, three placements, three materials.
        {"maya_material_per_placement.dae",
         {{{0.8f, 0, 0}, {{At(-2, 0, 0), At(-1, 0, 0), At(-2, 0, 1)}}},
          {{0, 0.8f, 0}, {{At(0, 0, 0), At(1, 0, 0), At(0, 0, 1)}}},
          {{0, 0, 0.8f}, {{At(2, 0, 0), At(3, 0, 0), At(2, 0, 1)}}}},
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        const auto file = PlantTest::OpenFile(Fixture(std::string("exporter-shapes/") + c.fixture));
        const Load load(*file);
        EXPECT_EQ(load.err, c.err);
        EXPECT_EQ(load.out, "COLLADA : " + std::to_string(c.meshes.size()) + "meshes added!\n");
        ExpectMeshes(load, c.meshes);
    }
}

TEST(ColladaScene, TransformsApplyInDocumentOrder)
{
    const struct
    {
        const char* name;
        std::string node;
        float x, y, z;
        const char* message;
    } cases[] = {
        {"translate", "<node id=\"n\"><translate>1 2 3</translate>" + Placed("g") + "</node>", 2, 2, 3, ""},
        {"rotate", "<node id=\"n\"><rotate>0 0 1 90</rotate>" + Placed("g") + "</node>", 0, 1, 0, ""},
        {"translate then rotate", "<node id=\"n\"><translate>1 0 0</translate><rotate>0 0 1 90</rotate>" + Placed("g") + "</node>",
         1, 1, 0, ""},
        {"matrix", "<node id=\"n\"><matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix>" + Placed("g") + "</node>", 6, 6, 7, ""},
        {"scale", "<node id=\"n\"><scale>2 3 4</scale>" + Placed("g") + "</node>", 2, 0, 0, ""},
        {"short rotate", "<node id=\"n\"><rotate>0 0 1</rotate>" + Placed("g") + "</node>", 1, 0, 0,
         "COLLADA Error: Rotate unexpected element count (3)!"},
        {"lookat ignored", "<node id=\"n\"><lookat>1 2 3 0 0 0 0 0 1</lookat>" + Placed("g") + "</node>", 1, 0, 0, ""},
        {"nested", "<node id=\"n\"><translate>1 0 0</translate><node id=\"n\"><translate>0 1 0</translate>" + Placed("g") +
                       "</node></node>", 2, 1, 0, ""},
    };
    for (const auto& c : cases)
    {
        const Load load(Document(c.node));
        ASSERT_EQ(load.Level().size(), 1u) << c.name << load.err;
        ExpectPosition(load.Vertex(0, 0), c.x, c.y, c.z, c.name);
        EXPECT_NE(load.err.find(c.message), std::string::npos) << c.name << load.err;
    }
}

TEST(ColladaScene, NormalsFollowTheInverseTransposeAndStayUnitLength)
{
    const std::string primitive =
        "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/><p>0 0 1 0 2 0</p></triangles>";
    std::string geometry = Geometry("g", primitive);
    geometry.insert(geometry.find("<vertices"), "<source id=\"g-n\"><float_array>1 1 0</float_array></source>");
    const Load load(Document("<node id=\"n\"><scale>2 1 1</scale>" + Placed("g") + "</node>", geometry));
    ASSERT_EQ(load.Level().size(), 1u) << load.err;
    const float* n = load.Vertex(0, 0).normal;
    // The plane x = y scaled by 2 along x has the normal (1, 2, 0) / sqrt(5).
    EXPECT_NEAR(n[0], 1 / std::sqrt(5.0f), 1e-5);
    EXPECT_NEAR(n[1], 2 / std::sqrt(5.0f), 1e-5);
    EXPECT_NEAR(n[2], 0, 1e-6);
    // Corners with the same index triple share one vertex.
    const MeshVertex* first;
    std::size_t count;
    load.Level()[0]->GetVertices(first, count);
    EXPECT_EQ(count, 3u);
}

TEST(ColladaScene, LibraryNodesAreResolvedWithTheirTransforms)
{
    const std::string library =
        "<library_nodes><node id=\"outer\"><translate>0 1 0</translate>"
        "<node id=\"inner\"><translate>0 0 1</translate>" + Placed("g") + "</node>"
        "<instance_node url=\"#outer\"/></node></library_nodes>";
    const Load load(Document("<node id=\"n\"><translate>1 0 0</translate><instance_node url=\"#outer\"/></node>",
                             Geometry("g"), zUp, library));
    ASSERT_EQ(load.error, "");
    ASSERT_EQ(load.Level().size(), 1u) << load.err;
    // The self-reference of "outer" is not filed: one instance only.
    EXPECT_EQ(load.Triangles(0), 1u);
    ExpectPosition(load.Vertex(0, 0), 2, 1, 1, "library node");

    // The reference places nothing, so the scene has no instance and the geometry is built once,
    // untransformed, in the default material (nothing binds its symbol).
    const Load missing(Document("<node id=\"n\"><instance_node url=\"#nowhere\"/></node>"));
    EXPECT_NE(missing.err.find("COLLADA Error: geometry for instance nowhere not found !"), std::string::npos);
    ASSERT_EQ(missing.Level().size(), 1u) << missing.err;
    ExpectPosition(missing.Vertex(0, 0), 1, 0, 0, "unplaced geometry");
}

// An instance_node places the whole subtree of the node it names, wherever that node stands: in
// the instanced visual scene, in another one, or in the library, named from either; each node's
// transform applies once on the way down. (The exporter shapes hold groups and nested groups.)
TEST(ColladaScene, ReferencesPlaceTheWholeSubtreeOfTheNamedNode)
{
    // The triangle of Geometry() moved by (x, y, z).
    const auto moved = [](float x, float y, float z) {
        return TriangleCorners{At(1 + x, y, z), At(x, y, z), At(x, 1 + y, z)};
    };
    const std::string otherScene = "</visual_scene><visual_scene id=\"other\">";
    const struct
    {
        const char* name;
        std::string scene, library;
        std::vector<TriangleCorners> triangles;
        const char* err;
    } cases[] = {
        {"node of a scene that is not instanced",
         "<node id=\"n\"><translate>1 0 0</translate><instance_node url=\"#o\"/></node>" + otherScene +
             "<node id=\"o\"><translate>0 0 3</translate><node id=\"oc\"><translate>0 2 0</translate>" + Placed("g") +
             "</node></node>",
         "", {moved(1, 2, 3)}, ""},
        {"scene node three levels down, named from a library node",
         "<node id=\"top\"><node id=\"mid\"><node id=\"deep\"><translate>0 1 0</translate>" + Placed("g") +
             "</node></node></node><node id=\"ref\"><translate>5 0 0</translate><instance_node url=\"#lib\"/></node>",
         "<library_nodes><node id=\"lib\"><translate>0 0 1</translate><instance_node url=\"#deep\"/></node>"
         "</library_nodes>",
         {moved(0, 1, 0), moved(5, 1, 1)}, ""},
        {"child with an empty id",
         "<node id=\"grp\"><node id=\"\"><translate>0 0 1</translate>" + Placed("g") + "</node></node>"
         "<node id=\"c\"><translate>3 0 0</translate><instance_node url=\"#grp\"/></node>",
         "", {moved(0, 0, 1), moved(3, 0, 1)}, ""},
        {"group without geometry",
         "<node id=\"lamp\"><node id=\"bulb\"><instance_light url=\"#l\"/></node></node>"
         "<node id=\"c\"><instance_node url=\"#lamp\"/></node><node id=\"n\">" + Placed("g") + "</node>",
         "", {moved(0, 0, 0)}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Document(c.scene, Geometry("g"), zUp, c.library));
        EXPECT_EQ(load.error, "");
        EXPECT_EQ(load.err, c.err);
        ASSERT_EQ(load.Level().size(), 1u);
        std::vector<TriangleCorners> expected = c.triangles;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SortedTriangles(*load.Level()[0]), expected);
    }
}

// A library node's instances inside nodes without an id of their own get every transform on the
// way down: the referring node's, the library node's and each nested node's.
TEST(ColladaScene, TransformsOfNodesWithoutAnIdAddUp)
{
    const std::string library =
        "<library_nodes><node id=\"outer\"><translate>0 1 0</translate>"
        "<node><translate>0 0 1</translate>" + Placed("g") +
        "<node id=\"inner\"><translate>0 0 2</translate>" + Placed("g") + "</node></node></node></library_nodes>";
    const Load load(Document("<node id=\"n\"><translate>1 0 0</translate><instance_node url=\"#outer\"/></node>",
                             Geometry("g"), zUp, library));
    ASSERT_EQ(load.Level().size(), 1u) << load.err;
    ASSERT_EQ(load.Triangles(0), 2u);
    ExpectPosition(load.Vertex(0, 0), 2, 1, 1, "instance in the node without an id");
    ExpectPosition(load.Vertex(0, 3), 2, 1, 3, "instance in the identified node below it");
}

TEST(ColladaScene, CyclesAndRunawayExpansionAreRefused)
{
    const std::string cycle = "<library_nodes><node id=\"a\"><instance_node url=\"#b\"/></node>"
                              "<node id=\"b\">" + Placed("g") + "<instance_node url=\"#a\"/></node></library_nodes>";
    const Load looped(Document("<node id=\"n\"><instance_node url=\"#a\"/></node>", Geometry("g"), zUp, cycle));
    EXPECT_NE(looped.error.find("cycle"), std::string::npos) << looped.error;
    // A reference from a scene node back to a node it stands in.
    const Load sceneLoop(Document("<node id=\"a\">" + Placed("g") + "<node id=\"b\"><instance_node url=\"#a\"/>"
                                  "</node></node>"));
    EXPECT_EQ(sceneLoop.error, "COLLADA Error: instance_node cycle through node a!");

    // Each level instances the one below ten times: 10^8 instances from a tiny document.
    std::string nodes = "<library_nodes><node id=\"n0\">" + Placed("g") + "</node>";
    for (int level = 1; level <= 8; ++level)
    {
        nodes += "<node id=\"n" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i)
            nodes += "<instance_node url=\"#n" + std::to_string(level - 1) + "\"/>";
        nodes += "</node>";
    }
    nodes += "</library_nodes>";
    const Load expanded(Document("<node id=\"n\"><instance_node url=\"#n8\"/></node>", Geometry("g"), zUp, nodes));
    EXPECT_EQ(expanded.error, "COLLADA Error: too many geometry instances (more than 100000)!");
    // The same nodes in a visual scene that is not instanced.
    const std::string sceneNodes = nodes.substr(std::strlen("<library_nodes>"),
                                                nodes.size() - std::strlen("<library_nodes></library_nodes>"));
    const Load fromScene(Document("<node id=\"n\"><instance_node url=\"#n8\"/></node></visual_scene>"
                                  "<visual_scene id=\"nodes\">" + sceneNodes));
    EXPECT_EQ(fromScene.error, "COLLADA Error: too many geometry instances (more than 100000)!");

    // Every reference a node holds counts: eleven of 10^4 instances each pass the budget together.
    std::string references;
    for (int i = 0; i < 11; ++i)
        references += "<instance_node url=\"#n4\"/>";
    const Load together(Document("<node id=\"n\">" + references + "</node>", Geometry("g"), zUp, nodes));
    EXPECT_EQ(together.error, "COLLADA Error: too many geometry instances (more than 100000)!");
}

TEST(ColladaReader, AssetDefaultsAndUnitScale)
{
    const std::string scene = "<node id=\"n\">" + Placed("g") + "</node>";
    const struct
    {
        const char* name;
        std::string asset;
        float x, y, z; // where (0, 1, 0) ends up
    } cases[] = {
        {"no asset", "", 0, 0, 1},
        {"no up axis", "<asset><unit meter=\"1\"/></asset>", 0, 0, 1},
        {"no unit", "<asset><up_axis>Z_UP</up_axis></asset>", 0, 1, 0},
        {"centimetres", "<asset><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>", 0, 0.01f, 0},
        {"meter not a number", "<asset><unit meter=\"cm\"/><up_axis>Z_UP</up_axis></asset>", 0, 0, 0},
        {"lower case up axis", "<asset><up_axis>y_up</up_axis></asset>", 0, 1, 0},
        {"y up scaled", "<asset><unit meter=\"0.5\"/><up_axis>Y_UP</up_axis></asset>", 0, 0, 0.5f},
    };
    for (const auto& c : cases)
    {
        const Load load(Document(scene, Geometry("g"), c.asset));
        ASSERT_EQ(load.Level().size(), 1u) << c.name << load.err;
        ExpectPosition(load.Vertex(0, 2), c.x, c.y, c.z, c.name);
    }
}

TEST(ColladaReader, FrameErrorsLeaveOneEmptyLevel)
{
    const struct
    {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"no scene", declaration + "<COLLADA><library_visual_scenes/></COLLADA>", "COLLADA Error: Scene Node not found!"},
        {"no library", declaration + "<COLLADA><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>",
         "COLLADA Error: Visual Scene library found!"},
        {"no url", declaration + "<COLLADA><scene><instance_visual_scene/></scene></COLLADA>",
         "COLLADA Error: Visual Scene Instance URL not found!"},
        {"wrong scene", declaration + "<COLLADA><library_visual_scenes/><scene><instance_visual_scene url=\"#x\"/>"
                                      "</scene></COLLADA>", "COLLADA Error: Visual Scene not found(#x)!"},
    };
    for (const auto& c : cases)
    {
        const Load load(c.text);
        EXPECT_EQ(load.error, "") << c.name;
        ASSERT_EQ(load.variant.size(), 1u) << c.name;
        EXPECT_TRUE(load.Level().empty()) << c.name;
        EXPECT_NE(load.err.find(c.message), std::string::npos) << c.name << load.err;
    }
}

// The mesh's "vertices" serves every VERTEX input of every element, wherever it stands in the
// mesh: of its inputs of one semantic the last counts, and of an element's VERTEX inputs the last
// gives the offset.
TEST(ColladaGeometry, TheVerticesServeEveryVertexInput)
{
    const auto input = [](const std::string& semantic, const std::string& source, const std::string& offset = "") {
        return "<input semantic=\"" + semantic + "\" source=\"#" + source + "\"" +
               (offset.empty() ? "" : " offset=\"" + offset + "\"") + "/>";
    };
    const std::string positions = "<source id=\"g-p\"><float_array>1 0 0 0 0 0 0 1 0</float_array></source>";
    const std::string normals = "<source id=\"g-n\"><float_array>0 0 1 0 0 1 0 0 1</float_array></source>";
    const auto vertices = [](const std::string& inputs) { return "<vertices id=\"g-v\">" + inputs + "</vertices>"; };
    const auto triangle = [](const std::string& inputs, const std::string& p) {
        return "<triangles count=\"1\" material=\"m\">" + inputs + "<p>" + p + "</p></triangles>";
    };
    const std::string vertex = input("VERTEX", "g-v", "0");
    const std::string position = input("POSITION", "g-p");
    const auto geometry = [](const std::string& children) { return "<geometry id=\"g\"><mesh>" + children + "</mesh></geometry>"; };
    const struct
    {
        const char* name;
        std::string geometry;
        std::size_t triangles;
        float normalZ; // of the first vertex: 1 from the normal source, -1 the face normal
        std::string err;
    } cases[] = {
        {"a second position naming nothing", geometry(positions + vertices(position + input("POSITION", "none")) +
                                                      triangle(vertex, "0 1 2")),
         0, 0, "COLLADA Error: Vertices Source not found!\n"},
        {"a second position naming the source", geometry(positions + vertices(input("POSITION", "none") + position) +
                                                         triangle(vertex, "0 1 2")),
         1, -1, ""},
        {"positions and normals", geometry(positions + normals + vertices(position + input("NORMAL", "g-n")) +
                                           triangle(vertex, "0 1 2")),
         1, 1, ""},
        {"the vertices after the elements",
         geometry(positions + triangle(vertex, "0 1 2") + triangle(vertex, "2 1 0") + vertices(position)), 2, -1, ""},
        {"the last VERTEX input's offset",
         geometry(positions + vertices(position) + triangle(vertex + input("VERTEX", "g-v", "1"), "9 0 9 1 9 2")), 1, -1,
         ""},
        {"a VERTEX input naming other vertices",
         geometry(positions + vertices(position) + triangle(input("VERTEX", "g-w", "0"), "0 1 2")), 0, 0,
         "COLLADA Error: Vertices Source not found!\n"},
        {"the first of two vertices",
         geometry(positions + vertices(position) + "<vertices id=\"g-w\">" + position + "</vertices>" +
                  triangle(input("VERTEX", "g-w", "0"), "0 1 2")),
         0, 0, "COLLADA Error: Vertices Source not found!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Document("<node id=\"n\">" + Placed("g") + "</node>", c.geometry));
        EXPECT_EQ(load.err, c.err);
        if (c.triangles == 0)
        {
            EXPECT_TRUE(load.Level().empty());
            continue;
        }
        ASSERT_EQ(load.Level().size(), 1u);
        EXPECT_EQ(load.Triangles(0), c.triangles);
        ExpectPosition(load.Vertex(0, 0), 1, 0, 0, c.name);
        EXPECT_NEAR(load.Vertex(0, 0).normal[2], c.normalZ, 1e-6);
    }
}

TEST(ColladaGeometry, BrokenPrimitivesKeepWhatIsSound)
{
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    const struct
    {
        const char* name;
        std::string primitive;
        std::size_t triangles; // 0: no mesh
        const char* message;
    } cases[] = {
        {"quad and triangle", "<polylist count=\"2\" material=\"m\">" + vertex + "<vcount>4 3</vcount><p>0 1 2 0 0 1 2</p></polylist>",
         3, ""},
        {"vcount mismatch", "<polylist count=\"2\" material=\"m\">" + vertex + "<vcount>3</vcount><p>0 1 2 0 1 2</p></polylist>",
         0, "COLLADA Error: unexpected vcount size!"},
        {"no vcount", "<polylist count=\"1\" material=\"m\">" + vertex + "<p>0 1 2</p></polylist>", 0,
         "COLLADA Error: polylist primitive missing vcount tag!"},
        {"short p", "<triangles count=\"2\" material=\"m\">" + vertex + "<p>0 1 2 0 1</p></triangles>", 1,
         "COLLADA Error: face vertex index list read error!"},
        {"no p", "<triangles count=\"1\" material=\"m\">" + vertex + "</triangles>", 0,
         "COLLADA Error: No Triangle vertex index list found!"},
        {"index past the source", "<triangles count=\"2\" material=\"m\">" + vertex + "<p>0 1 2 0 1 3</p></triangles>", 1,
         "COLLADA Error: face vertex index out of range!"},
        {"negative index", "<triangles count=\"1\" material=\"m\">" + vertex + "<p>0 -1 2</p></triangles>", 0,
         "COLLADA Error: face vertex index out of range!"},
        {"huge polygon", "<polylist count=\"1\" material=\"m\">" + vertex + "<vcount>4000000000</vcount><p>0 1 2</p></polylist>",
         0, "COLLADA Error: face vertex index list read error!"},
        {"negative offset", "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"-1\"/>"
                            "<p>0 1 2</p></triangles>", 0, "COLLADA Error: invalid input offset (-1)!"},
        {"negative count", "<triangles count=\"-5\" material=\"m\">" + vertex + "<p>0 1 2</p></triangles>", 0,
         "COLLADA Error: invalid primitive count!"},
        {"unbound symbol", "<triangles count=\"1\" material=\"x\">" + vertex + "<p>0 1 2</p></triangles>", 0,
         "COLLADA Error: Material Binding not found (xg)!"},
        {"no position source", "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#none\" offset=\"0\"/>"
                               "<p>0 1 2</p></triangles>", 0, "COLLADA Error: Vertices Source not found!"},
    };
    for (const auto& c : cases)
    {
        const Load load(Document("<node id=\"n\">" + Placed("g") + "</node>", Geometry("g", c.primitive)));
        EXPECT_EQ(load.error, "") << c.name;
        if (c.triangles == 0)
            EXPECT_TRUE(load.Level().empty()) << c.name;
        else
        {
            ASSERT_EQ(load.Level().size(), 1u) << c.name << load.err;
            EXPECT_EQ(load.Triangles(0), c.triangles) << c.name;
        }
        EXPECT_NE(load.err.find(c.message), std::string::npos) << c.name << load.err;
    }
}

// COLLADA leaves a primitive without a bound material to the application: it is built in the
// default material. Only a symbol that its geometry's bindings leave out is a broken binding.
TEST(ColladaGeometry, PrimitivesWithoutABoundMaterialTakeTheDefault)
{
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    const auto triangle = [&](const std::string& material) {
        return "<triangles count=\"1\"" + material + ">" + vertex + "<p>0 1 2</p></triangles>";
    };
    const std::string bound = triangle(" material=\"m\"");
    const struct
    {
        const char* name;
        std::string scene;
        std::string primitive;
        float red; // of the one mesh: 1 for the default white, 0.5 for "red"; 0: no mesh
        const char* err;
    } cases[] = {
        {"no material attribute", "<node id=\"n\">" + Placed("g") + "</node>", triangle(""), 1, ""},
        {"empty material attribute", "<node id=\"n\">" + Placed("g") + "</node>", triangle(" material=\"\""), 1, ""},
        {"no bind_material", "<node id=\"n\"><instance_geometry url=\"#g\"/></node>", bound, 1, ""},
        {"empty bind_material",
         "<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common/></bind_material>"
         "</instance_geometry></node>", bound, 1, ""},
        {"symbol left out", "<node id=\"n\">" + Placed("g") + "</node>", triangle(" material=\"x\""), 0,
         "COLLADA Error: Material Binding not found (xg)!\n"},
        {"bound on a node without an id", "<node>" + Placed("g") + "</node>", bound, 0.5f, ""},
        {"bound at the scene's top level", Placed("g"), bound, 0.5f, ""},
    };
    for (const auto& c : cases)
    {
        const Load load(Document(c.scene, Geometry("g", c.primitive)));
        EXPECT_EQ(load.err, c.err) << c.name;
        if (c.red == 0)
        {
            EXPECT_TRUE(load.Level().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(load.Level().size(), 1u) << c.name;
        EXPECT_EQ(load.Triangles(0), 1u) << c.name;
        const Mesh& mesh = *load.Level()[0];
        EXPECT_FLOAT_EQ(mesh.GetSurface()->GetData().diffuse[0], c.red) << c.name;
        EXPECT_FLOAT_EQ(mesh.GetSurface()->GetData().diffuse[1], c.red == 1 ? 1.0f : 0.0f) << c.name;
        const PixelRgba pixel = mesh.GetReflectivityTexture()->GetData().GetLevel(0).pixels[0];
        EXPECT_EQ(pixel.g, c.red == 1 ? 255 : 0) << c.name;
    }

}

// What the reader does not build is named once per load and kind, however often it is placed; a
// geometry that nothing places is not looked into.
TEST(ColladaGeometry, ElementsNotReadAreNamedOncePerLoad)
{
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    const std::string primitives = "<triangles count=\"1\" material=\"m\">" + vertex + "<p>0 1 2</p></triangles>"
                                   "<linestrips count=\"1\" material=\"m\">" + vertex + "<p>0 1 2</p></linestrips>"
                                   "<lines count=\"1\" material=\"m\">" + vertex + "<p>0 1</p></lines>"
                                   "<linestrips count=\"1\" material=\"m\">" + vertex + "<p>2 1 0</p></linestrips>";
    const std::string geometries = Geometry("g", primitives) +
                                   "<geometry id=\"hull\"><convex_mesh convex_hull_of=\"#g\"/></geometry>"
                                   "<geometry id=\"curve\"><spline><control_vertices/></spline></geometry>";
    const std::string scene = "<node id=\"a\">" + Placed("g") + Placed("hull") + "</node><node id=\"b\">" +
                              Placed("g") + "<instance_controller url=\"#skin\"/></node>";
    const Load load(Document(scene, geometries));
    ASSERT_EQ(load.Level().size(), 1u) << load.err;
    EXPECT_EQ(load.Triangles(0), 2u);
    EXPECT_EQ(load.err, "COLLADA Warning: lines not read (1 element)!\n"
                        "COLLADA Warning: linestrips not read (2 elements)!\n"
                        "COLLADA Warning: convex_mesh not read (1 element)!\n"
                        "COLLADA Warning: instance_controller not read (1 element)!\n");
}

// Every instance repeats the geometry's triangles, but the geometry is read, and its problems
// reported, once.
TEST(ColladaGeometry, AGeometryIsReadOnceForAllItsInstances)
{
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    const std::string primitives = "<triangles count=\"1\" material=\"x\">" + vertex + "<p>0 1 2</p></triangles>"
                                   "<triangles count=\"1\" material=\"m\">" + vertex + "<p>0 1 2</p></triangles>";
    const Load load(Document("<node id=\"a\"><translate>0 0 1</translate>" + Placed("g") + Placed("g") +
                                 "</node><node id=\"b\"><translate>0 0 2</translate>" + Placed("g") + "</node>",
                             Geometry("g", primitives)));
    ASSERT_EQ(load.Level().size(), 1u) << load.err;
    EXPECT_EQ(load.Triangles(0), 3u);
    EXPECT_EQ(load.err, "COLLADA Error: Material Binding not found (xg)!\n");
    // Instances in the order the walk met them, each with its own vertices.
    ExpectPosition(load.Vertex(0, 0), 1, 0, 1, "first instance");
    ExpectPosition(load.Vertex(0, 3), 1, 0, 1, "second instance");
    ExpectPosition(load.Vertex(0, 6), 1, 0, 2, "third instance");
}

TEST(ColladaGeometry, MaterialsGroupAndResolveColours)
{
    // g uses red, h uses blue twice (two instances), k binds red too: two meshes.
    const std::string scene = "<node id=\"n\">" + Placed("g") + Placed("h", "blue") + "</node><node id=\"n\">" + Placed("h", "blue") +
                              Placed("k") + "</node>";
    const Load load(Document(scene, Geometry("g") + Geometry("h") + Geometry("k") + Geometry("unused")));
    ASSERT_EQ(load.Level().size(), 2u) << load.err;
    EXPECT_EQ(load.out, "COLLADA : 2meshes added!\n");
    EXPECT_NE(load.err.find("COLLADA Warning: Unused geometry found (unused)!"), std::string::npos);
    // "blue" sorts first; its effect has phong (green) after lambert (blue): phong wins.
    const SurfaceData& blue = load.Level()[0]->GetSurface()->GetData();
    EXPECT_EQ(blue.diffuse[1], 1.0f);
    EXPECT_EQ(blue.diffuse[2], 0.0f);
    EXPECT_EQ(load.Triangles(0), 2u);
    // Red with alpha 0.5 is premultiplied.
    const SurfaceData& red = load.Level()[1]->GetSurface()->GetData();
    EXPECT_FLOAT_EQ(red.diffuse[0], 0.5f);
    const PixelRgba pixel = load.Level()[1]->GetReflectivityTexture()->GetData().GetLevel(0).pixels[0];
    EXPECT_EQ(pixel.r, 127);
    EXPECT_EQ(pixel.a, 255);
    EXPECT_EQ(load.Triangles(1), 2u);

    // A scene without any instance builds every geometry once; with nothing binding its symbol,
    // in the default material.
    const Load bare(Document("<node/>", Geometry("g")));
    EXPECT_EQ(bare.err, "");
    ASSERT_EQ(bare.Level().size(), 1u);
    EXPECT_EQ(bare.Triangles(0), 1u);

    // A group that received no triangle is counted but makes no mesh.
    const std::string bad = "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#k-v\" "
                            "offset=\"0\"/><p>7 8 9</p></triangles>";
    const Load empty(Document("<node id=\"n\">" + Placed("g") + Placed("h", "blue") + Placed("k", "green") + "</node>",
                              Geometry("g") + Geometry("h") + Geometry("k", bad)));
    EXPECT_EQ(empty.out, "COLLADA : 3meshes added!\n") << empty.err;
    EXPECT_EQ(empty.Level().size(), 2u);
    EXPECT_NE(empty.err.find("COLLADA Error: Material not found!"), std::string::npos);
}

// A material that is not there is named once per geometry and symbol for the whole load, and an
// image whose file does not load once for the whole load, however many elements, placements,
// effects or surfaces ask for them.
TEST(ColladaGeometry, AMissingMaterialOrImageIsNamedOnce)
{
    // An element of the symbol m in geometry id, with the index list p (none when empty).
    const auto element = [](const std::string& id, const std::string& p) {
        return "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#" + id +
               "-v\" offset=\"0\"/>" + (p.empty() ? "" : "<p>" + p + "</p>") + "</triangles>";
    };
    const std::string empty = element("g", ""), good = element("g", "0 1 2");
    const auto boundTo = [](const std::string& geometry, const std::string& material, float z) {
        return "<node><translate>0 0 " + std::to_string(z) + "</translate>" + Placed(geometry, material) + "</node>";
    };
    const std::string noIndices = "COLLADA Error: No Triangle vertex index list found!\n";
    const std::string notFound = "COLLADA Error: Material not found!\n";
    const struct
    {
        const char* name;
        std::string scene, geometries;
        std::vector<ExpectedMesh> meshes;
        std::string err;
    } cases[] = {
        {"elements that give nothing before one that draws", boundTo("g", "nothing", 0),
         Geometry("g", empty + empty + empty + good), {{kWhite, {Moved(0, 0, 0)}}},
         notFound + noIndices + noIndices + noIndices},
        {"two placements binding two materials that are not there",
         boundTo("g", "nothing", 0) + boundTo("g", "neither", 1), Geometry("g", empty + good),
         {{kWhite, {Moved(0, 0, 1)}}, {kWhite, {Moved(0, 0, 0)}}}, notFound + noIndices},
        {"two geometries", boundTo("g", "nothing", 0) + boundTo("h", "nothing", 1), Geometry("g", empty + empty) + Geometry("h", element("h", "")),
         {}, notFound + noIndices + noIndices + notFound + noIndices},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Document(c.scene, c.geometries));
        EXPECT_EQ(load.err, c.err);
        ExpectMeshes(load, c.meshes);
    }

    // Two materials on effects that texture one image whose file is not there, one through three
    // surfaces of one sid, the other naming the image; and an image without a file name, twice.
    const auto effect = [](const std::string& id, const std::string& params, const std::string& texture) {
        return "<effect id=\"" + id + "-fx\"><profile_COMMON>" + params + "<technique><lambert><diffuse><texture "
               "texture=\"" + texture + "\"/></diffuse></lambert></technique></profile_COMMON></effect>";
    };
    const std::string surface = "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>";
    const std::string libraries =
        "<library_images><image id=\"img\"><init_from>nowhere.png</init_from></image><image id=\"blank\">"
        "<init_from></init_from></image></library_images><library_materials>" +
        Material("a", "#a-fx") + Material("b", "#b-fx") + Material("c", "#c-fx") + Material("d", "#d-fx") +
        "</library_materials><library_effects>" +
        effect("a", surface + surface + surface + "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D>"
               "</newparam>", "samp") + effect("b", "", "img") + effect("c", "", "blank") + effect("d", "", "blank") +
        "</library_effects>";
    std::string text = Document(boundTo("g", "a", 0) + boundTo("g", "b", 1) + boundTo("g", "c", 2) + boundTo("g", "d", 3));
    // The added libraries stand in front of the helper's own.
    text.insert(text.find("<library_materials>"), libraries);
    const Load load(text);
    EXPECT_EQ(load.Level().size(), 4u);
    EXPECT_EQ(std::count(load.err.begin(), load.err.end(), '\n'), 2) << load.err;
    EXPECT_EQ(load.err.rfind("COLLADA Error: Texture img not found! (", 0), 0u) << load.err;
    EXPECT_NE(load.err.find("\nCOLLADA Error: Texture not found! (problem with init_from tag)\n"), std::string::npos)
        << load.err;
}

TEST(ColladaGeometry, ColourTexturesClamp)
{
    const struct
    {
        float r, g, b;
        std::uint8_t expected[3];
    } cases[] = {
        {0.5f, 0.0f, 1.0f, {127, 0, 255}},
        {2.0f, -1.0f, 1.5f, {255, 0, 255}},
    };
    for (const auto& c : cases)
    {
        const PixelRgba p = CreateColorTexture(c.r, c.g, c.b)->GetData().GetLevel(0).pixels[0];
        EXPECT_EQ(p.r, c.expected[0]);
        EXPECT_EQ(p.g, c.expected[1]);
        EXPECT_EQ(p.b, c.expected[2]);
        EXPECT_EQ(p.a, 255);
    }
}

TEST(ColladaGeometry, TextureNamesFallBackToTheBareFileName)
{
    const fs::path dir = fs::path(ARBOR_TEST_TMP) / "collada-texture";
    fs::create_directories(dir);
    fs::copy_file(Fixture("leaf.png"), dir / "leaf.png", fs::copy_options::overwrite_existing);
    const std::string effect =
        "<library_images><image id=\"img\"><init_from>file:///nowhere/at/all/leaf.png</init_from></image>"
        "<image id=\"gone\"><init_from>missing.png</init_from></image></library_images>"
        "<library_materials><material id=\"tex\"><instance_effect url=\"#tex-fx\"/></material>"
        "<material id=\"lost\"><instance_effect url=\"#lost-fx\"/></material></library_materials>"
        "<library_effects>";
    std::string text = Document("<node id=\"n\">" + Placed("g", "tex") + Placed("h", "lost") + "</node>",
                                Geometry("g") + Geometry("h"));
    const auto sampler = [](const std::string& id, const std::string& image) {
        return "<effect id=\"" + id + "-fx\"><profile_COMMON>"
               "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>" + image + "</init_from></surface></newparam>"
               "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
               "<technique><lambert><diffuse><texture texture=\"samp\"/></diffuse></lambert></technique>"
               "</profile_COMMON></effect>";
    };
    text.replace(text.find("<library_materials>"), 0, effect + sampler("tex", "img") + sampler("lost", "gone") +
                                                          "</library_effects>");
    // The added libraries stand in front of the helper's own.
    { std::ofstream(dir / "model.dae") << text; }
    const auto file = PlantTest::OpenFile((dir / "model.dae").string());
    const Load load(*file);
    ASSERT_EQ(load.error, "");
    ASSERT_EQ(load.Level().size(), 2u) << load.err;
    // "lost" sorts first and falls back to a white pixel; "tex" found leaf.png beside the model.
    EXPECT_EQ(load.Level()[0]->GetReflectivityTexture()->GetData().GetLevel(0).width, 1u);
    EXPECT_NE(load.err.find("COLLADA Error: Texture gone not found! ("), std::string::npos) << load.err;
    EXPECT_EQ(load.Level()[1]->GetReflectivityTexture()->GetData().GetLevel(0).width, 4u);
}

// A texture that does not load is named with its file as the model wrote it and the cause of that
// name's failure, not the bare name's tried beside the model after it, which mostly says only that
// no such file lies there. Where the bare name loads, nothing is named.
TEST(ColladaGeometry, ATextureThatDoesNotLoadIsNamedAsWrittenWithItsCause)
{
    const std::string dir = (fs::path(ARBOR_TEST_TMP) / "collada-texture-failures").string();
    fs::remove_all(dir);
    fs::create_directories(dir + "/textures");
    fs::copy_file(Fixture("leaf.png"), dir + "/leaf.png");
    ArborTest::WriteWholeFile(dir + "/textures/text.png", "not an image");
    // Noise does not compress: damage half way through the package lies in this image's data.
    ASSERT_EQ(0, ArborTest::Run({"convert", "-size", "256x256", "xc:", "+noise", "Random", "PNG32:noise.png"}, dir));
    std::vector<ArborTest::StagedFile> files = {
        {"textures/t1019.png", ArborTest::ReadWholeFile(dir + "/noise.png")},
        {"leaf.png", ArborTest::ReadWholeFile(dir + "/leaf.png")},
        {"entry.dae", TexturedBy("textures/t1019.png")},
        {"rooted.dae", TexturedBy("/home/someone/textures/leaf.png")},
    };
    // Each file in a block of its own, so that the damage leaves the models whole.
    const std::string intact = ArborTest::MakePackage(dir, "models.verdalis", files, {"-ms=off"});
    const std::string damaged = ArborTest::Damage(intact, "damaged.verdalis", fs::file_size(intact) / 2, 16);
    const auto model = [&](const std::string& name, const std::string& texture) {
        ArborTest::WriteWholeFile(dir + "/" + name, TexturedBy(texture));
        return dir + "/" + name;
    };
    const auto named = [](const std::string& cause) {
        return "COLLADA Error: Texture img not found! (" + cause + ")\n";
    };
    const struct
    {
        const char* name;
        std::string model, err;
        std::uint32_t width; // 1: the one-pixel white texture
    } cases[] = {
        {"a package entry", intact + "/entry.dae", "", 256},
        {"a package entry that cannot be extracted", damaged + "/entry.dae",
         named("textures/t1019.png: cannot extract file from archive"), 1},
        {"a rooted name in a package, whose bare name lies beside the model", damaged + "/rooted.dae", "", 4},
        {"a file missing on disk", model("missing.dae", "textures/missing.png"),
         named("textures/missing.png: Cannot open file " + dir + "/textures/missing.png"), 1},
        {"a file that is no image", model("text.dae", "textures/text.png"),
         named("textures/text.png: cannot decode texture image"), 1},
        {"an absolute name whose bare name lies beside the model", model("absolute.dae", "/nowhere/at/all/leaf.png"),
         "", 4},
        {"a Windows name whose bare name lies beside the model", model("windows.dae", "C:\\Exports\\leaf.png"), "", 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = PlantTest::OpenFile(c.model);
        const Load load(*file);
        EXPECT_EQ(load.error, "");
        EXPECT_EQ(load.err, c.err);
        ASSERT_EQ(load.Level().size(), 1u);
        EXPECT_EQ(load.Level()[0]->GetReflectivityTexture()->GetData().GetLevel(0).width, c.width);
    }
}

// An image's name is the URI the document writes: the white space around it is no part of it, and
// its percent-encoded octets name the file (UTF-8), beside the model on disk and in a package alike.
// A name that loads as written loads so first; one that loads in no way is named on one line.
TEST(ColladaGeometry, ImageNamesAreReadAsTheUrisTheyAre)
{
    const std::string dir = (fs::path(ARBOR_TEST_TMP) / "collada-texture-uris").string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A PNG one pixel high whose width (a power of two, as textures are) tells which file a case
    // loaded.
    const auto png = [&](int width) {
        const std::string name = "width" + std::to_string(width) + ".png";
        EXPECT_EQ(0, ArborTest::Run({"convert", "-size", std::to_string(width) + "x1", "xc:red", "PNG32:" + name}, dir));
        return ArborTest::ReadWholeFile(dir + "/" + name);
    };
    // The surface's and the sampler's ids between line breaks too.
    const auto spacedIds = [](std::string text) {
        for (const std::string id : {"<init_from>img</init_from>", "<source>surf</source>"})
        {
            const std::size_t open = id.find('>') + 1, close = id.rfind('<');
            text.replace(text.find(id), id.size(),
                         id.substr(0, open) + "\n\t\t" + id.substr(open, close - open) + "\n\t" + id.substr(close));
        }
        return text;
    };
    const struct
    {
        const char* name;
        std::string model;
        std::vector<std::pair<std::string, int>> files; // beside the model, with their widths
        std::uint32_t width; // 1: the one-pixel white texture
        std::string missing; // the name the one line of a texture that does not load gives
    } cases[] = {
        {"a ref child on a line of its own", TexturedBy("\n        <ref>./ref.png</ref>\n      "), {{"ref.png", 2}}, 2, ""},
        {"text between line breaks and tabs", TexturedBy("\n\t\ttext.png \t\n\t"), {{"text.png", 4}}, 4, ""},
        {"spaces encoded", TexturedBy("./With%20Spaces/Pass%20Image.png"), {{"With Spaces/Pass Image.png", 8}}, 8, ""},
        {"UTF-8 encoded", TexturedBy("caf%C3%A9%20map.png"), {{"caf\xC3\xA9 map.png", 16}}, 16, ""},
        {"a file whose own name holds %20, beside the one it decodes to", TexturedBy("own%20name.png"),
         {{"own%20name.png", 32}, {"own name.png", 2}}, 32, ""},
        {"the bare name of an absolute one, decoded", TexturedBy("file:///C:/Exports/My%20Leaf.png"),
         {{"My Leaf.png", 64}}, 64, ""},
        {"the surface's and the sampler's ids between line breaks", spacedIds(TexturedBy("ids.png")), {{"ids.png", 128}},
         128, ""},
        {"a missing image between line breaks", TexturedBy("\n\t<ref>gone%20away.png</ref>\n"), {}, 1,
         "gone%20away.png"},
        {"an encoded NUL, which no file name holds", TexturedBy("nul.png%00.gif"), {{"nul.png", 2}}, 1,
         "nul.png%00.gif"},
    };
    std::vector<ArborTest::StagedFile> files;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        files.push_back({"case" + std::to_string(i) + ".dae", cases[i].model});
        for (const auto& [name, width] : cases[i].files)
            files.push_back({name, png(width)});
    }
    // The package's staging folder holds the same files on disk.
    const std::string package = ArborTest::MakePackage(dir, "uris.verdalis", files, {});
    const struct
    {
        const char* name;
        std::string folder;
        bool disk;
    } places[] = {
        {"on disk", dir + "/stage-uris.verdalis", true},
        {"in a package", package, false},
    };
    for (const auto& place : places)
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(place.name) + ": " + c.name);
            const auto file = PlantTest::OpenFile(place.folder + "/case" + std::to_string(i) + ".dae");
            const Load load(*file);
            EXPECT_EQ(load.error, "");
            // The cause is that of the name as written.
            const std::string cause =
                place.disk ? "Cannot open file " + place.folder + "/" + c.missing : "file not found in archive";
            EXPECT_EQ(load.err,
                      c.missing.empty() ? "" : "COLLADA Error: Texture img not found! (" + c.missing + ": " + cause + ")\n");
            ASSERT_EQ(load.Level().size(), 1u);
            EXPECT_EQ(load.Level()[0]->GetReflectivityTexture()->GetData().GetLevel(0).width, c.width);
        }
}

// A texture names a sampler newparam, whose surface names the image; without a sampler of that
// name it may name the image itself. A name that leads to no image is reported, once per load.
TEST(ColladaGeometry, TexturesNameASamplerOrTheImage)
{
    const fs::path dir = fs::path(ARBOR_TEST_TMP) / "collada-texture-names";
    fs::create_directories(dir);
    fs::copy_file(Fixture("leaf.png"), dir / "leaf.png", fs::copy_options::overwrite_existing);
    const std::string images = "<library_images><image id=\"img\"><init_from>leaf.png</init_from></image>"
                               "<image id=\"leaf\"><init_from>missing.png</init_from></image></library_images>";
    const std::string sampler = "<newparam sid=\"leaf\"><sampler2D><source>surf</source></sampler2D></newparam>";
    const auto surface = [](const std::string& image) {
        return "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>" + image + "</init_from></surface></newparam>";
    };
    const struct
    {
        const char* name;
        std::string params, texture;
        std::uint32_t width; // 4: leaf.png; 1: the one-pixel white texture
        std::string err;
    } cases[] = {
        {"image named directly", "", "img", 4, ""},
        {"sampler before an image of its name", surface("img") + sampler, "leaf", 4, ""},
        {"no image, no sampler", "", "nothing", 1, "COLLADA Warning: Texture names no image (nothing)!\n"},
        {"sampler whose surface names no image", surface("none") + sampler, "leaf", 1,
         "COLLADA Warning: Texture names no image (leaf)!\n"},
        {"sampler without a source", "<newparam sid=\"img\"><sampler2D/></newparam>", "img", 1,
         "COLLADA Warning: Texture names no image (img)!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Two materials on two effects with the same texture: one mesh each, one line.
        std::string libraries = images + "<library_materials>";
        std::string effects = "<library_effects>";
        for (const std::string id : {"a", "b"})
        {
            libraries += "<material id=\"" + id + "\"><instance_effect url=\"#" + id + "-fx\"/></material>";
            effects += "<effect id=\"" + id + "-fx\"><profile_COMMON>" + c.params +
                       "<technique><phong><diffuse><texture texture=\"" + c.texture + "\" texcoord=\"UVMap\"/>"
                       "</diffuse></phong></technique></profile_COMMON></effect>";
        }
        std::string text = Document("<node id=\"n\">" + Placed("g", "a") + Placed("h", "b") + "</node>",
                                    Geometry("g") + Geometry("h"));
        // The added libraries stand in front of the helper's own.
        text.replace(text.find("<library_materials>"), 0,
                     libraries + "</library_materials>" + effects + "</library_effects>");
        { std::ofstream(dir / "model.dae") << text; }
        const auto file = PlantTest::OpenFile((dir / "model.dae").string());
        const Load load(*file);
        EXPECT_EQ(load.err, c.err);
        ASSERT_EQ(load.Level().size(), 2u);
        for (std::size_t m = 0; m < 2; ++m)
            EXPECT_EQ(load.Level()[m]->GetReflectivityTexture()->GetData().GetLevel(0).width, c.width) << "mesh " << m;
    }
}

TEST(ColladaGeometry, MaterialsNamingOneImageShareItsTexture)
{
    const fs::path dir = fs::path(ARBOR_TEST_TMP) / "collada-shared-image";
    fs::create_directories(dir);
    fs::copy_file(Fixture("leaf.png"), dir / "leaf.png", fs::copy_options::overwrite_existing);
    // Two materials, two effects and two images, all on the one file.
    std::string libraries = "<library_images>";
    std::string materials = "<library_materials>";
    std::string effects = "<library_effects>";
    for (const std::string id : {"a", "b"})
    {
        libraries += "<image id=\"" + id + "-img\"><init_from>leaf.png</init_from></image>";
        materials += "<material id=\"" + id + "\"><instance_effect url=\"#" + id + "-fx\"/></material>";
        effects += "<effect id=\"" + id + "-fx\"><profile_COMMON>"
                   "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>" + id + "-img</init_from></surface></newparam>"
                   "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
                   "<technique><lambert><diffuse><texture texture=\"samp\"/></diffuse></lambert></technique>"
                   "</profile_COMMON></effect>";
    }
    std::string text = Document("<node id=\"n\">" + Placed("g", "a") + Placed("h", "b") + "</node>",
                                Geometry("g") + Geometry("h"));
    // The added libraries stand in front of the helper's own.
    text.replace(text.find("<library_materials>"), 0,
                 libraries + "</library_images>" + materials + "</library_materials>" + effects + "</library_effects>");
    { std::ofstream(dir / "model.dae") << text; }
    const auto file = PlantTest::OpenFile((dir / "model.dae").string());
    const Load load(*file);
    ASSERT_EQ(load.Level().size(), 2u) << load.err;
    EXPECT_EQ(load.Level()[0]->GetReflectivityTexture()->GetData().GetLevel(0).width, 4u);
    EXPECT_EQ(load.Level()[0]->GetReflectivityTexture(), load.Level()[1]->GetReflectivityTexture());
}

// Documents that tools merged hold several libraries of a kind: each is read, in document order,
// and where two elements share an id the first counts.
TEST(ColladaLibraries, EveryLibraryOfAKindIsReadAndTheFirstOfAnIdCounts)
{
    const std::string redMaterial = Library("materials", Material("red", "#red-fx"));
    const std::string redEffect = Effect("red", Colour("1 0 0 0.5"));
    const std::string greenEffect = Effect("green", Colour("0 0.5 0 1"));
    const std::string redLook = redMaterial + Library("effects", redEffect);
    const std::string placeG = "<node id=\"n\">" + Placed("g") + "</node>";
    // Geometry "g" with its corners moved by 5 along z.
    std::string movedG = Geometry("g");
    movedG.replace(movedG.find("1 0 0 0 0 0 0 1 0"), 17, "1 0 5 0 0 5 0 1 5");
    const struct
    {
        const char* name;
        std::string libraries;
        std::vector<ExpectedMesh> meshes;
        std::string err;
    } cases[] = {
        {"geometries in two libraries",
         redLook + Library("geometries", Geometry("g")) + Library("geometries", Geometry("h")) +
             Library("visual_scenes", Scene("s", placeG + "<node id=\"t\"><translate>0 0 2</translate>" +
                                                     Placed("h") + "</node>")),
         {{kRed, {Moved(0, 0, 0), Moved(0, 0, 2)}}}, ""},
        {"the effect in the second library",
         redMaterial + Library("effects", greenEffect) + Library("effects", redEffect) +
             Library("geometries", Geometry("g")) + Library("visual_scenes", Scene("s", placeG)),
         {{kRed, {Moved(0, 0, 0)}}}, ""},
        {"the material in the second library",
         Library("materials", Material("green", "#green-fx")) + redMaterial +
             Library("effects", redEffect + greenEffect) + Library("geometries", Geometry("g")) +
             Library("visual_scenes", Scene("s", placeG)),
         {{kRed, {Moved(0, 0, 0)}}}, ""},
        {"the shown scene in the second library",
         redLook + Library("geometries", Geometry("g")) + Library("visual_scenes", Scene("other", "")) +
             Library("visual_scenes", Scene("s", placeG)),
         {{kRed, {Moved(0, 0, 0)}}}, ""},
        {"the referenced node in the second library",
         redLook + Library("geometries", Geometry("g")) + Library("nodes", "<node id=\"a\"/>") +
             Library("nodes", "<node id=\"b\"><translate>0 0 3</translate>" + Placed("g") + "</node>") +
             Library("visual_scenes", Scene("s", "<node id=\"n\"><instance_node url=\"#b\"/></node>")),
         {{kRed, {Moved(0, 0, 3)}}}, ""},
        {"a material and an effect of one id twice",
         redMaterial + Library("materials", Material("red", "#green-fx")) +
             Library("effects", redEffect + greenEffect) + Library("effects", Effect("red", Colour("0 0 1 1"))) +
             Library("geometries", Geometry("g")) + Library("visual_scenes", Scene("s", placeG)),
         {{kRed, {Moved(0, 0, 0)}}}, ""},
        {"a geometry of one id twice",
         redLook + Library("geometries", Geometry("g")) + Library("geometries", movedG) +
             Library("visual_scenes", Scene("s", placeG)),
         {{kRed, {Moved(0, 0, 0)}}}, "COLLADA Warning: Unused geometry found (g)!\n"},
        {"a node of one id twice",
         redLook + Library("geometries", Geometry("g")) +
             Library("nodes", "<node id=\"b\"><translate>0 0 3</translate>" + Placed("g") + "</node>") +
             Library("nodes", "<node id=\"b\"><translate>0 0 7</translate>" + Placed("g") + "</node>") +
             Library("visual_scenes", Scene("s", "<node id=\"n\"><instance_node url=\"#b\"/></node>")),
         {{kRed, {Moved(0, 0, 3)}}}, ""},
        {"a visual scene of one id twice",
         redLook + Library("geometries", Geometry("g")) + Library("visual_scenes", Scene("s", placeG)) +
             Library("visual_scenes",
                     Scene("s", "<node id=\"m\"><translate>0 0 5</translate>" + Placed("g") + "</node>")),
         {{kRed, {Moved(0, 0, 0)}}}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Libraries(c.libraries));
        EXPECT_EQ(load.err, c.err);
        ExpectMeshes(load, c.meshes);
    }

    // An image in the second library of images.
    const fs::path dir = fs::path(ARBOR_TEST_TMP) / "collada-two-image-libraries";
    fs::create_directories(dir);
    fs::copy_file(Fixture("leaf.png"), dir / "leaf.png", fs::copy_options::overwrite_existing);
    const std::string textured =
        "<effect id=\"red-fx\"><profile_COMMON><technique><lambert><diffuse><texture texture=\"leaf\"/>"
        "</diffuse></lambert></technique></profile_COMMON></effect>";
    {
        std::ofstream(dir / "model.dae") << Libraries(
            Library("images", "<image id=\"other\"><init_from>other.png</init_from></image>") +
            Library("images", "<image id=\"leaf\"><init_from>leaf.png</init_from></image>") + redMaterial +
            Library("effects", textured) + Library("geometries", Geometry("g")) +
            Library("visual_scenes", Scene("s", placeG)));
    }
    const Load load(*PlantTest::OpenFile((dir / "model.dae").string()));
    EXPECT_EQ(load.err, "");
    ASSERT_EQ(load.Level().size(), 1u);
    EXPECT_EQ(load.Level()[0]->GetReflectivityTexture()->GetData().GetLevel(0).width, 4u);
}

// A source's accessor says how its numbers make items: stride numbers apart from offset, count
// items, the values of the named params in order (a param without a name holds a place). Exporters
// write texture coordinates S,T,P and hand-written files 2-D positions.
TEST(ColladaGeometry, SourcesAreReadThroughTheirAccessors)
{
    // A source with an array of its own, which its accessor names.
    const auto source = [](const std::string& id, const std::string& numbers, const std::string& accessor) {
        return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\">" + numbers + "</float_array>" +
               (accessor.empty() ? "" : "<technique_common><accessor source=\"#" + id + "-a\" " + accessor +
                                            "</technique_common>") +
               "</source>";
    };
    // The rest of an accessor: its other attributes and its params; "-" stands for a param without
    // a name.
    const auto accessor = [](const std::string& attributes, const std::vector<std::string>& params) {
        std::string text = attributes + ">";
        for (const std::string& name : params)
            text += name == "-" ? "<param type=\"float\"/>" : "<param name=\"" + name + "\" type=\"float\"/>";
        return text + "</accessor>";
    };
    const std::string xyz = accessor("count=\"3\" stride=\"3\"", {"X", "Y", "Z"});
    const std::string positions = source("g-p", "1 0 0 0 0 0 0 1 0", xyz);
    // One triangle; inputs beyond the vertices' get their own index offsets in p.
    const auto geometry = [](const std::string& sources, const std::string& inputs, const std::string& p) {
        return "<geometry id=\"g\"><mesh>" + sources +
               "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices>"
               "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>" +
               inputs + "<p>" + p + "</p></triangles></mesh></geometry>";
    };
    const std::string texCoordInput = "<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"1\"/>";
    const std::string normalInput = "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/>";
    const std::vector<TriangleCorners> triangle{Moved(0, 0, 0)};
    const struct
    {
        const char* name;
        std::string geometry;
        std::vector<TriangleCorners> triangles;
        bool normalsUp; // every vertex has the normal (0, 0, 1), read from the source
        std::string err;
    } cases[] = {
        {"texture coordinates S,T,P",
         geometry(positions + source("g-t", "0.1 0.2 0.9 0.3 0.4 0.9 0.5 0.6 0.9",
                                     accessor("count=\"3\" stride=\"3\"", {"S", "T", "P"})),
                  texCoordInput, "0 0 1 1 2 2"),
         {{At(1, 0, 0, 0.1f, 0.8f), At(0, 0, 0, 0.3f, 0.6f), At(0, 1, 0, 0.5f, 0.4f)}}, false, ""},
        {"positions X,Y", geometry(source("g-p", "1 0 0 0 0 1", accessor("count=\"3\" stride=\"2\"", {"X", "Y"})), "",
                                   "0 1 2"),
         triangle, false, ""},
        {"stride 5 with params without a name",
         geometry(source("g-p", "1 7 0 0 8 0 7 0 0 8 0 7 1 0 8",
                         accessor("count=\"3\" stride=\"5\"", {"X", "-", "Y", "Z", "-"})),
                  "", "0 1 2"),
         triangle, false, ""},
        {"an offset", geometry(source("g-p", "5 5 1 0 0 0 0 0 0 1 0", accessor("offset=\"2\" count=\"3\" stride=\"3\"",
                                                                                 {"X", "Y", "Z"})),
                               "", "0 1 2"),
         triangle, false, ""},
        {"normals four apart",
         geometry(positions + source("g-n", "0 0 1 9 0 0 1 9 0 0 1 9",
                                     accessor("count=\"3\" stride=\"4\"", {"X", "Y", "Z", "W"})),
                  normalInput, "0 0 1 1 2 2"),
         triangle, true, ""},
        {"no accessor", geometry(source("g-p", "1 0 0 0 0 0 0 1 0", ""), "", "0 1 2"), triangle, false, ""},
        // An accessor may name an array of another geometry, "h", which nothing places.
        {"positions in another geometry's array",
         geometry("<source id=\"g-p\"><technique_common><accessor source=\"#h-a\" offset=\"3\" " +
                      accessor("count=\"3\" stride=\"3\"", {"X", "Y", "Z"}) + "</technique_common></source>",
                  "", "0 1 2") +
             "<geometry id=\"h\"><mesh>" + source("h", "5 5 5 0 0 2 3 0 2 0 3 2", "") + "</mesh></geometry>",
         {{At(0, 0, 2), At(3, 0, 2), At(0, 3, 2)}}, false, "COLLADA Warning: Unused geometry found (h)!\n"},
        {"texture coordinates in another geometry's array",
         "<geometry id=\"h\"><mesh>" + source("h", "0.25 0.5 0.75 1 1 0", "") + "</mesh></geometry>" +
             geometry(positions + "<source id=\"g-t\"><technique_common><accessor source=\"#h-a\" " +
                          accessor("count=\"3\" stride=\"2\"", {"S", "T"}) + "</technique_common></source>",
                      texCoordInput, "0 0 1 1 2 2"),
         {{At(1, 0, 0, 0.25f, 0.5f), At(0, 0, 0, 0.75f, 0), At(0, 1, 0, 1, 1)}}, false,
         "COLLADA Warning: Unused geometry found (h)!\n"},
        {"an index past the accessor's count",
         geometry(source("g-p", "1 0 0 0 0 0 0 1 0", accessor("count=\"2\" stride=\"3\"", {"X", "Y", "Z"})), "",
                  "0 1 2"),
         {}, false, "COLLADA Error: face vertex index out of range!\n"},
        {"an index past the numbers, within a count too large",
         geometry(source("g-p", "1 0 0 0 0 0 0 1 0", accessor("count=\"9\" stride=\"3\"", {"X", "Y", "Z"})), "",
                  "0 1 3"),
         {}, false, "COLLADA Error: face vertex index out of range!\n"},
        {"a negative stride",
         geometry(source("g-p", "1 0 0 0 0 0 0 1 0", accessor("count=\"3\" stride=\"-3\"", {"X", "Y", "Z"})), "",
                  "0 1 2"),
         {}, false, "COLLADA Error: invalid accessor (g-p)!\nCOLLADA Error: Vertices Source not found!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Document("<node id=\"n\">" + Placed("g") + "</node>", c.geometry));
        ExpectOneMesh(load, c.err, c.triangles);
        for (std::size_t v = 0; c.normalsUp && !load.Level().empty() && v < 3; ++v)
            EXPECT_EQ(std::vector<float>(load.Vertex(0, v).normal, load.Vertex(0, v).normal + 3),
                      (std::vector<float>{0, 0, 1}))
                << "vertex " << v;
    }
}

// An accessor reads the array its source attribute names: its source's own, or another source's,
// so that one array can hold positions and texture coordinates side by side and a source need not
// have an array of its own. An accessor that names no array leaves its source out.
TEST(ColladaGeometry, AccessorsReadTheArrayTheirSourceNames)
{
    // A source with the array (none when empty) and an accessor of the attributes and named params.
    const auto source = [](const std::string& id, const std::string& array, const std::string& attributes,
                           const std::string& params) {
        std::string text = "<source id=\"" + id + "\">" + array + "<technique_common><accessor " + attributes + ">";
        for (const char name : params)
            text += std::string("<param name=\"") + name + "\" type=\"float\"/>";
        return text + "</accessor></technique_common></source>";
    };
    const auto array = [](const std::string& id, const std::string& numbers) {
        return "<float_array id=\"" + id + "\">" + numbers + "</float_array>";
    };
    // One triangle whose corners take position and texture coordinate of one index each.
    const auto geometry = [](const std::string& sources) {
        return "<geometry id=\"g\"><mesh>" + sources +
               "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices>"
               "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
               "<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"0\"/><p>0 1 2</p></triangles></mesh></geometry>";
    };
    // X, Y, Z, S, T of three corners.
    const std::string xyzst = "1 0 0 0 1  0 0 0 0 0  0 1 0 1 0";
    const std::string positionsOfShared = "source=\"#shared\" count=\"3\" stride=\"5\"";
    const std::string texCoordsOfShared = "source=\"#shared\" offset=\"3\" count=\"3\" stride=\"5\"";
    const std::string ownPositions = array("g-p-a", "1 0 0 0 0 0 0 1 0");
    const std::string ownTexCoords = array("g-t-a", "0 1 0 0 1 0");
    // Stored as (s, 1 - t).
    const std::vector<TriangleCorners> textured{{At(1, 0, 0, 0, 0), At(0, 0, 0, 0, 1), At(0, 1, 0, 1, 1)}};
    const std::vector<TriangleCorners> plain{Moved(0, 0, 0)};
    const struct
    {
        const char* name;
        std::string sources;
        std::vector<TriangleCorners> triangles;
        std::string err;
    } cases[] = {
        {"own arrays", source("g-p", ownPositions, "source=\"#g-p-a\" count=\"3\" stride=\"3\"", "XYZ") +
                           source("g-t", ownTexCoords, "source=\"#g-t-a\" count=\"3\" stride=\"2\"", "ST"),
         textured, ""},
        {"one array, held by the positions",
         source("g-p", array("shared", xyzst), positionsOfShared, "XYZ") + source("g-t", "", texCoordsOfShared, "ST"),
         textured, ""},
        {"one array, held by the texture coordinates",
         source("g-p", "", positionsOfShared, "XYZ") + source("g-t", array("shared", xyzst), texCoordsOfShared, "ST"),
         textured, ""},
        {"another source's array over its own",
         source("g-p", array("g-p-a", "9 9 9 9 9 9 9 9 9"), "source=\"#other\" count=\"3\" stride=\"3\"", "XYZ") +
             source("g-q", array("other", "1 0 0 0 0 0 0 1 0"), "source=\"#other\" count=\"3\" stride=\"3\"", "XYZ"),
         plain, ""},
        {"positions naming no array",
         source("g-p", ownPositions, "source=\"#nothing\" count=\"3\" stride=\"3\"", "XYZ"), {},
         "COLLADA Error: Vertices Source not found!\n"},
        {"texture coordinates naming no array",
         source("g-p", ownPositions, "source=\"#g-p-a\" count=\"3\" stride=\"3\"", "XYZ") +
             source("g-t", "", "source=\"#nothing\" count=\"3\" stride=\"2\"", "ST"),
         plain, ""},
        {"an array too short for the accessor",
         source("g-p", array("shared", xyzst.substr(0, xyzst.rfind(' '))), positionsOfShared, "XYZ") +
             source("g-t", "", texCoordsOfShared, "ST"),
         {}, "COLLADA Error: face vertex index out of range!\n"},
        {"an array in another document",
         source("g-p", "", "source=\"arrays.dae#shared\" count=\"3\" stride=\"5\"", "XYZ"), {},
         "COLLADA Warning: Reference to another document not followed (arrays.dae#shared)!\n"
         "COLLADA Error: Vertices Source not found!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectOneMesh(Load(Document("<node id=\"n\">" + Placed("g") + "</node>", geometry(c.sources))), c.err,
                      c.triangles);
    }
}

// An accessor reads the array it names wherever it stands in the document: of its own mesh first,
// then of any other, an earlier geometry's or a later one's, placed or not.
TEST(ColladaGeometry, AccessorsReadArraysOfOtherGeometries)
{
    // A geometry of one triangle whose corners take position and texture coordinate of one index
    // each, read through the accessors given: "positions" and "texCoords" are the accessors'
    // source attributes, more stands in the mesh before them.
    const auto geometry = [](const std::string& id, const std::string& positions, const std::string& texCoords,
                             const std::string& more = "") {
        return "<geometry id=\"" + id + "\"><mesh>" + more + "<source id=\"" + id +
               "-p\"><technique_common><accessor source=\"" + positions + "\" count=\"3\" stride=\"3\"><param "
               "name=\"X\"/><param name=\"Y\"/><param name=\"Z\"/></accessor></technique_common></source><source "
               "id=\"" + id + "-t\"><technique_common><accessor source=\"" + texCoords + "\" count=\"3\" "
               "stride=\"2\"><param name=\"S\"/><param name=\"T\"/></accessor></technique_common></source>"
               "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices>"
               "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#" + id +
               "-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#" + id + "-t\" offset=\"0\"/>"
               "<p>0 1 2</p></triangles></mesh></geometry>";
    };
    const auto array = [](const std::string& id, const std::string& numbers) {
        return "<source id=\"" + id + "-holder\"><float_array id=\"" + id + "\">" + numbers + "</float_array></source>";
    };
    const std::string positions = array("xyz", "1 0 0 0 0 0 0 1 0");
    const std::string texCoords = array("st", "0.25 0.5 0.75 1 1 0");
    const std::string nines = "9 9 9 9 9 9 9 9 9";
    // b is placed 1 higher; texture coordinates stored as (s, 1 - t).
    const auto textured = [](float z) {
        return TriangleCorners{At(1, 0, z, 0.25f, 0.5f), At(0, 0, z, 0.75f, 0), At(0, 1, z, 1, 1)};
    };
    const std::string scene = "<node id=\"a\">" + Placed("a") + "</node><node id=\"b\"><translate>0 0 1</translate>" +
                              Placed("b") + "</node>";
    const Corner nine = At(9, 9, 9, 9, -8);
    const struct
    {
        const char* name;
        std::string geometries;
        std::vector<TriangleCorners> triangles;
    } cases[] = {
        {"the second geometry reads the first's arrays",
         geometry("a", "#xyz", "#st", positions + texCoords) + geometry("b", "#xyz", "#st"),
         {textured(0), textured(1)}},
        {"the first geometry reads the second's arrays",
         geometry("a", "#xyz", "#st") + geometry("b", "#xyz", "#st", positions + texCoords),
         {textured(0), textured(1)}},
        {"each reads the other's", geometry("a", "#xyz", "#st", texCoords) + geometry("b", "#xyz", "#st", positions),
         {textured(0), textured(1)}},
        // The first arrays of these ids in the document are a's 9s; b reads its own.
        {"the mesh's array before an earlier one of the same id",
         geometry("a", "#xyz", "#st", array("xyz", nines) + array("st", nines)) +
             geometry("b", "#xyz", "#st", positions + texCoords),
         {{nine, nine, nine}, textured(1)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Document(scene, c.geometries));
        EXPECT_EQ(load.err, "");
        ExpectMeshes(load, {{kRed, c.triangles}});
    }
}

// Each placement of a geometry draws it with the materials its own "instance_material"s bind;
// placements that bind alike share their meshes.
TEST(ColladaGeometry, EachPlacementDrawsWithItsOwnBindings)
{
    // "blue" is drawn green: its effect's phong wins over its lambert.
    const std::array<float, 3> blue{0, 1, 0};
    const auto at = [](const std::string& id, float z, const std::string& placement) {
        return "<node id=\"" + id + "\"><translate>0 0 " + std::to_string(z) + "</translate>" + placement + "</node>";
    };
    const std::string unbound = "<instance_geometry url=\"#g\"/>";
    const std::string bindsX = "<instance_geometry url=\"#g\"><bind_material><technique_common>"
                               "<instance_material symbol=\"x\" target=\"#red\"/></technique_common></bind_material>"
                               "</instance_geometry>";
    const struct
    {
        const char* name;
        std::string scene, library;
        std::vector<ExpectedMesh> meshes; // in the order of their material ids
        std::string err;
    } cases[] = {
        {"red and blue", at("a", 0, Placed("g", "red")) + at("b", 1, Placed("g", "blue")), "",
         {{blue, {Moved(0, 0, 1)}}, {kRed, {Moved(0, 0, 0)}}}, ""},
        {"red, blue and red again",
         at("a", 0, Placed("g", "red")) + at("b", 1, Placed("g", "blue")) + at("c", 2, Placed("g", "red")), "",
         {{blue, {Moved(0, 0, 1)}}, {kRed, {Moved(0, 0, 0), Moved(0, 0, 2)}}}, ""},
        {"alike", at("a", 0, Placed("g", "red")) + at("b", 1, Placed("g", "red")), "",
         {{kRed, {Moved(0, 0, 0), Moved(0, 0, 1)}}}, ""},
        {"unbound and red", at("a", 0, unbound) + at("b", 1, Placed("g", "red")), "",
         {{kWhite, {Moved(0, 0, 0)}}, {kRed, {Moved(0, 0, 1)}}}, ""},
        {"red in the scene, blue in a library node",
         at("a", 0, Placed("g", "red")) + at("r", 0, "<instance_node url=\"#lib\"/>"),
         "<library_nodes><node id=\"lib\"><translate>0 0 2</translate>" + Placed("g", "blue") + "</node>"
         "</library_nodes>",
         {{blue, {Moved(0, 0, 2)}}, {kRed, {Moved(0, 0, 0)}}}, ""},
        // Nothing placed: every geometry is built once, with the bindings its instances in the
        // libraries give it.
        {"the scene places nothing", "<node id=\"n\"/>",
         "<library_nodes><node id=\"lib\"><translate>0 0 2</translate>" + Placed("g", "blue") + "</node>"
         "</library_nodes>",
         {{blue, {Moved(0, 0, 0)}}}, ""},
        {"two placements lack the symbol",
         at("a", 0, bindsX) + at("b", 1, Placed("g", "red")) + at("c", 2, bindsX), "",
         {{kRed, {Moved(0, 0, 1)}}}, "COLLADA Error: Material Binding not found (mg)!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Document(c.scene, Geometry("g"), zUp, c.library));
        EXPECT_EQ(load.err, c.err);
        ExpectMeshes(load, c.meshes);
    }

    // An element that ends its mesh's reading ends it for every placement, and is named once.
    const std::string vertexInput = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    const std::string good = "<triangles count=\"1\" material=\"m\">" + vertexInput + "<p>0 1 2</p></triangles>";
    const Load ended(Document(at("a", 0, Placed("g", "red")) + at("b", 1, Placed("g", "blue")),
                              Geometry("g", good + "<polylist count=\"1\" material=\"m\">" + vertexInput +
                                                "<p>0 1 2</p></polylist>" + good)));
    EXPECT_EQ(ended.err, "COLLADA Error: polylist primitive missing vcount tag!\n");
    ExpectMeshes(ended, {{blue, {Moved(0, 0, 1)}}, {kRed, {Moved(0, 0, 0)}}});

    // A symbol the bindings leave out is named once, however many elements draw with it.
    const std::string twice = "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" "
                              "offset=\"0\"/><p>0 1 2</p></triangles>";
    const Load load(Document(at("a", 0, bindsX), Geometry("g", twice + twice)));
    EXPECT_EQ(load.err, "COLLADA Error: Material Binding not found (mg)!\n");
    EXPECT_TRUE(load.Level().empty());
}

// What a placement draws follows from its own bindings alone, whichever placement the scene lists
// first: an element whose symbol a placement leaves out is passed over before it is read, and one
// that ends the mesh's reading ends it only for the placements that draw it.
TEST(ColladaGeometry, TheOrderOfPlacementsChangesNothing)
{
    const std::array<float, 3> blue{0, 1, 0}; // "blue" is drawn green: its effect's phong wins
    const std::string vertexInput = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
    const auto triangles = [&](const std::string& symbol) {
        return "<triangles count=\"1\" material=\"" + symbol + "\">" + vertexInput + "<p>0 1 2</p></triangles>";
    };
    const std::string mesh = triangles("a") + "<polylist count=\"1\" material=\"a\">" + vertexInput +
                             "<p>0 1 2</p></polylist>" + triangles("b");
    const auto binding = [](const std::string& symbol, const std::string& material) {
        return "<instance_material symbol=\"" + symbol + "\" target=\"#" + material + "\"/>";
    };
    const auto placement = [](float z, const std::string& bindings) {
        return "<node><translate>0 0 " + std::to_string(z) + "</translate><instance_geometry url=\"#g\"><bind_material>"
               "<technique_common>" + bindings + "</technique_common></bind_material></instance_geometry></node>";
    };
    const std::string bindsB = placement(0, binding("b", "red"));
    const std::string bindsAAndB = placement(1, binding("a", "blue") + binding("b", "red"));
    for (const std::string& scene : {bindsB + bindsAAndB, bindsAAndB + bindsB})
    {
        const Load load(Document(scene, Geometry("g", mesh)));
        ExpectMeshes(load, {{blue, {Moved(0, 0, 1)}}, {kRed, {Moved(0, 0, 0)}}});
        // Each named once, in the order the placements meet them.
        for (const char* message : {"COLLADA Error: Material Binding not found (ag)!\n",
                                    "COLLADA Error: polylist primitive missing vcount tag!\n"})
        {
            const std::size_t at = load.err.find(message);
            EXPECT_NE(at, std::string::npos) << message;
            EXPECT_EQ(load.err.find(message, at + 1), std::string::npos) << message;
        }
        EXPECT_EQ(std::count(load.err.begin(), load.err.end(), '\n'), 2) << load.err;
    }
}

// A symbol that placements leave out is named once per geometry for the whole load, however many
// placements leave it out; the elements of the symbols a placement binds are all it walks.
TEST(ColladaGeometry, ASymbolLeftOutIsNamedOncePerGeometry)
{
    std::string elements, scene;
    for (int i = 0; i < 3; ++i)
    {
        const std::string symbol = "s" + std::to_string(i);
        elements += "<triangles count=\"1\" material=\"" + symbol +
                    "\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>";
        scene += "<node><translate>0 0 " + std::to_string(i) + "</translate><instance_geometry url=\"#g\"><bind_material>"
                 "<technique_common><instance_material symbol=\"" + symbol + "\" target=\"#red\"/></technique_common>"
                 "</bind_material></instance_geometry></node>";
    }
    const Load load(Document(scene + scene, Geometry("g", elements)));
    ExpectMeshes(load, {{kRed, {Moved(0, 0, 0), Moved(0, 0, 1), Moved(0, 0, 2), Moved(0, 0, 0), Moved(0, 0, 1),
                                Moved(0, 0, 2)}}});
    EXPECT_EQ(load.err, "COLLADA Error: Material Binding not found (s1g)!\n"
                        "COLLADA Error: Material Binding not found (s2g)!\n"
                        "COLLADA Error: Material Binding not found (s0g)!\n");
}

// A node that names itself in an instance_node, directly or from a node without an id inside it,
// places its geometry once, in a library and in a scene alike.
TEST(ColladaScene, ANodeThatInstancesItselfPlacesItsGeometryOnce)
{
    const std::string self = "<instance_node url=\"#self\"/>";
    const std::string reference = "<node id=\"r\"><instance_node url=\"#self\"/></node>";
    const struct
    {
        const char* name;
        std::string scene, library;
        std::vector<TriangleCorners> triangles;
    } cases[] = {
        {"library node", reference, "<node id=\"self\">" + Placed("g") + self + "</node>", {Moved(0, 0, 0)}},
        {"library node, from a node without an id", reference,
         "<node id=\"self\">" + Placed("g") + "<node><translate>0 0 1</translate>" + self + "</node></node>",
         {Moved(0, 0, 0)}},
        {"scene node", "<node id=\"self\">" + Placed("g") + self + "</node>", "", {Moved(0, 0, 0)}},
        {"scene node, from a node without an id",
         "<node id=\"self\">" + Placed("g") + "<node><translate>0 0 1</translate>" + self + "</node></node>", "",
         {Moved(0, 0, 0)}},
        {"scene node, also named from another",
         "<node id=\"self\">" + Placed("g") + self + "</node><node id=\"r\"><translate>0 0 4</translate>" + self +
             "</node>",
         "", {Moved(0, 0, 0), Moved(0, 0, 4)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(Document(c.scene, Geometry("g"), zUp,
                                 c.library.empty() ? "" : "<library_nodes>" + c.library + "</library_nodes>"));
        EXPECT_EQ(load.err, "");
        ExpectMeshes(load, {{kRed, c.triangles}});
    }
}

// Messages name what is missing or not read, nothing else: a referenced node that holds a light
// or a camera is there; a url into another document is named once, whole, and not followed.
TEST(ColladaScene, MessagesNameOnlyWhatIsMissing)
{
    const std::string placeG = "<node id=\"n\">" + Placed("g") + "</node>";
    const struct
    {
        const char* name;
        std::string scene, more;
        std::vector<ExpectedMesh> meshes;
        std::string err;
    } cases[] = {
        {"a library node holding a light",
         placeG + "<node id=\"m\"><instance_node url=\"#lamp\"/></node>",
         "<library_nodes><node id=\"lamp\"><instance_light url=\"#light\"/></node></library_nodes>",
         {{kRed, {Moved(0, 0, 0)}}}, ""},
        {"a scene node holding a camera",
         placeG + "<node id=\"cam\"><instance_camera url=\"#camera\"/></node>"
                  "<node id=\"m\"><instance_node url=\"#cam\"/></node>",
         "", {{kRed, {Moved(0, 0, 0)}}}, ""},
        {"a node that is not there", placeG + "<node id=\"m\"><instance_node url=\"#nowhere\"/></node>", "",
         {{kRed, {Moved(0, 0, 0)}}}, "COLLADA Error: geometry for instance nowhere not found !\n"},
        {"a node of another document, twice",
         placeG + "<node id=\"m\"><instance_node url=\"library_nodes.dae#node\"/></node>"
                  "<node id=\"k\"><instance_node url=\"library_nodes.dae#node\"/></node>",
         "", {{kRed, {Moved(0, 0, 0)}}},
         "COLLADA Warning: Reference to another document not followed (library_nodes.dae#node)!\n"},
        {"a geometry of another document",
         placeG + "<node id=\"m\"><instance_geometry url=\"self.dae#h\"/></node>", "", {{kRed, {Moved(0, 0, 0)}}},
         "COLLADA Warning: Reference to another document not followed (self.dae#h)!\n"},
        {"an effect of another document", "<node id=\"n\">" + Placed("g", "far") + "</node>",
         "<library_materials>" + Material("far", "effects.dae#red-fx") + "</library_materials>",
         {{kWhite, {Moved(0, 0, 0)}}},
         "COLLADA Warning: Reference to another document not followed (effects.dae#red-fx)!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A geometry "h" that nothing else places stands beside "g".
        const Load load(Document(c.scene, Geometry("g") + Geometry("h"), zUp, c.more));
        EXPECT_EQ(load.err, c.err + "COLLADA Warning: Unused geometry found (h)!\n");
        ExpectMeshes(load, c.meshes);
    }
}

// Every reference the reader follows names what it finds in another document once, whole, and
// then refers to nothing: the scene of the document, a material, the source of an input.
TEST(ColladaReader, ReferencesIntoOtherDocumentsAreNamedOnce)
{
    const auto named = [](const std::string& url) {
        return "COLLADA Warning: Reference to another document not followed (" + url + ")!\n";
    };
    const auto boundTo = [](const std::string& target) {
        return "<instance_geometry url=\"#g\"><bind_material><technique_common><instance_material symbol=\"m\" "
               "target=\"" + target + "\"/></technique_common></bind_material></instance_geometry>";
    };
    const std::string placed = "<node id=\"n\">" + Placed("g") + "</node>";
    const std::string texCoordsElsewhere =
        Geometry("g", "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                      "<input semantic=\"TEXCOORD\" source=\"uv.dae#g-t\" offset=\"0\"/><p>0 1 2</p></triangles>");
    std::string sceneElsewhere = Document(placed);
    sceneElsewhere.replace(sceneElsewhere.find("url=\"#s\""), 8, "url=\"library_visual_scenes.dae#VisualSceneNode\"");
    std::string sceneAndLibraryElsewhere = sceneElsewhere;
    sceneAndLibraryElsewhere.erase(sceneAndLibraryElsewhere.find("<library_visual_scenes>"),
                                   sceneAndLibraryElsewhere.find("<scene>") -
                                       sceneAndLibraryElsewhere.find("<library_visual_scenes>"));
    const struct
    {
        const char* name;
        std::string document;
        std::vector<ExpectedMesh> meshes;
        std::string err;
    } cases[] = {
        {"the scene, the library here", sceneElsewhere, {}, named("library_visual_scenes.dae#VisualSceneNode")},
        {"the scene, no library here", sceneAndLibraryElsewhere, {},
         named("library_visual_scenes.dae#VisualSceneNode")},
        {"a material, twice",
         Document("<node id=\"n\">" + boundTo("materials.dae#blue") + "</node><node id=\"k\"><translate>0 0 1</translate>" +
                  boundTo("materials.dae#blue") + "</node>"),
         {{kWhite, {Moved(0, 0, 0), Moved(0, 0, 1)}}}, named("materials.dae#blue")},
        {"a material without a document's name", Document("<node id=\"n\">" + boundTo("red") + "</node>"),
         {{kWhite, {Moved(0, 0, 0)}}}, named("red")},
        {"the source of texture coordinates", Document(placed, texCoordsElsewhere), {{kRed, {Moved(0, 0, 0)}}},
         named("uv.dae#g-t")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Load load(c.document);
        EXPECT_EQ(load.err, c.err);
        ExpectMeshes(load, c.meshes);
    }
}

TEST(ColladaReader, HostileXmlIsNotExpandedOrFetched)
{
    const std::string secret = std::string(ARBOR_TEST_TMP) + "/collada-secret.txt";
    { std::ofstream(secret) << "5 5 5 6 6 6 7 7 7"; }
    std::string external = Document("<node id=\"n\">" + Placed("g") + "</node>");
    external.replace(external.find("1 0 0 0 0 0 0 1 0"), 17, "&x;");
    external.insert(declaration.size(), "<!DOCTYPE COLLADA [<!ENTITY x SYSTEM \"file://" + secret + "\">]>");
    const Load fetched(external);
    if (fetched.error.empty())
    {
        EXPECT_TRUE(fetched.Level().empty()) << "the entity's file was read";
    }

    std::string laughs = "<!DOCTYPE COLLADA [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string() +
                  [&] { std::string s; for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";"; return s; }() +
                  "\">";
    laughs += "]>";
    // Refused by the parser's entity expansion limit.
    const Load bomb(declaration + laughs + "<COLLADA><asset><up_axis>&l10;</up_axis></asset></COLLADA>");
    EXPECT_EQ(bomb.error.rfind("COLLARA Error: Error parsing file: ", 0), 0u) << bomb.error;
}

TEST(ColladaReader, TwoLoadsInARowTakeNewIds)
{
    const std::string text = Document("<node id=\"n\">" + Placed("g") + "</node>");
    const Load first(text);
    const Load second(text);
    ASSERT_EQ(first.Level().size(), 1u);
    ASSERT_EQ(second.Level().size(), 1u);
    EXPECT_GT(second.Level()[0]->GetId(), first.Level()[0]->GetId());
    EXPECT_GT(second.Level()[0]->GetSurface()->GetData().id, first.Level()[0]->GetSurface()->GetData().id);
    ExpectPosition(second.Vertex(0, 0), 1, 0, 0, "second load");
}

TEST(ColladaReader, TheDispatcherOpensTheAssimpExports)
{
    Plant::View* view = nullptr;
    CreateView(&view);
    for (const char* name : {"plant_polylist.dae", "plant_triangles.dae"})
    {
        const auto file = PlantTest::OpenFile(Fixture(name));
        testing::internal::CaptureStdout();
        ModelHandle model = LoadModel(&view, PlantTest::TestLoader(), *file);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(GetNumMeshes(model, 0), 2u) << name;
        DestroyModel(model);
    }
    DestroyView(&view);
}
