#include "plant/readers/lipf/OrvMesh.h"

#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/lipf/LipfModelData.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using namespace Orvelin::API::Plant::Loader;

namespace {

class OrvMeshTest : public ::testing::Test
{
protected:
    void SetUp() override { ObjectIdCounter::Reset(); }

    // Four corners of the unit square in the z = 0 plane, counter-clockwise seen from +z.
    void AddSquare()
    {
        for (const skel::float3& p : {skel::float3{0, 0, 0}, skel::float3{1, 0, 0}, skel::float3{1, 1, 0},
                                      skel::float3{0, 1, 0}})
            sink.AddVertex(p);
    }

    const OrvMesh::MyMesh& Group(int material) const { return *sink.GetGroups().at(material); }

    ModelVariant Create(const std::string& lipfFixture = "lipf/textured.lipf")
    {
        ModelVariant variant(1);
        const auto file = PlantTest::OpenFile(std::string(ARBOR_FIXTURES) + "/" + lipfFixture);
        EXPECT_TRUE(sink.CreateMeshes(*file, PlantTest::TestLoader(), variant));
        return variant;
    }

    LipfModelData data;
    OrvMesh sink{data};
};

TEST_F(OrvMeshTest, VerticesAreSharedPerPositionAndTextureCoordinateWithinAMaterial)
{
    AddSquare();
    // Two triangles over the diagonal 0-2: corners 0 and 2 agree in (u, v) and are shared.
    EXPECT_TRUE(sink.AddTriangle(0, 1, 2, 0, 0, 1, 0, 1, 1, 5));
    EXPECT_TRUE(sink.AddTriangle(0, 2, 3, 0, 0, 1, 1, 0, 1, 5));
    EXPECT_EQ(Group(5).vertices.size(), 4u);
    // The same position with a texture coordinate 1e-6 away gets a vertex of its own.
    EXPECT_TRUE(sink.AddTriangle(0, 1, 3, 0, 1e-6f, 1, 0, 0, 1, 5));
    EXPECT_EQ(Group(5).vertices.size(), 5u);
    EXPECT_TRUE(sink.AddTriangle(0, 1, 3, 0, 4e-7f, 1, 0, 0, 1, 5));
    EXPECT_EQ(Group(5).vertices.size(), 5u);

    data.AddMaterial(5, LipfMaterial());
    const ModelVariant variant = Create();
    const MeshVertex* v;
    std::size_t n;
    variant[0].at(0)->GetVertices(v, n);
    ASSERT_EQ(n, 5u);
    // Vertices 0 and 4 are both position 0: one normal, +z.
    for (std::size_t k : {0u, 4u})
    {
        EXPECT_EQ(v[k].position[0], 0.0f);
        EXPECT_FLOAT_EQ(v[k].normal[2], 1.0f);
        EXPECT_EQ(v[k].colour[0], 255);
        EXPECT_EQ(v[k].colour[3], 255);
    }
    EXPECT_EQ(v[4].texCoord[1], 1e-6f);
}

TEST_F(OrvMeshTest, TrianglesAddAZeroAreaTriangleAndCountTheirThirdCornerTwice)
{
    AddSquare();
    sink.AddVertex({0, 0, 1});
    EXPECT_TRUE(sink.AddTriangle(0, 1, 2, 0, 0, 1, 0, 1, 1, 1));
    const auto& t = Group(1).triangles;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].index[1], t[1].index[2]);
    EXPECT_FLOAT_EQ(sink.GetNormalSums()[2][2], 2.0f);
    EXPECT_FLOAT_EQ(sink.GetNormalSums()[0][2], 1.0f);
    // A quad makes two triangles, a five-corner polygon three fanned from corner 0.
    EXPECT_TRUE(sink.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 2));
    EXPECT_EQ(Group(2).triangles.size(), 2u);
    EXPECT_TRUE(sink.AddPolygon(0, 1, 2, 3, 4, 0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f, 3));
    ASSERT_EQ(Group(3).triangles.size(), 3u);
    EXPECT_EQ(Group(3).triangles[2].index[0], 0u);
    EXPECT_EQ(Group(3).triangles[2].index[2], 4u);
}

TEST_F(OrvMeshTest, NormalsSumOverEveryMaterialAndCancellingOnesStayUnnormalised)
{
    AddSquare();
    sink.AddVertex({0, 0, 1}); // 4: used by nothing
    // The same square from both sides in two materials cancels at every corner; a third,
    // upright triangle on corner 0 in material 8 leaves it pointing along -y.
    EXPECT_TRUE(sink.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 7));
    EXPECT_TRUE(sink.AddQuad(3, 2, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 8));
    EXPECT_TRUE(sink.AddTriangle(0, 1, 4, 0, 0, 1, 0, 0, 1, 8));
    data.AddMaterial(7, LipfMaterial());
    data.AddMaterial(8, LipfMaterial());
    const ModelVariant variant = Create();
    ASSERT_EQ(variant[0].size(), 2u);
    const MeshVertex* v7;
    const MeshVertex* v8;
    std::size_t n7, n8;
    variant[0][0]->GetVertices(v7, n7);
    variant[0][1]->GetVertices(v8, n8);
    // Position 0 is vertex 0 of material 7 and vertex 3 of material 8 (its quad runs backwards),
    // both with the normal summed over the faces of both materials.
    ASSERT_EQ(v8[3].position[0], 0.0f);
    ASSERT_EQ(v8[3].position[1], 0.0f);
    EXPECT_FLOAT_EQ(v7[0].normal[1], -1.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v7[0].normal[k], v8[3].normal[k]);
    // Position 2 only sees the cancelling pair: its sum stays (near) zero and is not scaled up.
    EXPECT_LE(std::fabs(sink.GetNormalSums()[2][2]), 1e-10f);
    EXPECT_LE(std::fabs(v7[2].normal[2]), 1e-10f);
    // Position 4 of the triangle has only that face's normal; nothing else touched it.
    EXPECT_FLOAT_EQ(sink.GetNormalSums()[4][1], -1.0f);
}

TEST_F(OrvMeshTest, CornersThatNameNoPositionDropThePolygon)
{
    AddSquare();
    for (int bad : {-1, 4, 1 << 30})
    {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(sink.AddTriangle(0, 1, bad, 0, 0, 0, 0, 0, 0, 1));
        EXPECT_FALSE(sink.AddPolygon(0, 1, 2, 3, bad, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "LIPF Error: Vertex Index remapping failed!\nLIPF Error: Vertex Index remapping failed!\n");
    }
    EXPECT_TRUE(sink.GetGroups().empty());
    for (const auto& sum : sink.GetNormalSums())
        EXPECT_EQ(sum[2], 0.0f);
}

TEST_F(OrvMeshTest, MeshesComeInMaterialOrderTakingSurfaceTextureAndMeshIds)
{
    const boost::shared_ptr<Texture> white = GetLipfWhiteTexture(); // made once per process
    ObjectIdCounter::Reset();
    AddSquare();
    LipfMaterial textured;
    textured.texture = "leaf.png";
    textured.diffuse = {{0.1f, 0.2f, 0.3f}};
    LipfMaterial plain;
    plain.shine = 0.5f;
    data.AddMaterial(9, textured);
    data.AddMaterial(2, plain);
    data.AddMaterial(4, plain); // no polygons: no mesh, no ids
    sink.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 9);
    sink.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 2);
    sink.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 6); // no material: no mesh, no ids
    const ModelVariant variant = Create();
    ASSERT_EQ(variant.size(), 1u);
    ASSERT_EQ(variant[0].size(), 2u);
    const Mesh& first = *variant[0][0];
    const Mesh& second = *variant[0][1];
    EXPECT_EQ(first.GetSurface()->GetData().id, 1);
    EXPECT_EQ(first.GetSurface()->GetData().shininess, 0.5f);
    EXPECT_EQ(first.GetReflectivityTexture(), white);
    EXPECT_EQ(first.GetId(), 2);
    EXPECT_EQ(second.GetSurface()->GetData().id, 3);
    EXPECT_EQ(second.GetSurface()->GetData().diffuse[2], 0.3f);
    EXPECT_EQ(second.GetSurface()->GetData().specular4, 0.0f);
    EXPECT_EQ(second.GetReflectivityTexture()->GetId(), 4);
    EXPECT_EQ(second.GetId(), 5);
    EXPECT_EQ(ObjectIdCounter::Next(), 6);
    EXPECT_FALSE(first.HasNormalMap());
    EXPECT_EQ(first.GetPassFlag(), 0);
    const MorphVertex* morph;
    std::size_t count;
    EXPECT_EQ(first.GetMorphVertices(morph, count), 0u);
}

TEST_F(OrvMeshTest, MaterialsNamingOneImageShareItsTexture)
{
    ObjectIdCounter::Reset();
    AddSquare();
    LipfMaterial textured;
    textured.texture = "leaf.png";
    data.AddMaterial(1, textured);
    data.AddMaterial(2, textured);
    sink.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 1);
    sink.AddQuad(0, 1, 2, 3, 0, 0, 1, 0, 1, 1, 0, 1, 2);
    const ModelVariant variant = Create();
    ASSERT_EQ(variant[0].size(), 2u);
    EXPECT_EQ(variant[0][0]->GetReflectivityTexture(), variant[0][1]->GetReflectivityTexture());
    // Surface, texture, mesh, then surface and mesh: the image is decoded once.
    EXPECT_EQ(variant[0][0]->GetReflectivityTexture()->GetId(), 2);
    EXPECT_EQ(variant[0][1]->GetId(), 5);
}

TEST(LipfWhiteTexture, IsOneWhitePixelMadeOnce)
{
    const boost::shared_ptr<Texture> white = GetLipfWhiteTexture();
    EXPECT_EQ(GetLipfWhiteTexture(), white);
    std::uint32_t w, h;
    white->GetMipmapSize(0, w, h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    const std::uint8_t* pixel;
    std::size_t n;
    white->GetMipmap(0, pixel, n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2] + pixel[3], 4 * 255);
    EXPECT_EQ(white->GetGamma(), 1.0f);
}

} // namespace
