/*
 * Tests the reader for p3d packages, which carry a listing of their entries and load the first
 * entry that is a model. A fixture makes one PNG per suite and packs entries into packages,
 * reading 7zz's listing back to learn the archive order instead of assuming one. Whole packages
 * load through LoadedModel and LoadError, while the entry-name parser, the line reader, the
 * prologue check and LoadP3d are driven directly on strings and byte buffers.
 */
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/Texture.h"
#include "plant/readers/p3d/P3dReader.h"
#include "txfc/TxfcWriter.h"

#include "Packages.h"
#include "PlantTestFiles.h"
#include "ReaderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using ArborTest::StagedFile;
using ReaderTest::LoadedModel;
using ReaderTest::LoadError;

namespace {

// Two LF-ended lines, 51 characters in all, so the substr(0, 51) below is the whole prologue.
const std::string kPrologue = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n";

// A TXF model with one textured triangle; the texture is named relative to the model.
std::string TxfModel(const std::string& texture)
{
    std::string text = "<?txf_version='0.91'?>\n";
    // With an empty texture the model is the version line alone.
    if (!texture.empty())
        text += "<Textures> <tex_number> 1 </tex_number> <tex_name> " + texture + " </tex_name> </Textures>\n";
    return text;
}

std::string TxfcModel()
{
    Loader::TxfcFile f;
    // The header is zeroed before writing; only the leafless group's texture is set, to cloud.png,
    // which the packages that use this model store beside it.
    std::memset(&f.header, 0, sizeof f.header);
    f.leaflessGroup.textureName = "cloud.png";
    const std::vector<unsigned char> bytes = ArborTools::WriteTxfc(f);
    return std::string(bytes.begin(), bytes.end());
}

class P3dReaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = ReaderTest::Folder("p3d");
        ReaderTest::MakePng(folder + "/image.png", 4, 2, "rgba(0,0,255,1)");
        // Read once and reused as the content of every image entry the tests pack.
        png = ArborTest::ReadWholeFile(folder + "/image.png");
    }

    // The package's path and the entries in 7zz's archive order.
    static std::string Package(const std::string& name, const std::vector<StagedFile>& files)
    {
        return ArborTest::MakePackage(folder, name, files, {});
    }
    static std::vector<std::string> Order(const std::string& package)
    {
        std::vector<std::string> names;
        for (const ArborTest::SltEntry& e : ArborTest::ListWith7zz(package))
            names.push_back(e.path);
        return names;
    }
    static std::size_t Position(const std::vector<std::string>& order, const std::string& name)
    {
        // A name missing from the order gives order.size(), which sorts after every listed entry.
        return std::size_t(std::find(order.begin(), order.end(), name) - order.begin());
    }

    static std::string folder;
    static std::string png;
};

std::string P3dReaderTest::folder;
std::string P3dReaderTest::png;

TEST_F(P3dReaderTest, FirstModelEntryInArchiveOrderWins)
{
    // The a/b prefixes swap between passes, so whichever way 7zz sorts, each model type comes
    // first in one of them.
    for (const bool txfcFirst : {true, false})
    {
        // 7zz orders by its own rules; the test reads the order back instead of assuming one.
        const std::string txfcName = txfcFirst ? "a.txfc2" : "b.txfc2";
        const std::string txfName = txfcFirst ? "b.txf" : "a.txf";
        const std::string package = Package(txfcFirst ? "txfc-first.verdalis" : "txf-first.verdalis",
                                            {{txfcName, TxfcModel()}, {txfName, TxfModel("")}, {"cloud.png", png}});
        const std::vector<std::string> order = Order(package);
        // HasBillboardCloudLod is expected true exactly when the .txfc2 entry comes first, so it
        // shows which of the two models was loaded.
        const bool txfcLoads = Position(order, txfcName) < Position(order, txfName);
        LoadedModel model(package);
        EXPECT_EQ(2u, model->GetVariants().size());
        EXPECT_EQ(txfcLoads, model->HasBillboardCloudLod()) << package;
    }
}

TEST_F(P3dReaderTest, EntriesThatAreNoModelAreSkipped)
{
    const std::string package = Package(
        "skips.verdalis", {{"a-fake.txf", "not a TXF model"},
                           {"b-capital.TXF", TxfModel("")},
                           {"c-model.txfc", TxfcModel()},
                           {"d-noextension", TxfModel("")},
                           {"models/leaf.png", png},
                           {"models/tree.txf", TxfModel("leaf.png")}});
    const std::vector<std::string> order = Order(package);
    // The fake TXF must come before the real model, so a successful load shows it was passed over
    // rather than never reached.
    ASSERT_LT(Position(order, "a-fake.txf"), Position(order, "models/tree.txf"));
    LoadedModel model(package);
    ASSERT_EQ(2u, model->GetVariants().size());
    // The .txfc entry is the only TXFC content, so no cloud LOD shows it was not taken as the
    // model.
    EXPECT_FALSE(model->HasBillboardCloudLod());
    for (const ModelVariant& variant : model->GetVariants())
        ASSERT_EQ(1u, variant.size());
}

TEST_F(P3dReaderTest, EscapedNamesAreDecoded)
{
    const std::string name = "leaf & stem <\xC3\xA9>.txf"; // listed as &amp;, &lt;, &#233; and &gt;
    LoadedModel model(Package("escaped.verdalis", {{name, TxfModel("")}}));
    EXPECT_EQ(2u, model->GetVariants().size());
}

TEST_F(P3dReaderTest, PackagesWithoutModels)
{
    // PNGs with a directory entry, or directories alone, leave no model, which LoadError reports
    // as "unknown p3d content".
    EXPECT_EQ("unknown p3d content", LoadError(Package("images.verdalis", {{"a.png", png}, {"folder/", ""}})));
    EXPECT_EQ("unknown p3d content", LoadError(Package("dirs.verdalis", {{"one/", ""}, {"two/", ""}})));
}

TEST_F(P3dReaderTest, EntryNames)
{
    struct Case
    {
        const char* line;
        bool entry;
        const char* name;
    } cases[] = {
        {"<file>a.txf</file>", true, "a.txf"},
        {"<file></file>", false, ""},
        {"<file>x</file>", true, "x"},
        {"<dir>a.txf</dir>", false, ""},
        {"<file>a &amp; b&apos;s &quot;x&quot; &lt;&gt;.txf</file>", true, "a & b's \"x\" <>.txf"},
        {"<file>caf&#233;&#x20AC;&#128512;.txf</file>", true, "caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.txf"},
        {"<file>sub/tree.txf</file>", true, "sub/tree.txf"},
        {"<file>/etc/tree.txf</file>", false, ""},
        {"<file>../tree.txf</file>", false, ""},
        {"<file>sub/../../tree.txf</file>", false, ""},
        {"<file>sub\\..\\tree.txf</file>", false, ""},
        {"<file>..a/b..txf</file>", true, "..a/b..txf"},
        {"<file>&#47;etc.txf</file>", false, ""},
        {"<file>&bogus;.txf</file>", false, ""},
        {"<file>&#0;.txf</file>", false, ""},
        {"<file>&#xD800;.txf</file>", false, ""},
        {"<file>a &amp b.txf</file>", false, ""},
        {"<file>a.txf</file>\r", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string name;
        // name is checked only for accepted lines; the rejected cases pin absolute paths, ".."
        // components with either slash, an escape decoding to "/", unknown or unterminated
        // entities, NUL, lone surrogates and a trailing "\r", while "..a/b..txf" passes since no
        // component is exactly "..".
        EXPECT_EQ(c.entry, Loader::ReadP3dEntryName(c.line, name)) << c.line;
        if (c.entry)
        {
            EXPECT_EQ(c.name, name) << c.line;
        }
    }
}

TEST_F(P3dReaderTest, ListingLinesAndPrologue)
{
    // Lines split at "\n" only, so a CRLF line keeps its "\r", an empty line comes back as "", and
    // the final line needs no terminator.
    Loader::P3dBuffer buffer{"one\r\ntwo\n\nlast", 0};
    EXPECT_EQ("one\r", Loader::ReadP3dLine(buffer));
    EXPECT_EQ("two", Loader::ReadP3dLine(buffer));
    EXPECT_EQ("", Loader::ReadP3dLine(buffer));
    EXPECT_EQ("last", Loader::ReadP3dLine(buffer));
    EXPECT_TRUE(buffer.Empty());

    const auto crlf = PlantTest::BytesFile(std::vector<unsigned char>(
        {'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', '=', '"', '1', '.', '0', '"', ' ', 'e', 'n', 'c',
         'o', 'd', 'i', 'n', 'g', '=', '"', 'i', 's', 'o', '-', '8', '8', '5', '9', '-', '1', '"', ' ', '?', '>', '\r',
         '\n', '<', 'p', '3', 'd', '>', '\r', '\n'}));
    // The same prologue with CRLF line ends is not taken as a listing.
    EXPECT_FALSE(Loader::IsP3dFile(*crlf));

    // The last line is looked at only when bytes follow it.
    for (const std::string& listing : {kPrologue + "<file>m.txf</file>", kPrologue, kPrologue.substr(0, 51) + "x"})
    {
        // The listings are a model entry with no line end after it, the prologue alone, and the
        // prologue followed by a lone "x"; none may load.
        const auto file = PlantTest::BytesFile(std::vector<unsigned char>(listing.begin(), listing.end()));
        ModelVariant variant;
        bool cloud = false;
        std::int32_t lodBase = 0;
        try
        {
            Loader::LoadP3d(*file, &cloud, &lodBase, PlantTest::TestLoader(), variant, true);
            ADD_FAILURE() << listing;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ("unknown p3d content", e.what());
        }
    }
}

} // namespace
