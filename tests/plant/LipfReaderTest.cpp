/*
 * Exercises the LIPF reader at two depths: LoadLipf and IsLipfFile called directly on in-memory
 * documents, and whole models loaded through LoadModel into a view. The Load helper wraps one
 * reader call. It sets the global mesh-loader switch and captures console output, so tests can
 * compare the exact progress and error text. Direct tests check what the reader leaves behind on
 * success and on each kind of failure: the format data, the variant's levels and the billboard
 * flag. The fixture tests check meshes, textures and the skeleton extension functions on loaded
 * models.
 */
#include "plant/readers/lipf/LipfReader.h"

#include "plant/Extensions.h"
#include "plant/Handles.h"
#include "plant/Model.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/lipf/LipfModelData.h"
#include "plant/readers/lipf/OrvMesh.h"
#include "skel/Skeleton.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using namespace Orvelin::API::Plant::Loader;

namespace {

// Wraps the bytes of a string in an in-memory file, so each test can build its document inline.
std::unique_ptr<Assets::File> TextFile(const std::string& text)
{
    return PlantTest::BytesFile(std::vector<unsigned char>(text.begin(), text.end()));
}

std::string Fixture(const std::string& name)
{
    return std::string(ARBOR_FIXTURES) + "/lipf/" + name;
}

const std::string declaration = "<?xml version=\"1.0\"?>\n";

// A small plant the reader accepts: a root with one internode that carries a leaf and a child
// node. Bark parts use material 1 and the leaf uses material 2, which is why a document listing
// both materials yields two meshes.
const std::string plant = "<plant><root radius=\"0.1\" tex_v=\"0\" matid=\"1\">"
                          "<internode dir=\"0 0 1\" radius=\"0.05\" level=\"0\" tex_v=\"1\" matid=\"1\">"
                          "<leaf origin=\"0 0 1\" dir=\"0 1 0\" normal=\"0 0 1\" matid=\"2\"/>"
                          "<node radius=\"0.04\" tex_v=\"1\" matid=\"1\"/>"
                          "</internode></root></plant>";

// One run of the reader over a document, as the dispatcher makes it.
struct Load
{
    // The mesh-loader switch is global, so both the normal and the exceptional path set it back to
    // true and end both captures. Otherwise one failing load would leave later tests with the
    // loader off and output still redirected.
    explicit Load(const std::string& text, bool meshLoader = true)
    {
        const auto file = TextFile(text);
        Orv_EnableMeshLoader(meshLoader);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try
        {
            // All but the file and loader are out-parameters; billboard starts true so a test can
            // see the reader clear it.
            LoadLipf(formatData, *file, PlantTest::TestLoader(), variant, billboard);
        }
        catch (...)
        {
            Orv_EnableMeshLoader(true);
            out = testing::internal::GetCapturedStdout();
            err = testing::internal::GetCapturedStderr();
            throw;
        }
        Orv_EnableMeshLoader(true);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }

    // Null when the reader stored no data or stored data of another format.
    LipfModelData* Data() const { return dynamic_cast<LipfModelData*>(formatData.get()); }

    std::unique_ptr<FileFormatSpecificModelData> formatData;
    ModelVariant variant;
    bool billboard = true;
    std::string out, err;
};

TEST(LipfSignature, NeedsTheDeclarationAndTheRootName)
{
    // Detection needs the lowercase XML declaration and a root element named exactly LIPF. A
    // different case in either, no declaration or a truncated one all answer false.
    const struct
    {
        std::string text;
        bool expected;
    } cases[] = {
        {declaration + "<LIPF/>", true},
        {declaration + "<LIPF><plant/></LIPF>", true},
        {declaration + "<COLLADA/>", false},
        {declaration + "<lipf/>", false},
        {"<LIPF/>", false},
        {"<?xm", false},
        {"<?XML version=\"1.0\"?><LIPF/>", false},
    };
    for (const auto& c : cases)
    {
        const auto file = TextFile(c.text);
        EXPECT_EQ(IsLipfFile(*file), c.expected) << c.text;
        // Detection must leave the file at its start whichever answer it gives.
        EXPECT_EQ(file->GetPosition(), 0u) << c.text;
    }
}

TEST(LipfSignature, ParseErrorsThrowWithTheTestsText)
{
    const auto file = TextFile(declaration + "<LIPF><plant></LIPF>");
    try
    {
        IsLipfFile(*file);
        FAIL();
    }
    catch (const std::runtime_error& error)
    {
        // A document that fails to parse is not just "not LIPF": detection throws, and the message
        // starts with this prefix.
        EXPECT_EQ(std::string(error.what()).rfind("Error parsing file: ", 0), 0u) << error.what();
    }
}

TEST(LipfReader, DocumentProblemsLeaveOneEmptyLevelAndNoData)
{
    const struct
    {
        const char* name;
        std::string text;
        const char* out;
        const char* err;
    } cases[] = {
        {"wrong root", declaration + "<LIPFX/>", "Load LIPF!\n", "LIPF Error: No valid file, root node name mismatch!\n"},
        {"no plant", declaration + "<LIPF/>", "Load LIPF!\nLIPF: Loading...\n", "LIPF Error: Plant not found!\n"},
        {"no root", declaration + "<LIPF><plant><Root/></plant></LIPF>", "Load LIPF!\nLIPF: Loading...\n",
         "LIPF Error: Root Node not found!\n"},
        {"material without id",
         declaration + "<LIPF><material_list><material id=\"1\"/><material ID=\"2\"/></material_list>" + plant + "</LIPF>",
         "Load LIPF!\nError\n", ""},
    };
    for (const auto& c : cases)
    {
        // Every early exit leaves the same shape: one empty level, billboard false and no format
        // data. The last case shows that materials are read before the plant. A material with ID
        // instead of id stops the load before "LIPF: Loading..." and reports on stdout, not
        // stderr.
        const Load load(c.text);
        EXPECT_FALSE(load.billboard) << c.name;
        ASSERT_EQ(load.variant.size(), 1u) << c.name;
        EXPECT_TRUE(load.variant[0].empty()) << c.name;
        EXPECT_EQ(load.formatData, nullptr) << c.name;
        EXPECT_EQ(load.out, c.out) << c.name;
        EXPECT_EQ(load.err, c.err) << c.name;
    }
}

TEST(LipfReader, ParseErrorsThrowWithTheReadersText)
{
    try
    {
        const Load load(declaration + "<LIPF><plant></LIPF>");
        FAIL();
    }
    catch (const std::runtime_error& error)
    {
        // The reader's own parse failure puts "LIPF Error: " ahead of the parser's text.
        EXPECT_EQ(std::string(error.what()).rfind("LIPF Error: Error parsing file: ", 0), 0u) << error.what();
    }
}

TEST(LipfReader, MaterialsTakeDefaultsAndTheFirstOfEachId)
{
    // The mesh loader is off here, so only materials and the skeleton are read.
    const Load load(declaration +
                    "<LIPF><material_list>"
                    "<material id=\"2\"><diffuse>0.1 0.2 0.3</diffuse><specular> 1 0.5\n0.25 </specular>"
                    "<shine>0.75</shine><texture> a b.png </texture></material>"
                    "<material id=\"2\"><diffuse>1 1 1</diffuse></material>"
                    "<material id=\"5\"/>"
                    "<material id=\"6\"><diffuse>0.5</diffuse></material>"
                    "</material_list>" +
                    plant + "</LIPF>",
                    false);
    ASSERT_NE(load.Data(), nullptr);
    // Of the two materials with id 2 the first wins. Numbers may be split by any whitespace,
    // including newlines, and the texture text keeps its surrounding spaces.
    const LipfMaterial& two = load.Data()->GetMaterial(2);
    EXPECT_EQ(two.diffuse, (std::array<float, 3>{{0.1f, 0.2f, 0.3f}}));
    EXPECT_EQ(two.specular, (std::array<float, 3>{{1.0f, 0.5f, 0.25f}}));
    EXPECT_EQ(two.shine, 0.75f);
    EXPECT_EQ(two.texture, " a b.png ");
    const LipfMaterial& five = load.Data()->GetMaterial(5);
    // A material with no children takes the defaults: diffuse 0.8 in each channel, specular and
    // shine 0, and no texture.
    EXPECT_EQ(five.diffuse, (std::array<float, 3>{{0.8f, 0.8f, 0.8f}}));
    EXPECT_EQ(five.specular, (std::array<float, 3>{{0.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(five.shine, 0.0f);
    EXPECT_EQ(five.texture, "");
    // Components a short text does not give keep their default.
    EXPECT_EQ(load.Data()->GetMaterial(6).diffuse, (std::array<float, 3>{{0.5f, 0.8f, 0.8f}}));
    // Looking up an id the list does not hold throws rather than answering a default.
    EXPECT_THROW(load.Data()->GetMaterial(1), std::runtime_error);
}

TEST(LipfReader, WithoutMaterialsTheSkeletonIsKeptButNoMeshIsMade)
{
    // Without materials the reader still runs the query and geometry stages, yet it makes no mesh.
    const Load load(declaration + "<LIPF>" + plant + "</LIPF>");
    ASSERT_NE(load.Data(), nullptr);
    EXPECT_NE(load.Data()->skeleton.root, nullptr);
    EXPECT_TRUE(load.Data()->GetMaterials().empty());
    ASSERT_EQ(load.variant.size(), 1u);
    EXPECT_TRUE(load.variant[0].empty());
    EXPECT_EQ(load.out, "Load LIPF!\nLIPF: Loading...\nLIPF: Prepare Query...\nLIPF: Create Geometry...\n");
}

TEST(LipfReader, WithTheMeshLoaderOffOnlySkeletonAndMaterialsAreRead)
{
    const std::string text = declaration + "<LIPF><material_list><material id=\"1\"/><material id=\"2\"/></material_list>" +
                             plant + "</LIPF>";
    const Load off(text, false);
    ASSERT_NE(off.Data(), nullptr);
    EXPECT_NE(off.Data()->skeleton.root, nullptr);
    EXPECT_EQ(off.Data()->GetMaterials().size(), 2u);
    EXPECT_TRUE(off.variant.at(0).empty());
    // With the loader off, output stops after "LIPF: Loading...", so the query and geometry stages
    // never run.
    EXPECT_EQ(off.out, "Load LIPF!\nLIPF: Loading...\n");

    const Load on(text);
    EXPECT_EQ(on.variant.at(0).size(), 2u); // bark and leaf
}

TEST(LipfReader, AMissingTextureImageFailsTheLoadAndKeepsNoData)
{
    // A texture image that the file names but that is missing makes LoadLipf throw, and no format
    // data is kept.
    const auto file = PlantTest::OpenFile(Fixture("missing-texture.lipf"));
    std::unique_ptr<FileFormatSpecificModelData> formatData;
    ModelVariant variant;
    bool billboard = true;
    testing::internal::CaptureStdout();
    EXPECT_THROW(LoadLipf(formatData, *file, PlantTest::TestLoader(), variant, billboard), std::runtime_error);
    // Only stdout is captured, so the failure's stderr text reaches the test log.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(formatData, nullptr);
}

// Models loaded through the system's dispatcher.
class LipfModel : public ::testing::Test
{
protected:
    // Each test gets a fresh view. TearDown destroys every model the test loaded before it
    // destroys the view.
    void SetUp() override { CreateView(&viewCell); }
    void TearDown() override
    {
        for (ModelHandle model : models)
            DestroyModel(model);
        DestroyView(&viewCell);
    }

    // Every handle is recorded for TearDown, and the loader's progress output is captured and
    // dropped.
    ModelHandle LoadFile(Assets::File& file)
    {
        testing::internal::CaptureStdout();
        ModelHandle model = LoadModel(&viewCell, PlantTest::TestLoader(), file);
        testing::internal::GetCapturedStdout();
        models.push_back(model);
        return model;
    }
    ModelHandle LoadPath(const std::string& path) { return LoadFile(*PlantTest::OpenFile(path)); }

    template <class F>
    F Extension(const char* name)
    {
        // Extensions are found by name as untyped pointers, so F must match the named function's
        // signature.
        return reinterpret_cast<F>(GetExtensionFunction(name));
    }

    View* viewCell = nullptr;
    std::vector<ModelHandle> models;
};

TEST_F(LipfModel, TheSamplePlantLoadsWithTexturedBarkAndLeaves)
{
    const ModelHandle model = LoadPath(std::string(ARBOR_SOURCE_DIR) + "/samples/sample.lipf");
    // The sample plant has a single level of detail with one bark and one leaf mesh, both textured
    // from images 64 pixels wide.
    EXPECT_EQ(GetMaxLodLevel(model), 0);
    ASSERT_EQ(GetNumMeshes(model, 0), 2u);
    for (std::size_t m = 0; m < 2; ++m)
    {
        const Mesh* mesh = GetMesh(model, m, 0);
        const Triangle* t;
        std::size_t n;
        mesh->GetTriangles(t, n);
        EXPECT_GT(n, 100u);
        // Both materials have images: textures bigger than one pixel.
        std::uint32_t w, h;
        mesh->GetReflectivityTexture()->GetMipmapSize(0, w, h);
        EXPECT_EQ(w, 64u);
        const MeshVertex* v;
        mesh->GetVertices(v, n);
        for (std::size_t k = 0; k < n; ++k)
        {
            // Normals must be unit length, to within 1e-3 in squared length. Zero vectors, with a
            // squared length below 1e-12, are also accepted.
            const float l2 = v[k].normal[0] * v[k].normal[0] + v[k].normal[1] * v[k].normal[1] + v[k].normal[2] * v[k].normal[2];
            ASSERT_TRUE(std::fabs(l2 - 1.0f) < 1e-3f || l2 < 1e-12f) << "vertex " << k;
        }
    }
    // A tree standing on the origin, a few metres tall.
    EXPECT_LT(GetBoundingBoxMin(model, 2), 0.01f);
    EXPECT_GT(GetBoundingBoxMax(model, 2), 3.0f);
    EXPECT_FALSE(Orv_HasBillboardCloudLod(model));

    const auto getSkeleton = Extension<GetSkeletonFunction>("Orv_GetSkeleton");
    const skel::Skeleton* skeleton = getSkeleton(model);
    ASSERT_NE(skeleton, nullptr);
    ASSERT_NE(skeleton->root, nullptr);
    EXPECT_EQ(skeleton->root->internodes.size(), 1u);
    // Repeated calls hand back the same skeleton pointer.
    EXPECT_EQ(getSkeleton(model), skeleton);
    EXPECT_EQ(Extension<GetSkeletonTextureFunction>("Orv_GetSkeletonTexture")(model, 1), "sample-leaf.png");
    EXPECT_EQ(Extension<GetSkeletonColourFunction>("Orv_GetSkeletonDiffuse")(model, 0)[0], 0.42f);
    EXPECT_EQ(Extension<GetSkeletonColourFunction>("Orv_GetSkeletonSpecular")(model, 1)[2], 0.15f);
    EXPECT_EQ(Extension<GetSkeletonShineFunction>("Orv_GetSkeletonShine")(model, 1), 0.3f);
    // An id that is not among the model's materials makes the shine accessor throw "material not
    // found".
    try
    {
        Extension<GetSkeletonShineFunction>("Orv_GetSkeletonShine")(model, 99);
        FAIL();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "material not found");
    }
}

TEST_F(LipfModel, SkeletonFunctionsOnAModelOfAnotherFormat)
{
    const auto file = PlantTest::BytesFile({0x4D, 0x4D, 0, 0}); // accepted by the 3ds test, no data
    const ModelHandle model = LoadFile(*file);
    EXPECT_EQ(Orv_GetSkeleton(model), nullptr);
    // Unary plus turns each captureless lambda into a plain function pointer, so the braced list
    // has one element type. Every material accessor must throw on a model with no LIPF data, while
    // Orv_GetSkeleton just returns null.
    for (auto call : {+[](ModelHandle m) { Orv_GetSkeletonDiffuse(m, 0); },
                      +[](ModelHandle m) { Orv_GetSkeletonSpecular(m, 0); },
                      +[](ModelHandle m) { Orv_GetSkeletonShine(m, 0); },
                      +[](ModelHandle m) { Orv_GetSkeletonTexture(m, 0); }})
    {
        try
        {
            call(model);
            FAIL();
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "no lipf model data found");
        }
    }
}

TEST_F(LipfModel, MeshesWithoutImagesShareTheWhiteTextureAcrossLoads)
{
    // The same file is loaded twice. The bark meshes, which have no image, both point at the one
    // white texture from GetLipfWhiteTexture. The leaf image becomes a separate texture in each
    // load.
    const ModelHandle first = LoadPath(Fixture("textured.lipf"));
    const ModelHandle second = LoadPath(Fixture("textured.lipf"));
    ASSERT_EQ(GetNumMeshes(first, 0), 2u);
    // Material 1 (bark, no image) comes before material 3 (leaf, with image).
    const Mesh* bark1 = GetMesh(first, 0, 0);
    const Mesh* bark2 = GetMesh(second, 0, 0);
    EXPECT_EQ(bark1->GetReflectivityTexture(), bark2->GetReflectivityTexture());
    EXPECT_EQ(bark1->GetReflectivityTexture(), GetLipfWhiteTexture());
    EXPECT_NE(GetMesh(first, 1, 0)->GetReflectivityTexture(), GetMesh(second, 1, 0)->GetReflectivityTexture());
    // The material's diffuse colour reaches the leaf mesh's surface data.
    EXPECT_EQ(GetMesh(first, 1, 0)->GetSurface()->GetData().diffuse[1], 0.2f);
}

} // namespace
