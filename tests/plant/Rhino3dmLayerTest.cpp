// The 3dm reading layer against files written by the rhino3dm package (tests/fixtures/3dm/gen.js)
// and its mesh operations against that package's own results (ops.json).
// Boost's JSON parser still includes boost/bind.hpp, which prints a deprecation note for its
// global placeholders unless told to keep them; nothing here uses them either way.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "plant/readers/3dm/Archive.h"
#include "plant/readers/3dm/Classes.h"
#include "plant/readers/3dm/MeshOps.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orvelin::API::Plant::Rhino;

namespace {

// Archive versions of the fixtures. Each Versions test runs once per value and reads
// `<stem>_<version>.3dm`, so every stem used below must exist in all seven versions.
const std::vector<int> kVersions = {2, 3, 4, 50, 60, 70, 80};
// The same naming scheme for the block-definition fixtures, which the DefinitionVersions tests
// read in these six versions only; version 2 is not among them.
const std::vector<int> kDefinitionVersions = {3, 4, 50, 60, 70, 80};

// ARBOR_FIXTURES comes from the build; the result is `<fixtures>/3dm/<name>`.
std::string Fixture(const std::string& name) { return std::string(ARBOR_FIXTURES) + "/3dm/" + name; }

// A missing file records a failure but does not stop the test: the stream yields nothing and the
// caller gets an empty buffer, which the reader then sees as a damaged archive.
std::vector<uint8_t> Load(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  // istreambuf_iterator reads raw bytes up to end of file, including whitespace, and `{}` is its
  // end-of-stream iterator.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The byte buffer lives until ReadModel returns; the Model is returned by value.
Model Read(const std::string& name) {
  std::vector<uint8_t> bytes = Load(name);
  return ReadModel(bytes.data(), bytes.size());
}

// For example, `Name("quad", 50)` gives `quad_50.3dm`.
std::string Name(const std::string& stem, int version) { return stem + "_" + std::to_string(version) + ".3dm"; }

using Tree = boost::property_tree::ptree;

// read_json throws on a missing or malformed file, so the test fails with an exception rather than
// with an empty tree.
Tree Json(const std::string& name) {
  Tree t;
  boost::property_tree::read_json(Fixture(name), t);
  return t;
}

// Where the stored form of `id` sits in the file (it must be there).
size_t Find(const std::vector<uint8_t>& bytes, const std::string& id) {
  Uuid u;
  EXPECT_TRUE(ParseUuid(id, u)) << id;
  // Searches for the 16 stored bytes of the id and takes their first occurrence; if they are
  // absent, the result is `bytes.size()` and a later `bytes.at()` throws.
  auto at = std::search(bytes.begin(), bytes.end(), u.bytes.begin(), u.bytes.end());
  EXPECT_NE(at, bytes.end()) << id;
  return size_t(at - bytes.begin());
}

std::vector<double> Numbers(const Tree& t) {
  std::vector<double> values;
  // A JSON array becomes children with empty keys, and every value is kept as text, so each one is
  // parsed with stod, which throws on non-numeric text.
  for (const auto& v : t) values.push_back(std::stod(v.second.data()));
  return values;
}

// An array of arrays becomes a list of rows, one Numbers call per inner array.
std::vector<std::vector<double>> Rows(const Tree& t) {
  std::vector<std::vector<double>> rows;
  for (const auto& row : t) rows.push_back(Numbers(row.second));
  return rows;
}

// The transform is indexed [row][column], with the translation in the last column; checking that
// [3][3] is 1 also checks that the bottom-right entry is that of an affine matrix.
void ExpectTranslation(const Transform& t, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(t[0][3], x);
  EXPECT_DOUBLE_EQ(t[1][3], y);
  EXPECT_DOUBLE_EQ(t[2][3], z);
  EXPECT_DOUBLE_EQ(t[3][3], 1.0);
}

} // namespace

class Versions : public ::testing::TestWithParam<int> {};

TEST_P(Versions, QuadMeshKeepsItsQuad) {
  Model m = Read(Name("quad", GetParam()));
  EXPECT_EQ(m.problem, "");
  EXPECT_EQ(m.version, GetParam());
  ASSERT_EQ(m.objects.size(), 1u);
  const Object& o = m.objects[0];
  EXPECT_EQ(o.kind, ObjectKind::Mesh);
  EXPECT_EQ(o.className, "ON_Mesh");
  ASSERT_EQ(o.mesh.vertices.size(), 4u);
  EXPECT_EQ(o.mesh.vertices[2], (Point3f{1, 1, 0}));
  ASSERT_EQ(o.mesh.faces.size(), 1u);
  // One face with four distinct indices: the quad is kept as a quad, not split.
  EXPECT_EQ(o.mesh.faces[0], (std::array<uint32_t, 4>{0, 1, 2, 3}));
  EXPECT_FALSE(o.mesh.HasVertexNormals());
  EXPECT_FALSE(o.mesh.HasTextureCoordinates());
  EXPECT_FALSE(o.mesh.HasVertexColours());
}

TEST_P(Versions, PerVertexArraysAndColours) {
  Model m = Read(Name("two", GetParam()));
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.objects.size(), 2u);
  const Mesh& a = m.objects[0].mesh;
  const Mesh& b = m.objects[1].mesh;
  ASSERT_TRUE(a.HasVertexNormals());
  EXPECT_EQ(a.normals[1], (Point3f{0, 0, 1}));
  ASSERT_TRUE(a.HasTextureCoordinates());
  EXPECT_EQ(a.textureCoordinates[2], (std::array<float, 2>{0, 1}));
  EXPECT_FALSE(a.HasVertexColours());
  // A triangle is stored as a quad whose last index repeats its third.
  EXPECT_EQ(a.faces[0], (std::array<uint32_t, 4>{0, 1, 2, 2}));
  ASSERT_TRUE(b.HasVertexColours());
  // Colours are four bytes per vertex, and the fourth is 0 in these fixtures.
  EXPECT_EQ(b.colours[0], (std::array<uint8_t, 4>{255, 0, 0, 0}));
  EXPECT_EQ(b.colours[2], (std::array<uint8_t, 4>{10, 20, 30, 0}));
  EXPECT_EQ(b.vertices[0], (Point3f{0, 0, 5}));
}

// Arrays of this size are stored deflated.
TEST_P(Versions, DeflatedArrays) {
  Model m = Read(Name("grid", GetParam()));
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.objects.size(), 1u);
  const Mesh& g = m.objects[0].mesh;
  // 400 vertices and 361 faces fit a grid of 20 by 20 vertices, which gives 19 by 19 quads.
  ASSERT_EQ(g.vertices.size(), 400u);
  ASSERT_EQ(g.faces.size(), 361u);
  // Face 21 is in row 21 / 19 = 1, column 21 % 19 = 2, so its corners are 1*20+2 = 22, 23, 43 and
  // 42.
  EXPECT_EQ(g.faces[21], (std::array<uint32_t, 4>{22, 23, 43, 42}));
  // Vertex 21 is in row 1, column 1 of a 20-vertex row, hence x = y = 1.
  EXPECT_EQ(g.vertices[21], (Point3f{1, 1, 0.5f}));
  ASSERT_TRUE(g.HasVertexNormals());
  EXPECT_EQ(g.normals[399], (Point3f{0, 0, 1}));
  ASSERT_TRUE(g.HasTextureCoordinates());
  EXPECT_FLOAT_EQ(g.textureCoordinates[21][0], 0.05f);
  ASSERT_TRUE(g.HasVertexColours());
  EXPECT_EQ(g.colours[21], (std::array<uint8_t, 4>{10, 10, 7, 0}));
}

TEST_P(Versions, BrepRenderMeshesInFaceOrder) {
  Model m = Read(Name("brep", GetParam()));
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.objects.size(), 1u);
  EXPECT_EQ(m.objects[0].kind, ObjectKind::Brep);
  ASSERT_EQ(m.objects[0].renderMeshes.size(), 6u);
  // The k-th render mesh starts at x = k, so this checks that the meshes come out in the solid's
  // face order.
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(m.objects[0].renderMeshes[k].vertices[0], (Point3f{float(k), 0, 0}));

  // The same kind of solid without render meshes still reads as a Brep, with no problem and an
  // empty renderMeshes list.
  Model bare = Read(Name("brepnomesh", GetParam()));
  EXPECT_EQ(bare.problem, "");
  ASSERT_EQ(bare.objects.size(), 1u);
  EXPECT_EQ(bare.objects[0].kind, ObjectKind::Brep);
  EXPECT_EQ(bare.objects[0].className, "ON_Brep");
  EXPECT_TRUE(bare.objects[0].renderMeshes.empty());
}

TEST_P(Versions, OtherClassesKeepTheirName) {
  Model m = Read(Name("curve", GetParam()));
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.objects.size(), 2u);
  EXPECT_EQ(m.objects[0].kind, ObjectKind::Other);
  // version 2 files have no line class; the writer stores the line as a NURBS curve
  EXPECT_EQ(m.objects[0].className, GetParam() == 2 ? "ON_NurbsCurve" : "ON_LineCurve");
  EXPECT_EQ(m.objects[1].kind, ObjectKind::Mesh);
}

// Files as the modeller saves them: solids under the modeller's ids, curves and surfaces under
// older ids. Each object is read as the class the package itself reads it as, and each solid
// with the render meshes the package finds (appids.json).
TEST_P(Versions, ModellerClassIdsReadAsTheLibraryReadsThem) {
  Model m = Read(Name("appids", GetParam()));
  EXPECT_EQ(m.problem, "");
  // appids.json holds one array per version, in the file's object order, so entries are matched to
  // `m.objects` by position; `i` is advanced before SCOPED_TRACE, so the trace shows a 1-based
  // index.
  const Tree library = Json("appids.json").get_child(std::to_string(GetParam()));
  ASSERT_EQ(m.objects.size(), library.size());
  size_t i = 0;
  for (const auto& entry : library) {
    const Object& o = m.objects[i++];
    SCOPED_TRACE(i);
    const std::string type = entry.second.get<std::string>("type");
    // version 2 files store a text dot as the obsolete class the package reads as a text dot
    const std::string name = GetParam() == 2 && type == "TextDot" ? "ON_OBSOLETE_V2_TextDot" : "ON_" + type;
    EXPECT_EQ(o.className, name);
    EXPECT_EQ(o.kind, type == "Brep" ? ObjectKind::Brep : ObjectKind::Other);
    // Objects other than solids are checked for class name and kind only.
    if (type != "Brep") continue;
    std::vector<std::array<size_t, 2>> expected, read;
    for (const auto& mesh : entry.second.get_child("renderMeshes")) {
      // Each render mesh is recorded as [vertex count, face count]; at() throws if an entry is
      // shorter.
      const std::vector<double> counts = Numbers(mesh.second);
      expected.push_back({size_t(counts.at(0)), size_t(counts.at(1))});
    }
    // Comparing the two lists of pairs checks the number of meshes, their sizes and their order
    // together.
    for (const Mesh& mesh : o.renderMeshes) read.push_back({mesh.vertices.size(), mesh.faces.size()});
    EXPECT_EQ(read, expected);
  }
}

TEST_P(Versions, ReferenceToMissingDefinition) {
  Model m = Read(Name("missingdef", GetParam()));
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.objects.size(), 1u);
  EXPECT_EQ(m.objects[0].kind, ObjectKind::InstanceReference);
  EXPECT_EQ(m.objects[0].className, "ON_InstanceRef");
  ExpectTranslation(m.objects[0].transform, 1, 2, 3);
  // The reference's definition id matches no definition; if the model has no definitions, the loop
  // checks nothing and passes.
  for (const auto& d : m.definitions) EXPECT_NE(d.id, m.objects[0].definitionId);
}

INSTANTIATE_TEST_SUITE_P(Rhino3dm, Versions, ::testing::ValuesIn(kVersions));

class DefinitionVersions : public ::testing::TestWithParam<int> {};

TEST_P(DefinitionVersions, EmbeddedDefinition) {
  Model m = Read(Name("embedded", GetParam()));
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.definitions.size(), 1u);
  // An embedded definition is not linked and has an empty path.
  EXPECT_FALSE(m.definitions[0].IsLinked());
  EXPECT_EQ(m.definitions[0].path, "");
  // the definition's geometry is an object of the table, then the reference
  ASSERT_EQ(m.objects.size(), 2u);
  EXPECT_EQ(m.objects[0].kind, ObjectKind::Mesh);
  EXPECT_EQ(m.objects[1].kind, ObjectKind::InstanceReference);
  // The reference points at the one definition by id, and its placement is a pure shift of 5 along
  // x.
  EXPECT_EQ(m.objects[1].definitionId, m.definitions[0].id);
  ExpectTranslation(m.objects[1].transform, 5, 0, 0);
}

TEST_P(DefinitionVersions, LinkedDefinitionPlacedTwice) {
  Model m = Read(Name("linked", GetParam()));
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.definitions.size(), 1u);
  EXPECT_TRUE(m.definitions[0].IsLinked());
  EXPECT_EQ(m.definitions[0].type, DefinitionType::Linked);
  EXPECT_EQ(m.definitions[0].path, "leaf.3dm");
  ASSERT_EQ(m.objects.size(), 2u);
  for (const Object& o : m.objects) {
    EXPECT_EQ(o.kind, ObjectKind::InstanceReference);
    EXPECT_EQ(o.definitionId, m.definitions[0].id);
  }
  ExpectTranslation(m.objects[0].transform, 10, 0, 0);
  ExpectTranslation(m.objects[1].transform, 0, 10, 0);
  // The second placement has -1 in the x scale, which mirrors it, along with its translation (0,
  // 10, 0).
  EXPECT_DOUBLE_EQ(m.objects[1].transform[0][0], -1.0); // mirrored in x
}

INSTANTIATE_TEST_SUITE_P(Rhino3dm, DefinitionVersions, ::testing::ValuesIn(kDefinitionVersions));

TEST(Rhino3dm, LinkedAndEmbeddedDefinition) {
  // Only the version 50 and 80 files carry this definition type.
  for (const char* name : {"linkedembedded_50.3dm", "linkedembedded_80.3dm"}) {
    Model m = Read(name);
    EXPECT_EQ(m.problem, "") << name;
    ASSERT_EQ(m.definitions.size(), 1u) << name;
    EXPECT_EQ(m.definitions[0].type, DefinitionType::LinkedAndEmbedded) << name;
    EXPECT_EQ(m.definitions[0].path, "leaf.3dm") << name;
  }
}

TEST(Rhino3dm, WindowsPathIsKeptAsStored) {
  Model m = Read("linked_windows_50.3dm");
  ASSERT_EQ(m.definitions.size(), 1u);
  // Backslashes are returned unchanged, not turned into forward slashes.
  EXPECT_EQ(m.definitions[0].path, "C:\\Plants\\Library\\leaf.3dm");
}

TEST(Rhino3dm, NotAnArchive) {
  // The header text is 23 characters; the last three cases pad it, or replace it, to 32 bytes.
  // Each case must give a problem and no objects.
  const std::string cases[] = {"", "3D Geometry File Format", "3D Geometry File Format        x",
                               "3D Geometry File Format         ", "something else entirely........."};
  for (const std::string& text : cases) {
    Model m = ReadModel(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_NE(m.problem, "") << text;
    EXPECT_TRUE(m.objects.empty());
  }
}

// ---- class names ---------------------------------------------------------------------------

// classes.json is the library's own class table, read out of the package (gen.js).
TEST(Rhino3dmClasses, EveryClassTheLibraryRegistersHasItsName) {
  const Tree classes = Json("classes.json");
  // The lower bound keeps an empty or truncated classes.json from passing with nothing checked.
  ASSERT_GT(classes.size(), 100u);
  for (const auto& entry : classes) {
    Uuid id;
    ASSERT_TRUE(ParseUuid(entry.first, id)) << entry.first;
    EXPECT_EQ(ClassName(id), entry.second.data()) << entry.first;
  }
}

TEST(Rhino3dmClasses, IdentifiersThatStandForLibraryClasses) {
  struct Case {
    const char* id;
    const char* name;
    ObjectKind kind;
  };
  // Several ids map to the same class name and kind; the four Brep ids, for example, all read as
  // ON_Brep.
  const Case cases[] = {
      {"F06FC243-A32A-4608-9DD8-A7D2C4CE2A36", "ON_Brep", ObjectKind::Brep},
      {"2D4CFEDB-3E2A-11D4-800E-0010830122F0", "ON_Brep", ObjectKind::Brep},
      {"0705FDEF-3E2A-11D4-800E-0010830122F0", "ON_Brep", ObjectKind::Brep},
      {"60B5DBC5-E660-11D3-BFE4-0010830122F0", "ON_Brep", ObjectKind::Brep},
      {"4ED7D4E4-E947-11D3-BFE5-0010830122F0", "ON_Mesh", ObjectKind::Mesh},
      {"F9CFB638-B9D4-4340-87E3-C56E7865D96A", "ON_InstanceRef", ObjectKind::InstanceReference},
      {"5EAF1119-0B51-11D4-BFFE-0010830122F0", "ON_NurbsCurve", ObjectKind::Other},
      {"76A709D5-1550-11D4-8000-0010830122F0", "ON_NurbsCurve", ObjectKind::Other},
      {"4760C817-0BE3-11D4-BFFE-0010830122F0", "ON_NurbsSurface", ObjectKind::Other},
      {"FA4FD4B5-1613-11D4-8000-0010830122F0", "ON_NurbsSurface", ObjectKind::Other},
      {"EF638317-154B-11D4-8000-0010830122F0", "ON_PolyCurve", ObjectKind::Other},
      {"0A8401B6-4D34-4B99-8615-1B4E723DC4E5", "ON_RevSurface", ObjectKind::Other},
      {"665F6331-2A66-4CCE-81D0-B5EEBD9B5417", "ON_SumSurface", ObjectKind::Other},
      {"57376349-62A9-4A16-B411-A46BCD544790", "ON_Text", ObjectKind::Other},
  };
  for (const Case& c : cases) {
    Uuid id;
    ASSERT_TRUE(ParseUuid(c.id, id));
    // FindClass returns a pointer into the class table, or nullptr for an id it does not know.
    const ClassInfo* info = FindClass(id);
    ASSERT_NE(info, nullptr) << c.id;
    EXPECT_STREQ(info->name, c.name) << c.id;
    EXPECT_EQ(info->kind, c.kind) << c.id;
  }
}

// An identifier nobody knows keeps its own text, read back to the same bytes.
TEST(Rhino3dmClasses, UnknownIdentifierIsNamedByItself) {
  const std::string text = "0123ABCD-4567-89EF-FEDC-BA9876543210";
  Uuid id;
  ASSERT_TRUE(ParseUuid(text, id));
  EXPECT_EQ(FindClass(id), nullptr);
  // An unknown id is named by its text in braces, while ToString gives the same upper-case text
  // back without them.
  EXPECT_EQ(ClassName(id), "{" + text + "}");
  EXPECT_EQ(id.ToString(), text);
  // Rejected: the empty string, an id one digit short, a '+' in place of a '-', and a non-hex 'G'.
  for (const char* bad : {"", "0123ABCD-4567-89EF-FEDC-BA987654321", "0123ABCD+4567-89EF-FEDC-BA9876543210",
                          "0123ABCD-4567-89EF-FEDC-BA987654321G"})
    EXPECT_FALSE(ParseUuid(bad, id)) << bad;
}

// A solid of chunk version 3.0 was written before solids kept render meshes: it has none.
TEST(Rhino3dm, SolidWrittenBeforeRenderMeshes) {
  std::vector<uint8_t> bytes = Load("brep_4.3dm");
  const size_t id = Find(bytes, "60B5DBC5-E660-11D3-BFE4-0010830122F0");
  // class id and its check value, then the data chunk's type code and 32-bit length
  const size_t version = id + 16 + 4 + 4 + 4;
  // The high nibble is the major version and the low nibble the minor, so writing 0x30 makes this
  // solid version 3.0.
  ASSERT_EQ(bytes.at(version) >> 4, 3);
  bytes[version] = 0x30;
  Model m = ReadModel(bytes.data(), bytes.size());
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.objects.size(), 1u);
  EXPECT_EQ(m.objects[0].kind, ObjectKind::Brep);
  EXPECT_TRUE(m.objects[0].renderMeshes.empty());
}

// Solids of chunk version 2 (legacysolids_2.3dm, gen.js) keep their render meshes in a layout of
// their own that is not read: each is a solid without render mesh, and reading goes on. Every
// other major version stays unsupported.
TEST(Rhino3dm, SolidVersions) {
  struct Case {
    uint8_t version;
    const char* problem;
    size_t objects;
  };
  // 0x21 is the stored value and 0x20 changes only the minor version; both read all three objects.
  // Majors 1 and 4 give a problem and one object fewer.
  const Case cases[] = {{0x21, "", 3}, {0x20, "", 3}, {0x11, "unsupported solid version 1", 2},
                        {0x41, "unsupported solid version 4", 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Load("legacysolids_2.3dm");
    // class id and its check value, then the data chunk's type code and 32-bit length
    const size_t version = Find(bytes, "60B5DBC5-E660-11D3-BFE4-0010830122F0") + 16 + 4 + 4 + 4;
    // In this fixture the first solid found is stored as version 2.1.
    ASSERT_EQ(bytes.at(version), 0x21);
    bytes[version] = c.version;
    Model m = ReadModel(bytes.data(), bytes.size());
    EXPECT_EQ(m.problem, c.problem) << int(c.version);
    ASSERT_EQ(m.objects.size(), c.objects) << int(c.version);
    // Every object but the last must be a solid with no render mesh; the last one must always be
    // the quad mesh.
    for (size_t i = 0; i + 1 < m.objects.size(); ++i) {
      EXPECT_EQ(m.objects[i].kind, ObjectKind::Brep) << int(c.version);
      EXPECT_TRUE(m.objects[i].renderMeshes.empty()) << int(c.version);
    }
    EXPECT_EQ(m.objects.back().kind, ObjectKind::Mesh) << int(c.version);
  }
}

// ---- damaged files ----------------------------------------------------------------------

class Damage : public ::testing::TestWithParam<std::string> {};

// Every prefix reads without fault and gives at most the objects of the whole file; a prefix
// that cuts the file says so.
TEST_P(Damage, TruncatedAtEveryOffset) {
  std::vector<uint8_t> bytes = Load(GetParam());
  // The object count of the whole file is the upper bound for every damaged copy.
  const size_t whole = ReadModel(bytes.data(), bytes.size()).objects.size();
  // Every length from 0 up to one byte short of the file must report a problem.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + long(n)); // own allocation: ASan sees overreads
    Model m = ReadModel(prefix.data(), prefix.size());
    EXPECT_LE(m.objects.size(), whole);
    EXPECT_NE(m.problem, "") << n;
  }
}

// Every byte replaced by values that make lengths and counts huge, negative or zero.
TEST_P(Damage, ChangedBytes) {
  std::vector<uint8_t> bytes = Load(GetParam());
  const size_t whole = ReadModel(bytes.data(), bytes.size()).objects.size();
  // The first 32 bytes are never changed; each later byte is tried with three values and then put
  // back, so every variant differs from the file in exactly one byte.
  for (size_t i = 32; i < bytes.size(); ++i) {
    const uint8_t original = bytes[i];
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
      bytes[i] = value;
      Model m = ReadModel(bytes.data(), bytes.size());
      // Only the object bound is checked: a changed byte may still leave a readable file, so no
      // problem text is required.
      EXPECT_LE(m.objects.size(), whole);
    }
    bytes[i] = original;
  }
}

INSTANTIATE_TEST_SUITE_P(Rhino3dm, Damage,
                         ::testing::Values("quad_2.3dm", "two_50.3dm", "grid_80.3dm", "grid_3.3dm", "brep_4.3dm", "linked_80.3dm", "linked_3.3dm",
                                           "curve_70.3dm", "appids_4.3dm", "appids_60.3dm",
                                           "legacysolids_2.3dm"),
                         [](const auto& info) {
                           // Test names drop the 4-character `.3dm` suffix, and any remaining dot
                           // becomes '_', so that names like `quad_2` are valid gtest names.
                           std::string s = info.param.substr(0, info.param.size() - 4);
                           for (char& c : s) if (c == '.') c = '_';
                           return s;
                         });

// ---- mesh operations against the package's results ---------------------------------------

namespace {


// Vertices and normals are compared within 1e-5 and faces exactly. Each size is asserted before
// its loop, so the loop stays in range; a failed ASSERT ends this helper only, not the calling
// test.
void ExpectStep(const Mesh& mesh, const Tree& expected, const std::string& step) {
  SCOPED_TRACE(step);
  auto vertices = Rows(expected.get_child("vertices"));
  auto faces = Rows(expected.get_child("faces"));
  auto normals = Rows(expected.get_child("normals"));
  ASSERT_EQ(mesh.vertices.size(), vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh.vertices[i][k], vertices[i][k], 1e-5) << i;
  ASSERT_EQ(mesh.faces.size(), faces.size());
  for (size_t i = 0; i < faces.size(); ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mesh.faces[i][k], faces[i][k]) << i;
  ASSERT_EQ(mesh.normals.size(), normals.size());
  for (size_t i = 0; i < normals.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mesh.normals[i][k], normals[i][k], 1e-5) << i;
}

// ops.json is parsed anew on each call.
Tree Oracle() { return Json("ops.json"); }

// The mesh is copied out of the model; at(0) throws if the file read gave no objects.
Mesh OpsMesh() {
  Model m = Read("ops.3dm");
  EXPECT_EQ(m.objects.size(), 1u);
  return m.objects.at(0).mesh;
}

} // namespace

// Each operation changes the mesh in place, and each oracle entry is the package's state after the
// same sequence of steps, so the order of calls here must match it.
TEST(Rhino3dmMeshOps, StepsMatchThePackage) {
  Tree oracle = Oracle();
  Mesh mesh = OpsMesh();
  ComputeFaceNormals(mesh);
  ComputeVertexNormals(mesh);
  ExpectStep(mesh, oracle.get_child("normals"), "normals");
  ConvertQuadsToTriangles(mesh);
  ExpectStep(mesh, oracle.get_child("triangles"), "triangles");
  // The fixture holds exactly one degenerate face after triangulation, and one vertex that no face
  // uses once that face is culled.
  EXPECT_EQ(CullDegenerateFaces(mesh), 1u);
  ExpectStep(mesh, oracle.get_child("culled"), "culled");
  EXPECT_EQ(CullUnusedVertices(mesh), 1u);
  ExpectStep(mesh, oracle.get_child("unused"), "unused");
  // True means some vertices were merged.
  EXPECT_TRUE(CombineIdenticalVertices(mesh));
  ExpectStep(mesh, oracle.get_child("combined"), "combined");
  Compact(mesh);
  ExpectStep(mesh, oracle.get_child("compacted"), "compacted");
}

TEST(Rhino3dmMeshOps, DegenerateFacesMatchThePackage) {
  Tree oracle = Oracle();
  // A dot in a ptree path separates keys, so this is the "input" child of "repair".
  const Tree& input = oracle.get_child("repair.input");
  Mesh mesh;
  // The oracle's doubles are narrowed to float coordinates and uint32 indices.
  for (const auto& v : Rows(input.get_child("vertices"))) mesh.vertices.push_back({float(v[0]), float(v[1]), float(v[2])});
  for (const auto& f : Rows(input.get_child("faces")))
    mesh.faces.push_back({uint32_t(f[0]), uint32_t(f[1]), uint32_t(f[2]), uint32_t(f[3])});
  CullDegenerateFaces(mesh);
  ExpectStep(mesh, oracle.get_child("repair.culled"), "repair");
}

TEST(Rhino3dmMeshOps, TransformMatchesThePackage) {
  Tree oracle = Oracle();
  for (const char* name : {"skewed", "mirrored"}) {
    const Tree& expected = oracle.get_child(name);
    // The transform starts zeroed, and the 16 values fill it row by row: value 5 goes to [1][1]
    // and value 7 to [1][3].
    Transform t{};
    auto values = expected.get_child("transform");
    int i = 0;
    for (const auto& v : values) {
      t[i / 4][i % 4] = std::stod(v.second.data());
      ++i;
    }
    Mesh mesh = OpsMesh();
    ComputeFaceNormals(mesh);
    // Normals exist before the transform, so the oracle's check covers how TransformMesh changes
    // them as well as the vertices.
    ComputeVertexNormals(mesh);
    TransformMesh(mesh, t);
    ExpectStep(mesh, expected, name);
  }
}

TEST(Rhino3dmMeshOps, CombiningLeavesDistinctVerticesAlone) {
  // quad_80.3dm has four distinct vertices, so combining reports false and leaves vertices and
  // faces as they were.
  Mesh mesh = Read("quad_80.3dm").objects.at(0).mesh;
  const Mesh before = mesh;
  EXPECT_FALSE(CombineIdenticalVertices(mesh));
  EXPECT_EQ(mesh.vertices, before.vertices);
  EXPECT_EQ(mesh.faces, before.faces);
}

TEST(Rhino3dmMeshOps, FacesOutsideTheVertexListAreDropped) {
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Face 0 uses index 7 and face 2 uses 4000000000, both past the three vertices; only face 1 is a
  // valid triangle.
  mesh.faces = {{0, 1, 7, 7}, {0, 1, 2, 2}, {4000000000u, 1, 2, 2}};
  ComputeFaceNormals(mesh);
  ComputeVertexNormals(mesh);
  ConvertQuadsToTriangles(mesh);
  EXPECT_EQ(CullDegenerateFaces(mesh), 2u);
  ASSERT_EQ(mesh.faces.size(), 1u);
  // What is left is face 1, the triangle (0,0,0), (1,0,0), (0,1,0). The cross product of its edges
  // (1,0,0) and (0,1,0) is (0,0,1), which becomes the normal of vertex 2.
  EXPECT_EQ(mesh.normals[2], (Point3f{0, 0, 1}));
}
