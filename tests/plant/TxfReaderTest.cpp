/*
 * Tests the TXF text reader by writing documents built with the TxfDocument helpers to one file in
 * a per-suite folder, then loading that file through ReaderTest::LoadedModel or
 * ReaderTest::LoadError. The suite setup first creates two PNG images of different widths for the
 * documents to name. Each test overwrites the same model.txf, so a model must be loaded from the
 * path Write returns before the next Write. The checks cover the level shape of a header-only
 * file, how sets become meshes with texture, colour and ids, number parsing under a comma-decimal
 * global locale, the exact error texts, and signature detection on in-memory files.
 */
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/Texture.h"
#include "plant/readers/txf/TxfReader.h"

#include "PlantTestFiles.h"
#include "ReaderFixtures.h"
#include "TxfDocuments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using ReaderTest::LoadedModel;
using ReaderTest::LoadError;
using namespace TxfDocument;

namespace {

class TxfReaderTest : public ::testing::Test
{
protected:
    // Runs once before any test in the suite. The images are 2 and 8 pixels wide, so a test can
    // tell which file a texture number resolved to from the width of mipmap 0.
    static void SetUpTestSuite()
    {
        folder = ReaderTest::Folder("txf");
        ReaderTest::MakePng(folder + "/small.png", 2, 2, "rgba(255,0,0,1)");
        ReaderTest::MakePng(folder + "/large.png", 8, 8, "rgba(0,255,0,1)");
    }
    // Every call writes to the same path and replaces what an earlier call wrote.
    static std::string Write(const std::string& text)
    {
        const std::string path = folder + "/model.txf";
        ReaderTest::WriteText(path, text);
        return path;
    }
    static std::string folder;
};

std::string TxfReaderTest::folder;

TEST_F(TxfReaderTest, FormatLineOnlyGivesOneEmptyLevel)
{
    LoadedModel model(Write(kHeader));
    ASSERT_EQ(1u, model->GetVariants().size());
    ASSERT_EQ(1u, model->GetVariants()[0].size());
    EXPECT_TRUE(model->GetVariants()[0][0].empty());
    EXPECT_FALSE(model->HasBillboardCloudLod());
}

TEST_F(TxfReaderTest, SetsBecomeMeshesWithTheirTextureAndColour)
{
    // Texture 3 is defined twice, first as small.png and then as large.png. The width check below
    // expects 2, so the first definition is the one kept. The second set has no vertices and only
    // two index values.
    const std::string text = kHeader + "comment words between blocks\n" + Textures({{3, "small.png"}}) +
                             Textures({{3, "large.png"}, {4, "large.png"}}) + Colours(7, "12.5") + Infos() +
                             [] { SetSpec s = Triangle3(); s.texture = 3; s.colour = 7; return Set(s); }() +
                             [] { SetSpec s; s.texture = 4; s.colour = 7; s.indexValues = 2; return Set(s); }();
    LoadedModel model(Write(text));
    const LodLevel& level = model->GetVariants()[0][0];
    ASSERT_EQ(2u, level.size());
    const Mesh& mesh = *level[0];
    const MeshVertex* v;
    std::size_t count;
    mesh.GetVertices(v, count);
    ASSERT_EQ(3u, count);
    // The eight floats of the first vertex are compared as one list, so a mismatch prints every
    // component at once.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 0, 0, 1, 0.5f, 0.25f}),
              std::vector<float>({v[0].position[0], v[0].position[1], v[0].position[2], v[0].normal[0],
                                  v[0].normal[1], v[0].normal[2], v[0].texCoord[0], v[0].texCoord[1]}));
    EXPECT_EQ(255, v[2].colour[3]);
    const Triangle* t;
    mesh.GetTriangles(t, count);
    ASSERT_EQ(2u, count);
    EXPECT_EQ(2u, t[1].index[0]);
    std::uint32_t w, h;
    mesh.GetReflectivityTexture()->GetMipmapSize(0, w, h);
    EXPECT_EQ(2u, w) << "the first texture 3 is kept";
    const SurfaceData& surface = mesh.GetSurface()->GetData();
    EXPECT_FLOAT_EQ(12.5f, surface.shininess);
    EXPECT_FLOAT_EQ(0.75f, surface.diffuse[2]);
    EXPECT_FLOAT_EQ(0.375f, surface.specular[2]);
    EXPECT_EQ(0, mesh.GetPassFlag());
    EXPECT_FALSE(mesh.HasNormalMap());
    // No vertices and fewer than three index values still make a mesh.
    level[1]->GetVertices(v, count);
    EXPECT_EQ(0u, count);
    // Ids follow creation order here: the surface gets a lower id than the mesh that uses it, and
    // the first set's mesh a lower id than the second's.
    EXPECT_LT(mesh.GetSurface()->GetData().id, mesh.GetId());
    EXPECT_LT(mesh.GetId(), level[1]->GetId());
}

// Numbers are C-locale text even when the process runs under a comma-decimal locale.
struct CommaDecimal : std::numpunct<char>
{
    // The facet uses ',' as the decimal point, '.' as the thousands separator and groups of three,
    // so a locale-sensitive parse would not read "12.5" as twelve and a half.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(TxfReaderTest, CommaDecimalLocaleReadsTheSameNumbers)
{
    const std::string text = kHeader + Textures({{1, "small.png"}}) + Colours(1, "12.5") + Set(Triangle3());
    // std::locale::global returns the locale it replaces. The new locale owns the facet pointer,
    // and std::locale::classic keeps every other category as in the C locale.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    float shininess = 0;
    std::string error;
    // Exceptions are caught here, not left to propagate, so the global locale is always restored
    // below; otherwise a throwing load would leave the comma locale in place for later tests.
    try
    {
        LoadedModel model(Write(text));
        shininess = model->GetVariants()[0][0][0]->GetSurface()->GetData().shininess;
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    std::locale::global(previous);
    EXPECT_EQ("", error);
    EXPECT_FLOAT_EQ(12.5f, shininess);
}

TEST_F(TxfReaderTest, Errors)
{
    const std::string good = Textures({{1, "small.png"}}) + Colours(1, "1");
    // Each document must fail with exactly this message. Several messages end in ": " with nothing
    // after it, which is what the reader reports when the token it finds is empty.
    struct Case
    {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"carriage return before a block", kHeader + good + [] { SetSpec s = Triangle3(); s.lineBreak = "\r\n"; return Set(s); }(),
         "line break 0x0a expected"},
        {"wrong opening token", kHeader + "<Infos>\n<layer> 1 </layer>\n</Infos>\n", "invalid token: <layer>"},
        {"number that does not parse", kHeader + "<Textures>\n<tex_number> x </tex_number>\n</Textures>\n",
         "end token expected, found: "},
        {"block cut off", kHeader + "<Colors>\n<col_number> 1 </col_number>\n", "invalid token: "},
        {"undefined texture", kHeader + good + [] { SetSpec s = Triangle3(); s.texture = 2; return Set(s); }(),
         "undefined texture number: 2"},
        {"undefined colour", kHeader + good + [] { SetSpec s = Triangle3(); s.colour = 9; return Set(s); }(),
         "undefined colour number: 9"},
        {"colours defined after the set", kHeader + Textures({{1, "small.png"}}) + Set(Triangle3()) + Colours(1, "1"),
         "undefined colour number: 1"},
        {"vertex count beyond the file", kHeader + good + [] { SetSpec s = Triangle3(); s.vertexCount = "2000000000"; return Set(s); }(),
         "TXF record count exceeds the file"},
        {"triangle index beyond the vertices", kHeader + good + [] { SetSpec s = Triangle3(); s.indices[4] = 3; return Set(s); }(),
         "mesh triangle index out of range"},
    };
    // LoadError returns the error text, and c.name labels the failing case in the output.
    for (const Case& c : cases)
        EXPECT_EQ(c.error, LoadError(Write(c.text))) << c.name;
    // For a texture file that does not exist, only the presence of the file name is checked, not
    // the rest of the message.
    const std::string missing = LoadError(Write(kHeader + Textures({{1, "absent.png"}})));
    EXPECT_NE(std::string::npos, missing.find("absent.png")) << missing;
}

// These checks use in-memory files from PlantTest::BytesFile and call the Loader functions
// directly, without going through LoadedModel.
TEST_F(TxfReaderTest, SignatureAndFirstToken)
{
    Orvelin::API::Plant::ModelVariant levels;
    bool cloud = true;
    // A format line with version 0.90 is refused both by IsTxfFile and by LoadTxf, which throws
    // std::invalid_argument.
    const std::string notTxf = "<?txf_version='0.90'?>\n";
    const auto file = PlantTest::BytesFile(std::vector<unsigned char>(notTxf.begin(), notTxf.end()));
    EXPECT_FALSE(Loader::IsTxfFile(*file));
    EXPECT_THROW(Loader::LoadTxf(levels, *file, PlantTest::TestLoader(), &cloud), std::invalid_argument);
    // The format line is followed directly by "<Set>" with no line break. IsTxfFile accepts it and
    // rewinds to 0, but LoadTxf rejects it with the version message checked below.
    const std::string glued = "<?txf_version='0.91'?><Set>";
    const auto gluedFile = PlantTest::BytesFile(std::vector<unsigned char>(glued.begin(), glued.end()));
    EXPECT_TRUE(Loader::IsTxfFile(*gluedFile));
    EXPECT_EQ(0u, gluedFile->GetPosition());
    try
    {
        Loader::LoadTxf(levels, *gluedFile, PlantTest::TestLoader(), &cloud);
        // Reached only if LoadTxf returns normally, which this case treats as a failure.
        ADD_FAILURE() << "a first token longer than the format line loads";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ("invalid file format, TXF 0.91 expected", e.what());
    }
}

} // namespace
