/*
 * Tests the XML helpers the plant readers share: telling a document by its declaration or its
 * root's start tag, finding elements and reading their attributes and text in a parsed document,
 * the limits a parse enforces, and how toolkit exceptions become std::runtime_error. Parsed tests
 * go through the XmlTest fixture, which keeps a platform up and holds the file each Parse call
 * reads. The sniffing checks must leave the file at position 0 for the reader that follows. The
 * share tests show that a check's parse is kept for the next check and for the reader when the
 * bytes are the same.
 */
#include "plant/readers/xml/XmlDocument.h"
#include "plant/readers/xml/XmlDocumentShare.h"

#include "assets/File.h"
#include "plant/Handles.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/RuntimeException.hpp>

#include <cstring>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant::Loader;
using PlantTest::BytesFile;
using namespace std::string_literals;

namespace {

// Copies every character, embedded zero bytes included, because the cases build their strings with
// the s suffix so the length counts past the first NUL.
std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

class XmlTest : public ::testing::Test
{
protected:
    // Lives for the whole test, so the toolkit stays up while every Parse call runs and while the
    // documents it returns are used in the test body.
    XmlPlatform platform{"teardown: "};

    // Parses text the way the readers do; toolkit errors come out as std::runtime_error.
    std::unique_ptr<XmlDocument> Parse(const std::string& text)
    {
        // Each call replaces the previous file, so only the last parsed text stays held by the
        // fixture.
        file = BytesFile(Bytes(text));
        try
        {
            return std::make_unique<XmlDocument>(*file);
        }
        catch (...)
        {
            // Called inside catch (...), so it sees the exception in flight; the XmlErrors test
            // shows toolkit errors coming out with the "parse: " prefix and std::runtime_error
            // passing through unchanged.
            RethrowXmlError("parse: ", "dom: ");
        }
    }

    std::unique_ptr<Assets::File> file;
};

// The check accepts "<?xml" only in UTF-8, after a UTF-8 mark, or in UTF-16 of either byte order
// with or without its mark; a mark that disagrees with the bytes after it, a UTF-32 mark, or any
// cut-short unit gives false.
TEST(XmlDeclaration, OnlyTheExactLowerCaseBytesCountInEachEncodingAndThePositionIsReset)
{
    // Each case pairs a name printed on failure with the raw bytes and the expected answer.
    const struct
    {
        const char* name;
        std::string bytes;
        bool expected;
    } cases[] = {
        {"the five bytes alone", "<?xml", true},
        {"a document", "<?xml version=\"1.0\"?><a/>", true},
        {"upper case", "<?XML version=\"1.0\"?><a/>", false},
        {"cut short", "<?xm", false},
        {"empty", "", false},
        {"space first", " <?xml", false},
        {"UTF-8 mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>", true},
        {"UTF-16LE mark", "\xFF\xFE<\0?\0x\0m\0l\0"s, true},
        {"UTF-16LE", "<\0?\0x\0m\0l\0 \0v\0"s, true},
        {"UTF-16BE mark", "\xFE\xFF\0<\0?\0x\0m\0l"s, true},
        {"UTF-16BE", "\0<\0?\0x\0m\0l\0 "s, true},
        {"UTF-8 mark cut short", "\xEF\xBB<?xml", false},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", false},
        {"UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF<?xml", false},
        {"UTF-8 mark, declaration cut short", "\xEF\xBB\xBF<?xm", false},
        {"UTF-16LE mark before UTF-8", "\xFF\xFE<?xml version", false},
        {"UTF-16BE mark before UTF-16LE", "\xFE\xFF<\0?\0x\0m\0l\0"s, false},
        {"UTF-16LE cut in its last unit", "\xFF\xFE<\0?\0x\0m\0l"s, false},
        {"UTF-16BE upper case", "\0<\0?\0X\0M\0L"s, false},
        {"UTF-16LE mark without declaration", "\xFF\xFE<\0a\0/\0>\0"s, false},
        {"UTF-16BE without declaration", "\0<\0a\0/\0>"s, false},
        {"UTF-32LE mark", "\xFF\xFE\0\0<\0\0\0?\0\0\0x\0\0\0m\0\0\0l\0\0\0"s, false},
    };
    // A fresh file per case, so one case's reading cannot move the next case's position.
    for (const auto& c : cases)
    {
        const auto file = BytesFile(Bytes(c.bytes));
        // For example "UTF-16LE cut in its last unit" is 11 bytes: the mark and four full units,
        // then 'l' without its zero byte, so the fifth unit is incomplete and the answer is false.
        EXPECT_EQ(HasXmlDeclaration(*file), c.expected) << c.name;
        // The check must seek back to 0 so a reader that follows starts at the first byte.
        EXPECT_EQ(file->GetPosition(), 0u) << c.name;
    }
}

// A document without a declaration is known by its first markup, after white space and comments.
// The comment is longer than the blocks the file is read in.
TEST(XmlRootElementFirst, OnlyWhiteSpaceAndCommentsMayComeBeforeTheRootsStartTag)
{
    // 5 + 10000 + 1 + 5000 + 4 = 15010 bytes; its body is all dashes and letters with no "-->"
    // until the end, so the comment can only be skipped by reading across blocks.
    const std::string longComment = "<!-- " + std::string(10000, '-') + "x" + std::string(5000, 'y') + " -->";
    const struct
    {
        const char* name;
        std::string bytes;
        bool expected;
    } cases[] = {
        {"the root first", "<COLLADA/>", true},
        {"with attributes", "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">", true},
        {"after white space", " \r\n\t<COLLADA>", true},
        {"after comments", "<!-- exported -->\n<!---->\n<COLLADA\n>", true},
        {"after a long comment", longComment + "<COLLADA>", true},
        {"a dash before the comment's end", "<!-- a -- b ---><COLLADA>", true},
        {"UTF-8 mark", "\xEF\xBB\xBF<COLLADA>", true},
        {"UTF-16LE mark", "\xFF\xFE<\0C\0O\0L\0L\0A\0D\0A\0>\0"s, true},
        {"UTF-16BE mark, after a comment", "\xFE\xFF\0<\0!\0-\0-\0-\0-\0>\0<\0C\0O\0L\0L\0A\0D\0A\0/"s, true},
        {"another root", "<LIPF>", false},
        {"a longer name", "<COLLADAX>", false},
        {"a shorter name", "<COLLAD>", false},
        {"lower case", "<collada>", false},
        {"cut after the name", "<COLLADA", false},
        {"text first", "x<COLLADA>", false},
        {"a comment without its end", "<!-- <COLLADA> -", false},
        {"a declaration of another form", "<!DOCTYPE COLLADA><COLLADA>", false},
        {"a processing instruction", "<?xml-stylesheet href=\"a\"?><COLLADA>", false},
        {"UTF-16 without its mark", "<\0C\0O\0L\0L\0A\0D\0A\0>\0"s, false},
        {"empty", "", false},
        {"binary", "\x89PNG\r\n\x1a\n", false},
    };
    // Same loop as for declarations: a fresh file per case, and the position must be back at 0
    // afterwards.
    for (const auto& c : cases)
    {
        const auto file = BytesFile(Bytes(c.bytes));
        EXPECT_EQ(StartsWithRootElement(*file, "COLLADA"), c.expected) << c.name;
        EXPECT_EQ(file->GetPosition(), 0u) << c.name;
    }
}

TEST_F(XmlTest, FindChildLooksAtDirectChildrenOnlyAndSkipsTheIndentationText)
{
    const auto doc = Parse("<?xml version=\"1.0\"?>\n<a>\n  <b><node/></b>\n  <node id=\"2\"/>\n</a>");
    const xercesc::DOMElement* root = doc->GetRoot();
    // Confirms the indentation really is a text node first, so the lookup below must step over it.
    ASSERT_TRUE(root->getFirstChild()->getNodeType() == xercesc::DOMNode::TEXT_NODE);
    // The nested node inside b comes first in document order, but only a direct child counts, so
    // the one with id 2 is expected.
    const xercesc::DOMNode* node = FindChild(root, "node");
    ASSERT_NE(node, nullptr);
    std::string id;
    ASSERT_TRUE(GetAttribute(node, "id", id));
    EXPECT_EQ(id, "2");
    // Names compare exactly: a different case or a prefix of the name finds nothing.
    EXPECT_EQ(FindChild(root, "Node"), nullptr);
    EXPECT_EQ(FindChild(root, "nod"), nullptr);
}

// A processing instruction's target is its node name and its data its value: named like an element,
// before it or alone, it must not stand in the element's place, nor a comment anywhere.
TEST_F(XmlTest, LookupsFindElementsOnly)
{
    // The children of a are, in order: a processing instruction and a comment both named node, the
    // element node id 1, text, another processing instruction, b, node id 2, a processing
    // instruction named b, and a CDATA section.
    const auto doc = Parse("<?xml version=\"1.0\"?><a><?node x?><!--node--><node id=\"1\"/>t<?node y?>"
                           "<b/><node id=\"2\"/><?b z?><![CDATA[c]]></a>");
    const xercesc::DOMElement* root = doc->GetRoot();
    std::string id;
    // The processing instruction and the comment before it are skipped, so the first match is the
    // element with id 1.
    ASSERT_NE(FindChild(root, "node"), nullptr);
    ASSERT_TRUE(GetAttribute(FindChild(root, "node"), "id", id));
    EXPECT_EQ(id, "1");
    // Only the two elements are returned, not the processing instructions with the same target.
    const std::vector<const xercesc::DOMNode*> nodes = FindChildren(root, "node");
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_TRUE(GetAttribute(nodes[1], "id", id));
    EXPECT_EQ(id, "2");
    std::vector<std::string> names;
    // The range yields element children only, so the three names below leave out every other node
    // kind.
    for (const xercesc::DOMNode* child : ChildElements(root))
        names.push_back(DualString(child->getNodeName()).Narrow());
    EXPECT_EQ(names, (std::vector<std::string>{"node", "b", "node"}));
    EXPECT_EQ(FindChildren(root, "b").size(), 1u);
    // b has no children, so the range's first position is already its end, and dereferencing it
    // gives nullptr.
    EXPECT_EQ(*ChildElements(FindChild(root, "b")).begin(), nullptr);
    EXPECT_TRUE(IsElement(root, "a"));
    // The first child is the processing instruction whose target is node; it must not pass as an
    // element of that name.
    EXPECT_FALSE(IsElement(root->getFirstChild(), "node"));
    // A DOM comment's node name is "#comment", yet it is still not an element.
    EXPECT_FALSE(IsElement(root->getFirstChild()->getNextSibling(), "#comment"));
    // Text only from the text and CDATA nodes, whatever node the reading starts at.
    EXPECT_EQ(GetText(root), "tc");
    // The processing instruction's data "x" is not text, so reading from it gives nothing.
    EXPECT_EQ(GetText(root->getFirstChild()), "");
    EXPECT_EQ(GetText(root->getFirstChild()->getNextSibling()), "");
}

TEST_F(XmlTest, AttributesTellAbsentFromEmpty)
{
    // The value of x keeps its spaces, so nothing is trimmed on the way out.
    const auto doc = Parse("<?xml version=\"1.0\"?><a empty=\"\" x=\" 1 \"/>");
    std::string value = "unchanged";
    // A missing attribute returns false and leaves the output string as it was.
    EXPECT_FALSE(GetAttribute(doc->GetRoot(), "missing", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(GetAttribute(doc->GetRoot(), "empty", value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(GetAttribute(doc->GetRoot(), "x", value));
    EXPECT_EQ(value, " 1 ");
    // A text node has no attribute map at all.
    const auto withText = Parse("<?xml version=\"1.0\"?><a>t</a>");
    EXPECT_FALSE(GetAttribute(withText->GetRoot()->getFirstChild(), "x", value));
}

TEST_F(XmlTest, TextIsEveryDescendantTextInDocumentOrder)
{
    // Text comes from the direct text, from the nested b and c, and from the CDATA section taken
    // literally; the comment is left out.
    const auto doc = Parse("<?xml version=\"1.0\"?><a> 1 <b>2<c>3</c></b><!-- no --><![CDATA[<4>]]>5 </a>");
    EXPECT_EQ(GetText(doc->GetRoot()), " 1 23<4>5 ");
    EXPECT_EQ(GetText(FindChild(doc->GetRoot(), "b")), "23");
}

TEST_F(XmlTest, NarrowTextIsUtf8WhateverTheLocale)
{
    // Raw UTF-8 bytes: an a-umlaut and a three-byte CJK character, so the test passes only if
    // narrow text is UTF-8 and not the locale's code page.
    const char* const leaves = "Bl\xC3\xA4tter \xE6\x9C\xA8";
    const auto doc = Parse(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"") + leaves + "\">" + leaves +
                           "</a>");
    std::string n;
    ASSERT_TRUE(GetAttribute(doc->GetRoot(), "n", n));
    EXPECT_EQ(n, leaves);
    EXPECT_EQ(GetText(doc->GetRoot()), leaves);

    // Round trip narrow to UTF-16 and back must return the same bytes.
    const DualString fromNarrow(leaves);
    const DualString fromUtf16(fromNarrow.Utf16());
    EXPECT_STREQ(fromUtf16.Narrow(), leaves);
    EXPECT_TRUE(TextEquals(fromNarrow.Utf16(), leaves));
    // TextEquals compares the whole string, so a prefix of the text does not match.
    EXPECT_FALSE(TextEquals(fromNarrow.Utf16(), "Bl"));
    // A null string equals nothing, not even the empty string.
    EXPECT_FALSE(TextEquals(nullptr, ""));
}

TEST_F(XmlTest, MalformedDocumentsBecomeRuntimeErrorsWithThePrefix)
{
    // A mismatched end tag, a start tag cut short, and a lone declaration start.
    for (const char* text : {"<?xml version=\"1.0\"?><a><b></a>", "<?xml version=\"1.0\"?><a", "<?xml"})
    {
        try
        {
            Parse(text);
            ADD_FAILURE() << text;
        }
        catch (const std::runtime_error& error)
        {
            // rfind with position 0 returns 0 only when the message starts with the prefix.
            EXPECT_EQ(std::string(error.what()).rfind("parse: ", 0), 0u) << error.what();
        }
    }
}

TEST_F(XmlTest, ExternalEntitiesAreNeverRead)
{
    const std::string secret = std::string(ARBOR_TEST_TMP) + "/xml-secret.txt";
    // Writes a file whose content would appear in the parsed text if the entity below were read.
    std::ofstream(secret) << "SECRET";
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret +
                             "\">]><a>&s;</a>";
    // Either outcome passes: the parse fails, or it succeeds without the file's content.
    try
    {
        const auto doc = Parse(text);
        EXPECT_EQ(GetText(doc->GetRoot()).find("SECRET"), std::string::npos);
    }
    catch (const std::runtime_error&)
    {
        // Refusing the reference is as good as leaving it empty.
    }
}

TEST_F(XmlTest, EntityExpansionIsLimited)
{
    // e0 is three characters and each of e1 to e9 holds ten references to the one before it, so e9
    // stands for 10^9 copies of e0, 3 * 10^9 characters; the parse must stop with an error long
    // before that.
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e0 \"lol\">";
    for (int i = 1; i < 10; ++i)
    {
        text += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            text += "&e" + std::to_string(i - 1) + ";";
        text += "\">";
    }
    text += "]><a>&e9;</a>";
    EXPECT_THROW(Parse(text), std::runtime_error);

    // Character references and the predefined entities are no expansions: any number is fine.
    std::string plain = "<?xml version=\"1.0\"?><a>";
    // Each round adds "&amp;&#65;", two characters of text ("&A"), so 2 * limit rounds give 4 *
    // limit characters with no entity expansion counted.
    for (unsigned i = 0; i < 2 * XmlDocument::kEntityExpansionLimit; ++i)
        plain += "&amp;&#65;";
    plain += "</a>";
    EXPECT_EQ(GetText(Parse(plain)->GetRoot()).size(), 4 * XmlDocument::kEntityExpansionLimit);
}

TEST_F(XmlTest, DocumentsNestedTooDeeplyAreRefused)
{
    const std::size_t depth = XmlDocument::kMaxDepth + 1;
    std::string text = "<?xml version=\"1.0\"?>";
    // Seven characters per level: three for "<a>" and four for "</a>".
    text.reserve(text.size() + depth * 7);
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    try
    {
        Parse(text);
        FAIL();
    }
    catch (const std::runtime_error& error)
    {
        // The message is compared exactly, so this refusal carries no "parse: " prefix.
        EXPECT_STREQ(error.what(), "XML document nested too deeply");
    }
    // At the limit itself the document is read.
    text = "<?xml version=\"1.0\"?>";
    // One level fewer, kMaxDepth elements, with text in the innermost so the whole tree is known
    // to be read.
    for (std::size_t i = 0; i + 1 < depth; ++i)
        text += "<a>";
    text += "x";
    for (std::size_t i = 0; i + 1 < depth; ++i)
        text += "</a>";
    const auto doc = Parse(text);
    EXPECT_EQ(GetText(doc->GetRoot()), "x");
}

// before + i + after for i from 0 to count - 1.
std::string Numbered(int count, const std::string& before, const std::string& after)
{
    // For example Numbered(2, "<e", "/>") gives "<e0/><e1/>".
    std::string text;
    for (int i = 0; i < count; ++i)
        text += before + std::to_string(i) + after;
    return text;
}

std::string Repeated(int count, const std::string& text)
{
    // Plain concatenation; count 0 or less gives the empty string.
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// Each budget at its limit reads, and one more is refused with the budget's text; the document
// type's names and attribute lists count as the body's do.
TEST_F(XmlTest, EachBudgetReadsItsLimitAndRefusesOneMore)
{
    // Each budget's document(xml, count) builds a document holding exactly count of what that
    // budget counts, so count = limit must read and limit + 1 must throw.
    const std::string xml = "<?xml version=\"1.0\"?>";
    const struct
    {
        const char* name;
        unsigned limit;
        // Captureless lambdas convert to this plain function pointer.
        std::string (*document)(const std::string& xml, int count); // of count names, attributes, ...
        const char* refusal;
    } budgets[] = {
        {"element names", XmlDocument::kMaxElementNames,
         [](const std::string& xml, int count) { return xml + "<r>" + Numbered(count - 1, "<e", "/>") + "</r>"; },
         "XML document has more than 2048 distinct element names"},
        {"element names with those of the document type", XmlDocument::kMaxElementNames,
         [](const std::string& xml, int count) {
             // count / 2 attribute lists name d0 onwards, r is one more, and count - 1 - count / 2
             // body elements make up the rest; at 2048 that is 1024 + 1 + 1023.
             return xml + "<!DOCTYPE r [" + Numbered(count / 2, "<!ATTLIST d", " a CDATA #IMPLIED>") + "]><r>" +
                    Numbered(count - 1 - count / 2, "<e", "/>") + "</r>";
         },
         "XML document has more than 2048 distinct element names"},
        {"attribute names", XmlDocument::kMaxAttributeNames,
         [](const std::string& xml, int count) { return xml + "<r>" + Numbered(count, "<e a", "=\"\"/>") + "</r>"; },
         "XML document has more than 512 distinct attribute names"},
        {"attributes of one element", XmlDocument::kMaxAttributesPerElement,
         [](const std::string& xml, int count) { return xml + "<r" + Numbered(count, " a", "=\"\"") + "/>"; },
         "XML document has an element with more than 256 attributes"},
        {"attributes of one element with its default", XmlDocument::kMaxAttributesPerElement,
         [](const std::string& xml, int count) {
             // The declared default d counts as one attribute of r, so count - 1 written ones
             // reach count.
             return xml + "<!DOCTYPE r [<!ATTLIST r d CDATA \"v\">]><r" + Numbered(count - 1, " a", "=\"\"") + "/>";
         },
         "XML document has an element with more than 256 attributes"},
        {"attributes the document type declares for one element", XmlDocument::kMaxAttributesPerElement,
         [](const std::string& xml, int count) {
             // No attribute is written on r; the count attributes declared for it alone reach the
             // limit.
             return xml + "<!DOCTYPE r [" + Numbered(count, "<!ATTLIST r a", " CDATA #IMPLIED>") + "]><r/>";
         },
         "XML document has an element with more than 256 attributes"},
        {"entity and notation declarations", XmlDocument::kMaxDeclarations,
         [](const std::string& xml, int count) {
             // One notation plus count - 1 entities make count declarations.
             return xml + "<!DOCTYPE r [<!NOTATION t SYSTEM \"t\">" + Numbered(count - 1, "<!ENTITY e", " \"\">") +
                    "]><r/>";
         },
         "XML document has more than 512 entity and notation declarations"},
        {"entity length", XmlDocument::kMaxEntityLength,
         [](const std::string& xml, int count) {
             return xml + "<!DOCTYPE r [<!ENTITY e \"" + std::string(count, 'x') + "\">]><r>&e;</r>";
         },
         "XML document declares an entity longer than 4096 characters"},
        // The toolkit builds an element's defaults at the end of every list declared for it, also
        // of one that declares them again, and copies them into every element of the name.
        {"defaults built by lists declaring an attribute again", XmlDocument::kMaxDefaultAttributes,
         [](const std::string& xml, int count) {
             // By the counting described above, count - 1 lists each build a default, and the copy
             // into the one r makes count.
             return xml + "<!DOCTYPE r [" + Numbered(count - 1, "<!ATTLIST r a CDATA \"", "\">") + "]><r/>";
         },
         "XML document builds more than 16384 declared default attributes"},
        {"defaults copied into elements", XmlDocument::kMaxDefaultAttributes,
         [](const std::string& xml, int count) {
             // One default built by the list, then one copy into each of count - 1 elements e
             // makes count.
             return xml + "<!DOCTYPE r [<!ATTLIST e a CDATA \"v\">]><r>" + Repeated(count - 1, "<e/>") + "</r>";
         },
         "XML document builds more than 16384 declared default attributes"},
        // An element that gives the attribute a value of its own takes the default's copy all the
        // same. The second default makes up the count's remainder.
        {"characters of the defaults built", XmlDocument::kMaxDefaultCharacters,
         [](const std::string& xml, int count) {
             // At the limit, 8192000 = 2000 * 4096: f's default is empty and 1999 elements e copy
             // 4096 characters each, plus the 4096 built, so the total is the limit; one more
             // gives f a one-character default.
             const int length = XmlDocument::kMaxEntityLength;
             return xml + "<!DOCTYPE r [<!ATTLIST e a CDATA \"" + std::string(length, 'v') + "\"><!ATTLIST f a CDATA \"" +
                    std::string(count % length, 'v') + "\">]><r>" + Repeated(count / length - 1, "<e a=\"own\"/>") +
                    "</r>";
         },
         "XML document copies more than 8192000 characters of declared default attribute values"},
        {"parameter entity length", XmlDocument::kMaxEntityLength,
         [](const std::string& xml, int count) {
             // The entity is referenced in the document type so its length is reached while it is
             // declared and used.
             return xml + "<!DOCTYPE r [<!ENTITY % p \"" + std::string(count, ' ') + "\"> %p;]><r/>";
         },
         "XML document declares an entity longer than 4096 characters"},
    };
    for (const auto& budget : budgets)
    {
        // Converted once for the int counts the builders take.
        const int limit = static_cast<int>(budget.limit);
        // The limit itself must read without any exception.
        EXPECT_NO_THROW(Parse(budget.document(xml, limit))) << budget.name;
        try
        {
            Parse(budget.document(xml, limit + 1));
            ADD_FAILURE() << budget.name;
        }
        catch (const std::runtime_error& error)
        {
            // Each refusal text is compared exactly, numbers included.
            EXPECT_STREQ(error.what(), budget.refusal) << budget.name;
        }
    }
}

// The limit of expansions times the longest entity is all a document's entities can expand to.
TEST_F(XmlTest, TheLongestEntitiesExpandAsOftenAsTheLimitAllows)
{
    // e is as long as an entity may be, f holds one reference to e, and the attribute uses one
    // expansion of e.
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"" +
                             std::string(XmlDocument::kMaxEntityLength, 'x') + "\"><!ENTITY f \"&e;\">]><a x=\"&e;\">";
    std::string body;
    // Each &f; costs two expansions, f and then e; with a limit of 10 the loop runs for i = 1, 3,
    // 5 and 7, giving four references and 8 expansions, all but two of the limit.
    for (unsigned i = 1; i + 1 < XmlDocument::kEntityExpansionLimit; i += 2)
        body += "&f;";
    const auto doc = Parse(text + body + "</a>");
    const std::size_t bodyExpansions = XmlDocument::kEntityExpansionLimit - 2; // all but the attribute's
    // Continuing the example with a limit of 10: 8 / 2 = 4 copies of e, each kMaxEntityLength
    // characters long.
    EXPECT_EQ(GetText(doc->GetRoot()).size(), bodyExpansions / 2 * XmlDocument::kMaxEntityLength);
    std::string x;
    ASSERT_TRUE(GetAttribute(doc->GetRoot(), "x", x));
    EXPECT_EQ(x.size(), XmlDocument::kMaxEntityLength);
}

// Inside a share a check's parse is kept: the next check and the reader's document of the same
// bytes are that parse, other bytes are parsed anew. The share keeps the toolkit up after the
// check's platform has stopped.
TEST(XmlDocumentShare, TheReaderTakesTheChecksParseOfTheSameBytes)
{
    const auto file = BytesFile(Bytes("<?xml version=\"1.0\"?><LIPF><plant>p</plant></LIPF>"));
    const auto other = BytesFile(Bytes("<?xml version=\"1.0\"?><LIPF><plant>q</plant></LIPF>"));
    // The share must be in place before the checks below for their parses to be kept.
    const XmlDocumentShare share;
    // The root does not match, but the parse is still kept for later calls on the same bytes.
    EXPECT_FALSE(ParsesWithRoot(*file, "COLLADA"));
    ASSERT_NE(share.Kept(), nullptr);
    // The DOM pointer is remembered so later documents can be compared against this parse.
    const xercesc::DOMDocument* const parsed = share.Kept()->GetDocument();
    EXPECT_TRUE(ParsesWithRoot(*file, "LIPF"));
    ASSERT_NE(share.Kept(), nullptr);
    EXPECT_EQ(share.Kept()->GetDocument(), parsed);

    // Other bytes parse anew and leave the kept parse in the share, as checked at 447.
    const XmlDocument reader(*other);
    EXPECT_NE(reader.GetDocument(), parsed);
    EXPECT_EQ(GetText(reader.GetRoot()), "q");
    ASSERT_NE(share.Kept(), nullptr);
    // The same bytes take the kept parse itself, so afterwards the share holds nothing.
    const XmlDocument same(*file);
    EXPECT_EQ(same.GetDocument(), parsed);
    EXPECT_EQ(GetText(same.GetRoot()), "p");
    EXPECT_EQ(share.Kept(), nullptr);
}

// A document in memory that notes, at each read of it whole, whether a parse of it was there to
// take.
class WatchedFile : public Assets::FileImpl
{
public:
    explicit WatchedFile(std::string text) : text(std::move(text)) {}

    // Only a read of the whole text is recorded, so the short reads of the checks that only sniff
    // the start add no entry.
    void Read(unsigned from, unsigned char* buffer, unsigned length) const override
    {
        if (length == text.size())
            parseKept.push_back(XmlDocumentShare::Active() && XmlDocumentShare::Active()->Kept());
        std::memcpy(buffer, text.data() + from, length);
    }
    // Sequential reads go through the positional read, so whole reads made either way are
    // recorded.
    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        position += length;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(text.size()); }
    void Seek(unsigned to) override { position = to; }
    unsigned GetPosition() const override { return position; }

    // Mutable because the const Read appends to it.
    mutable std::vector<bool> parseKept;

private:
    const std::string text;
    unsigned position = 0;
};

// Through the dispatcher a LIPF document is parsed once: by the COLLADA check, whose parse the
// LIPF check and the LIPF reader take.
TEST(XmlDocumentShare, TheDispatcherParsesADocumentOnce)
{
    // The raw pointer is kept so parseKept can be read once the load has finished.
    auto* const watched = new WatchedFile("<?xml version=\"1.0\"?><LIPF><plant/></LIPF>");
    Assets::File file(watched);
    Plant::View* view = nullptr;
    Plant::CreateView(&view);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The stdout text is discarded; only the reader's error line on stderr is checked below.
    Plant::DestroyModel(Plant::LoadModel(&view, PlantTest::TestLoader(), file));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LIPF Error: Root Node not found!\n");
    Plant::DestroyView(&view);
    // Three whole reads: the COLLADA check found nothing kept, while the LIPF check and the LIPF
    // reader each found the kept parse.
    EXPECT_EQ(watched->parseKept, (std::vector<bool>{false, true, true}));
    // Once the load is over, no share is left active.
    EXPECT_EQ(XmlDocumentShare::Active(), nullptr);
}

TEST(XmlErrors, EveryExceptionOfTheToolkitBecomesTheCallersError)
{
    // The inner try converts the exception in flight; the outer one tells a converted error from
    // one left unconverted or from nothing thrown at all.
    const auto rethrown = [](const std::function<void()>& thrower) -> std::string {
        try
        {
            try
            {
                thrower();
            }
            catch (...)
            {
                RethrowXmlError("parse: ", "dom: ");
            }
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        catch (...)
        {
            return "not converted";
        }
        return "nothing thrown";
    };
    // Keeps the toolkit up while its own exception is built and converted below.
    XmlPlatform platform("teardown: ");
    // Running out of memory gets a fixed text of its own after the prefix.
    EXPECT_EQ(rethrown([] { throw xercesc::OutOfMemoryException(); }), "parse: out of memory");
    // Something that is not an exception type at all still becomes an error with the prefix.
    EXPECT_EQ(rethrown([] { throw 42; }), "parse: unexpected XML toolkit error");
    // A std::runtime_error passes through with its text unchanged and no prefix added.
    EXPECT_EQ(rethrown([] { throw std::runtime_error("XML document nested too deeply"); }),
              "XML document nested too deeply");
    const std::string toolkit =
        rethrown([] { ThrowXML(xercesc::RuntimeException, xercesc::XMLExcepts::Gen_NoDTDValidator); });
    // Only the prefix is checked, since the toolkit's own message text follows it.
    EXPECT_EQ(toolkit.rfind("parse: ", 0), 0u) << toolkit;
}

} // namespace
