/*
 * Exercises the catalogue file writers: number formatting, the master XML file and numbered
 * preview image files. The master-file test writes models with WriteMasterFile, parses the result
 * back with a Xerces DOM parser and compares element names and text in document order through
 * Children. Each test works in a folder under ARBOR_TEST_TMP named after the running test, which
 * Scratch empties before use. The failure tests expect std::runtime_error with fixed messages when
 * the target folder is missing or the device is full.
 */
#include "assets/CatalogService/CatalogFiles.h"
#include "assets/XercesImpl.h"

#include <gtest/gtest.h>

#include <unicode/unistr.h>
#include <xercesc/dom/DOM.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>

using namespace Orvelin::CatalogService;
using Orvelin::Base::Misc::DomHandle;
using Orvelin::Base::Misc::Xerces;
namespace fs = std::filesystem;

namespace {

// Treats the XMLCh buffer as a null-terminated UTF-16 string and converts it through ICU, so DOM
// names and text can be compared with ordinary UTF-8 std::string values.
std::string Utf8(const XMLCh* text)
{
    std::string narrow;
    icu::UnicodeString(reinterpret_cast<const char16_t*>(text)).toUTF8String(narrow);
    return narrow;
}

// Gives the parser a UTF-16 path. The length is taken from the ICU string, so no terminator is
// copied; c_str() on the result supplies one.
std::u16string Utf16(const std::string& text)
{
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

// Element children as (name, text) pairs, in document order.
std::vector<std::pair<std::string, std::string>> Children(const xercesc::DOMElement& element)
{
    // getFirstElementChild and getNextElementSibling skip text and comment nodes, so whitespace
    // between elements never appears as an entry. getTextContent concatenates all descendant text.
    std::vector<std::pair<std::string, std::string>> children;
    for (const xercesc::DOMElement* child = element.getFirstElementChild(); child;
         child = child->getNextElementSibling())
        children.emplace_back(Utf8(child->getTagName()), Utf8(child->getTextContent()));
    return children;
}

fs::path Scratch(const std::string& name)
{
    // One folder per test name. remove_all clears files left by an earlier run, so counts and
    // emptiness checks see only this run's output.
    const fs::path folder = fs::path(ARBOR_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder / name;
}

std::string ReadAll(const fs::path& path)
{
    // Binary mode keeps the bytes exact, including NULs and line endings, for byte-for-byte
    // comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A decimal comma and a thousands separator, as a German user's locale would have them.
struct CommaDecimal : std::numpunct<char>
{
    // Streams created after the global switch use this facet by default. A writer that relied on
    // such a stream would print 1.5 as "1,5" and, with the three-digit grouping below, 123456 as
    // "123.456". The table expects neither.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

TEST(CatalogFiles, NumberFormatTable)
{
    // The expected texts pin six significant digits with trailing zeros dropped. 123456 stays
    // fixed, but 1234567 rounds to "1.23457e+06". 0.0001 stays fixed, while 0.00001 switches to
    // "1e-05".
    struct Case { double value; const char* text; };
    const Case cases[] = {
        { 0, "0" }, { 1.5, "1.5" }, { 2.50, "2.5" }, { -3.25, "-3.25" }, { 100000, "100000" }, { 123456, "123456" },
        { 1234567, "1.23457e+06" }, { 10000000, "1e+07" }, { 0.0001, "0.0001" }, { 0.00001, "1e-05" },
        { 1.0 / 3, "0.333333" }, { 20.25, "20.25" },
    };
    // The process's global locale must not leak into the file.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // The streamed value names the failing case. EXPECT_EQ does not return early, so the restore
    // below always runs.
    for (const Case& c : cases)
        EXPECT_EQ(FormatCatalogueNumber(c.value), c.text) << c.value;
    // Puts back the locale that was global before the test, so later tests in the process are not
    // affected.
    std::locale::global(previous);
}

TEST(CatalogFiles, MasterFileParsesBackToTheModels)
{
    std::vector<Client::ModelMinimum> models(2);
    // The common name mixes non-ASCII UTF-8 bytes with '&' and '<', so the round trip checks both
    // encoding and XML escaping.
    models[0] = { "m-1", "Quercus robur", "Stiel-Eiche \xC3\x84\xC3\xB6 & <oak>", 2, 3, "oak.p3d", 10.5, 20.25, 1234567 };
    // An all-empty model must still produce all nine child elements; see the size check on the
    // second entry below.
    models[1] = { "m-2", "", "", 0, 0, "", 0, 0, 0 };
    const fs::path path = Scratch("master.xml");
    // The catalogue version 10000000 goes through the same formatting and is expected back as
    // "1e+07".
    WriteMasterFile(path.string(), 10000000, models);

    DomHandle<xercesc::DOMLSParser> parser = Xerces::Instance().CreateBuilder();
    xercesc::DOMDocument* document = parser->parseURI(Utf16(path.string()).c_str());
    ASSERT_NE(document, nullptr);
    const xercesc::DOMElement& root = *document->getDocumentElement();
    EXPECT_EQ(Utf8(root.getTagName()), "MasterFile");
    // A null namespace URI means the root is written without any default namespace declaration.
    EXPECT_EQ(root.getNamespaceURI(), nullptr);
    const auto top = Children(root);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], std::make_pair(std::string("Version"), std::string("1e+07")));
    EXPECT_EQ(top[1].first, "Models");

    // top has exactly two entries, so the last element child is the Models list.
    const xercesc::DOMElement& list = *root.getLastElementChild();
    // Depth 1234567 is expected as "1.23457e+06", which shows the values pass through the
    // catalogue number format rather than being written exactly.
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "MUID", "m-1" }, { "BotanicName", "Quercus robur" }, { "CommonName", models[0].CommonName },
        { "ModelVersion", "2" }, { "ImageVersion", "3" }, { "FileName", "oak.p3d" }, { "Width", "10.5" },
        { "Height", "20.25" }, { "Depth", "1.23457e+06" } };
    const xercesc::DOMElement* first = list.getFirstElementChild();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Utf8(first->getTagName()), "ORV_ModelMinimum");
    EXPECT_EQ(Children(*first), expected);
    ASSERT_NE(first->getNextElementSibling(), nullptr);
    EXPECT_EQ(Children(*first->getNextElementSibling()).size(), 9u);
    EXPECT_EQ(list.getChildElementCount(), 2u);
}

TEST(CatalogFiles, EmptyCatalogueKeepsItsVersion)
{
    const fs::path path = Scratch("empty.xml");
    // An empty model list still writes the version element.
    WriteMasterFile(path.string(), 4.5, {});
    const std::string text = ReadAll(path);
    // Matching raw text pins the exact serialization: no whitespace between elements, and an empty
    // Models element written in self-closing form.
    EXPECT_NE(text.find("<MasterFile><Version>4.5</Version><Models/></MasterFile>"), std::string::npos) << text;
}

TEST(CatalogFiles, UnwritableTargetsThrow)
{
    // The per-test folder exists but its "missing" subfolder does not, so opening the target file
    // fails.
    const fs::path missing = Scratch("x").parent_path() / "missing" / "master.xml";
    try {
        WriteMasterFile(missing.string(), 1, {});
        // Reached only if the write did not throw.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot write master file");
    }
    try {
        // The three images share the unwritable prefix, so the first file already fails.
        WritePreviewImages((missing.parent_path() / "image").string(), { { 1, 2 }, { 3 }, { 4 } });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot write preview image");
    }
    // A full device fails the write itself, not the open.
    if (fs::exists("/dev/full")) {
        EXPECT_THROW(WriteMasterFile("/dev/full", 1, {}), std::runtime_error);
    }
}

TEST(CatalogFiles, PreviewImagesAreNumberedFromZero)
{
    const fs::path prefix = Scratch("tree_");
    // The empty second image must still produce a zero-length file; the directory count of 3 below
    // relies on it.
    const std::vector<std::vector<unsigned char>> images = { { 0x89, 'P', 'N', 'G', 0 }, {}, { 7, 8, 9 } };
    WritePreviewImages(prefix.string(), images);
    for (size_t i = 0; i < images.size(); ++i) {
        // File names are the prefix, the zero-based index and ".png"; for example, the third image
        // is tree_2.png.
        const fs::path file = prefix.string() + std::to_string(i) + ".png";
        EXPECT_EQ(ReadAll(file), std::string(images[i].begin(), images[i].end())) << file;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix.parent_path()), fs::directory_iterator()), 3);

    // Scratch wipes the same per-test folder again, deleting the tree_ files, so the emptiness
    // check only sees what the empty image list produced.
    const fs::path none = Scratch("none_");
    WritePreviewImages(none.string(), {});
    EXPECT_TRUE(fs::is_empty(none.parent_path()));
}
