/*
 * Drives ReadLipfRoot directly on small XML fragments built by string helpers, then inspects the
 * resulting skel::Skeleton tree of nodes, internodes, leaves and leaf meshes. SkeletonFromXml
 * parses each fragment into an XmlDocument that it holds for its own lifetime. It also captures
 * stdout, because the reader reports skipped elements as printed text that tests compare exactly.
 * Tests cover attribute parsing, which children are kept, how malformed elements are dropped, leaf
 * transforms and meshes, and a deeply nested chain.
 */
#include "plant/readers/lipf/LipfSkeleton.h"

#include "plant/readers/xml/XmlDocument.h"
#include "skel/Skeleton.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant::Loader;

namespace {

// A "root" element (and what is below it) parsed and read into a skeleton.
class SkeletonFromXml
{
public:
    // The XML declaration is prepended here, so callers pass only the root element.
    explicit SkeletonFromXml(const std::string& rootElement)
    {
        const std::string text = "<?xml version=\"1.0\"?>" + rootElement;
        file = PlantTest::BytesFile(std::vector<unsigned char>(text.begin(), text.end()));
        document = std::make_unique<XmlDocument>(*file);
        testing::internal::CaptureStdout();
        ReadLipfRoot(skeleton, document->GetRoot());
        output = testing::internal::GetCapturedStdout();
    }

    // The accessors below use at(), so a missing internode or leaf throws instead of reading past
    // the end.
    skel::Node* Root() const { return skeleton.root.get(); }
    skel::Internode& FirstInternode() const { return *skeleton.root->internodes.at(0); }
    skel::Leaf& FirstLeaf() const { return *FirstInternode().leaves.at(0); }

    skel::Skeleton skeleton;
    std::string output;

private:
    // Members are built in declaration order and destroyed in reverse, so platform exists before
    // the file and document and outlives both.
    XmlPlatform platform{"teardown: "};
    std::unique_ptr<Assets::File> file;
    std::unique_ptr<XmlDocument> document;
};

// Opening tag only; callers close it with "</root>".
const char* const rootAttributes = "<root radius=\"0.5\" tex_v=\"0.25\" matid=\"4\">";

std::string Internode(const std::string& dir, const std::string& body)
{
    // Every internode gets radius 0.1, level 2, tex_v 3 and material 5. Only its direction and
    // children vary.
    return "<internode dir=\"" + dir + "\" radius=\"0.1\" level=\"2\" tex_v=\"3\" matid=\"5\">" + body + "</internode>";
}

std::string OneLeaf(const std::string& leaf)
{
    // A root whose single internode points along z and holds the given leaf markup.
    return std::string(rootAttributes) + Internode("0 0 1", leaf) + "</root>";
}

TEST(LipfSkeleton, NodesAndInternodesCarryTheirAttributes)
{
    // tex_v in exponent form, 2.5e-1, reads as 0.25. A dir with two numbers leaves z at 0.
    const SkeletonFromXml s(std::string("<root radius=\"0.5\" tex_v=\"2.5e-1\" matid=\"4\">") + Internode("1 2", "") + "</root>");
    ASSERT_NE(s.Root(), nullptr);
    EXPECT_EQ(s.Root()->matid, 4);
    EXPECT_FLOAT_EQ(s.Root()->tex_v, 0.25f);
    EXPECT_FLOAT_EQ(s.Root()->radius, 0.5f);
    const skel::Internode& i = s.FirstInternode();
    EXPECT_EQ(i.dir.x, 1.0f);
    EXPECT_EQ(i.dir.y, 2.0f);
    EXPECT_EQ(i.dir.z, 0.0f); // missing component
    EXPECT_EQ(i.level, 2);
    EXPECT_EQ(i.matid, 5);
    EXPECT_FLOAT_EQ(i.tex_v, 3.0f);
    EXPECT_FLOAT_EQ(i.radius, 0.1f);
    EXPECT_EQ(i.node, nullptr);
    // A well-formed fragment prints nothing.
    EXPECT_EQ(s.output, "");
}

TEST(LipfSkeleton, OnlyTheRootsFirstInternodeButEveryInternodeOfANode)
{
    const std::string node = "<node radius=\"1\" tex_v=\"0\" matid=\"0\">" + Internode("1 0 0", "") +
                             Internode("2 0 0", "") + Internode("3 0 0", "") + "</node>";
    // Of the root's two internodes only the first, with dir z 1, is kept. The child node keeps all
    // three of its internodes, in document order, and the whitespace text before them is ignored.
    const SkeletonFromXml s(std::string(rootAttributes) + "\n  " + Internode("0 0 1", node) + Internode("0 0 9", "") +
                            "</root>");
    ASSERT_EQ(s.Root()->internodes.size(), 1u);
    EXPECT_EQ(s.FirstInternode().dir.z, 1.0f);
    const skel::Node* child = s.FirstInternode().node.get();
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->internodes.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(child->internodes[static_cast<std::size_t>(k)]->dir.x, k + 1.0f);
}

TEST(LipfSkeleton, ASecondNodeReplacesTheFirst)
{
    const std::string nodes = "<node radius=\"1\" tex_v=\"0\" matid=\"1\">" + Internode("1 0 0", "") +
                              "</node><node radius=\"2\" tex_v=\"0\" matid=\"2\"/>";
    const SkeletonFromXml s(std::string(rootAttributes) + Internode("0 0 1", nodes) + "</root>");
    ASSERT_NE(s.FirstInternode().node, nullptr);
    EXPECT_EQ(s.FirstInternode().node->matid, 2);
    EXPECT_TRUE(s.FirstInternode().node->internodes.empty());
}

// A missing required attribute prints "Error" once and drops that element with everything below
// it. A root without matid leaves no root at all, and an internode without level leaves the root
// with none. The frame form of a leaf needs matid besides origin, dir and normal.
TEST(LipfSkeleton, MalformedElementsAreSkippedWithTheirSubtree)
{
    const struct
    {
        const char* name;
        std::string root;
        bool hasRoot;
        std::size_t internodes;
        const char* output;
    } cases[] = {
        {"root without matid", "<root radius=\"1\" tex_v=\"0\">" + Internode("0 0 1", "") + "</root>", false, 0,
         "Error\n"},
        {"internode without level",
         std::string(rootAttributes) + "<internode dir=\"0 0 1\" radius=\"1\" tex_v=\"0\" matid=\"0\">" +
             "<node radius=\"1\" tex_v=\"0\" matid=\"0\"/></internode></root>",
         true, 0, "Error\n"},
        {"node without radius",
         std::string(rootAttributes) + Internode("0 0 1", "<node tex_v=\"0\" matid=\"0\">" + Internode("1 1 1", "") + "</node>") +
             "</root>",
         true, 1, "Error\n"},
        {"leaf without frame or xform",
         OneLeaf("<leaf origin=\"0 0 0\" dir=\"0 1 0\" normal=\"0 0 1\"/>"), true, 1, "Error\n"},
        // Not an element: passed over as the text between elements is, without a word.
        {"processing instruction named like an element",
         std::string(rootAttributes) + Internode("0 0 1", "<?node radius=\"1\"?><?leaf xform=\"1\"?>") + "</root>",
         true, 1, ""},
    };
    for (const auto& c : cases)
    {
        const SkeletonFromXml s(c.root);
        EXPECT_EQ(s.Root() != nullptr, c.hasRoot) << c.name;
        if (s.Root())
        {
            ASSERT_EQ(s.Root()->internodes.size(), c.internodes) << c.name;
            if (c.internodes)
            {
                EXPECT_EQ(s.FirstInternode().node, nullptr) << c.name;
                EXPECT_TRUE(s.FirstInternode().leaves.empty()) << c.name;
            }
        }
        EXPECT_EQ(s.output, c.output) << c.name;
    }
}

// Elements 12 to 14 hold the translation. With twelve numbers the last four take the identity's 0
// 0 0 1, and when xform and a frame are both given, xform decides.
TEST(LipfSkeleton, LeafTransforms)
{
    const struct
    {
        const char* name;
        std::string leaf;
        std::vector<float> expected;
    } cases[] = {
        {"xform of 12 numbers keeps the identity's last column",
         "<leaf xform=\"1 2 3 4 5 6 7 8 9 10 11 12\"/>", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1}},
        {"xform wins over the frame",
         "<leaf xform=\"2 0 0 0 0 2 0 0 0 0 2 0 5 6 7 1\" origin=\"1 1 1\" dir=\"1 0 0\" normal=\"0 1 0\" matid=\"1\"/>",
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}},
        {"frame keeps the direction's length", "<leaf origin=\"1 2 3\" dir=\"0 2 0\" normal=\"0 0 1\" matid=\"1\"/>",
         {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
    };
    for (const auto& c : cases)
    {
        const SkeletonFromXml s(OneLeaf(c.leaf));
        // In the frame form origin 1 2 3 becomes elements 12 to 14, and dir 0 2 0 goes unscaled
        // into elements 4 to 6. The normal fills elements 8 to 10 and the first column is 1 0 0.
        const skel::Matrix& m = s.FirstLeaf().xform;
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(m[k], c.expected[static_cast<std::size_t>(k)]) << c.name << " element " << k;
    }
}

// A leaf without a mesh element gets one quad whose corners run in reverse vertex order, so corner
// 0 is vertex 3. Vertex 1 sits at x -1, y 1. The quad takes the leaf's matid, or -1 when the leaf
// has none or it is not a number.
TEST(LipfSkeleton, LeafWithoutMeshGetsTheDefaultQuad)
{
    const struct
    {
        std::string leaf;
        int material;
    } cases[] = {
        {"<leaf origin=\"0 0 0\" dir=\"0 1 0\" normal=\"0 0 1\" matid=\"7\"/>", 7},
        {"<leaf xform=\"1\"/>", -1},
        {"<leaf xform=\"1\" matid=\"leafy\"/>", -1},
    };
    for (const auto& c : cases)
    {
        const SkeletonFromXml s(OneLeaf(c.leaf));
        const skel::Mesh& mesh = s.FirstLeaf().mesh;
        ASSERT_EQ(mesh.GetNumVertices(), 4);
        ASSERT_EQ(mesh.GetNumFaces(), 1);
        const skel::Mesh::Face& quad = mesh.Faces()[0];
        EXPECT_EQ(quad.material, c.material);
        EXPECT_EQ(quad.cornerCount, 4);
        EXPECT_EQ(quad.Corner(0), 3);
        EXPECT_EQ(quad.Corner(3), 0);
        EXPECT_EQ(mesh.GetVertexPosition(1).x, -1.0f);
        EXPECT_EQ(mesh.GetVertexPosition(1).y, 1.0f);
        EXPECT_EQ(quad.U(1), 1.0f);
        EXPECT_EQ(quad.V(1), 1.0f);
        EXPECT_EQ(quad.U(2), 1.0f);
        EXPECT_EQ(quad.V(2), 0.0f);
    }
}

// Builds a leaf with xform 1 whose mesh children are filled from the arguments in order: vertices,
// polygons, indices, texture and matid.
std::string MeshLeaf(const std::string& vertices, const std::string& polygons, const std::string& indices,
                     const std::string& texture, const std::string& matid)
{
    return OneLeaf("<leaf xform=\"1\"><mesh><vertices>" + vertices + "</vertices><polygons>" + polygons +
                   "</polygons><indices>" + indices + "</indices><texture>" + texture + "</texture><matid>" + matid +
                   "</matid></mesh></leaf>");
}

// The corners of a unit square in the z = 0 plane.
const char* const fourVertices = "0 0 0  1 0 0  1 1 0  0 1 0";

// Vertices come in triples, and each polygon count consumes that many indices and twice as many
// texture numbers. Only counts 3 and 4 make faces, and matids match polygons by position, skipped
// ones included. For example, counts 2, 6 and 3 take 2+6+3 = 11 indices and 22 texture numbers,
// and only the triangle survives, with the third matid, 7.
TEST(LipfSkeleton, LeafMeshes)
{
    // Printed on stdout once for each polygon dropped for a bad corner, whether it has three
    // corners or four.
    const std::string remapping = "LIPF Error: Vertex Index remapping failed!\n";
    const struct
    {
        const char* name;
        std::string leaf;
        int vertices;
        std::vector<int> cornerCounts;
        std::vector<int> materials;
        std::string output;
    } cases[] = {
        {"trailing incomplete vertex dropped", MeshLeaf("1 2 3 4 5 6 7", "", "", "", ""), 2, {}, {}, ""},
        {"missing matid numbers are -1",
         MeshLeaf(fourVertices, "3 4", "0 1 2 0 1 2 3", "0 0 1 0 1 1  0 0 1 0 1 1 0 1", "9"), 4, {3, 4}, {9, -1}, ""},
        {"other corner counts are consumed",
         MeshLeaf(fourVertices, "2 6 3", "0 1  0 1 2 3 0 1  3 2 1", "0 0 0 0  0 0 0 0 0 0 0 0 0 0 0 0  1 1 1 1 1 1",
                  "5 6 7"),
         4, {3}, {7}, ""},
        {"no polygon from a count beyond the indices", MeshLeaf(fourVertices, "3 1000000000 3", "0 1 2", "0 0 1 0 1 1", "1 2 3"),
         4, {3}, {1}, ""},
        {"a polygon whose coordinates run out is dropped", MeshLeaf(fourVertices, "3 3", "0 1 2 0 2 3", "0 0 1 0 1 1 0 0", "1 2"),
         4, {3}, {1}, ""},
        // A corner past the vertices or below 0 drops its polygon with one report each.
        {"a corner past the vertices drops the polygon", MeshLeaf(fourVertices, "3 3", "0 1 4 0 2 3", "0 0 0 0 0 0 0 0 0 0 0 0", "1 2"),
         4, {3}, {2}, remapping},
        {"a negative corner drops the polygon", MeshLeaf(fourVertices, "3 3", "0 1 2 0 -1 3", "0 0 0 0 0 0 0 0 0 0 0 0", "1 2"),
         4, {3}, {1}, remapping},
        {"one report per dropped polygon",
         MeshLeaf(fourVertices, "4 3 3", "0 1 2 9  0 1 2  3 3 -7", "0 0 0 0 0 0 0 0  0 0 0 0 0 0  0 0 0 0 0 0", "1 2 3"),
         4, {3}, {2}, remapping + remapping},
        {"negative count", MeshLeaf(fourVertices, "-3 3", "0 1 2", "0 0 0 0 0 0", "8 9"), 4, {3}, {9}, ""},
        {"mesh missing an element stays empty",
         OneLeaf("<leaf xform=\"1\"><mesh><vertices>1 2 3</vertices><polygons/><indices/><texture/></mesh></leaf>"), 0,
         {}, {}, ""},
    };
    for (const auto& c : cases)
    {
        // In "negative count", -3 consumes nothing, so triangle 0 1 2 takes the second matid, 9. A
        // count of 1000000000 finds too few indices, and no face is made from it or from any later
        // count. Without a matid element the mesh keeps no vertices at all.
        const SkeletonFromXml s(c.leaf);
        const skel::Mesh& mesh = s.FirstLeaf().mesh;
        EXPECT_EQ(mesh.GetNumVertices(), c.vertices) << c.name;
        ASSERT_EQ(static_cast<std::size_t>(mesh.GetNumFaces()), c.cornerCounts.size()) << c.name;
        for (std::size_t f = 0; f < c.cornerCounts.size(); ++f)
        {
            EXPECT_EQ(mesh.Faces()[f].cornerCount, c.cornerCounts[f]) << c.name;
            EXPECT_EQ(mesh.Faces()[f].material, c.materials[f]) << c.name;
        }
        EXPECT_EQ(s.output, c.output) << c.name;
    }
}

// Builds 20000 nested pairs of an internode and a node. The walk below follows each node's first
// internode iteratively and must count every level.
TEST(LipfSkeleton, LongBranchChainsAreReadWithoutRecursion)
{
    const int length = 20000;
    std::string text = rootAttributes;
    for (int k = 0; k < length; ++k)
        text += "<internode dir=\"0 0 1\" radius=\"1\" level=\"0\" tex_v=\"0\" matid=\"0\"><node radius=\"1\" tex_v=\"0\" matid=\"0\">";
    for (int k = 0; k < length; ++k)
        text += "</node></internode>";
    text += "</root>";
    const SkeletonFromXml s(text);
    int count = 0;
    for (const skel::Node* node = s.Root(); node && !node->internodes.empty(); node = node->internodes[0]->node.get())
        ++count;
    EXPECT_EQ(count, length);
}

} // namespace
