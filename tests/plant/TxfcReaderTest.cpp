/*
 * Tests the binary TXFC reader by building TxfcFile values in memory, serialising them with
 * ArborTools::WriteTxfc into a per-suite folder, and loading them back. BaseFile gives a small
 * valid model whose two cloud tables each test chooses. Tests then change record fields, or patch
 * raw words with PutWord, to reach specific error paths. Describe reduces a variant to a compact
 * string, so a whole level layout is compared in one expectation. The tests cover signature
 * detection, level shapes of the default and leafless variants, mesh sharing, vertex, surface and
 * texture conversion, normal-map lookup and fallbacks, error texts, the cloud vertex budget,
 * truncation and huge counts.
 */
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/txf/TxfReader.h"
#include "plant/readers/txfc/TxfcReader.h"
#include "txfc/TxfcWriter.h"

#include "PlantTestFiles.h"
#include "ReaderFixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using namespace Orvelin::API::Plant::Loader;
using ReaderTest::Bytes;
using ReaderTest::LoadedModel;
using ReaderTest::LoadError;

namespace {

// Element e of a cloud group starts at vertex 8 e; vertex i sits at x = i so that a mesh tells
// which run it was cut from.
std::vector<TxfcCloudVertex> CloudVertices(unsigned count)
{
    // Each vertex gets a second position 0.5 beyond its first, second normal z 2 against 1, and
    // different second texture coordinates. A test can then tell whether a mesh carries the first
    // or the second half of each pair.
    std::vector<TxfcCloudVertex> vertices(count);
    for (unsigned i = 0; i < count; ++i)
    {
        TxfcCloudVertex& v = vertices[i];
        // Clears every byte, so all fields not set below are zero in the written file.
        std::memset(&v, 0, sizeof v);
        v.position[0] = float(i);
        v.position2[0] = float(i) + 0.5f;
        v.normal[2] = 1.0f;
        v.normal2[2] = 2.0f;
        v.texCoord[0] = 0.25f;
        v.texCoord2[0] = 0.75f;
        v.texCoordNormalMap[1] = 0.125f;
        v.texCoordNormalMap2[1] = 0.875f;
    }
    return vertices;
}

// normalLength sets only the normal's y component. The trunk below uses lengths 0.5 and 3.0, and
// the detail test expects both to load as 1.0.
TxfcVertex FullVertex(float x, float normalLength)
{
    TxfcVertex v;
    std::memset(&v, 0, sizeof v);
    v.position[0] = x;
    v.normal[1] = normalLength;
    v.texCoord[0] = x * 0.5f;
    return v;
}

// A small valid file: a pass-0 trunk, a pass-1 leaf mesh, cloud groups long enough for the
// tables of every test (leaf group 28 vertices, leafless group 16), tables set by the caller.
TxfcFile BaseFile(std::vector<std::uint32_t> leafTable, std::vector<std::uint32_t> leaflessTable)
{
    TxfcFile f;
    std::memset(&f.header, 0, sizeof f.header);
    f.header.texelFactor = 0.5f;
    f.header.scale0 = 1.0f;
    f.header.scale1 = 2.0f;
    // Material group 0 holds two materials and group 1 holds one. The shininess values 200 and -5
    // are expected to load as 128 and 0 in the detail test.
    f.materialGroups = {{{{0.1f, 0.2f, 0.3f}, 0.4f, {0.5f, 0.6f, 0.7f}, 200.0f}, {{1, 1, 1}, 0, {0, 0, 0}, -5.0f}},
                        {{{0.2f, 0.2f, 0.2f}, 0, {0, 0, 0}, 10.0f}}};
    TxfcMeshRecord<TxfcVertex> trunk;
    trunk.textureName = "bark.png";
    // The loaded normal map does not come from this name. The detail test expects the default map
    // because "bark_N.png" does not exist.
    trunk.normalMapName = "ignored.png";
    trunk.vertices = {FullVertex(0, 0.5f), FullVertex(1, 3.0f), FullVertex(2, 1.0f)};
    trunk.indices = {0, 1, 2};
    TxfcMeshRecord<TxfcVertex> leaves;
    leaves.textureName = "leaf.png";
    leaves.pass = 1;
    leaves.material = 1;
    leaves.vertices = {FullVertex(5, 1), FullVertex(6, 1), FullVertex(7, 1)};
    leaves.indices = {2, 1, 0};
    f.meshes = {trunk, leaves};
    f.leafTable = std::move(leafTable);
    f.leaflessTable = std::move(leaflessTable);
    f.leaflessGroup.textureName = "cloud.png";
    f.leaflessGroup.normalMapName = "cloud_N.png";
    f.leaflessGroup.materialGroup = 1;
    // The leafless group has 16 vertices, two elements of 8. The leaf group has 28 vertices, so
    // element 4 would start at vertex 32, past its end.
    f.leaflessGroup.vertices = CloudVertices(16);
    f.leafGroup.materialGroup = 1;
    f.leafGroup.vertices = CloudVertices(28);
    f.auxGroup.vertexCount = 2;
    f.arrays[1].assign(kTxfcArrayRecordSize, 7);
    return f;
}

void PutWord(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    // Copies the value in host byte order; bytes must already hold at least offset + 4 bytes.
    std::memcpy(&bytes[offset], &value, 4);
}

[[maybe_unused]] std::size_t FieldsOf(const TxfcMeshRecord<TxfcVertex>& record, std::size_t start)
{
    // Each name is preceded by a 4-byte word and followed by one byte. For the trunk's "bark.png"
    // (8) and "ignored.png" (11) this gives start + 4 + 8 + 1 + 4 + 11 + 1 = start + 29.
    return start + 4 + record.textureName.size() + 1 + 4 + record.normalMapName.size() + 1;
}

class TxfcReaderTest : public ::testing::Test
{
protected:
    // The image widths differ (bark 4, leaf 8, cloud 16, most normal maps 2, two.dots_N 4), so a
    // loaded texture can be identified by its width. broken_N.png holds text that is not an image,
    // and "nodot" is a PNG whose name has no dot.
    static void SetUpTestSuite()
    {
        folder = ReaderTest::Folder("txfc");
        ReaderTest::MakePng(folder + "/bark.png", 4, 4, "rgba(100,50,25,1)");
        ReaderTest::MakePng(folder + "/leaf.png", 8, 8, "rgba(0,200,0,0.5)");
        ReaderTest::MakePng(folder + "/cloud.png", 16, 8, "rgba(0,100,0,0.5)");
        ReaderTest::MakePng(folder + "/cloud_N.png", 2, 2, "rgba(128,128,255,1)");
        ReaderTest::MakePng(folder + "/leaf_N.png", 2, 2, "rgba(128,128,255,1)");
        ReaderTest::MakePng(folder + "/hatch0.png", 2, 2, "rgba(1,2,3,1)");
        ReaderTest::MakePng(folder + "/two.dots_N.png", 4, 2, "rgba(128,128,255,1)");
        ReaderTest::MakePng(folder + "/two.dots.png", 4, 4, "rgba(10,20,30,1)");
        ReaderTest::WriteText(folder + "/broken_N.png", "not an image");
        ReaderTest::MakePng(folder + "/broken.png", 4, 4, "rgba(10,20,30,1)");
        ReaderTest::MakePng(folder + "/nodot", 4, 4, "rgba(10,20,30,1)");
    }

    static std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder + "/" + name;
        ReaderTest::WriteFile(path, bytes);
        return path;
    }
    // Serialises the content with WriteTxfc and writes the bytes under the given name.
    static std::string Write(const std::string& name, const TxfcFile& content)
    {
        return Write(name, ArborTools::WriteTxfc(content));
    }

    static std::string folder;
};

std::string TxfcReaderTest::folder;

// What a mesh is, for comparing level shapes: "f<pass>" for a full-detail mesh,
// "c<first x>/<vertices>/<triangles><m if morphing>" for a cloud mesh.
std::string Describe(const Mesh& mesh)
{
    const MeshVertex* v;
    std::size_t vertices, triangles;
    const Triangle* t;
    mesh.GetVertices(v, vertices);
    mesh.GetTriangles(t, triangles);
    const MorphVertex* m;
    std::size_t morphs;
    mesh.GetMorphVertices(m, morphs);
    // A mesh with no morph vertices counts as full detail and is described by its pass flag alone.
    if (morphs == 0)
        return "f" + std::to_string(mesh.GetPassFlag());
    std::ostringstream out;
    out << "c" << v[0].position[0] << "/" << vertices << "/" << triangles;
    // CloudVertices puts each second position 0.5 past the first, so the two differ only when the
    // mesh draws from the second half of the pairs; equal values mean a mesh that does not morph.
    if (m[0].position2[0] != v[0].position[0])
        out << "m";
    return out.str();
}

std::string Describe(const ModelVariant& variant)
{
    std::string text;
    for (std::size_t l = 0; l < variant.size(); ++l)
    {
        // Levels are joined with " | " and meshes with ",", so an empty level shows as nothing
        // between two separators or after the last one.
        text += l ? " | " : "";
        for (std::size_t m = 0; m < variant[l].size(); ++m)
            text += (m ? "," : "") + Describe(*variant[l][m]);
    }
    return text;
}

TEST_F(TxfcReaderTest, SignatureNeedsHeaderVersionAndDeclarations)
{
    const Bytes valid = ArborTools::WriteTxfc(BaseFile({}, {}));
    const std::string txf = "<?txf_version='0.91'?>\n<Textures>\n<tex_number> 1 </tex_number>\n<tex_name> a.png "
                            "</tex_name>\n</Textures>\n";
    // Confirms that byte 64 of the TXF text really is 't', so the last case puts that byte at the
    // position the signature check looks at.
    ASSERT_EQ('t', txf[64]);
    struct Case
    {
        const char* name;
        std::function<Bytes()> make;
        bool txfc;
    } cases[] = {
        {"valid", [&] { return valid; }, true},
        {"64 bytes", [&] { return Bytes(valid.begin(), valid.begin() + 64); }, false},
        {"65 bytes with t", [&] { return Bytes(valid.begin(), valid.begin() + 65); }, false},
        {"one byte short of a header", [&] { return Bytes(valid.begin(), valid.begin() + 363); }, false},
        {"3dm signature", [&] { Bytes b = valid; std::memcpy(b.data(), "3D Geometry File Format", 23); return b; }, false},
        {"byte 65 not 0", [&] { Bytes b = valid; b[65] = 1; return b; }, false},
        {"mesh declaration", [&] { Bytes b = valid; PutWord(b, 68 + 8, 0x20020000); return b; }, false},
        {"cloud declaration", [&] { Bytes b = valid; PutWord(b, 132 + 28, 0x20010000); return b; }, false},
        {"aux declaration end", [&] { Bytes b = valid; PutWord(b, 196 + 24, 0); return b; }, false},
        {"words after the end marker", [&] { Bytes b = valid; PutWord(b, 68 + 20, 0x12345678); PutWord(b, 196 + 28, 1); return b; }, true},
        {"TXF with t at 64", [&] { return Bytes(txf.begin(), txf.end()); }, false},
    };
    for (const Case& c : cases)
    {
        const Bytes bytes = c.make();
        const auto file = PlantTest::BytesFile(bytes);
        file->Seek(0);
        EXPECT_EQ(c.txfc, IsTxfcFile(*file)) << c.name;
        // IsTxfcFile must leave the file position at 0 whether it accepts the file or not.
        EXPECT_EQ(0u, file->GetPosition()) << c.name;
    }
    const auto txfFile = PlantTest::BytesFile(Bytes(txf.begin(), txf.end()));
    EXPECT_TRUE(IsTxfFile(*txfFile));
}

TEST_F(TxfcReaderTest, LevelShapesOfBothVariants)
{
    struct Case
    {
        // a is the leaf table and b the leafless table. lodBase 0 is the value the cases use for
        // unset.
        std::vector<std::uint32_t> a, b;
        const char* defaultLevels;
        const char* leaflessLevels;
        std::int32_t lodBase;
    } cases[] = {
        {{}, {}, "f0,f1", "f0,f1", 0},
        // One leaf entry: level 1 is empty in both variants and lodBase stays unset.
        {{0}, {}, "f0,f1 | ", "f0,f1 | ", 0},
        // Leaf entries without a leafless table: no leafless part anywhere.
        {{0, 1, 2}, {}, "f0,f1 | c0/8/4m | c8/12/6m | ", "f0,f1 |  |  | ", 23},
        {{}, {0, 1}, "f0,f1 |  | ", "f0,f1 | c0/8/4 | c8/8/4", 8},
        {{0, 1, 2, 3}, {0, 1},
         "f0,f1 | c0/8/4m,f0 | c8/8/4m,c0/8/4 | c16/12/6m | ",
         "f0,f1 | f0 | c0/8/4 | c0/8/4 | c0/8/4", 10}, // the leafless run's level 1 (bark, 4 wide) decides
    };
    for (const Case& c : cases)
    {
        const std::string path = Write("shape.txfc", BaseFile(c.a, c.b));
        LoadedModel model(path);
        ASSERT_EQ(2u, model->GetVariants().size());
        EXPECT_TRUE(model->HasBillboardCloudLod());
        const std::string shape = std::to_string(c.a.size()) + "/" + std::to_string(c.b.size());
        EXPECT_EQ(c.defaultLevels, Describe(model->GetVariants()[0])) << shape;
        EXPECT_EQ(c.leaflessLevels, Describe(model->GetVariants()[1])) << shape;
        EXPECT_EQ(c.lodBase, model->GetLodBase()) << shape;
    }
}

TEST_F(TxfcReaderTest, CloudMeshesShareFullDetailMeshesButNotEachOther)
{
    LoadedModel model(Write("share.txfc", BaseFile({0, 1, 2, 3}, {0, 1})));
    const ModelVariant& leafless = model->GetVariants()[1];
    // Both leafless levels hold the same pass-0 mesh pointer, while the cloud meshes at levels 2
    // and 3 are separate objects even though both describe as "c0/8/4".
    EXPECT_EQ(leafless[0][0], leafless[1][0]); // the pass-0 mesh itself
    EXPECT_NE(leafless[2][0], leafless[3][0]);
    EXPECT_NE(model->GetVariants()[0][0][0], leafless[0][0]); // each run builds its own
    const Mesh& morphing = *model->GetVariants()[0][1][0];
    EXPECT_TRUE(morphing.HasObjectSpaceNormalMap());
    EXPECT_FALSE(morphing.HasNormalMap());
    EXPECT_EQ(1, morphing.GetPassFlag());
    const MorphVertex* m;
    std::size_t count;
    morphing.GetMorphVertices(m, count);
    // The morphing leaf-run mesh carries the second-half values (normal z 2.0, normal-map v 0.875)
    // in its morph data. The leafless mesh below holds the first-half values 1.0 and 0.125 in the
    // same fields.
    EXPECT_FLOAT_EQ(2.0f, m[0].normal2[2]);
    EXPECT_FLOAT_EQ(0.875f, m[0].texCoordNormalMap2[1]);
    const Mesh& still = *leafless[2][0];
    still.GetMorphVertices(m, count);
    EXPECT_FLOAT_EQ(1.0f, m[0].normal2[2]);
    EXPECT_FLOAT_EQ(0.125f, m[0].texCoordNormalMap2[1]);
    const Triangle* t;
    still.GetTriangles(t, count);
    ASSERT_EQ(4u, count);
    // The fourth triangle of the 8-vertex run is expected as vertices {4, 6, 7}.
    EXPECT_EQ((std::vector<std::uint32_t>{4, 6, 7}), std::vector<std::uint32_t>(t[3].index, t[3].index + 3));
}

TEST_F(TxfcReaderTest, FullDetailVerticesSurfacesAndTextures)
{
    // Resets the id counter so the ids checked below start from a known value.
    ObjectIdCounter::Reset();
    LoadedModel model(Write("detail.txfc", BaseFile({}, {})));
    const Mesh& trunk = *model->GetVariants()[0][0][0];
    const MeshVertex* v;
    std::size_t count;
    trunk.GetVertices(v, count);
    ASSERT_EQ(3u, count);
    EXPECT_EQ(127, v[0].colour[0]);
    EXPECT_EQ(127, v[0].colour[3]);
    // The stored normal of length 0.5 is expected to load as unit length; vertex 1's length of 3.0
    // also loads as 1.0.
    EXPECT_FLOAT_EQ(1.0f, v[0].normal[1]);
    EXPECT_EQ(255, v[1].colour[2]);
    EXPECT_FLOAT_EQ(1.0f, v[1].normal[1]);
    EXPECT_FLOAT_EQ(128.0f, trunk.GetSurface()->GetData().shininess);
    EXPECT_FLOAT_EQ(0.4f, trunk.GetSurface()->GetData().specular4);
    EXPECT_FLOAT_EQ(0.0f, model->GetVariants()[0][0][1]->GetSurface()->GetData().shininess);
    // Three surfaces, then the two defaults, then each mesh's textures before its own id.
    EXPECT_EQ(1, trunk.GetSurface()->GetData().id);
    std::uint32_t w, h;
    trunk.GetReflectivityTexture()->GetMipmapSize(0, w, h);
    EXPECT_EQ(4u, w);
    // With surfaces at 1 to 3 and the defaults at 4 and 5, the trunk's own colour texture takes 6
    // and the trunk mesh takes 7.
    EXPECT_EQ(6, trunk.GetReflectivityTexture()->GetId());
    EXPECT_EQ(5, trunk.GetNormalMap()->GetId()); // "bark_N.png" is missing: the default map
    EXPECT_EQ(7, trunk.GetId());
    const Mesh& leaves = *model->GetVariants()[0][0][1];
    leaves.GetNormalMap()->GetMipmapSize(0, w, h);
    EXPECT_EQ(2u, w); // "leaf_N.png"
}

TEST_F(TxfcReaderTest, TextureNamesAndNormalMapNames)
{
    struct Case
    {
        const char* texture;
        // A width of 1 means the default texture was drawn instead of a file.
        std::uint32_t colourWidth; // 1: the default colour texture
        std::uint32_t normalWidth; // 1: the default normal map
    } cases[] = {
        {"two.dots.png", 4, 4},  // "_N" before the last dot
        {"hatch0.png", 1, 1},    // the default colour texture, "hatch0_N.png" is missing
        {"broken.png", 4, 1},    // a normal map that does not decode falls back
    };
    for (const Case& c : cases)
    {
        TxfcFile f = BaseFile({}, {});
        f.meshes[0].textureName = c.texture;
        LoadedModel model(Write("names.txfc", f));
        const Mesh& mesh = *model->GetVariants()[0][0][0];
        std::uint32_t w, h;
        mesh.GetReflectivityTexture()->GetMipmapSize(0, w, h);
        EXPECT_EQ(c.colourWidth, w) << c.texture;
        mesh.GetNormalMap()->GetMipmapSize(0, w, h);
        EXPECT_EQ(c.normalWidth, w) << c.texture;
    }
}

TEST_F(TxfcReaderTest, LoadErrors)
{
    struct Case
    {
        // Each change is applied to BaseFile({0, 1, 2}, {0, 1}) and must produce exactly this
        // message.
        const char* name;
        std::function<void(TxfcFile&)> change;
        const char* error;
    } cases[] = {
        {"index equal to the count", [](TxfcFile& f) { f.meshes[0].indices[1] = 3; },
         "cannot load file: invalid txfc vertex indices"},
        {"cloud index equal to the count", [](TxfcFile& f) { f.leafGroup.indices = {28}; },
         "cannot load file: invalid txfc vertex indices"},
        {"indices not in threes", [](TxfcFile& f) { f.meshes[0].indices.push_back(0); },
         "cannot load file: txfc loader: invalid number of indices"},
        {"texture name without a dot", [](TxfcFile& f) { f.meshes[0].textureName = "nodot"; },
         "cannot load file: bad cast"},
        {"missing material", [](TxfcFile& f) { f.meshes[1].material = 5; },
         "cannot load file: txfc record names no material"},
        {"zero normal", [](TxfcFile& f) { f.meshes[0].vertices[2].normal[1] = 0; },
         "cannot load file: txfc vertex without normal"},
        {"run beyond the group", [](TxfcFile& f) { f.leafTable = {0, 4}; },
         "cannot load file: txfc cloud level runs outside its group"},
        {"falling table", [](TxfcFile& f) { f.leafTable = {2, 1, 3}; },
         "cannot load file: txfc cloud level runs outside its group"},
    };
    for (const Case& c : cases)
    {
        TxfcFile f = BaseFile({0, 1, 2}, {0, 1});
        c.change(f);
        EXPECT_EQ(c.error, LoadError(Write("error.txfc", f))) << c.name;
    }
    // A texture the file names must exist even where the default is drawn instead.
    TxfcFile missing = BaseFile({}, {});
    missing.meshes[0].textureName = "nowhere.png";
    const std::string error = LoadError(Write("missing.txfc", missing));
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(0u, error.rfind("cannot load file: ", 0)) << error;
    EXPECT_NE(std::string::npos, error.find("nowhere.png")) << error;
}

// Every level from the second up repeats the first leafless run, here both elements of the
// leafless group (16 vertices); the leaf runs are empty. The budget is 32 times the 44 vertices of
// the two groups, 1408: the leafless variant of n levels holds n - 1 repeats, 88 at most.
TEST_F(TxfcReaderTest, CloudLevelsRepeatingTheFirstLeaflessRunAreHeldToTheirBudget)
{
    // A base scale of 0 leaves the fallback scale to lodBase, which then fits 32 bits however
    // many levels the file has.
    const auto levels = [](std::size_t leafEntries) {
        // Every leaf entry is 0, so each leaf run is empty. The leafless table {0, 2} covers
        // elements 0 and 1, all 16 vertices.
        TxfcFile f = BaseFile(std::vector<std::uint32_t>(leafEntries, 0), {0, 2});
        f.header.scale0 = 0.0f;
        return f;
    };
    struct Case
    {
        std::size_t leafEntries;
        const char* error;
    } cases[] = {
        {33, ""}, // as many cloud levels as a plant a pixel tall can be drawn at
        {89, ""},
        {90, "cannot load file: txfc cloud levels expand to more than 1408 vertices"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, LoadError(Write("levels.txfc", levels(c.leafEntries)))) << c.leafEntries;
    LoadedModel model(Write("levels.txfc", levels(89)));
    const ModelVariant& leafless = model->GetVariants()[1];
    ASSERT_EQ(90u, leafless.size());
    // The last level holds the whole leafless group: 16 vertices in 8 triangles.
    EXPECT_EQ("c0/16/8", Describe(*leafless[89][0]));
}

TEST_F(TxfcReaderTest, EmptyMeshRecordMakesNoMeshButItsTextureMustOpen)
{
    TxfcFile f = BaseFile({}, {});
    f.meshes[0].vertices.clear();
    f.meshes[0].indices.clear();
    ObjectIdCounter::Reset();
    LoadedModel model(Write("empty.txfc", f));
    // The trunk record with no vertices makes no mesh, so level 0 holds only the pass-1 leaf mesh.
    ASSERT_EQ(1u, model->GetVariants()[0][0].size());
    EXPECT_EQ("f1", Describe(*model->GetVariants()[0][0][0]));
    f.meshes[0].textureName = "gone.png";
    // Even though this record makes no mesh, its texture name is still opened, and a missing file
    // fails the load.
    EXPECT_NE("", LoadError(Write("empty.txfc", f)));
}

TEST_F(TxfcReaderTest, TruncationAtEveryBoundaryFailsCleanly)
{
    ArborTools::TxfcLayout layout;
    const Bytes whole = ArborTools::WriteTxfc(BaseFile({0, 1, 2}, {0, 1}), &layout);
    // The last layout boundary is the file's full length.
    ASSERT_EQ(whole.size(), layout.boundaries.back());
    std::vector<std::size_t> cuts = {0, 64, 65, 363, 364};
    for (std::size_t b : layout.boundaries)
        cuts.insert(cuts.end(), {b - 1, b, b + 1});
    for (std::size_t cut : cuts)
    {
        // Cuts at or beyond the full length are not truncations and are skipped: the whole file,
        // and one byte past the last boundary.
        if (cut >= whole.size())
            continue;
        const std::string error = LoadError(Write("cut.txfc", Bytes(whole.begin(), whole.begin() + cut)));
        // Files shorter than the header are not recognised at all. From the header on, a truncated
        // file is recognised but fails on its size.
        if (cut < kTxfcHeaderSize)
            EXPECT_EQ("unknown file format", error) << cut;
        else
            EXPECT_EQ("cannot load file: file size exceeded", error) << cut;
    }
}

// Counts that do not fit the file are refused before memory is set aside for them: the child runs
// under an address-space limit far below what any of these counts would need.
TEST_F(TxfcReaderTest, HugeCountsAllocateNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the address-space limit below leaves too little room for its shadow
    // memory, so the test is skipped.
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit allows";
#else
    ArborTools::TxfcLayout layout;
    const TxfcFile content = BaseFile({0, 1, 2}, {0, 1});
    const Bytes whole = ArborTools::WriteTxfc(content, &layout);
    const std::size_t trunkFields = FieldsOf(content.meshes[0], layout.meshOffset);
    const std::size_t cloudTables = layout.cloudOffset + kTxfcArrayRecordSize;
    // Past the table words, 4 bytes per entry, come the leafless group's name fields: 4 + 9 for
    // "cloud.png" + 1, and 4 + 11 for "cloud_N.png" + 1.
    const std::size_t leaflessFields =
        cloudTables + 4 * (content.leafTable.size() + content.leaflessTable.size()) + 4 + 9 + 1 + 4 + 11 + 1;
    const std::vector<std::pair<const char*, std::size_t>> fields = {
        {"material groups", 300}, {"mesh records", 304}, {"first array", 308}, {"second array", 312},
        {"leaf table", 320}, {"leafless table", 324}, {"material count", layout.materialOffset},
        {"texture name length", layout.meshOffset}, {"vertex count", trunkFields + 13},
        {"index count", trunkFields + 17}, {"cloud vertex count", leaflessFields + 13},
    };
    std::vector<std::string> paths;
    for (const auto& field : fields)
        for (std::uint32_t value : {0xFFFFFFFFu, 0x0FFFFFFFu})
        {
            Bytes bytes = whole;
            PutWord(bytes, field.second, value);
            paths.push_back(Write("huge-" + std::to_string(paths.size()) + ".txfc", bytes));
        }
    const auto loadAllLimited = [&] {
        rlimit limit;
        // The limit is 512 MiB of address space. It is set inside the EXPECT_EXIT child, so the
        // process running the other tests is not limited.
        limit.rlim_cur = limit.rlim_max = 512u << 20;
        setrlimit(RLIMIT_AS, &limit);
        int failures = 0;
        for (std::size_t i = 0; i < paths.size(); ++i)
        {
            const std::string error = LoadError(paths[i]);
            if (error != "cannot load file: file size exceeded")
            {
                std::fprintf(stderr, "%s: %s\n", fields[i / 2].first, error.c_str());
                ++failures;
            }
        }
        // The exit code is the number of files not refused with the size error, so only exit code
        // 0 passes.
        std::exit(failures);
    };
    EXPECT_EXIT(loadAllLimited(), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
