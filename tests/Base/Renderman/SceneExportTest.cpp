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

#include <cstdlib>
#include <set>
#include <sstream>

using namespace Orvelin::Base::Renderman;
namespace Misc = Orvelin::Base::Misc;
using PlantModels::SolidTexture;
using PlantModels::Triangle;
using testing::HasSubstr;

namespace {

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
    const std::string convert = "/usr/bin/convert -size 8x8 xc:'#336633' '" + ground.string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    std::filesystem::create_directories(folder / "start");
    resources = std::make_unique<Misc::ResourceLoaderImpl>(resourceRoot.string(),
                                                           (folder / "start").string());
    out = folder / "out";
    std::filesystem::create_directories(out);

    const auto texture = SolidTexture(21);
    model = scene.AddModel({{Triangle(31, texture), Triangle(32, SolidTexture(22))},
                            {Triangle(33, texture)}});
    scene.AddInstance(model, 3, 4);
    scene.AddInstance(model, -3, 4);
  }

  // The "r" key's road after the dialog: export, then both copies next to the file.
  std::string ExportAndCopy(const std::filesystem::path& rib) {
    const float view[13] = {0, -30, 10, 0, 1, 0, 0, 0, 1, 0.6f, 0.5f, 640, 480};
    std::ostringstream console;
    ExportScene(W(rib), view, 20, scene.instances, &collector, console);
    CopySceneResources(*resources, W(rib), &collector);
    return console.str();
  }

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
  EXPECT_THAT(main, HasSubstr("\"P\" [\n\t\t-20 -20 0   20 -20 0   20 20 0   -20 20 0   ]\n"));
  EXPECT_THAT(main, HasSubstr("MakeTexture \"forest.tiff\" \"forest.tx\""));
  EXPECT_THAT(main, testing::EndsWith("<= 5\n"));  // two blocks of 2 triangles, the ground 1
  for (const std::wstring& file : recorded) {
    const std::filesystem::path path(Misc::WStringToString(file));
    if (path.extension() == ".rib") {
      EXPECT_THAT(RibCheck::CheckFile(path.string(), path != rib), testing::IsEmpty()) << path;
    }
  }
}

TEST_F(SceneExportTest, NameWithoutExtensionAndExportingTwice) {
  const std::filesystem::path rib = out / "scene";
  ExportAndCopy(rib);
  const size_t once = collector.GetFiles().size();
  ExportAndCopy(rib);
  EXPECT_EQ(collector.GetFiles().size(), 2 * once);
  EXPECT_EQ(std::vector<std::wstring>(collector.GetFiles().begin(),
                                      collector.GetFiles().begin() + once),
            std::vector<std::wstring>(collector.GetFiles().begin() + once,
                                      collector.GetFiles().end()));
  EXPECT_TRUE(std::filesystem::exists(out / "scene_lod0_mesh0.rib"));
  EXPECT_TRUE(std::filesystem::exists(out / "scene_lod1_mesh2.rib"));
  EXPECT_TRUE(std::filesystem::exists(out / "scene.tiff_texture_21_0.tx.tiff"));
  EXPECT_THAT(TestFiles::Read(rib), HasSubstr("Display \"scene.tiff\""));
}

TEST_F(SceneExportTest, UnwritableFolderGivesAnErrorAndNoDone) {
  const std::filesystem::path rib = out / "missing" / "scene.rib";
  const float view[13] = {0, -30, 10, 0, 1, 0, 0, 0, 1, 0.6f, 0.5f, 640, 480};
  std::ostringstream console;
  EXPECT_THROW(ExportScene(W(rib), view, 20, scene.instances, &collector, console), Error);
  EXPECT_EQ(console.str(), "Scene export to RenderMan... " + rib.string());
}

TEST_F(SceneExportTest, MissingResourceIsAnError) {
  std::filesystem::remove(ground);
  try {
    CopyResource(*resources, kGroundTextureResource, W(out), &collector);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), testing::StartsWith(
                              "Could not find resource src\\Gui\\arborview\\Textures\\forest.tiff ("));
  }
  EXPECT_FALSE(std::filesystem::exists(out / "forest.tiff"));
}

TEST_F(SceneExportTest, ExportIntoTheResourceFolderKeepsTheResource) {
  const std::string before = TestFiles::Read(ground);
  ExportAndCopy(ground.parent_path() / "scene.rib");
  EXPECT_EQ(TestFiles::Read(ground), before);
  EXPECT_EQ(collector.GetFiles().back(), W(ground));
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
  for (const auto& c : cases) EXPECT_EQ(RibFile::FolderOf(c.rib), c.folder) << Misc::WStringToString(c.rib);
}

}  // namespace
