// The 3dm reader behind the format dispatcher, on files written by the rhino3dm package.
#include "plant/Handles.h"
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/readers/3dm/Reader.h"

#include "Packages.h"
#include "PlantTestFiles.h"
#include "common/BoundedRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The host's file filter sees each name the load asks for: each linked file once, however often
// it is placed.
std::map<std::string, int> askedNames;

Assets::File* CountRequest(const char* name, void*) {
  ++askedNames[name];
  return nullptr; // the Loader resolves it
}

TEST_F(Rhino3dmReader, LinkedFilesAreAskedForOnce) {
  askedNames.clear();
  PlantTest::TestLoader().SetFileFilter(&CountRequest, nullptr);
  const std::string out = Load(Fixture("nested_50.3dm"));
  PlantTest::TestLoader().SetFileFilter(Assets::FileFilter(nullptr), nullptr);
  EXPECT_EQ(out, "3dm: #v=12, #i=4\n");
  EXPECT_EQ(askedNames,
            (std::map<std::string, int>{{Fixture("nested_50.3dm"), 1}, {"leaf.3dm", 1}, {"linked_50.3dm", 1}}));
}

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Inside a package, a linked file's names resolve inside the package too, also those of a linked
// file that was read before and is placed again.
TEST_F(Rhino3dmReader, LinkedFilesInsideAPackage) {
  const std::string package = ArborTest::MakePackage(
      ARBOR_TEST_TMP, "linked.7z",
      {{"plants/nested.3dm", FixtureBytes("nested_50.3dm")}, {"plants/linked_50.3dm", FixtureBytes("linked_50.3dm")},
       {"plants/leaf.3dm", FixtureBytes("leaf.3dm")}},
      {});
  EXPECT_EQ(Load(package + "/plants/nested.3dm"), "3dm: #v=12, #i=4\n");
  EXPECT_EQ(errors, "");
}

// Each load in a child process under a time and memory budget. fantop_50.3dm (gen.js) places
// fanleaf.3dm, a mesh of 9,400 quads, 900 times through fanmid_50.3dm: past the placements'
// budget, refused before anything is placed; fanmid_50.3dm alone places it 30 times. The control
// is fanleaf.3dm alone.
TEST(Rhino3dmReaderBounded, ReferencesToABigLinkedFile) {
  struct Case {
    const char* file;
    ArborTest::BoundedOutcome outcome;
    std::string message;
  };
  const Case cases[] = {
      {"fanleaf.3dm", ArborTest::BoundedOutcome::Returned, ""},
      {"fanmid_50.3dm", ArborTest::BoundedOutcome::Returned, ""},
      {"fantop_50.3dm", ArborTest::BoundedOutcome::Threw, "3dm: linked blocks expand to more than 16777216 triangles"},
  };
  ArborTest::BoundedLimits limits;
  limits.addressSpaceBytes = size_t(1) << 30;
  limits.wallTime = std::chrono::milliseconds(5000);
  for (const Case& c : cases) {
    const ArborTest::BoundedResult r = ArborTest::RunBounded(
        [&] {
          const int quiet = open("/dev/null", O_WRONLY);
          dup2(quiet, STDOUT_FILENO);
          dup2(quiet, STDERR_FILENO);
          View* view = nullptr;
          CreateView(&view);
          auto file = PlantTest::OpenFile(Fixture(c.file));
          DestroyModel(LoadModel(&view, PlantTest::TestLoader(), *file));
          DestroyView(&view);
        },
        limits);
    EXPECT_EQ(r.outcome, c.outcome) << c.file << ": " << ToString(r.outcome) << " " << r.message;
    EXPECT_EQ(r.message, c.message) << c.file;
  }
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
