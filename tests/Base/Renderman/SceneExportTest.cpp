/*
 * Tests the RenderMan scene export: ExportScene writes a main RIB file and per-mesh archive files,
 * records every file in a TempFileCollector and reports progress on a console stream, and
 * CopySceneResources or CopyResource then copies the shader and ground texture next to the RIB.
 * The fixture builds a throwaway resource folder and a small two-level scene, and its
 * ExportAndCopy runs the export and the copy in that order. Other tests check failure messages,
 * byte checksums of a large generated scene, and how RibFile::FolderOf splits paths.
 */
#include "Base/Renderman/Error.h"
#include "Base/Renderman/SceneExport.h"
#include "Base/Renderman/TempFileCollector.h"
#include "Base/ResourceLoader.h"
#include "PlantModels.h"
#include "RibChecker.h"
#include "TestFiles.h"
#include "assets/TextConversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

using namespace Orvelin::Base::Renderman;
namespace Misc = Orvelin::Base::Misc;
using PlantModels::SolidTexture;
using PlantModels::Triangle;
using testing::HasSubstr;

namespace {

// The path is converted to a narrow string first and then widened, so the wide names compared here
// match what the collector stores.
std::wstring W(const std::filesystem::path& path) { return Misc::StringToWString(path.string()); }

// A resource folder holding the shader source of the tree and a ground image made by
// ImageMagick, and a scene of two instances of a two-level model.
class SceneExportTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = TestFiles::FreshFolder();
    resourceRoot = folder / "resources";
    const std::filesystem::path shader = resourceRoot / "src/Base/Renderman/Shaders/orvelin.sl";
    ground = resourceRoot / "src/Gui/arborview/Textures/forest.tiff";
    std::filesystem::create_directories(shader.parent_path());
    std::filesystem::create_directories(ground.parent_path());
    std::filesystem::copy_file(
        std::filesystem::path(ARBOR_SOURCE_DIR) / "src/Base/Renderman/Shaders/orvelin.sl", shader);
    // ImageMagick makes an 8x8 solid image; a failing ASSERT in SetUp stops gtest from running the
    // test body.
    const std::string convert = "/usr/bin/convert -size 8x8 xc:'#336633' '" + ground.string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    std::filesystem::create_directories(folder / "start");
    resources = std::make_unique<Misc::ResourceLoaderImpl>(resourceRoot.string(),
                                                           (folder / "start").string());
    out = folder / "out";
    std::filesystem::create_directories(out);

    const auto texture = SolidTexture(21);
    // Level 0 holds triangles 31 and 32 with textures 21 and 22, and level 1 holds triangle 33,
    // which shares texture 21, so the export has two distinct textures and three meshes.
    model = scene.AddModel({{Triangle(31, texture), Triangle(32, SolidTexture(22))},
                            {Triangle(33, texture)}});
    // The same model handle is instanced twice, so both instances draw on the same archive files.
    scene.AddInstance(model, 3, 4);
    scene.AddInstance(model, -3, 4);
  }

  // The "r" key's road after the dialog: export, then both copies next to the file.
  std::string ExportAndCopy(const std::filesystem::path& rib) {
    const float view[13] = {0, -30, 10, 0, 1, 0, 0, 0, 1, 0.6f, 0.5f, 640, 480};
    std::ostringstream console;
    // The export runs first, then the copy; both append to the same collector, so its list holds
    // generated files followed by copied resources.
    ExportScene(W(rib), view, 20, scene.instances, &collector, console);
    CopySceneResources(*resources, W(rib), &collector);
    return console.str();
  }

  // These are created fresh in each SetUp under a new folder.
  std::filesystem::path folder, resourceRoot, ground, out;
  std::unique_ptr<Misc::ResourceLoaderImpl> resources;
  TempFileCollector collector;
  PlantModels::Scene scene;
  PlantModels::Plant::ModelHandle model = nullptr;
};

TEST_F(SceneExportTest, WritesTheSceneAndTheResourcesItNeeds) {
  const std::filesystem::path rib = out / "my scene.rib";
  EXPECT_EQ(ExportAndCopy(rib),
            "Scene export to RenderMan... " + rib.string() + "      Done!\n");

  // Every file on disk is recorded; the recorded ".tx" names are the textures the renderer's
  // MakeTexture lines will make.
  std::set<std::wstring> onDisk, recorded, toMake;
  for (const auto& entry : std::filesystem::directory_iterator(out)) onDisk.insert(W(entry.path()));
  for (const std::wstring& file : collector.GetFiles()) {
    (file.size() > 3 && file.compare(file.size() - 3, 3, L".tx") == 0 ? toMake : recorded)
        .insert(file);
  }
  // Each recorded non-".tx" file exists in the output folder, and nothing else is there.
  EXPECT_EQ(recorded, onDisk);
  EXPECT_EQ(toMake, (std::set<std::wstring>{W(out / "forest.tx"),
                                            W(out / "my scene.rib.tiff_texture_21_0.tx"),
                                            W(out / "my scene.rib.tiff_texture_22_0.tx")}));
  EXPECT_EQ(TestFiles::Read(out / "forest.tiff"), TestFiles::Read(ground));
  EXPECT_EQ(TestFiles::Read(out / "orvelin.sl"),
            TestFiles::Read(std::filesystem::path(ARBOR_SOURCE_DIR) /
                            "src/Base/Renderman/Shaders/orvelin.sl"));

  const std::string main = TestFiles::Read(rib);
  EXPECT_THAT(main, HasSubstr("Display \"my scene.rib.tiff\" \"file\" \"rgba\"\n"));
  // 1024 x 768 whatever the window, with the window's vertical field of view.
  EXPECT_THAT(main, HasSubstr("Format 1024 768 1 \nProjection \"perspective\" \"fov\" 28.6479\n"));
  EXPECT_THAT(main, HasSubstr("Attribute \"light\" \"shadows\" \"on\"\n"));
  // The 20 passed to ExportScene shows up as the ground quad's corners at plus and minus 20.
  EXPECT_THAT(main, HasSubstr("\"P\" [\n\t\t-20 -20 0   20 -20 0   20 20 0   -20 20 0   ]\n"));
  EXPECT_THAT(main, HasSubstr("MakeTexture \"forest.tiff\" \"forest.tx\""));
  EXPECT_THAT(main, testing::EndsWith("<= 5\n"));  // two blocks of 2 triangles, the ground 1
  for (const std::wstring& file : recorded) {
    const std::filesystem::path path(Misc::WStringToString(file));
    if (path.extension() == ".rib") {
      // The main file is checked with false and each archive with true.
      EXPECT_THAT(RibCheck::CheckFile(path.string(), path != rib), testing::IsEmpty()) << path;
    }
  }
}

TEST_F(SceneExportTest, NameWithoutExtensionAndExportingTwice) {
  const std::filesystem::path rib = out / "scene";
  ExportAndCopy(rib);
  const size_t once = collector.GetFiles().size();
  ExportAndCopy(rib);
  // The collector does not remove repeats, so a second export of the same name appends the same
  // list again.
  EXPECT_EQ(collector.GetFiles().size(), 2 * once);
  EXPECT_EQ(std::vector<std::wstring>(collector.GetFiles().begin(),
                                      collector.GetFiles().begin() + once),
            std::vector<std::wstring>(collector.GetFiles().begin() + once,
                                      collector.GetFiles().end()));
  // Mesh numbers run across levels: level 0 has meshes 0 and 1, and level 1 has mesh 2.
  EXPECT_TRUE(std::filesystem::exists(out / "scene_lod0_mesh0.rib"));
  EXPECT_TRUE(std::filesystem::exists(out / "scene_lod1_mesh2.rib"));
  // Without a ".rib" extension the image name is the bare name plus ".tiff", as the Display line
  // below also shows.
  EXPECT_TRUE(std::filesystem::exists(out / "scene.tiff_texture_21_0.tx.tiff"));
  EXPECT_THAT(TestFiles::Read(rib), HasSubstr("Display \"scene.tiff\""));
}

TEST_F(SceneExportTest, UnwritableFolderGivesAnErrorAndNoDone) {
  const std::filesystem::path rib = out / "missing" / "scene.rib";
  const float view[13] = {0, -30, 10, 0, 1, 0, 0, 0, 1, 0.6f, 0.5f, 640, 480};
  std::ostringstream console;
  EXPECT_THROW(ExportScene(W(rib), view, 20, scene.instances, &collector, console), Error);
  // On a throw the console keeps the opening text only, with no "Done!" and no newline.
  EXPECT_EQ(console.str(), "Scene export to RenderMan... " + rib.string());
}

TEST_F(SceneExportTest, MissingResourceIsAnError) {
  std::filesystem::remove(ground);
  try {
    CopyResource(*resources, kGroundTextureResource, W(out), &collector);
    FAIL() << "no error";
  } catch (const Error& e) {
    // The resource name in the message uses backslashes, whatever separator is used on disk.
    EXPECT_THAT(e.what(), testing::StartsWith(
                              "Could not find resource src\\Gui\\arborview\\Textures\\forest.tiff ("));
  }
  // The failed copy leaves no partial file behind.
  EXPECT_FALSE(std::filesystem::exists(out / "forest.tiff"));
}

TEST_F(SceneExportTest, ExportIntoTheResourceFolderKeepsTheResource) {
  const std::string before = TestFiles::Read(ground);
  ExportAndCopy(ground.parent_path() / "scene.rib");
  // Here the copy's source and target are the same file, and it must keep its bytes.
  EXPECT_EQ(TestFiles::Read(ground), before);
  // The ground texture is copied last, and its recorded path is the resource itself.
  EXPECT_EQ(collector.GetFiles().back(), W(ground));
}

// Floats of every magnitude a scene holds, from a fixed sequence.
class Numbers {
 public:
  // Each call advances a 64-bit linear congruential state and uses its upper 32 bits. The top 24
  // of those give a fraction in [0, 1), the low 4 pick a power of ten, and bit 4 picks the sign.
  // For example, low bits 0b10011 give decade 3 - 8 = -5 and a negative sign, so the result is
  // -unit * 1e-5.
  float Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t bits = static_cast<uint32_t>(state_ >> 32);
    const float unit = static_cast<float>(bits >> 8) / 16777216.0f;  // [0, 1)
    const int decade = static_cast<int>(bits & 15) - 8;               // 1e-8 .. 1e7
    const float sign = (bits & 16) != 0 ? -1.0f : 1.0f;
    return sign * unit * std::pow(10.0f, static_cast<float>(decade));
  }

 private:
  // Seeding with a fixed 1 makes every run produce the same sequence, which the checksums depend
  // on.
  uint64_t state_ = 1;
};

// Each byte is xored into the hash and then multiplied, so the result changes with the order of
// the bytes as well as with their values.
uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The export writes the bytes it always wrote: checksums of the RIB files of a field of 3,000
// instances (several megabytes of main file, flushed in many writes of shared blocks) over a
// three-level model with a mesh of many vertices, taken from the writer before it wrote
// prepared blocks in place and formatted numbers in 64 bits.
TEST(SceneExportBytes, FieldOfInstancesKeepsItsChecksums) {
  const std::filesystem::path folder = TestFiles::FreshFolder();
  Numbers numbers;
  std::vector<PlantModels::Plant::MeshVertex> vertices(230);
  for (auto& v : vertices) {
    for (float& p : v.position) p = numbers.Next();
    for (float& t : v.texCoord) t = numbers.Next();
    for (auto& c : v.colour) c = static_cast<uint8_t>(numbers.Next() * 1e8f);
  }
  std::vector<PlantModels::Plant::Triangle> triangles;
  // Triangles overlap by one vertex. With 230 vertices, i runs 0, 2, ..., 226, which gives 114
  // triangles.
  for (uint32_t i = 0; i + 2 < vertices.size(); i += 2) triangles.push_back({{i, i + 1, i + 2}});
  const auto bark = SolidTexture(41);
  const auto many = boost::make_shared<PlantModels::Plant::Mesh>(std::make_unique<PlantModels::Plant::MeshData>(
      std::move(vertices), std::vector<PlantModels::Plant::MorphVertex>(), std::move(triangles), 51, 0, nullptr,
      nullptr, bark, nullptr, nullptr));
  PlantModels::Scene scene;
  const auto model = scene.AddModel({{many, Triangle(52, SolidTexture(42), 3, 7)},
                                     {Triangle(53, bark, 2, 5)},
                                     {Triangle(54, bark, 1, 4, 0.5f)}});
  // Each of the 3000 instances gets a matrix of 16 generated floats, so the numbers written cover
  // all decades from 1e-8 to 1e7.
  for (int i = 0; i < 3000; ++i) {
    float matrix[16];
    for (float& m : matrix) m = numbers.Next();
    scene.instances.push_back(PlantModels::Plant::CreateInstance(model, matrix));
  }
  const float view[13] = {3, -300, 100, 0, 1, 0, 0, 0, 1, 0.78f, 0.78f, 800, 600};
  TempFileCollector collector;
  std::ostringstream console;
  ExportScene(W(folder / "field.rib"), view, 250, scene.instances, &collector, console);

  std::map<std::string, uint64_t> checksums;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".rib") {
      checksums[entry.path().filename().string()] = Fnv1a(TestFiles::Read(entry.path()));
    }
  }
  // Comparing whole maps also fails if a .rib file is missing or an unexpected one appears.
  const std::map<std::string, uint64_t> expected = {{"field.rib", 0xf84170293b6cd907ull},
                                                    {"field_lod0_mesh0.rib", 0x9f915187b6635085ull},
                                                    {"field_lod0_mesh1.rib", 0x324d10c607d995c2ull},
                                                    {"field_lod1_mesh2.rib", 0xa35d34cb68262099ull},
                                                    {"field_lod2_mesh3.rib", 0x0abe3acf78d99a70ull}};
  EXPECT_EQ(checksums, expected);
  // 2u << 20 is 2 MiB, so the main file is large enough to need many writes.
  EXPECT_GT(std::filesystem::file_size(folder / "field.rib"), 2u << 20);
}

// The copies go to the folder the RIB writer puts the archives in, also for a file directly
// under the root (whose folder is "/", not the working folder) and for a bare file name.
TEST(SceneFolder, IsTheRibWritersFolder) {
  const struct {
    const wchar_t* rib;
    const wchar_t* folder;
  } cases[] = {{L"/scene.rib", L"/"},
               {L"/a/b/scene.rib", L"/a/b"},
               {L"out/scene", L"out"},
               {L"scene.rib", L""},
               {L"/my sc\u00e8ne/x.rib", L"/my sc\u00e8ne"}};
  // For example, "out/scene" gives "out" and a bare "scene.rib" gives an empty folder.
  for (const auto& c : cases) EXPECT_EQ(RibFile::FolderOf(c.rib), c.folder) << Misc::WStringToString(c.rib);
}

}  // namespace
