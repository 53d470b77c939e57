// Collecting the geometry of 3dm files written by the rhino3dm package: meshes, solids' render
// meshes, linked block instances, and the lines written for everything else.
#include "plant/readers/3dm/Collect.h"

#include "common/BoundedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

using namespace Orvelin::API::Plant::Rhino;
namespace fs = std::filesystem;

namespace {

const std::vector<int> kVersions = {2, 3, 4, 50, 60, 70, 80};
const std::vector<int> kDefinitionVersions = {3, 4, 50, 60, 70, 80};

fs::path FixtureDir() { return fs::path(ARBOR_FIXTURES) / "3dm"; }
std::string Name(const std::string& stem, int version) { return stem + "_" + std::to_string(version) + ".3dm"; }

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !fs::is_regular_file(path)) throw std::runtime_error("Cannot open file " + path.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Files on disk; a token is the path of the opened file, names resolve against its folder and a
// file is known by its path.
class DiskFiles : public LinkedFiles {
public:
  fs::path Resolve(const std::string& name, const void* parent) const {
    std::string n = name;
    for (char& c : n) if (c == '\\') c = '/';
    fs::path p(n);
    if (p.is_absolute() || !parent) return p;
    return static_cast<const fs::path*>(parent)->parent_path() / p;
  }
  bool Exists(const std::string& name, const void* parent) override {
    return fs::is_regular_file(Resolve(name, parent));
  }
  std::unique_ptr<Found> Find(const std::string& name, const void* parent) override {
    return std::make_unique<OnDisk>(*this, Resolve(name, parent).lexically_normal());
  }
  std::vector<std::string> opened;

private:
  class OnDisk : public Found {
  public:
    OnDisk(DiskFiles& files, fs::path path) : files_(files), path_(std::move(path)), key_(path_.string()) {}
    const std::string& Key() const override { return key_; }
    std::vector<uint8_t> Read(std::shared_ptr<const void>& token) override {
      files_.opened.push_back(path_.filename().string());
      std::vector<uint8_t> bytes = ReadBytes(path_);
      token = std::make_shared<const fs::path>(path_);
      return bytes;
    }

  private:
    DiskFiles& files_;
    const fs::path path_;
    const std::string key_;
  };
};

struct Collected {
  Geometry geometry;
  std::string errors;
  std::vector<std::string> opened;
};

Collected CollectPath(const fs::path& file) {
  DiskFiles files;
  std::ostringstream errors;
  Collector collector(files, errors);
  std::vector<uint8_t> bytes = ReadBytes(file);
  collector.AppendFile(bytes.data(), bytes.size(), &file, nullptr);
  return {collector.TakeResult(), errors.str(), files.opened};
}

Collected Collect(const std::string& name) { return CollectPath(FixtureDir() / name); }

Collected CollectBytes(const std::vector<uint8_t>& bytes) {
  DiskFiles files;
  std::ostringstream errors;
  Collector collector(files, errors);
  collector.AppendFile(bytes.data(), bytes.size(), nullptr, nullptr);
  return {collector.TakeResult(), errors.str(), files.opened};
}

// Triangle corners as positions, so the test does not depend on vertex order.
std::vector<std::array<float, 3>> Corners(const Geometry& g, size_t triangle) {
  std::vector<std::array<float, 3>> out;
  for (uint32_t i : g.triangles.at(triangle)) {
    const Vertex& v = g.vertices.at(i);
    out.push_back({v.position[0], v.position[1], v.position[2]});
  }
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

class CollectVersions : public ::testing::TestWithParam<int> {};

TEST_P(CollectVersions, QuadMeshGivesTwoTriangles) {
  Collected r = Collect(Name("quad", GetParam()));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.geometry.vertices.size(), 4u);
  EXPECT_EQ(r.geometry.triangles.size(), 2u);
  for (const Vertex& v : r.geometry.vertices) {
    EXPECT_FLOAT_EQ(v.normal[2], 1.0f);
    EXPECT_EQ(v.textureCoordinate[0], 0.0f); // none stored
    EXPECT_EQ(v.textureCoordinate[1], 0.0f);
    for (uint8_t c : v.colour) EXPECT_EQ(c, 255); // no colours: white
  }
}

TEST_P(CollectVersions, SecondMeshIndicesFollowTheFirst) {
  Collected r = Collect(Name("two", GetParam()));
  EXPECT_EQ(r.errors, "");
  ASSERT_EQ(r.geometry.vertices.size(), 6u);
  ASSERT_EQ(r.geometry.triangles.size(), 2u);
  for (uint32_t i : r.geometry.triangles[1]) EXPECT_GE(i, 3u);
  for (size_t i = 0; i < 3; ++i) {
    for (uint8_t c : r.geometry.vertices[i].colour) EXPECT_EQ(c, 255);
    EXPECT_FLOAT_EQ(r.geometry.vertices[i].position[2], 0.0f);
  }
  // the coloured mesh keeps red, green, blue and the stored fourth byte per vertex
  std::vector<std::array<uint8_t, 4>> colours;
  for (size_t i = 3; i < 6; ++i) {
    const Vertex& v = r.geometry.vertices[i];
    colours.push_back({v.colour[0], v.colour[1], v.colour[2], v.colour[3]});
  }
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<std::array<uint8_t, 4>>{{0, 255, 0, 0}, {10, 20, 30, 0}, {255, 0, 0, 0}}));
}

TEST_P(CollectVersions, BrepRenderMeshes) {
  Collected r = Collect(Name("brep", GetParam()));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.geometry.vertices.size(), 18u);
  EXPECT_EQ(r.geometry.triangles.size(), 6u);
}

TEST_P(CollectVersions, ReportedObjects) {
  struct Case {
    const char* stem;
    std::string errors;
    size_t vertices;
  };
  const std::string curveClass = GetParam() == 2 ? "ON_NurbsCurve" : "ON_LineCurve";
  const Case cases[] = {
      {"brepnomesh", "3dm: found brep without render mesh\n3dm: unhandled object of class ON_Brep\n", 0},
      {"curve", "3dm: unhandled object of class " + curveClass + "\n", 4},
      {"missingdef", "3dm: unhandled object of class ON_InstanceRef\n", 0},
  };
  for (const Case& c : cases) {
    Collected r = Collect(Name(c.stem, GetParam()));
    EXPECT_EQ(r.errors, c.errors) << c.stem;
    EXPECT_EQ(r.geometry.vertices.size(), c.vertices) << c.stem;
  }
}

// appids_N.3dm (gen.js): solids with one quad as render mesh at z = 0, 1 and 2 under the three
// ids the modeller saves solids under, a solid without render mesh under the modeller's id, NURBS
// curves and surfaces, a poly curve and a surface of revolution under older ids, a text dot, a
// point, and a solid under the library's own id at z = 4.
TEST_P(CollectVersions, SolidsUnderEveryIdTheModellerUses) {
  Collected r = Collect(Name("appids", GetParam()));
  const bool v2 = GetParam() == 2; // poly curve and revolution stored as NURBS, dot as its old class
  EXPECT_EQ(r.errors, std::string("3dm: found brep without render mesh\n"
                                  "3dm: unhandled object of class ON_Brep\n"
                                  "3dm: unhandled object of class ON_NurbsCurve\n"
                                  "3dm: unhandled object of class ON_NurbsCurve\n"
                                  "3dm: unhandled object of class ON_NurbsSurface\n"
                                  "3dm: unhandled object of class ON_NurbsSurface\n") +
                          (v2 ? "3dm: unhandled object of class ON_NurbsCurve\n"
                                "3dm: unhandled object of class ON_NurbsSurface\n"
                                "3dm: unhandled object of class ON_OBSOLETE_V2_TextDot\n"
                              : "3dm: unhandled object of class ON_PolyCurve\n"
                                "3dm: unhandled object of class ON_RevSurface\n"
                                "3dm: unhandled object of class ON_TextDot\n") +
                          "3dm: unhandled object of class ON_Point\n");
  // the package's totals: four render meshes of four vertices and two triangles each
  EXPECT_EQ(r.geometry.vertices.size(), 16u);
  EXPECT_EQ(r.geometry.triangles.size(), 8u);
  struct Case {
    const char* id;
    float z;
  };
  const Case cases[] = {{"F06FC243-A32A-4608-9DD8-A7D2C4CE2A36", 0},
                        {"2D4CFEDB-3E2A-11D4-800E-0010830122F0", 1},
                        {"0705FDEF-3E2A-11D4-800E-0010830122F0", 2},
                        {"60B5DBC5-E660-11D3-BFE4-0010830122F0", 4}};
  for (const Case& c : cases) {
    const auto at = std::count_if(r.geometry.vertices.begin(), r.geometry.vertices.end(),
                                  [&](const Vertex& v) { return v.position[2] == c.z; });
    EXPECT_EQ(at, 4) << c.id;
  }
}

// The seam of seam_N.3dm (gen.js) stores its vertices twice, at one place with one normal: texture
// u 0 on one side and 1 on the other. Each vertex keeps its own texture coordinate, and the seam
// stays two vertices.
TEST_P(CollectVersions, TextureCoordinatesFollowTheirVertices) {
  Collected r = Collect(Name("seam", GetParam()));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.geometry.triangles.size(), 8u);
  using Corner = std::array<float, 5>; // x, y, z, u, v
  std::vector<Corner> expected, read;
  const float ring[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  for (int z = 0; z < 2; ++z)
    for (int k = 0; k < 5; ++k) expected.push_back({ring[k][0], ring[k][1], float(z), k / 4.0f, float(z)});
  for (const Vertex& v : r.geometry.vertices)
    read.push_back({v.position[0], v.position[1], v.position[2], v.textureCoordinate[0], v.textureCoordinate[1]});
  std::sort(expected.begin(), expected.end());
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, expected);
}

INSTANTIATE_TEST_SUITE_P(Rhino3dm, CollectVersions, ::testing::ValuesIn(kVersions));

class CollectDefinitions : public ::testing::TestWithParam<int> {};

// The embedded definition's geometry is an object of the file; its reference opens nothing.
TEST_P(CollectDefinitions, EmbeddedBlock) {
  Collected r = Collect(Name("embedded", GetParam()));
  EXPECT_EQ(r.errors, "3dm: unhandled object of class ON_InstanceRef\n");
  EXPECT_TRUE(r.opened.empty());
  EXPECT_EQ(r.geometry.vertices.size(), 3u);
}

// The linked file is read once and placed twice.
TEST_P(CollectDefinitions, LinkedBlockPlacedTwice) {
  Collected r = Collect(Name("linked", GetParam()));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.opened, (std::vector<std::string>{"leaf.3dm"}));
  ASSERT_EQ(r.geometry.vertices.size(), 6u);
  ASSERT_EQ(r.geometry.triangles.size(), 2u);
  using C = std::vector<std::array<float, 3>>;
  EXPECT_EQ(Corners(r.geometry, 0), (C{{10, 0, 0}, {10, 3, 0}, {12, 0, 0}}));
  EXPECT_EQ(Corners(r.geometry, 1), (C{{-2, 10, 0}, {0, 10, 0}, {0, 13, 0}}));
  // the mirrored copy's normals follow its turned-over triangle
  EXPECT_FLOAT_EQ(r.geometry.vertices[0].normal[2], 1.0f);
  EXPECT_FLOAT_EQ(r.geometry.vertices[3].normal[2], -1.0f);
  EXPECT_EQ(r.geometry.triangles[1][0], 3u);
}

INSTANTIATE_TEST_SUITE_P(Rhino3dm, CollectDefinitions, ::testing::ValuesIn(kDefinitionVersions));

// The stored geometry is drawn where it stands and the reference opens the linked file.
TEST(Rhino3dmCollect, LinkedAndEmbeddedBlock) {
  for (const char* name : {"linkedembedded_50.3dm", "linkedembedded_80.3dm"}) {
    Collected r = Collect(name);
    EXPECT_EQ(r.errors, "") << name;
    EXPECT_EQ(r.opened, (std::vector<std::string>{"leaf.3dm"})) << name;
    ASSERT_EQ(r.geometry.vertices.size(), 6u) << name;
    EXPECT_FLOAT_EQ(r.geometry.vertices[3].position[2], 7.0f) << name;
  }
}

// Two linked definitions under one id (leaf.3dm, then quad_50.3dm): the reference takes the
// first, as the package itself does.
TEST(Rhino3dmCollect, RepeatedDefinitionIdFindsTheFirstDefinition) {
  Collected r = Collect("linked_repeated_50.3dm");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.opened, (std::vector<std::string>{"leaf.3dm"}));
  ASSERT_EQ(r.geometry.triangles.size(), 1u);
  using C = std::vector<std::array<float, 3>>;
  EXPECT_EQ(Corners(r.geometry, 0), (C{{0, 0, 4}, {0, 3, 4}, {2, 0, 4}}));
}

TEST(Rhino3dmCollect, WindowsPathFallsBackToTheFileNextToTheModel) {
  Collected r = Collect("linked_windows_50.3dm");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.opened, (std::vector<std::string>{"leaf.3dm"}));
  EXPECT_EQ(r.geometry.vertices.size(), 6u);
}

// A linked file is read once, and what it holds that cannot be used is named once, however often
// it is placed: three placements of curve_80.3dm place its mesh three times and name its curve once.
TEST(Rhino3dmCollect, ALinkedFileIsNamedOnceHoweverOftenPlaced) {
  Collected r = Collect("linkedcurve_50.3dm");
  EXPECT_EQ(r.opened, (std::vector<std::string>{"curve_80.3dm"}));
  EXPECT_EQ(r.errors, "3dm: unhandled object of class ON_LineCurve\n");
  EXPECT_EQ(r.geometry.vertices.size(), 3 * Collect("curve_80.3dm").geometry.vertices.size());
}

// Two references per level: the file is read once and placed 2 + 4 + ... + 256 times; the 256
// placements at the deepest level skip both their references, which the file names once.
TEST(Rhino3dmCollect, SelfLinkStopsAtTheDepthLimit) {
  Collected r = Collect("linked_self_50.3dm");
  EXPECT_EQ(r.geometry.vertices.size(), 0u);
  EXPECT_EQ(r.errors, "3dm: linked files nested too deep, skipped linked_self_50.3dm\n");
  EXPECT_EQ(r.opened.size(), 1u);
}

// Twelve references per level would place the file 12^8 times; the load stops placing at the
// budget, though it reads the file once. The placed file names what it skips once for each
// reason, however often it is placed; the model file names each of its references skipped.
TEST(Rhino3dmCollect, LinkedFilesStopAtTheBudget) {
  Collected r = Collect("linked_many_50.3dm");
  EXPECT_EQ(r.geometry.vertices.size(), 0u);
  EXPECT_EQ(r.opened.size(), 1u);
  const std::string deep = "3dm: linked files nested too deep, skipped linked_many_50.3dm\n";
  const std::string many = "3dm: too many linked files, skipped linked_many_50.3dm\n";
  std::string expected = deep + many;
  for (int i = 0; i < 11; ++i) expected += many;
  EXPECT_EQ(r.errors, expected);
}

// nested_50.3dm (gen.js) places linked_50.3dm at x = 0 and x = 1, which places leaf.3dm as
// linked_80.3dm does: each file is read once, and every placement of the kept file takes its own
// transform.
TEST(Rhino3dmCollect, LinkedFilesInsideLinkedFilesAreReadOnce) {
  Collected r = Collect("nested_50.3dm");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.opened, (std::vector<std::string>{"linked_50.3dm", "leaf.3dm"}));
  ASSERT_EQ(r.geometry.triangles.size(), 4u);
  using C = std::vector<std::array<float, 3>>;
  EXPECT_EQ(Corners(r.geometry, 0), (C{{10, 0, 0}, {10, 3, 0}, {12, 0, 0}}));
  EXPECT_EQ(Corners(r.geometry, 1), (C{{-2, 10, 0}, {0, 10, 0}, {0, 13, 0}}));
  EXPECT_EQ(Corners(r.geometry, 2), (C{{11, 0, 0}, {11, 3, 0}, {13, 0, 0}}));
  EXPECT_EQ(Corners(r.geometry, 3), (C{{-1, 10, 0}, {1, 10, 0}, {1, 13, 0}}));
  EXPECT_EQ(r.geometry.triangles[3], (std::array<uint32_t, 3>{9, 10, 11}));
}

// What the placements of linked files add together, nested ones included, against the budget;
// the file's own geometry is not theirs. Past it nothing is appended.
TEST(Rhino3dmCollect, PlacementBudget) {
  struct Case {
    const char* file;
    PlacementBudget budget;
    std::string error; // empty: loads
    size_t vertices;
  };
  const Case cases[] = {
      {"nested_50.3dm", {12, 4}, "", 12},
      {"nested_50.3dm", {11, 4}, "3dm: linked blocks expand to more than 11 vertices", 0},
      {"nested_50.3dm", {12, 3}, "3dm: linked blocks expand to more than 3 triangles", 0},
      // two placements of linked_50.3dm walk its two references, four of leaf.3dm its mesh
      {"nested_50.3dm", {12, 4, 8}, "", 12},
      {"nested_50.3dm", {12, 4, 7}, "3dm: linked blocks expand to more than 7 objects", 0},
      {"linkedembedded_50.3dm", {3, 1}, "", 6},
      {"linkedembedded_50.3dm", {2, 1}, "3dm: linked blocks expand to more than 2 vertices", 0},
  };
  for (const Case& c : cases) {
    DiskFiles files;
    std::ostringstream errors;
    Collector collector(files, errors, c.budget);
    const fs::path path = FixtureDir() / c.file;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::string error;
    try {
      collector.AppendFile(bytes.data(), bytes.size(), &path, nullptr);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.file;
    EXPECT_EQ(collector.Result().vertices.size(), c.vertices) << c.file;
  }
}

// strips_80.3dm and onestrip_80.3dm (gen.js): 32 strips of 16 triangles as 32 meshes and as one
// mesh of the same vertices and triangles in the same order.
TEST(Rhino3dmCollect, ManyMeshesGatherAsOneMeshOfTheSameTriangles) {
  const Collected many = Collect("strips_80.3dm"), one = Collect("onestrip_80.3dm");
  ASSERT_EQ(many.geometry.vertices.size(), 32u * 18);
  ASSERT_EQ(many.geometry.triangles.size(), 32u * 16);
  ASSERT_EQ(one.geometry.vertices.size(), many.geometry.vertices.size());
  EXPECT_EQ(0, std::memcmp(many.geometry.vertices.data(), one.geometry.vertices.data(),
                           many.geometry.vertices.size() * sizeof(Vertex)));
  EXPECT_EQ(many.geometry.triangles, one.geometry.triangles);
}

// In a child process under a time and memory budget, beside its control of the same size:
// appending many small meshes one after another moves what was gathered before a bounded number
// of times. 256 runs of the file of 32 strips (8,192 meshes) against 256 runs of the file of one
// mesh of the same triangles; an exact reserve for each mesh takes seconds.
TEST(Rhino3dmCollectBounded, ManyMeshesBesideOneMesh) {
  constexpr int kRuns = 256;
  ArborTest::BoundedLimits limits;
  limits.addressSpaceBytes = size_t(1) << 30;
  limits.wallTime = std::chrono::milliseconds(3000);
  for (const char* file : {"onestrip_80.3dm", "strips_80.3dm"}) {
    const std::vector<uint8_t> bytes = ReadBytes(FixtureDir() / file);
    const ArborTest::BoundedResult r = ArborTest::RunBounded(
        [&] {
          DiskFiles files;
          std::ostringstream errors;
          Collector collector(files, errors);
          for (int run = 0; run < kRuns; ++run) collector.AppendFile(bytes.data(), bytes.size(), nullptr, nullptr);
          if (collector.Result().triangles.size() != size_t(kRuns) * 32 * 16) throw std::runtime_error("triangles lost");
        },
        limits);
    EXPECT_EQ(r.outcome, ArborTest::BoundedOutcome::Returned) << file << ": " << ToString(r.outcome) << " " << r.message;
  }
}

TEST(Rhino3dmCollect, MissingLinkedFileFailsTheLoad) {
  const fs::path dir = fs::path(ARBOR_TEST_TMP) / "missing-link";
  fs::create_directories(dir);
  fs::copy_file(FixtureDir() / "linked_80.3dm", dir / "model.3dm", fs::copy_options::overwrite_existing);
  fs::remove(dir / "leaf.3dm");
  try {
    CollectPath(dir / "model.3dm");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "leaf.3dm").string());
  }
}

// A class nobody knows is named by its identifier.
TEST(Rhino3dmCollect, UnknownClassIsNamedByItsIdentifier) {
  std::vector<uint8_t> bytes = ReadBytes(FixtureDir() / "curve_80.3dm");
  const uint8_t lineCurve[16] = {0xdb, 0xd4, 0xd7, 0x4e, 0x47, 0xe9, 0xd3, 0x11,
                                 0xbf, 0xe5, 0x00, 0x10, 0x83, 0x01, 0x22, 0xf0};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(lineCurve), std::end(lineCurve));
  ASSERT_NE(at, bytes.end());
  const uint8_t unknown[16] = {0xcd, 0xab, 0x23, 0x01, 0x67, 0x45, 0xef, 0x89,
                               0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  std::copy(std::begin(unknown), std::end(unknown), at);
  Collected r = CollectBytes(bytes);
  EXPECT_EQ(r.errors, "3dm: unhandled object of class {0123ABCD-4567-89EF-FEDC-BA9876543210}\n");
  EXPECT_EQ(r.geometry.vertices.size(), 4u);
}

// legacysolids_2.3dm (gen.js): two boxes in the solid layout of the modeller's first releases,
// without render meshes (the second under the older trimmed-surface id), then a quad mesh.
const std::string kSolidWithoutRenderMesh =
    "3dm: found brep without render mesh\n3dm: unhandled object of class ON_Brep\n";

// A solid whose data runs past its record cannot be passed over: that record is lost and the file
// is reported as read in part; the records after it are intact.
TEST(Rhino3dmCollect, LegacySolidBeyondItsRecordIsReportedForTheFile) {
  std::vector<uint8_t> bytes = ReadBytes(FixtureDir() / "legacysolids_2.3dm");
  const uint8_t brep[16] = {0xc5, 0xdb, 0xb5, 0x60, 0x60, 0xe6, 0xd3, 0x11,
                            0xbf, 0xe4, 0x00, 0x10, 0x83, 0x01, 0x22, 0xf0};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(brep), std::end(brep));
  ASSERT_NE(at, bytes.end());
  // the data chunk's 32-bit length follows the class id, its check value and the data type code
  auto length = at + 16 + 4 + 4;
  ASSERT_EQ(length[4], 0x21); // chunk version 2.1
  length[2] = uint8_t(length[2] + 1); // 64 KiB longer
  Collected r = CollectBytes(bytes);
  EXPECT_EQ(r.errors, "3dm: file read only in part: chunk longer than its container\n" + kSolidWithoutRenderMesh);
  EXPECT_EQ(r.geometry.vertices.size(), 4u);
}

TEST(Rhino3dmCollect, TruncatedFileKeepsWhatWasRead) {
  std::vector<uint8_t> bytes = ReadBytes(FixtureDir() / "curve_80.3dm");
  // cut inside the mesh record, after the curve record
  bytes.resize(bytes.size() - 4800);
  Collected r = CollectBytes(bytes);
  EXPECT_EQ(r.geometry.vertices.size(), 0u);
  EXPECT_EQ(r.errors.rfind("3dm: file read only in part: ", 0), 0u) << r.errors;
}
