// The 3dm reader behind the format dispatcher, on files written by the rhino3dm package.
#include "plant/Handles.h"
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/3dm/Reader.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) { return std::string(ARBOR_FIXTURES) + "/3dm/" + name; }

class Rhino3dmReader : public ::testing::Test {
protected:
  void SetUp() override {
    CreateView(&view);
    Loader::ObjectIdCounter::Reset();
  }
  void TearDown() override {
    if (model) DestroyModel(model);
    DestroyView(&view);
  }

  // Loads through the system's dispatcher; returns what went to standard output.
  std::string Load(const std::string& path) {
    auto file = PlantTest::OpenFile(path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
      model = LoadModel(&view, PlantTest::TestLoader(), *file);
    } catch (...) {
      errors = testing::internal::GetCapturedStderr();
      testing::internal::GetCapturedStdout();
      throw;
    }
    errors = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
  }

  const MeshData& OnlyMesh() const {
    EXPECT_EQ(GetMaxLodLevel(model), 0);
    EXPECT_EQ(GetNumMeshes(model, 0), 1u);
    return GetMesh(model, 0, 0)->GetData();
  }

  View* view = nullptr;
  ModelHandle model = nullptr;
  std::string errors;
};

size_t VertexCount(const MeshData& mesh) {
  const MeshVertex* first;
  size_t count;
  mesh.GetVertices(first, count);
  return count;
}

size_t TriangleCount(const MeshData& mesh) {
  const Triangle* first;
  size_t count;
  mesh.GetTriangles(first, count);
  return count;
}

} // namespace

TEST_F(Rhino3dmReader, QuadMeshAsOneWhiteMesh) {
  EXPECT_EQ(Load(Fixture("quad_80.3dm")), "3dm: #v=4, #i=2\n");
  EXPECT_EQ(errors, "");
  const Model& m = **model;
  EXPECT_EQ(m.GetVariants().size(), 1u);
  EXPECT_FALSE(m.HasBillboardCloudLod());
  EXPECT_EQ(m.GetLodBase(), 0);
  const MeshData& mesh = OnlyMesh();
  EXPECT_EQ(VertexCount(mesh), 4u);
  EXPECT_EQ(TriangleCount(mesh), 2u);
  // surface, texture and mesh take the next three ids, in that order
  const SurfaceData& surface = mesh.GetSurface()->GetData();
  EXPECT_EQ(surface.id, 1);
  EXPECT_EQ(surface.diffuse[0], 1.0f);
  EXPECT_EQ(surface.specular[0], 0.0f);
  EXPECT_EQ(surface.shininess, 1.0f);
  const Texture& texture = *mesh.GetReflectivityTexture();
  EXPECT_EQ(texture.GetId(), 2);
  EXPECT_EQ(texture.GetGamma(), 1.0f);
  const uint8_t* pixel;
  size_t pixels;
  texture.GetMipmap(0, pixel, pixels);
  ASSERT_EQ(pixels, 1u);
  EXPECT_EQ(pixel[0] & pixel[1] & pixel[2] & pixel[3], 255);
  EXPECT_EQ(mesh.GetId(), 3);
  EXPECT_EQ(mesh.GetPassFlag(), 0);
  EXPECT_FALSE(mesh.HasNormalMap());
  EXPECT_FALSE(mesh.HasObjectSpaceNormalMap());
  EXPECT_FLOAT_EQ(GetBoundingBoxMin(model, 0), 0.0f);
}

TEST_F(Rhino3dmReader, FileWithoutUsableObjectsGivesAnEmptyMesh) {
  EXPECT_EQ(Load(Fixture("brepnomesh_60.3dm")), "3dm: #v=0, #i=0\n");
  EXPECT_EQ(errors, "3dm: found brep without render mesh\n3dm: unhandled object of class ON_Brep\n");
  EXPECT_EQ(VertexCount(OnlyMesh()), 0u);
}

// Solids saved under the modeller's own class ids load with their render meshes.
TEST_F(Rhino3dmReader, SolidsSavedByTheModeller) {
  EXPECT_EQ(Load(Fixture("appids_4.3dm")), "3dm: #v=16, #i=8\n");
  EXPECT_EQ(errors.rfind("3dm: found brep without render mesh\n3dm: unhandled object of class ON_Brep\n", 0), 0u)
      << errors;
}

// legacysolids_2.3dm (gen.js): two boxes in the solid layout of the modeller's first releases,
// without render meshes, then a quad mesh. Each solid gets the lines of a solid without render
// mesh, and the mesh after them loads.
TEST_F(Rhino3dmReader, SolidsOfTheFirstReleases) {
  EXPECT_EQ(Load(Fixture("legacysolids_2.3dm")), "3dm: #v=4, #i=2\n");
  const std::string solid = "3dm: found brep without render mesh\n3dm: unhandled object of class ON_Brep\n";
  EXPECT_EQ(errors, solid + solid);
}

TEST_F(Rhino3dmReader, LinkedBlockThroughTheLoader) {
  EXPECT_EQ(Load(Fixture("linked_70.3dm")), "3dm: #v=6, #i=2\n");
  EXPECT_EQ(errors, "");
}

TEST_F(Rhino3dmReader, MissingLinkedFileFailsTheLoad) {
  const fs::path dir = fs::path(ARBOR_TEST_TMP) / "rhino3dm-missing-link";
  fs::create_directories(dir);
  fs::copy_file(Fixture("linked_4.3dm"), dir / "model.3dm", fs::copy_options::overwrite_existing);
  try {
    Load((dir / "model.3dm").string());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "leaf.3dm").string());
  }
  EXPECT_EQ(model, nullptr);
}

TEST_F(Rhino3dmReader, SignatureTest) {
  const std::string head = "3D Geometry File Format";
  struct Case {
    std::string bytes;
    bool accepted;
  };
  const Case cases[] = {{head, true}, {head + "        8", true}, {head.substr(0, 22), false},
                        {"3D Geometry File Forma_", false}, {"", false}};
  for (const Case& c : cases) {
    auto file = PlantTest::BytesFile(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(Loader::Rhino3dm::Is3dmFile(*file), c.accepted) << c.bytes;
    EXPECT_EQ(file->GetPosition(), 0u);
  }
}
