// Hostile COLLADA and LIPF documents through the format dispatcher, each in a child process under
// an address-space limit and a time budget: every one ends in a clear error or a bounded load.
#include "XmlHostileDocuments.h"

#include "LipfPlantGenerator.h"

#include "common/BoundedRun.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Handles.h"
#include "plant/Mesh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Orvelin::API;
using namespace HostileXml;
using ArborTest::BoundedOutcome;

namespace {

constexpr std::size_t anyCount = std::numeric_limits<std::size_t>::max();

struct HostileCase
{
    const char* name;
    std::string document;
    BoundedOutcome outcome;
    std::string message;            // Threw: the start of what()
    std::size_t triangles = anyCount; // Returned: the triangles of the model
};

std::size_t Triangles(Plant::ModelHandle model)
{
    std::size_t total = 0;
    for (std::size_t m = 0; m < Plant::GetNumMeshes(model, 0); ++m)
    {
        const Plant::Triangle* first;
        std::size_t count;
        Plant::GetMesh(model, m, 0)->GetTriangles(first, count);
        total += count;
    }
    return total;
}

// The load in the child; a model other than expected is reported as a logic_error.
void Load(const HostileCase& c)
{
    std::cout.setstate(std::ios::failbit);
    std::cerr.setstate(std::ios::failbit);
    Assets::Loader loader;
    Plant::View* view = nullptr;
    Plant::CreateView(&view);
    const std::unique_ptr<Assets::File> file(loader.Load(reinterpret_cast<const unsigned char*>(c.document.data()),
                                                         static_cast<unsigned>(c.document.size())));
    Plant::ModelHandle model = Plant::LoadModel(&view, loader, *file);
    const std::size_t triangles = Triangles(model);
    Plant::DestroyModel(model);
    Plant::DestroyView(&view);
    if (c.triangles != anyCount && triangles != c.triangles)
        throw std::logic_error("loaded " + std::to_string(triangles) + " triangles");
}

std::string Primitive(const std::string& attributes, const std::string& offset, const std::string& p)
{
    return "<geometry id=\"g\"><mesh><source id=\"g-p\"><float_array>0 0 0 1 0 0 0 1 0</float_array></source>"
           "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/></vertices><polylist material=\"m\" " +
           attributes + "><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"" + offset + "\"/>" + p +
           "</polylist></mesh></geometry>";
}

std::string Nested(const std::string& open, const std::string& close, int depth, const std::string& inner)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// text with the first occurrence of what replaced.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    const std::size_t at = text.find(what);
    if (at == std::string::npos)
        throw std::logic_error("no " + what + " in the document");
    return text.replace(at, what.size(), with);
}

// A document whose one material's effect holds n surfaces, all naming image "img", the last of n
// images (and a file that is not there).
std::string ManySurfacesAndImages(int n)
{
    std::string effect = "<effect id=\"m-fx\"><profile_COMMON>";
    std::string images = "<library_images>";
    for (int i = 0; i < n; ++i)
    {
        effect += "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>";
        images += "<image id=\"i" + std::to_string(i) + "\"><init_from>i.png</init_from></image>";
    }
    effect += "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
              "<technique><lambert><diffuse><texture texture=\"samp\"/></diffuse></lambert></technique>"
              "</profile_COMMON></effect>";
    images += "<image id=\"img\"><init_from>nowhere.png</init_from></image></library_images>";
    const std::string text = Collada("<node id=\"top\">" + Placed("g") + "</node>", Geometry("g", 1));
    return Replaced(text, "<library_effects>", images + "<library_effects>" + effect);
}

// A file outside the document whose content would show up in the model if a parser fetched it.
std::string OutsideFile(const std::string& name, const std::string& content)
{
    const std::string path = std::string(ARBOR_TEST_TMP) + "/" + name;
    std::ofstream(path) << content;
    return "file://" + path;
}

} // namespace

TEST(XmlHostile, DocumentsEndInAClearErrorOrABoundedLoad)
{
    const std::string placed = "<node id=\"top\">" + Placed("g") + "</node>";
    const std::string positions = OutsideFile("positions.txt", "5 5 5 6 6 6 7 7 7");
    // Read through a parameter entity, the DTD would declare the entity "x" as three positions.
    const std::string dtd = OutsideFile("outside.dtd", "<!ENTITY x \"5 5 5 6 6 6 7 7 7\">");
    // Positions from the entity "x"; without them the geometry has no source and no triangle.
    const std::string entityPositions = Replaced(Collada(placed, Geometry("g", 1)), "0 0 0 1 0 0 0 1 0", "&x;");
    const auto withDoctype = [&](const std::string& doctype) { return Replaced(entityPositions, "<COLLADA>", doctype + "<COLLADA>"); };
    const std::string lipfLeaf =
        "<root radius=\"0.1\" tex_v=\"0\" matid=\"1\"><internode dir=\"0 0 1\" radius=\"0.05\" level=\"0\" tex_v=\"1\" "
        "matid=\"1\"><leaf xform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1\"><mesh><vertices>0 0 0 1 0 0 1 1 0</vertices>"
        "<polygons>2000000000 3</polygons><indices>0 1 2 0 1 7</indices><texture>0 0 1 0 1 1 0 0</texture>"
        "<matid>1 1</matid></mesh></leaf></internode></root>";

    const std::string elementNames = "XML document has more than 2048 distinct element names";
    const std::string attributeNames = "XML document has more than 512 distinct attribute names";
    const std::string attributes = "XML document has an element with more than 256 attributes";
    const std::string entity = "XML document declares an entity longer than 4096 characters";
    const std::string memory = "XML document needs more than ";
    const std::string defaults = "XML document builds more than 16384 declared default attributes";
    const std::string defaultCharacters =
        "XML document copies more than 8192000 characters of declared default attribute values";

    const HostileCase cases[] = {
        // Scene graphs that multiply.
        {"instance_node fan-out without geometry", FanOutWithoutGeometry(), BoundedOutcome::Threw,
         "COLLADA Error: too many node visits (more than 1000000)!"},
        {"geometry times instances", GeometryTimesInstances(), BoundedOutcome::Threw,
         "COLLADA Error: the instances expand to more than 16777216 vertices!"},
        {"shared vertices times instances", Collada(ReferenceToFirst(), Geometry("g", 1000, true),
                                                    FanOut(6, 10, Placed("g"))),
         BoundedOutcome::Threw, "COLLADA Error: the instances expand to more than 16777216 triangles!"},
        {"a million instances", Collada(ReferenceToFirst(), Geometry("g", 1), FanOut(7, 10, Placed("g"))),
         BoundedOutcome::Threw, "COLLADA Error: too many geometry instances (more than 100000)!"},
        // Each geometry alone fits the budget (12 and 6 million vertices), the two together do not.
        {"geometries that only together pass the budget",
         Collada(ReferenceToFirst(), Geometry("g", 200) + Geometry("h", 200),
                 FanOut(5, 10, Placed("g") + Placed("h") + Placed("g"))),
         BoundedOutcome::Threw, "COLLADA Error: the instances expand to more than 16777216 vertices!"},
        {"bounded fan-out", Collada(ReferenceToFirst(), Geometry("g", 2), FanOut(4, 10, Placed("g"))),
         BoundedOutcome::Returned, "", 2000},
        // Each placement draws the geometry in its own material; the elements that give nothing
        // are read once, not once per material.
        {"placements in many materials", PlacementsInManyMaterials(10000, 1000), BoundedOutcome::Returned, "", 10000},
        // Each placement's bindings leave out all symbols but one: the work follows what is drawn.
        {"bindings that leave symbols out", BindingsLeavingSymbolsOut(4000), BoundedOutcome::Returned, "", 4000},
        {"cycle of node references",
         Collada(ReferenceToFirst(), Geometry("g", 1),
                 "<node id=\"n1\"><instance_node url=\"#n2\"/></node><node id=\"n2\">" + Placed("g") +
                     "<instance_node url=\"#n1\"/></node>"),
         BoundedOutcome::Threw, "COLLADA Error: instance_node cycle through node n1!"},
        {"deep chain of node references", Collada(ReferenceToFirst(), Geometry("g", 1), FanOut(1500, 1, Placed("g"))),
         BoundedOutcome::Threw, "COLLADA Error: scene graph nested too deeply!"},
        {"deep visual scene", Collada(Nested("<node>", "</node>", 1500, placed), Geometry("g", 1)),
         BoundedOutcome::Threw, "COLLADA Error: scene graph nested too deeply!"},
        {"deep library nodes", Collada(ReferenceToFirst(), Geometry("g", 1),
                                       "<node id=\"n1\">" + Nested("<node id=\"x\">", "</node>", 1500, "") + "</node>"),
         BoundedOutcome::Threw, "COLLADA Error: scene graph nested too deeply!"},
        {"deeper than any reader walks", Collada(Nested("<a>", "</a>", 100001, ""), ""), BoundedOutcome::Threw,
         "XML document nested too deeply"},
        // Libraries that multiply each other: every surface of the effect names an image, and the
        // image it names comes last of many.
        {"surfaces times images", ManySurfacesAndImages(20000), BoundedOutcome::Returned, "", 1},
        // Parts that every part using them could look up again: a mesh's vertices and the sources
        // its inputs name, a material, an image, the surfaces of one sid; and corner keys that a
        // fixed hash would put into one bucket. Where that costs the square of the parts, the
        // larger shapes run past the wall-clock limit (the benchmark compares each with a control).
        {"a vertices of many inputs", VerticesOfManyInputs(8000, false), BoundedOutcome::Returned, "", 8000},
        {"VERTEX inputs over a vertices of many inputs", VertexInputsOverManyInputs(8000, false),
         BoundedOutcome::Returned, "", 1},
        {"sources before the vertices", SourcesBeforeVertices(20000, false), BoundedOutcome::Returned, "", 20000},
        {"elements before the vertices", ElementsBeforeVertices(20000, false), BoundedOutcome::Returned, "", 20000},
        {"a material of many children", MaterialOfManyChildren(10000, false), BoundedOutcome::Returned, "", 1},
        {"effects texturing one image of many children", EffectsTexturingOneImage(3000, false),
         BoundedOutcome::Returned, "", 3000},
        {"surfaces of one sid naming an image of many children", SurfacesOfOneSid(10000, false),
         BoundedOutcome::Returned, "", 1},
        {"corner keys chosen to collide", CollidingCornerKeys(240000, false), BoundedOutcome::Returned, "", 80000},
        // Counts, sizes, offsets and indices that do not fit the data.
        {"huge primitive count", Collada(placed, Primitive("count=\"4294967295\"", "0", "<vcount>3</vcount><p>0 1 2</p>")),
         BoundedOutcome::Returned, "", 0},
        {"huge triangles count", Collada(placed, Replaced(Geometry("g", 1), "count=\"1\"", "count=\"4294967295\"")),
         BoundedOutcome::Returned, "", 1},
        {"huge polygon size", Collada(placed, Primitive("count=\"1\"", "0", "<vcount>4294967295</vcount><p>0 1 2 0 1 2</p>")),
         BoundedOutcome::Returned, "", 0},
        {"huge input offset", Collada(placed, Primitive("count=\"1\"", "2147483647", "<vcount>3</vcount><p>0 1 2</p>")),
         BoundedOutcome::Returned, "", 0},
        {"input offset past 32 bits", Collada(placed, Primitive("count=\"1\"", "99999999999", "<vcount>3</vcount><p>0 1 2</p>")),
         BoundedOutcome::Returned, "", 0},
        {"huge indices", Collada(placed, Primitive("count=\"2\"", "0", "<vcount>3 3</vcount><p>0 1 2 4294967295 1e300 2</p>")),
         BoundedOutcome::Returned, "", 1},
        {"declared sizes that do not fit",
         Collada(placed, Replaced(Geometry("g", 1), "<float_array>",
                                  "<float_array count=\"99999999999\"><technique_common><accessor count=\"-1\" "
                                  "stride=\"4294967296\"/></technique_common>")),
         BoundedOutcome::Returned, "", 1},
        {"huge numbers in sources and transforms",
         Collada("<node id=\"top\"><matrix>1e308 0 0 0 0 1e308 0 0 0 0 1e308 0 0 0 0 1</matrix>" + Placed("g") + "</node>",
                 Replaced(Geometry("g", 1), "0 0 0 1 0 0", "1e308 -1e308 nan inf 0 0")),
         BoundedOutcome::Returned, ""},
        // Entities and references to files outside the document.
        {"entity expansion", Replaced(Collada(placed, Geometry("g", 1), "", EntityBomb("COLLADA", 10)), "Z_UP", "&l10;"),
         BoundedOutcome::Threw, "Error parsing file: "},
        // An external entity is not opened; the parser reports it and the document fails.
        {"external entity", withDoctype("<!DOCTYPE COLLADA [<!ENTITY x SYSTEM \"" + positions + "\">]>"),
         BoundedOutcome::Threw, "Error parsing file: unable to open external entity"},
        {"external DTD", withDoctype("<!DOCTYPE COLLADA SYSTEM \"" + dtd + "\">"),
         BoundedOutcome::Returned, "", 0},
        {"external parameter entity", withDoctype("<!DOCTYPE COLLADA [<!ENTITY % outside SYSTEM \"" + dtd + "\"> %outside;]>"),
         BoundedOutcome::Threw, "Error parsing file: unable to open external entity"},
        {"LIPF entity expansion", Lipf(LipfChain(1), EntityBomb("LIPF", 10),
                                       "<material id=\"2\"><texture>&l10;</texture></material>"),
         BoundedOutcome::Threw, "Error parsing file: "},
        {"LIPF external entity", Lipf(LipfChain(1),
                                      "<!DOCTYPE LIPF [<!ENTITY x SYSTEM \"" + OutsideFile("image.txt", "nowhere.png") + "\">]>",
                                      "<material id=\"2\"><texture>&x;</texture></material>"),
         BoundedOutcome::Threw, "Error parsing file: unable to open external entity"},
        {"LIPF deep chain", Lipf(LipfChain(5000)), BoundedOutcome::Threw,
         "LIPF Error: the plant refines to more than 1048576 faces!"},
        {"LIPF chain within the budget", Lipf(LipfChain(200)), BoundedOutcome::Returned, ""},
        {"LIPF deeper than any reader walks", Lipf(LipfChain(1) + Nested("<a>", "</a>", 100001, "")),
         BoundedOutcome::Threw, "XML document nested too deeply"},
        {"LIPF leaf counts and indices that do not fit", Lipf(lipfLeaf), BoundedOutcome::Returned, ""},
        // A leaf mesh of 200,000 triangles that all share three vertices (4.4 MB), beside its
        // control with three vertices to each triangle: refinement asks every corner about the
        // faces around its vertex, which must not cost the faces that share it. The mesh builder
        // passes each triangle on as two (the second of no area); the internode draws nothing.
        {"LIPF leaf triangles sharing three vertices", LipfSample::WriteLeafMeshPlant(200000, true),
         BoundedOutcome::Returned, "", 2 * 200000},
        {"LIPF leaf triangles with vertices of their own", LipfSample::WriteLeafMeshPlant(200000, false),
         BoundedOutcome::Returned, "", 2 * 200000},
        // The XML parser's budgets. Names and attributes: the toolkit's name table and attribute
        // lists grow in quadratic time past them.
        {"distinct unknown element names", ColladaWith(UnknownElements(142857, true)), BoundedOutcome::Threw,
         elementNames},
        {"LIPF distinct element names", LipfWith(UnknownElements(200000, true)), BoundedOutcome::Threw, elementNames},
        {"attributes on one element", ColladaWith(AttributesOnOneElement(111111)), BoundedOutcome::Threw, attributes},
        {"LIPF attributes on one element", LipfWith(AttributesOnOneElement(111111)), BoundedOutcome::Threw,
         attributes},
        {"distinct attribute names", ColladaWith(DistinctAttributeNames(100000)), BoundedOutcome::Threw,
         attributeNames},
        {"attributes declared for one element", ColladaWith("<u/>", DeclaredAttributes("COLLADA", 100000)),
         BoundedOutcome::Threw, attributes},
        {"entity declarations", ColladaWith("", DeclaredEntities("COLLADA", 100000)), BoundedOutcome::Threw,
         "XML document has more than 512 entity and notation declarations"},
        {"names and attributes within the budgets",
         ColladaWith(UnknownElements(2000, true) + AttributesOnOneElement(256) + DistinctAttributeNames(500)),
         BoundedOutcome::Returned, "", 1},
        // Entity volume: each entity's length, times the expansions counted.
        {"an entity of 300 KB referenced 2,000 times",
         ColladaWith("<comments>" + References("big", 2000) + "</comments>", BigEntity("COLLADA", 300000)),
         BoundedOutcome::Threw, entity},
        {"LIPF entity of 1 MB referenced 2,000 times",
         LipfWith("<comments>" + References("big", 2000) + "</comments>", BigEntity("LIPF", 1000000)),
         BoundedOutcome::Threw, entity},
        {"an entity at the length budget referenced 2,000 times",
         ColladaWith("<comments>" + References("big", 2000) + "</comments>", BigEntity("COLLADA", 4096)),
         BoundedOutcome::Returned, "", 1},
        {"an entity of 300 KB in attribute values",
         ColladaWith("<u x=\"" + References("big", 1500) + "\"/>", BigEntity("COLLADA", 300000)),
         BoundedOutcome::Threw, entity},
        // What the toolkit expands without counting ends at the parser's memory budget.
        {"parameter entity bomb", ColladaWith("", ParameterEntityBomb("COLLADA", 8)), BoundedOutcome::Threw,
         memory},
        {"LIPF parameter entity of spaces referenced often",
         LipfWith("", RepeatedParameterEntity("LIPF", 4000, 300000)), BoundedOutcome::Threw, memory},
        // Default attribute values: the toolkit builds an element's defaults again at every list
        // declared for it and copies them into every element of the name. Each shape beside its
        // control, the document with a comment as long as the internal subset in its place.
        {"a default value of 4 MB taken by every element",
         ColladaWith(ElementsNamed({"u"}, 10000), DefaultAttributeValue("COLLADA", 4000000)),
         BoundedOutcome::Threw, defaultCharacters},
        {"a default value of 4,000 characters taken by 20,000 elements",
         ColladaWith(ElementsNamed({"u"}, 20000), DefaultAttributeValue("COLLADA", 4000)), BoundedOutcome::Threw,
         defaultCharacters},
        {"control: 20,000 elements without the default",
         ColladaWith(ElementsNamed({"u"}, 20000), Comment(DefaultAttributeValue("COLLADA", 4000).size())),
         BoundedOutcome::Returned, "", 1},
        {"LIPF default value of 4,000 characters taken by 20,000 elements",
         LipfWith(ElementsNamed({"u"}, 20000), DefaultAttributeValue("LIPF", 4000)), BoundedOutcome::Threw,
         defaultCharacters},
        {"256 defaults declared again 4,000 times",
         ColladaWith("<u/>", RedeclaredAttributeLists("COLLADA", 256, 4000)), BoundedOutcome::Threw, defaults},
        {"control: a comment of those declarations' length",
         ColladaWith("<u/>", Comment(RedeclaredAttributeLists("COLLADA", 256, 4000).size())),
         BoundedOutcome::Returned, "", 1},
        {"64 elements of 256 one-attribute lists", ColladaWith("<e0/>", OneAttributeLists("COLLADA", 64, 256)),
         BoundedOutcome::Threw, defaults},
        {"control: a comment of those lists' length",
         ColladaWith("<e0/>", Comment(OneAttributeLists("COLLADA", 64, 256).size())), BoundedOutcome::Returned, "",
         1},
        {"256 defaults taken by 4,000 elements",
         ColladaWith(ElementsNamed({"u"}, 4000), RedeclaredAttributeLists("COLLADA", 256, 0)), BoundedOutcome::Threw,
         defaults},
        {"LIPF 256 defaults declared again 4,000 times",
         LipfWith("<u/>", RedeclaredAttributeLists("LIPF", 256, 4000)), BoundedOutcome::Threw, defaults},
        {"defaults within the budgets", ColladaWith("<u/>", RedeclaredAttributeLists("COLLADA", 256, 60)),
         BoundedOutcome::Returned, "", 1},
    };
    // The budgets end every refused document in well under a second; the wall-clock limit only
    // tells a hang from an end on a busy machine.
    ArborTest::BoundedLimits limits;
    limits.wallTime = std::chrono::seconds(60);
    for (const HostileCase& c : cases)
    {
        const ArborTest::BoundedResult r = ArborTest::RunBounded([&] { Load(c); }, limits);
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << ArborTest::ToString(r.outcome) << " " << r.message;
        if (c.outcome == BoundedOutcome::Threw)
        {
            EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << c.name << ": " << r.message;
        }
    }
}

// Where the system, not a budget, refuses the parser memory, the toolkit throws an exception of its
// own kind, which no handler of standard exceptions takes: it must come out as the reader's error
// and never end the process.
TEST(XmlHostile, TheParserRunningOutOfMemoryIsTheReadersError)
{
#if defined(ARBOR_TEST_UNDER_ASAN)
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#else
    // 96 MiB of text in one element: the toolkit holds it twice in UTF-16 while it builds the text
    // node, four times its size, past the child's address space.
    const HostileCase c{"text past the address space",
                        ColladaWith("<comments>" + std::string(96 << 20, 'x') + "</comments>"), BoundedOutcome::Threw,
                        "Error parsing file: out of memory"};
    ArborTest::BoundedLimits limits;
    limits.addressSpaceBytes = std::size_t(512) << 20;
    limits.wallTime = std::chrono::seconds(60);
    const ArborTest::BoundedResult r = ArborTest::RunBounded([&] { Load(c); }, limits);
    EXPECT_EQ(r.outcome, c.outcome) << ArborTest::ToString(r.outcome) << " " << r.message;
    EXPECT_EQ(r.message, c.message);
#endif
}
