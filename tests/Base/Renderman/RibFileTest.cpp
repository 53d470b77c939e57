/*
 * Tests the RIB writer directly. RibFile opens a main scene file with a camera. RequestObject
 * writes one archive per new mesh id and records a texture per new texture id. LodObject::Write
 * emits an attribute block that names those archives under detail ranges, and Close ends the world
 * block and writes the triangle total. Each fixture test writes scene.rib in a fresh folder and
 * compares the text read back with exact expectations or runs the RIB checker over it. Free tests
 * cover the detail-range arithmetic, the view matrix and float formatting without a file.
 */
#include "Base/Renderman/RibFile.h"
#include "Base/Renderman/TempFileCollector.h"
#include "assets/TextConversion.h"
#include "RibChecker.h"
#include "TestFiles.h"

#include <IL/il.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <random>

using namespace Orvelin::Base::Renderman;
namespace Misc = Orvelin::Base::Misc;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Paths of the tests are UTF-8; the writer takes wide text.
std::wstring W(const std::filesystem::path& path) { return Misc::StringToWString(path.string()); }

#pragma pack(push, 1)
// Three floats, three floats, two floats and four bytes give 12 + 12 + 8 + 4 = 36 bytes; packing
// keeps the struct free of padding, so the stride matches.
struct Vertex {  // the layout of the plant interface's mesh vertex
  float position[3];
  float normal[3];
  float texCoord[2];
  uint8_t colour[4];
};
#pragma pack(pop)
static_assert(sizeof(Vertex) == 36);

// The defaults, mesh 5 and texture 7, are the ones OneTriangle uses.
struct TestMesh {
  int id = 5;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> triangles;
  int textureId = 7;
  std::vector<uint8_t> pixels;
  unsigned width = 2, height = 2;
  float gamma = 1;

  // The pointers point into this mesh's own vectors, so the mesh needs at least one vertex and
  // must stay alive and unchanged while the Geometry is used. vertexStride tells how far apart
  // consecutive vertices lie.
  RibFile::Geometry Geometry() const {
    RibFile::Geometry g;
    g.meshId = id;
    g.textureId = textureId;
    g.positions = vertices[0].position;
    g.texCoords = vertices[0].texCoord;
    g.colours = vertices[0].colour;
    g.vertexStride = sizeof(Vertex);
    g.vertexCount = vertices.size();
    g.triangles = triangles.data();
    // Three indices make one triangle, so three indices give a count of 1.
    g.triangleCount = triangles.size() / 3;
    return g;
  }
  // Pixels are RGBA bytes, width times height times four, row by row.
  RibFile::TextureImage Texture() const { return {textureId, pixels.data(), width, height, gamma}; }
};

// One triangle, vertex colours red, half green, blue; a 2 x 2 texture.
TestMesh OneTriangle(int id = 5, int textureId = 7) {
  TestMesh mesh;
  mesh.id = id;
  mesh.textureId = textureId;
  // The third vertex sits at z = 2, which gives the z extent of 2 seen in the bounds and Detail
  // lines.
  mesh.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}, {255, 0, 0, 255}},
                   {{1, 0, 0}, {0, 0, 1}, {1, 0}, {0, 128, 0, 255}},
                   {{0, 1, 2}, {0, 0, 1}, {0, 1}, {0, 0, 255, 255}}};
  mesh.triangles = {0, 1, 2};
  mesh.pixels = {255, 0, 0, 255, 0, 255, 0, 255,     // first row: red, green
                 0, 0, 255, 255, 255, 255, 255, 255};  // second row: blue, white
  return mesh;
}

// Looking down -z from (3, 4, 10) with y up: the view matrix is a plain translation.
RibFile::Camera TestCamera(float fov = 0.78539819f) {
  const float view[13] = {3, 4, 10, 0, 0, -1, 0, 1, 0, fov, fov, 1024, 768};
  return RibFile::Camera::MakePerspective(view);
}

// The exact text Open writes for TestCamera before anything is requested: a field of view of pi/4
// appears as 45, and the default lights follow WorldBegin. The last row of the viewing transform,
// -3 -4 -10, is the eye negated. Tests append their expected text after it.
const char* const kHeader =
    "##RenderMan RIB-Structure 1.1\n"
    "\n"
    "Option \"statistics\" \"progress\" 1\n"
    "Display \"scene.rib.tiff\" \"file\" \"rgba\"\n"
    "PixelFilter \"sinc\" 1.5 1.5\n"
    "PixelSamples 4 4\n"
    "\n"
    "Format 1024 768 1 \n"
    "Projection \"perspective\" \"fov\" 45\n"
    "# By default we use a right-handed coordinate system\n"
    "Transform[1 0 0 0   0 1 0 0   0 0 -1 0   0 0 0 1]\n"
    "# Viewing transform\n"
    // -direction turns the zero components into negative zeros, which the cross products keep.
    "ConcatTransform [1 0 -0 0   -0 1 -0 0   0 0 1 0   -3 -4 -10 1]\n"
    "\n"
    "# Scene:\n"
    "WorldBegin\n"
    "# Lights\n"
    "LightSource \"ambientlight\" 1 \"intensity\" 1.3\n"
    "LightSource \"distantlight\" 2 \"from\" [-2 30 50] \"to\" [0 0 0] \"intensity\" 1.3\n"
    "\n"
    "\n";

class RibFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = TestFiles::FreshFolder();
    ribPath = folder / "scene.rib";
  }
  // Every fixture test names the image scene.rib.tiff, so texture file names start with it.
  void Open(RibFile& rib, const RibFile::Camera& camera = TestCamera()) {
    rib.Open(W(ribPath), L"scene.rib.tiff", camera);
  }
  std::string Main() const { return TestFiles::Read(ribPath); }
  // Every RIB file the test wrote passes the checker.
  void ExpectAllFilesSound() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".rib") continue;
      // Only scene.rib is checked as a main file; every other .rib counts as an archive.
      const bool archive = entry.path() != ribPath;
      EXPECT_THAT(RibCheck::CheckFile(entry.path().string(), archive), testing::IsEmpty())
          << entry.path();
    }
  }

  std::filesystem::path folder;
  std::filesystem::path ribPath;
  TempFileCollector collector;
};

TEST_F(RibFileTest, EmptySceneIsComplete) {
  {
    RibFile rib(&collector);
    Open(rib);
    rib.Close();
    // Close leaves the writer closed, so the destructor has nothing more to write.
    EXPECT_FALSE(rib.IsOpen());
  }
  // Even with nothing in the scene, the world block is closed and the total is 0.
  EXPECT_EQ(Main(), std::string(kHeader) +
                        "\n\nWorldEnd\n\n# Total number of triangles in scene: <= 0\n");
  ExpectAllFilesSound();
  // With no object requested, the main file is the only file handed to the collector.
  EXPECT_EQ(collector.GetFiles(), std::vector<std::wstring>{W(ribPath)});
}

TEST_F(RibFileTest, DestructorCompletesAnOpenFile) {
  {
    RibFile rib(&collector);
    Open(rib);
  }
  // Without Close the destructor still writes WorldEnd and the total.
  EXPECT_THAT(Main(), testing::EndsWith("WorldEnd\n\n# Total number of triangles in scene: <= 0\n"));
}

TEST_F(RibFileTest, OneTriangleMeshWithTexture) {
  const TestMesh mesh = OneTriangle();
  {
    RibFile rib(&collector);
    Open(rib);
    RibFile::Bound bound;
    // The returned id indexes the archive (mesh0); level 0 gives the lod0 part of its name.
    const unsigned id = rib.RequestObject(mesh.Geometry(), mesh.Texture(), 0, &bound);
    EXPECT_EQ(id, 0u);
    // Each max lies one float step above the largest coordinate.
    EXPECT_EQ(bound, RibFile::Bound(RibFile::Bound::Point(0.0f, 0.0f, 0.0f),
                                    RibFile::Bound::Point(std::nextafter(1.0f, 2.0f),
                                                          std::nextafter(1.0f, 2.0f),
                                                          std::nextafter(2.0f, 3.0f))));
    RibFile::LodObject lod;
    lod.shapeFactor = 1;
    // One level holding the single object.
    lod.levels = {{id}};
    // A null transform writes the block without a ConcatTransform line.
    lod.Write(rib, nullptr);
    rib.Close();
  }
  // Cs turns colour bytes into fractions, 128 / 255 = 0.501961 at six digits. The bounding-box
  // maxima, a float step above 1 and 2, print as 1 and 2. The texture name is built from the image
  // name and texture id 7.
  EXPECT_EQ(TestFiles::Read(folder / "scene_lod0_mesh0.rib"),
            "Surface \"orvelin\" \"string texname\" \"scene.rib.tiff_texture_7_0.tx\"\n"
            "\n"
            "# Number of vertices: 3\n"
            "# Number of triangles:  1\n"
            "# Bounding box:  0 1 0 1 0 2\n"
            "PointsPolygons [\n"
            "\t\t3 ]\n"
            "[\n"
            "\t\t0 1 2   ]\n"
            "\"P\" [\n"
            "\t\t0 0 0   1 0 0   0 1 2   ]\n"
            "\"Cs\" [\n"
            "\t\t1 0 0   0 0.501961 0   0 0 1   ]\n"
            "\"st\" [\n"
            "\t\t0 0   1 0   0 1   ]\n");
  // A single level gets the full range 0 0 1e+38 1e+38, like level 0 of 1 in the detail-range
  // table. MakeTexture turns the TIFF written for texture 7 into the .tx that the surface names.
  EXPECT_EQ(Main(), std::string(kHeader) +
                        "AttributeBegin\n"
                        "AttributeBegin\n"
                        "Detail [0 1 0 1 0 2]\n"
                        "\n"
                        "DetailRange 0 0 1e+38 1e+38 # most complex model\n"
                        "Procedural \"DelayedReadArchive\" [\"scene_lod0_mesh0.rib\"] [0 1 0 1 0 2]\n"
                        "\n"
                        "AttributeEnd\n"
                        "AttributeEnd    # Total triangles: <= 1\n"
                        "\n"
                        "\n"
                        "\n"
                        "MakeTexture \"scene.rib.tiff_texture_7_0.tx.tiff\" "
                        "\"scene.rib.tiff_texture_7_0.tx\" \"periodic\" \"periodic\" \"sinc\" 0.1 0.1\n"
                        "\n"
                        "WorldEnd\n"
                        "\n"
                        "# Total number of triangles in scene: <= 1\n");
  ExpectAllFilesSound();
  const std::vector<std::wstring> expected = {
      W(ribPath), W(folder / "scene_lod0_mesh0.rib"),
      W(folder / "scene.rib.tiff_texture_7_0.tx.tiff"), W(folder / "scene.rib.tiff_texture_7_0.tx")};
  // The collector gets the main file, the archive, the texture TIFF and the .tx name, in this
  // order.
  EXPECT_EQ(collector.GetFiles(), expected);
}

TEST_F(RibFileTest, SharedIdsGiveOneArchiveAndOneTexture) {
  const TestMesh first = OneTriangle(5, 7);
  const TestMesh sameMesh = OneTriangle(5, 7);
  const TestMesh sameTexture = OneTriangle(6, 7);
  {
    RibFile rib(&collector);
    Open(rib);
    const unsigned a = rib.RequestObject(first.Geometry(), first.Texture(), 0, nullptr);
    const unsigned b = rib.RequestObject(sameMesh.Geometry(), sameMesh.Texture(), 1, nullptr);
    // A new mesh id gets its own archive at level 1, but texture 7 is not written a second time.
    const unsigned c = rib.RequestObject(sameTexture.Geometry(), sameTexture.Texture(), 1, nullptr);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);  // a mesh requested again at another level keeps its first archive
    EXPECT_EQ(c, 1u);
    RibFile::LodObject lod;
    lod.shapeFactor = 1;
    lod.levels = {{a}, {b, c}};
    lod.Write(rib, nullptr);
    rib.Close();
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Repeated ids add no files: no lod1_mesh0 and a single TIFF. The .tx named by MakeTexture is
  // absent because no renderer ran.
  EXPECT_EQ(names, (std::vector<std::string>{"scene.rib", "scene.rib.tiff_texture_7_0.tx.tiff",
                                             "scene_lod0_mesh0.rib", "scene_lod1_mesh1.rib"}));
  const std::string main = Main();
  size_t makeTextures = 0;
  for (size_t at = main.find("MakeTexture"); at != std::string::npos;
       at = main.find("MakeTexture", at + 1)) {
    ++makeTextures;
  }
  EXPECT_EQ(makeTextures, 1u);
  EXPECT_THAT(main, HasSubstr("[\"scene_lod0_mesh0.rib\"]"));
  EXPECT_THAT(main, HasSubstr("[\"scene_lod1_mesh1.rib\"]"));
  ExpectAllFilesSound();
}

TEST_F(RibFileTest, ThreeLevelBlockWithTransform) {
  const TestMesh meshes[3] = {OneTriangle(1, 1), OneTriangle(2, 1), OneTriangle(3, 1)};
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
  {
    RibFile rib(&collector);
    Open(rib);
    RibFile::LodObject lod;
    lod.shapeFactor = 1;
    for (unsigned level = 0; level < 3; ++level) {
      lod.levels.push_back(
          {rib.RequestObject(meshes[level].Geometry(), meshes[level].Texture(), level, nullptr)});
    }
    lod.levels.push_back({});  // an empty level still gets its range and an empty line
    lod.Write(rib, translate);
    lod.Write(rib, translate);  // a second instance: a block naming the same archives
    rib.Close();
  }
  const std::string main = Main();
  // With four levels at factor 1 the ranges chain: each level's upper pair is the lower pair of
  // the level before it, 9906.25 10000, then 625, then 156.25, down to 0.
  const std::string block =
      "AttributeBegin\n"
      "ConcatTransform [1 0 0 0   0 1 0 0   0 0 1 0   5 6 0 1]\n"
      "AttributeBegin\n"
      "Detail [0 1 0 1 0 2]\n"
      "\n"
      "DetailRange 9906.25 10000 1e+38 1e+38 # most complex model\n"
      "Procedural \"DelayedReadArchive\" [\"scene_lod0_mesh0.rib\"] [0 1 0 1 0 2]\n"
      "\n"
      "DetailRange 625 625 9906.25 10000\n"
      "Procedural \"DelayedReadArchive\" [\"scene_lod1_mesh1.rib\"] [0 1 0 1 0 2]\n"
      "\n"
      "DetailRange 156.25 156.25 625 625\n"
      "Procedural \"DelayedReadArchive\" [\"scene_lod2_mesh2.rib\"] [0 1 0 1 0 2]\n"
      "\n"
      "DetailRange 0 0 156.25 156.25\n"
      "\n"
      "AttributeEnd\n"
      "AttributeEnd    # Total triangles: <= 1\n"
      "\n"
      "\n";
  // The two blocks follow the header directly and are identical.
  EXPECT_EQ(main.substr(std::string(kHeader).size(), 2 * block.size()), block + block);
  // Level-0 triangles count once per block.
  EXPECT_THAT(main, testing::EndsWith("# Total number of triangles in scene: <= 2\n"));
  ExpectAllFilesSound();
}

TEST_F(RibFileTest, EmptyLodObjectWritesNothing) {
  RibFile rib(&collector);
  Open(rib);
  // A LodObject with no levels writes no block, so the output equals the empty scene.
  RibFile::LodObject().Write(rib, nullptr);
  rib.Close();
  EXPECT_EQ(Main(), std::string(kHeader) +
                        "\n\nWorldEnd\n\n# Total number of triangles in scene: <= 0\n");
}

TEST(RibDetailRange, Table) {
  const float big = 1e38f;
  struct Case {
    unsigned level, levels;
    float shape;
    std::array<float, 4> range;
  };
  // Each row gives the four range values for one level, with 1e38 standing for no upper limit.
  // Level 0 always ends at 1e38 and the last level starts at 0 0. Halving the shape factor halves
  // every finite value: 9906.25 becomes 4953.125 and 625 becomes 312.5.
  const Case cases[] = {
      {0, 1, 1, {0, 0, big, big}},
      {0, 2, 1, {9906.25f, 10000, big, big}},
      {1, 2, 1, {0, 0, 9900, 10000}},
      {0, 3, 1, {9906.25f, 10000, big, big}},
      {1, 3, 1, {625, 625, 9906.25f, 10000}},
      {2, 3, 1, {0, 0, 625, 625}},
      {2, 4, 1, {156.25f, 156.25f, 625, 625}},
      {3, 4, 1, {0, 0, 156.25f, 156.25f}},
      {0, 3, 0.5f, {4953.125f, 5000, big, big}},
      {1, 3, 0.5f, {312.5f, 312.5f, 4953.125f, 5000}},
      {3, 5, 2, {78.125f, 78.125f, 312.5f, 312.5f}},
  };
  for (const Case& c : cases) {
    // A static computation, so no file is opened.
    const std::array<float, 4> range = RibFile::ComputeDetailRange(c.level, c.levels, c.shape);
    for (int i = 0; i < 4; ++i) {
      // Exact comparison: the table values are exact in float.
      EXPECT_EQ(range[i], c.range[i]) << "level " << c.level << " of " << c.levels << ", shape "
                                      << c.shape << ", value " << i;
    }
  }
}

TEST_F(RibFileTest, ProjectionAndNumberFormats) {
  struct Case {
    const char* name;
    RibFile::Camera camera;
    const char* present;
    const char* absent;
  };
  RibFile::Camera clipped = TestCamera();
  // A far clip of 1e38 appears as 1e+38 in the Clipping line.
  clipped.SetClipping(0.5f, 1e38f);
  const float view[13] = {3, 4, 10, 0, 0, -1, 0, 1, 0, 1, 1, 640, 480};
  const float window[4] = {-1, -2, 3, 4};
  // The four window values are written in the order first, third, second, fourth, so -1 -2 3 4
  // becomes ScreenWindow -1 3 -2 4. This camera takes its Format from the 640 x 480 in view.
  RibFile::Camera screenClipped = RibFile::Camera::MakeScreenWindow(view, window);
  screenClipped.SetClipping(1, 2);
  // A zero field of view is written as 30. Clipping appears only when it was set, and ScreenWindow
  // only for the screen-window camera.
  const Case cases[] = {
      {"fov 0", TestCamera(0), "Projection \"perspective\" \"fov\" 30\n", "Clipping"},
      {"fov pi/4", TestCamera(), "Projection \"perspective\" \"fov\" 45\n", "Clipping"},
      {"clipping", clipped, "Projection \"perspective\" \"fov\" 45\nClipping 0.5 1e+38\n", "Screen"},
      {"screen window", screenClipped, "Format 640 480 1 \nScreenWindow -1 3 -2 4\n# By",
       "Clipping"},
  };
  // Each case rewrites scene.rib in the same folder, so Main reads only that case's output.
  for (const Case& c : cases) {
    {
      RibFile rib(&collector);
      Open(rib, c.camera);
      rib.Close();
    }
    const std::string main = Main();
    EXPECT_THAT(main, HasSubstr(c.present)) << c.name;
    EXPECT_THAT(main, testing::Not(HasSubstr(c.absent))) << c.name;
    EXPECT_THAT(RibCheck::Check(main, false), testing::IsEmpty()) << c.name;
  }
}

TEST_F(RibFileTest, CustomLightsShadowsAndSettings) {
  {
    RibFile rib(&collector);
    rib.SetLights({{{1, 2, 3}, {0, 0, 0}, 0.5f}, {{-1, -2, -3}, {1, 1, 1}, 2}});
    rib.SetAmbientIntensity(0.25f);
    rib.SetPixelSamples(2, 3);
    rib.EnableShadows();
    // All settings come before Open, which writes the header that uses them.
    Open(rib);
    rib.Close();
  }
  const std::string main = Main();
  EXPECT_THAT(main, HasSubstr("PixelSamples 2 3\n"));
  // Shadows add four attributes before the lights. The ambient light is number 1 and the given
  // distant lights follow from 2, with the set ambient intensity.
  EXPECT_THAT(main, HasSubstr("# Lights\n"
                              "Attribute \"light\" \"shadows\" \"on\"\n"
                              "Attribute \"visibility\" \"integer transmission\" [1]\n"
                              "Attribute \"light\" \"integer samples\" [1]\n"
                              "Attribute \"visibility\" \"trace\" 1\n"
                              "\n"
                              "LightSource \"ambientlight\" 1 \"intensity\" 0.25\n"
                              "LightSource \"distantlight\" 2 \"from\" [1 2 3] \"to\" [0 0 0] "
                              "\"intensity\" 0.5\n"
                              "LightSource \"distantlight\" 3 \"from\" [-1 -2 -3] \"to\" [1 1 1] "
                              "\"intensity\" 2\n\n\n"));
  // Custom lights replace the default distant light.
  EXPECT_THAT(main, testing::Not(HasSubstr("[-2 30 50]")));
  EXPECT_THAT(RibCheck::Check(main, false), testing::IsEmpty());
}

TEST(RibViewMatrix, LooksFromTheEyeAtTheOrigin) {
  // The viewer's camera: on an orbit around the origin, z up.
  const float view[13] = {4, -6, 3, -4, 6, -3, 0, 0, 1, 1, 1, 800, 600};
  TempFileCollector collector;
  RibFile rib(&collector);
  // The view matrix is available without opening a file.
  rib.SetViewFromCamera(RibFile::Camera::MakePerspective(view));
  float m[16];
  rib.GetViewMatrix(m);
  // m is read column by column: the element in a given row of column c is m[4c + row], and the
  // translation sits in m[12..14].
  const auto apply = [&m](float x, float y, float z, int row) {
    return m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
  };
  // sqrt(16 + 36 + 9) = sqrt(61), about 7.81.
  const float distance = std::sqrt(16.0f + 36.0f + 9.0f);
  for (int row = 0; row < 3; ++row) EXPECT_NEAR(apply(4, -6, 3, row), 0, 1e-5) << row;
  EXPECT_NEAR(apply(0, 0, 0, 0), 0, 1e-5);
  EXPECT_NEAR(apply(0, 0, 0, 1), 0, 1e-5);
  // The origin lands straight ahead on the -z axis at depth -7.81.
  EXPECT_NEAR(apply(0, 0, 0, 2), -distance, 1e-5);
  // World up stays up on screen.
  EXPECT_GT(apply(0, 0, 1, 1), apply(0, 0, 0, 1));
  // The last row is 0 0 0 1, so the matrix is affine.
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[7], 0);
  EXPECT_EQ(m[11], 0);
  EXPECT_EQ(m[15], 1);
}

TEST_F(RibFileTest, PolygonAndLineBreaks) {
  // Line breaks come before every 50th item: 0, 1, 50, 51 and 100 points.
  for (size_t n : {0, 1, 50, 51, 100}) {
    std::vector<RibFile::Point> points(n, RibFile::Point{1, 2, 3});
    std::vector<RibFile::Point> colours(n, RibFile::Point{0.4f, 0.4f, 0.4f});
    {
      RibFile rib(&collector);
      Open(rib);
      // A null texture writes no Surface and no st list.
      rib.WritePolygon(nullptr, points, colours);
      rib.Close();
    }
    const std::string main = Main();
    const size_t begin = main.find("PointsPolygons");
    const std::string polygon = main.substr(begin, main.find("AttributeEnd", begin) - begin);
    size_t breaks = 0;
    for (size_t at = polygon.find("\n\t\t"); at != std::string::npos;
         at = polygon.find("\n\t\t", at + 1)) {
      ++breaks;
    }
    // The index, P and Cs lists each break before items 0, 50, 100 and so on: 51 points give 3 * 2
    // = 6 breaks, and 0 points give none.
    EXPECT_EQ(breaks, 3 * ((n + 49) / 50)) << n << " points";  // index, P and Cs lists
    // A polygon counts n / 3 triangles, rounded down: 51 points count as 17, and 100 points as 33.
    EXPECT_THAT(main, HasSubstr("<= " + std::to_string(n / 3) + "\n")) << n;
    EXPECT_THAT(RibCheck::Check(main, false), testing::IsEmpty()) << n;
  }
}

TEST_F(RibFileTest, TexturedGroundPolygon) {
  // The .tx name goes into the Surface line, and the TIFF is the source of MakeTexture.
  const RibFile::TextureFiles ground{L"forest.tx", L"forest.tiff"};
  {
    RibFile rib(&collector);
    Open(rib);
    rib.WritePolygon(&ground, {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}},
                     std::vector<RibFile::Point>(4, {0.4f, 0.4f, 0.4f}));
    rib.Close();
  }
  // The st corners run from 0 to 50 while the points span -5 to 5. Four points count as 4 / 3 = 1
  // triangle.
  EXPECT_EQ(Main(), std::string(kHeader) +
                        "AttributeBegin\n"
                        "Surface \"orvelin\" \"string texname\" \"forest.tx\"\n"
                        "PointsPolygons [4]\n"
                        "[\n"
                        "\t\t 0 1 2 3]\n"
                        "\"P\" [\n"
                        "\t\t-5 -5 0   5 -5 0   5 5 0   -5 5 0   ]\n"
                        "\"Cs\" [\n"
                        "\t\t0.4 0.4 0.4   0.4 0.4 0.4   0.4 0.4 0.4   0.4 0.4 0.4   ]\n"
                        "\"st\" [ 0 0\t50 0\t\t50 50\t\t0 50 ]\n"
                        "AttributeEnd\n"
                        "\n"
                        "MakeTexture \"forest.tiff\" \"forest.tx\" \"periodic\" \"periodic\" "
                        "\"sinc\" 0.1 0.1\n"
                        "\n"
                        "WorldEnd\n"
                        "\n"
                        "# Total number of triangles in scene: <= 1\n");
  // Only the .tx is registered for the ground; the TIFF belongs to the caller.
  EXPECT_EQ(collector.GetFiles(),
            (std::vector<std::wstring>{W(ribPath), W(folder / "forest.tx")}));
}

// A numpunct that writes a decimal comma, as a German locale would.
struct CommaDecimal : std::numpunct<char> {
  // Under this facet 1234.5 would print as 1.234,5, with both a grouping dot and a decimal comma.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(RibFileTest, GlobalCommaLocaleNeverReachesTheRib) {
  // locale::global returns the previous global locale, which is restored once the writer is gone;
  // the new locale owns the facet.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const TestMesh mesh = OneTriangle();
  {
    RibFile rib(&collector);
    Open(rib);
    RibFile::LodObject lod;
    // A shape factor of 0.5 makes the ranges fractional, such as 4953.125, so the decimal point
    // shows up in them.
    lod.shapeFactor = 0.5f;
    lod.levels = {{rib.RequestObject(mesh.Geometry(), mesh.Texture(), 0, nullptr)}, {}};
    lod.Write(rib, nullptr);
    // 3000 points exercise line breaks and large values in the polygon lists.
    rib.WritePolygon(nullptr, std::vector<RibFile::Point>(3000, {1.5f, 2.5f, 1234.5f}),
                     std::vector<RibFile::Point>(3000, {0.4f, 0.4f, 0.4f}));
    rib.Close();
  }
  std::locale::global(previous);
  const std::string main = Main();
  const std::string archive = TestFiles::Read(folder / "scene_lod0_mesh0.rib");
  EXPECT_THAT(main, HasSubstr("\"intensity\" 1.3\n"));
  // 1234.5 written without a separator shows that the grouping is not applied either.
  EXPECT_THAT(main, HasSubstr("1.5 2.5 1234.5   "));
  // 3000 / 3 = 1000 polygon triangles plus the one level-0 triangle.
  EXPECT_THAT(main, HasSubstr("<= 1001\n"));
  EXPECT_THAT(archive, HasSubstr("0.501961"));
  EXPECT_EQ(main.find(','), std::string::npos);
  EXPECT_EQ(archive.find(','), std::string::npos);
  ExpectAllFilesSound();
}

TEST_F(RibFileTest, TiffRoundTripThroughDevil) {
  TestMesh mesh = OneTriangle();
  mesh.width = 3;
  mesh.height = 2;
  // Alpha values 128 and 0 in some pixels show that alpha survives the round trip.
  mesh.pixels = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 128,
                 100, 110, 120, 255, 130, 140, 150, 255, 160, 170, 180, 0};
  {
    RibFile rib(&collector);
    Open(rib);
    rib.RequestObject(mesh.Geometry(), mesh.Texture(), 0, nullptr);
    rib.Close();
  }
  const std::filesystem::path tiff = folder / "scene.rib.tiff_texture_7_0.tx.tiff";
  ASSERT_TRUE(std::filesystem::exists(tiff));
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  ASSERT_TRUE(ilLoad(IL_TIF, tiff.c_str()));
  ASSERT_EQ(ilGetInteger(IL_IMAGE_WIDTH), 3);
  ASSERT_EQ(ilGetInteger(IL_IMAGE_HEIGHT), 2);
  std::vector<uint8_t> pixels(3 * 2 * 4);
  ilCopyPixels(0, 0, 0, 3, 2, 1, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data());
  const ILint origin = ilGetInteger(IL_IMAGE_ORIGIN);
  ilDeleteImages(1, &image);
  // The first source row is written as the last image row. The image library keeps images
  // bottom row first, so the file shows the first source row on top, and reading it back gives
  // the rows from the bottom up.
  ASSERT_EQ(origin, IL_ORIGIN_LOWER_LEFT);
  // Bytes 12 to 23 are the second source row (3 pixels times 4 bytes); they come first when the
  // image is read bottom up.
  std::vector<uint8_t> bottomUp(mesh.pixels.begin() + 12, mesh.pixels.end());
  bottomUp.insert(bottomUp.end(), mesh.pixels.begin(), mesh.pixels.begin() + 12);
  EXPECT_EQ(pixels, bottomUp);
  // If ImageMagick's convert is installed, its text dump, which numbers pixels from the top-left,
  // must show the first source pixel at 0,0.
  if (std::filesystem::exists("/usr/bin/convert")) {
    const std::filesystem::path text = folder / "pixels.txt";
    const std::string command =
        "/usr/bin/convert '" + tiff.string() + "' txt:- > '" + text.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_THAT(TestFiles::Read(text), HasSubstr("0,0: (10,20,30,255)"));
  }
}

TEST_F(RibFileTest, UnwritablePathsThrow) {
  {
    RibFile rib(&collector);
    try {
      // The folder does not exist, so the open fails and the error names the file and the source
      // location.
      rib.Open(W(folder / "missing" / "scene.rib"), L"scene.rib.tiff", TestCamera());
      FAIL() << "no error";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), StartsWith("Could not open file "));
      EXPECT_THAT(e.what(), testing::MatchesRegex(".* \\(src/Base/Renderman/RibOutput.cpp, [0-9]+\\)"));
    }
    // A failed open registers no file with the collector.
    EXPECT_TRUE(collector.GetFiles().empty());
  }
  {
    // A full device takes the open but fails the flush: the explicit close reports it, the
    // destructor after it stays quiet.
    RibFile rib(&collector);
    rib.Open(L"/dev/full", L"scene.rib.tiff", TestCamera());
    EXPECT_THROW(rib.Close(), std::exception);
    // The writer counts as closed even after the failed close, so its destructor does not try
    // again.
    EXPECT_FALSE(rib.IsOpen());
  }
  {
    RibFile rib(&collector);
    rib.Open(L"/dev/full", L"scene.rib.tiff", TestCamera());
  }  // destructor swallows the same failure
  {
    // The folder disappears after the main file was opened: the archive cannot be written.
    const std::filesystem::path gone = folder / "gone";
    std::filesystem::create_directories(gone);
    const TestMesh mesh = OneTriangle();
    RibFile rib(&collector);
    rib.Open(W(gone / "scene.rib"), L"scene.rib.tiff", TestCamera());
    // Removing the folder after the open makes the archive write fail on the next request.
    std::filesystem::remove_all(gone);
    EXPECT_THROW(rib.RequestObject(mesh.Geometry(), mesh.Texture(), 0, nullptr), std::exception);
  }
}

TEST_F(RibFileTest, NamesThatWouldBreakRibStringsAreRefused) {
  // A quote, a backslash, a newline and the DEL character each could break a quoted RIB string.
  const std::wstring badNames[] = {L"sc\"ene.rib", L"sc\\ene.rib", L"sc\nene.rib", L"sc\x7f" L"e.rib"};
  for (const std::wstring& name : badNames) {
    RibFile rib(&collector);
    // Both the RIB path and the image name are checked.
    EXPECT_THROW(rib.Open(W(folder) + L"/" + name, L"ok.tiff", TestCamera()), std::exception);
    EXPECT_THROW(rib.Open(W(ribPath), name, TestCamera()), std::exception);
    // A refused name never creates a file.
    EXPECT_FALSE(std::filesystem::exists(folder / Misc::WStringToString(name)));
  }
  RibFile rib(&collector);
  Open(rib);
  // This texture name would close the string and slip requests into the file, so WritePolygon
  // refuses it.
  const RibFile::TextureFiles bad{L"x\" ] WorldEnd [\"", L"forest.tiff"};
  EXPECT_THROW(rib.WritePolygon(&bad, {{0, 0, 0}}, {{0, 0, 0}}), std::exception);
  // Blanks and non-ASCII letters are fine.
  rib.Open(W(folder / "my sc\xc3\xa8ne.rib"), L"my sc\u00e8ne.rib.tiff", TestCamera());
  rib.Close();
  EXPECT_THAT(TestFiles::Read(folder / "my sc\xc3\xa8ne.rib"),
              HasSubstr("Display \"my sc\xc3\xa8ne.rib.tiff\""));
}

TEST_F(RibFileTest, LookupErrorsCarryTheirTexts) {
  RibFile rib(&collector);
  Open(rib);
  const auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  };
  // 42 was never declared as an object.
  EXPECT_THAT(message([&] { rib.GetObjectId(42); }),
              StartsWith("An undeclared object was requested (src/Base/Renderman/RibFile.cpp, "));
  // No object has been declared yet, so id 3 is out of range.
  EXPECT_THAT(message([&] { rib.GetObjectTexture(3); }),
              StartsWith("An invalid RIB object id was passed (src/Base/Renderman/RibFile.cpp, "));
  // The object is declared with no texture image supplied, so looking up its texture fails.
  const unsigned id = rib.DeclareObject(1, 99);
  EXPECT_THAT(message([&] { rib.GetObjectTexture(id); }),
              StartsWith("Tried to access texture that has not been declared. ("));
  RibFile::LodObject lod;
  lod.levels = {{id}};
  // LodObject::Write looks up each object's texture as well, so the same error surfaces from it.
  EXPECT_THAT(message([&] { lod.Write(rib, nullptr); }), StartsWith("Tried to access texture"));
  TestMesh empty = OneTriangle(2, 7);
  empty.triangles.clear();
  // A mesh that has vertices but no triangles is refused before anything is written.
  EXPECT_THAT(message([&] { rib.RequestObject(empty.Geometry(), empty.Texture(), 0, nullptr); }),
              StartsWith("A mesh without vertices or triangles cannot be exported"));
}

TEST_F(RibFileTest, ArchiveNamesFollowTheRibName) {
  struct Case {
    const char* rib;
    const char* archive;
  };
  // Only a trailing .rib is dropped; inner dots stay, and a name without an extension is used as
  // it is.
  const Case cases[] = {{"scene.rib", "scene_lod2_mesh0.rib"},
                        {"scene", "scene_lod2_mesh0.rib"},
                        {"my.scene.rib", "my.scene_lod2_mesh0.rib"}};
  for (const Case& c : cases) {
    RibFile rib(&collector);
    rib.Open(W(folder / c.rib), L"image.tiff", TestCamera());
    // The arguments give mesh index 0 and level 2, as in the name lod2_mesh0.
    EXPECT_EQ(rib.MakeArchiveName(0, 2), W(folder / c.archive)) << c.rib;
  }
}

}  // namespace

namespace {

// Floats are written exactly as a classic-locale stream writes them ("%.6g" of the value).
TEST(RibTextNumbers, FloatsMatchTheStreamForm) {
  const auto expected = [](float value) {
    char buffer[64];
    // A classic-locale printf of the value widened to double is the reference form.
    std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(value));
    return std::string(buffer);
  };
  const auto written = [](float value) {
    RibText text;
    text << value;
    return text.str();
  };
  // The table covers signed zeros, the float limits, the smallest denormal and the switch to
  // exponent form between 999999 and 1000000, as well as infinity and NaN.
  const float table[] = {0.0f, -0.0f, 1.0f, -1.0f, 45.0f, 1e38f, 1e-38f, 1.4013e-45f, 100000.0f,
                         999999.0f, 1000000.0f, 1234567.0f, 0.0001f, 0.00012345f, 0.000012f,
                         123456.5f, 0.1f, 0.3f, 1.3f, 19812.5f, 3.40282347e38f, -2.5e-7f,
                         std::numeric_limits<float>::infinity(), std::nanf("")};
  for (float value : table) EXPECT_EQ(written(value), expected(value)) << expected(value);
  // Exact ties at the sixth digit round half to even, as printf does.
  for (float tie : {1234565.0f, 1234575.0f, 9999995.0f, 1000005.0f, 0.5f, 2.5f, 8388607.5f,
                    654321.5f, 100000.5f, 99999.25f, 12345.625f, 0.0078125f}) {
    EXPECT_EQ(written(tie), expected(tie));
  }
  // A sweep over bit patterns of every exponent, then over the magnitudes scenes have.
  uint32_t bits = 12345;
  for (int i = 0; i < 200000; ++i) {
    // A linear congruential step over 32-bit patterns, repeatable from seed 12345, reaches every
    // exponent, including denormals, infinities and NaNs.
    bits = bits * 1664525u + 1013904223u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // ASSERT stops at the first mismatch and prints the bit pattern in hex so the case can be
    // repeated.
    ASSERT_EQ(written(value), expected(value)) << std::hex << bits;
  }
  // A fixed seed keeps the random sweep the same on every run.
  std::mt19937 random(3);
  for (float range : {1e-5f, 1.0f, 1000.0f, 1e7f}) {
    std::uniform_real_distribution<float> uniform(-range, range);
    for (int i = 0; i < 100000; ++i) {
      const float value = uniform(random);
      ASSERT_EQ(written(value), expected(value)) << std::hexfloat << value;
    }
  }
  // Whole numbers around 1e6, where %.6g switches from fixed form (999999) to exponent form
  // (1e+06).
  for (uint32_t integer = 999000; integer < 1001000; ++integer) {
    ASSERT_EQ(written(static_cast<float>(integer)), expected(static_cast<float>(integer)));
  }
}

}  // namespace
