/*
 * Tests the renderer that turns plant instances and models into RIB text. Each test builds small
 * models in memory through PlantModels::Scene, then calls Export. Export opens a RibFile on
 * scene.rib in a fresh folder, hands it to a RendermanRenderer for the callback's calls and closes
 * it. It then runs the RIB checker over every .rib file in that folder and returns the main file's
 * text. The assertions then read that text for blocks, detail ranges, archive names and the
 * triangle total.
 */
#include "Base/Renderman/Error.h"
#include "Base/Renderman/RendermanRenderer.h"
#include "Base/Renderman/TempFileCollector.h"
#include "PlantModels.h"
#include "RibChecker.h"
#include "TestFiles.h"
#include "assets/TextConversion.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Orvelin::Base::Renderman;
namespace Misc = Orvelin::Base::Misc;
using PlantModels::SolidTexture;
using PlantModels::Triangle;
using testing::HasSubstr;

namespace {

// Each search resumes one character after the previous match start, so overlapping matches are
// counted too; a text without the pattern gives 0.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class RendermanRendererTest : public testing::Test {
 protected:
  // A new folder per test means the directory scan in Export only meets files this test wrote.
  void SetUp() override { ribPath = TestFiles::FreshFolder() / "scene.rib"; }

  // Writes a scene through the renderer and returns the main file.
  template <class Write>
  std::string Export(Write&& write) {
    {
      // The RibFile lives in an inner block, so its destructor has finished every file before the
      // folder is checked and read back.
      RibFile rib(&collector);
      // Same layout as TestCamera in the RibFile tests: eye at (0, -10, 2) looking along (0, 10,
      // -2) toward the origin, z up, then two field-of-view values and a 1024 x 768 image.
      const float view[13] = {0, -10, 2, 0, 10, -2, 0, 0, 1, 1, 1, 1024, 768};
      rib.Open(Misc::StringToWString(ribPath.string()), L"scene.rib.tiff",
               RibFile::Camera::MakePerspective(view));
      // The renderer keeps a pointer to rib and is declared after it, so it is destroyed first.
      RendermanRenderer renderer(&rib);
      write(renderer);
      rib.Close();
    }
    // Every .rib other than the main file is checked as an archive, so a world block inside a mesh
    // archive would be reported.
    for (const auto& entry : std::filesystem::directory_iterator(ribPath.parent_path())) {
      if (entry.path().extension() == ".rib") {
        EXPECT_THAT(RibCheck::CheckFile(entry.path().string(), entry.path() != ribPath),
                    testing::IsEmpty())
            << entry.path();
      }
    }
    return TestFiles::Read(ribPath);
  }

  std::filesystem::path ribPath;
  TempFileCollector collector;
  PlantModels::Scene scene;
};

TEST_F(RendermanRendererTest, OneBlockPerInstanceWithEveryLevel) {
  const auto texture = SolidTexture(3);
  // Three levels, an empty fourth; mesh 11 appears in two levels.
  const auto model = scene.AddModel(
      {{Triangle(10, texture), Triangle(11, texture)}, {Triangle(11, texture)},
       {Triangle(12, texture)}, {}});
  scene.AddInstance(model, 5, 6);
  scene.AddInstance(model, -1, 0);
  const std::string main = Export([&](RendermanRenderer& r) { r.Render(scene.instances); });

  // Two instances give two blocks, each opened with its own transform.
  EXPECT_EQ(Count(main, "AttributeBegin\nConcatTransform"), 2u);
  // Four ranges per block, one for each level, the empty fourth included.
  EXPECT_EQ(Count(main, "DetailRange"), 8u);
  // The matrix is written in the order AddInstance stores it, so the translation (5, 6) is in the
  // last group of four.
  EXPECT_THAT(main, HasSubstr("ConcatTransform [1 0 0 0   0 1 0 0   0 0 1 0   5 6 0 1]\n"));
  EXPECT_THAT(main, HasSubstr("ConcatTransform [1 0 0 0   0 1 0 0   0 0 1 0   -1 0 0 1]\n"));
  // Width 2 over height 1: the thresholds scale by 2.
  EXPECT_THAT(main, HasSubstr("DetailRange 19812.5 20000 1e+38 1e+38 # most complex model\n"
                              "Procedural \"DelayedReadArchive\" [\"scene_lod0_mesh0.rib\"]"));
  // The mesh shared between levels 0 and 1 keeps its first archive; the empty level is kept.
  EXPECT_THAT(main, HasSubstr("DetailRange 1250 1250 19812.5 20000\n"
                              "Procedural \"DelayedReadArchive\" [\"scene_lod0_mesh1.rib\"]"));
  // For four levels at factor 1 the last range is 0 0 156.25 156.25; the shape factor of 2 doubles
  // it to 312.5. The empty level leaves a blank line where a Procedural would stand.
  EXPECT_THAT(main, HasSubstr("DetailRange 0 0 312.5 312.5\n\nAttributeEnd\n"));
  // Both instance blocks name the same level-2 archive, which is still written only once.
  EXPECT_EQ(Count(main, "[\"scene_lod2_mesh2.rib\"]"), 2u);
  // All meshes share texture 3, so only one MakeTexture line appears.
  EXPECT_EQ(Count(main, "MakeTexture"), 1u);
  // Only level-0 triangles count, once per instance: two one-triangle meshes times two instances
  // give 4.
  EXPECT_THAT(main, HasSubstr("# Total number of triangles in scene: <= 4\n"));
  EXPECT_TRUE(std::filesystem::exists(ribPath.parent_path() / "scene_lod2_mesh2.rib"));
  // Mesh 11 at level 1 reuses its level-0 archive, so no lod1_mesh1 file is made.
  EXPECT_FALSE(std::filesystem::exists(ribPath.parent_path() / "scene_lod1_mesh1.rib"));
}

TEST_F(RendermanRendererTest, FlatModelGetsShapeFactorOne) {
  // All vertices at one height: the height is one float step, the ratio is not finite.
  const auto flat = scene.AddModel({{Triangle(1, SolidTexture(1), 2, 0)}, {Triangle(2, SolidTexture(1), 2, 0)}});
  scene.AddInstance(flat);
  const std::string main = Export([&](RendermanRenderer& r) { r.Render(scene.instances); });
  // With factor 1, two levels give the same range as level 0 of 2 in the detail-range table.
  EXPECT_THAT(main, HasSubstr("DetailRange 9906.25 10000 1e+38 1e+38"));
  EXPECT_THAT(main, testing::Not(HasSubstr("inf")));
}

TEST_F(RendermanRendererTest, ShapeFactorTable) {
  using Point = RibFile::Bound::Point;
  struct Case {
    RibFile::Bound bound;
    float factor;
  };
  // From these cases the factor is the x extent over the z extent: 2 / 1 = 2 and 2 / 4 = 0.5, and
  // y plays no part. An empty bound, a zero height and 1e30 / 1e-30 overflowing float all give 1.
  const Case cases[] = {
      {RibFile::Bound(Point(0.f, 0.f, 0.f), Point(2.f, 5.f, 1.f)), 2},
      {RibFile::Bound(Point(-1.f, 0.f, 0.f), Point(1.f, 1.f, 4.f)), 0.5f},
      {RibFile::Bound(), 1},                                               // empty
      {RibFile::Bound(Point(0.f, 0.f, 1.f), Point(1.f, 1.f, 1.f)), 1},    // no height
      {RibFile::Bound(Point(0.f, 0.f, 0.f), Point(1e30f, 1.f, 1e-30f)), 1},  // overflows
  };
  for (const Case& c : cases) EXPECT_EQ(RendermanRenderer::ShapeFactor(c.bound), c.factor);
}

TEST_F(RendermanRendererTest, EmptySetAndModelWithoutLevels) {
  const auto empty = scene.AddModel({});
  scene.AddInstance(empty);
  const std::string none = Export([&](RendermanRenderer& r) {
    // An empty instance list writes nothing and leaves the writer ready for the next call.
    r.Render(std::vector<PlantModels::Plant::InstanceHandle>());
    r.Render(scene.instances);
  });
  // The only model has no levels, so neither call opens a block.
  EXPECT_EQ(Count(none, "AttributeBegin"), 0u);
  EXPECT_THAT(none, testing::EndsWith("WorldEnd\n\n# Total number of triangles in scene: <= 0\n"));
}

TEST_F(RendermanRendererTest, SingleLevelForms) {
  const auto texture = SolidTexture(4);
  const auto model = scene.AddModel({{Triangle(1, texture)}, {Triangle(2, texture)}, {}});
  const auto instance = scene.AddInstance(model, 5, 6);
  const std::string main = Export([&](RendermanRenderer& r) {
    // The instance form at level 1.7 writes its block with the lod1 archive, as the expected text
    // shows.
    r.RenderAtLevel(1.7f, instance);
    r.RenderAtLevel(0.0f, model);
  });
  EXPECT_EQ(Count(main, "DetailRange 0 0 1e+38 1e+38 # most complex model\n"), 2u);
  // Every vertex has y = 0, so the y maximum is the next float above 0, printed as 1.4013e-45. The
  // x and z maxima a float step above 2 and 1 still print as 2 and 1 at six digits.
  EXPECT_THAT(main, HasSubstr("5 6 0 1]\nAttributeBegin\nDetail [0 2 0 1.4013e-45 0 1]\n\nDetailRange 0 0 "
                              "1e+38 1e+38 # most complex model\nProcedural \"DelayedReadArchive\" "
                              "[\"scene_lod1_mesh0.rib\"]"));

  const auto render = [&](float level) {
    RibFile rib(&collector);
    rib.Open(Misc::StringToWString((ribPath.parent_path() / "other.rib").string()), L"o.tiff",
             RibFile::Camera());
    // A renderer on its own file with a default camera, so failures here leave the main file
    // alone.
    RendermanRenderer(&rib).RenderAtLevel(level, model);
  };
  try {
    // Level 2 is the empty third level.
    render(2);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), testing::MatchesRegex(
                              "Model does not contain any meshes\\. "
                              "\\(src/Base/Renderman/RendermanRenderer.cpp, [0-9]+\\)"));
  }
  // Negative levels, even -0.5, a level too large for the integer conversion, and NaN each fail
  // the checked numeric cast.
  for (float level : {-1.0f, -0.5f, 5e9f, std::nanf("")}) {
    try {
      render(level);
      ADD_FAILURE() << "no error at " << level;
    } catch (const boost::numeric::bad_numeric_cast& e) {
      EXPECT_STREQ("bad cast", e.what()) << level;
    }
  }
}

TEST_F(RendermanRendererTest, MeshWithoutColourTextureFails) {
  const auto model = scene.AddModel({{Triangle(1, nullptr)}});
  scene.AddInstance(model);
  try {
    // The throw leaves the callback and passes through the destruction of the renderer and the
    // RibFile in Export.
    Export([&](RendermanRenderer& r) { r.Render(scene.instances); });
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "no reflectivity texture available");
  }
  // The destructor still completed the main file.
  EXPECT_THAT(TestFiles::Read(ribPath), HasSubstr("WorldEnd\n"));
}

}  // namespace
