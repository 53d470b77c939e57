// COLLADA and LIPF documents that say what a plain document says in other markup: after a UTF-8
// byte-order mark and in UTF-16 of either byte order, with and without the mark
// (tests/fixtures/xml-encodings.sh makes them from the plain UTF-8 fixtures), and with comments and
// processing instructions around and inside every element. The dispatcher hands each to the reader
// of its root element, and the model holds what the plain file gives.
#include "plant/Extensions.h"
#include "plant/Handles.h"
#include "plant/Mesh.h"
#include "plant/Texture.h"
#include "plant/readers/collada/ColladaReader.h"
#include "plant/readers/lipf/LipfReader.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;

namespace {

const char* const kEncodings[] = {"utf8-bom", "utf16le-bom", "utf16le", "utf16be-bom", "utf16be"};

// Everything the model holds at level 0, flattened: per mesh its vertices, triangles, diffuse
// colour and texture size; in front, whether the model carries a skeleton (LIPF data).
std::vector<double> Contents(ModelHandle model)
{
    std::vector<double> contents{Orv_GetSkeleton(model) ? 1.0 : 0.0};
    for (std::size_t m = 0; m < GetNumMeshes(model, 0); ++m)
    {
        const Mesh& mesh = *GetMesh(model, m, 0);
        const MeshVertex* vertices;
        std::size_t count;
        mesh.GetVertices(vertices, count);
        contents.push_back(double(count));
        for (std::size_t v = 0; v < count; ++v)
        {
            const MeshVertex& x = vertices[v];
            contents.insert(contents.end(), {x.position[0], x.position[1], x.position[2], x.normal[0], x.normal[1],
                                             x.normal[2], x.texCoord[0], x.texCoord[1]});
        }
        const Triangle* triangles;
        mesh.GetTriangles(triangles, count);
        contents.push_back(double(count));
        for (std::size_t t = 0; t < count; ++t)
            contents.insert(contents.end(), triangles[t].index, triangles[t].index + 3);
        const SurfaceData& surface = mesh.GetSurface()->GetData();
        contents.insert(contents.end(), surface.diffuse, surface.diffuse + 3);
        std::uint32_t width = 0, height = 0;
        if (mesh.GetReflectivityTexture())
            mesh.GetReflectivityTexture()->GetMipmapSize(0, width, height);
        contents.insert(contents.end(), {double(width), double(height)});
    }
    return contents;
}

class XmlEncodings : public ::testing::Test
{
protected:
    void SetUp() override { CreateView(&view); }
    void TearDown() override { DestroyView(&view); }

    // The model's contents, or the text of what the load threw; what it printed where asked.
    std::vector<double> Load(Assets::File& file, std::string& error, std::string* printed = nullptr)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::vector<double> contents;
        try
        {
            const ModelHandle model = LoadModel(&view, PlantTest::TestLoader(), file);
            contents = Contents(model);
            DestroyModel(model);
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (printed)
            *printed = out + "--- standard error:\n" + err;
        return contents;
    }

    View* view = nullptr;
};

std::string Fixture(const std::string& name)
{
    return std::string(ARBOR_FIXTURES) + "/" + name;
}

TEST_F(XmlEncodings, EveryEncodingLoadsLikeThePlainFile)
{
    const struct
    {
        const char* stem;
        const char* extension;
        bool collada;
    } formats[] = {
        {"collada/leaf_normals", ".dae", true},
        {"lipf/textured", ".lipf", false},
    };
    for (const auto& format : formats)
    {
        const std::string plainName = Fixture(std::string(format.stem) + format.extension);
        std::string error;
        const std::vector<double> plain = Load(*PlantTest::OpenFile(plainName), error);
        ASSERT_EQ(error, "") << plainName;
        ASSERT_EQ(plain.front(), format.collada ? 0.0 : 1.0) << plainName;
        ASSERT_GT(plain.size(), 1u) << plainName << " holds no mesh";
        for (const char* encoding : kEncodings)
        {
            const std::string name = Fixture(std::string(format.stem) + "-" + encoding + format.extension);
            const auto file = PlantTest::OpenFile(name);
            // The other format's test looks at the same declaration and refuses the root.
            EXPECT_EQ(Loader::IsColladaFile(*file), format.collada) << name;
            EXPECT_EQ(Loader::IsLipfFile(*file), !format.collada) << name;
            EXPECT_EQ(file->GetPosition(), 0u) << name;
            std::string loadError;
            EXPECT_EQ(Load(*file, loadError), plain) << name;
            EXPECT_EQ(loadError, "") << name;
        }
    }
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return text.str();
}

// Where markup goes: before every start tag, or first and last inside every element that has an
// end tag.
enum class Place { Before, Inside };

// text with markup(name) put at place for every element of the document (the root included), and
// the comments, processing instructions and CDATA sections it holds left as they are.
std::string WithMarkup(const std::string& text, Place place, const std::function<std::string(const std::string&)>& markup)
{
    const auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.'; };
    std::string result;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t open = text.find('<', at);
        result.append(text, at, open - at);
        if (open == std::string::npos)
            break;
        const bool end = text.compare(open, 2, "</") == 0;
        const std::size_t nameAt = open + (end ? 2 : 1);
        if (nameAt >= text.size() || !std::isalpha(static_cast<unsigned char>(text[nameAt])))
        {
            // A declaration, comment, CDATA section or processing instruction, copied whole.
            const char* const closing = text.compare(open, 4, "<!--") == 0        ? "-->"
                                        : text.compare(open, 9, "<![CDATA[") == 0 ? "]]>"
                                                                                   : ">";
            const std::size_t close = text.find(closing, open) + std::strlen(closing);
            result.append(text, open, close - open);
            at = close;
            continue;
        }
        std::size_t nameEnd = nameAt;
        while (nameEnd < text.size() && isName(text[nameEnd]))
            ++nameEnd;
        const std::string name = text.substr(nameAt, nameEnd - nameAt);
        // The tag's end, past attribute values in either quote.
        std::size_t close = nameEnd;
        for (char quote = 0; text[close] != '>' || quote; ++close)
            if (text[close] == '"' || text[close] == '\'')
                quote = quote == text[close] ? 0 : quote ? quote : text[close];
        const std::string tag = text.substr(open, close + 1 - open);
        if (end)
            result += (place == Place::Inside ? markup(name) : "") + tag;
        else if (place == Place::Before)
            result += markup(name) + tag;
        else
            result += tag + (text[close - 1] == '/' ? "" : markup(name));
        at = close + 1;
    }
    return result;
}

// Comments and processing instructions change nothing a reader reads, also where a processing
// instruction is named like the element beside it, whose place it would take in a lookup by name,
// and holds text a reader could take for the element's ("<?mesh x?><mesh>", "<?p x?>" before the
// indices, "<?texture x?>" in a LIPF material). Each document loads into the same model with the
// same messages as the plain file, textures (copied beside it) included, or fails the same way.
TEST_F(XmlEncodings, CommentsAndProcessingInstructionsAroundElementsChangeNothing)
{
    namespace fs = std::filesystem;
    std::vector<std::string> documents = {Fixture("collada/leaf_normals.dae"), Fixture("collada/plant_polylist.dae"),
                                          Fixture("collada/plant_triangles.dae"), Fixture("lipf/textured.lipf"),
                                          Fixture("lipf/missing-texture.lipf"),
                                          std::string(ARBOR_SOURCE_DIR) + "/samples/sample.lipf"};
    for (const auto& entry : fs::directory_iterator(Fixture("collada/exporter-shapes")))
        if (entry.path().extension() == ".dae")
            documents.push_back(entry.path().string());
    std::sort(documents.begin() + 6, documents.end());

    const struct
    {
        const char* name;
        Place place;
        std::function<std::string(const std::string&)> markup;
    } markups[] = {
        {"a processing instruction named like each element before it", Place::Before,
         [](const std::string& name) { return "<?" + name + " x?>"; }},
        {"one named like each element first and last inside it", Place::Inside,
         [](const std::string& name) { return "<?" + name + " x?>"; }},
        {"a comment before each element", Place::Before, [](const std::string& name) { return "<!--" + name + "-->"; }},
        {"comments first and last inside each element", Place::Inside,
         [](const std::string& name) { return "<!-- " + name + " -->"; }},
        {"an empty processing instruction before each element", Place::Before,
         [](const std::string& name) { return "<?" + name + "?>"; }},
    };
    const fs::path folder = fs::path(ARBOR_TEST_TMP) / "markup";
    for (const std::string& document : documents)
    {
        // The document and the images beside it in a folder of their own, so that the plain and
        // the marked-up document find the same companion files.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(fs::path(document).parent_path()))
            if (entry.path().extension() == ".png")
                fs::copy_file(entry.path(), folder / entry.path().filename());
        const std::string name = (folder / fs::path(document).filename()).string();
        const std::string text = ReadText(document);
        std::string plainError, plainPrinted;
        std::ofstream(name, std::ios::binary) << text;
        const std::vector<double> plain = Load(*PlantTest::OpenFile(name), plainError, &plainPrinted);
        EXPECT_TRUE(plain.size() > 1 || !plainError.empty()) << document << " holds no mesh";
        for (const auto& markup : markups)
        {
            const std::string marked = WithMarkup(text, markup.place, markup.markup);
            ASSERT_GT(marked.size(), text.size()) << document << ", " << markup.name;
            std::ofstream(name, std::ios::binary | std::ios::trunc) << marked;
            std::string error, printed;
            EXPECT_EQ(Load(*PlantTest::OpenFile(name), error, &printed), plain) << document << ", " << markup.name;
            EXPECT_EQ(error, plainError) << document << ", " << markup.name;
            EXPECT_EQ(printed, plainPrinted) << document << ", " << markup.name;
        }
    }
}

// A mark cut short hides the declaration as any other leading bytes do.
TEST_F(XmlEncodings, ATruncatedMarkIsNoDeclaration)
{
    std::ifstream in(Fixture("collada/leaf_normals.dae"), std::ios::binary);
    const std::vector<unsigned char> plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::vector<unsigned char>& mark : {std::vector<unsigned char>{0xEF, 0xBB},
                                                   std::vector<unsigned char>{0xEF},
                                                   std::vector<unsigned char>{0xFE}})
    {
        std::vector<unsigned char> bytes = mark;
        bytes.insert(bytes.end(), plain.begin(), plain.end());
        const auto file = PlantTest::BytesFile(bytes);
        EXPECT_FALSE(Loader::IsColladaFile(*file)) << mark.size();
        std::string error;
        Load(*file, error);
        EXPECT_EQ(error, "unknown file format") << mark.size();
    }
}

} // namespace
