// COLLADA and LIPF documents after a UTF-8 byte-order mark and in UTF-16 of either byte order, with
// and without the mark (tests/fixtures/xml-encodings.sh makes them from the plain UTF-8 fixtures):
// the dispatcher hands each to the reader of its root element, and the model holds what the plain
// file gives.
#include "plant/Extensions.h"
#include "plant/Handles.h"
#include "plant/Mesh.h"
#include "plant/Texture.h"
#include "plant/readers/collada/ColladaReader.h"
#include "plant/readers/lipf/LipfReader.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

    // The model's contents, or the text of what the load threw.
    std::vector<double> Load(Assets::File& file, std::string& error)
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
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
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
