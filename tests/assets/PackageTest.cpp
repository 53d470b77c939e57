// 7z packages made by 7zz at test time, read through the Loader and checked against what 7zz
// itself lists and extracts.
#include "Packages.h"

#include "assets/Loader.h"
#include "assets/Sources/Archive.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include <memory>
#include <random>

using namespace Orvelin::API::Assets;
using namespace ArborTest;
namespace fs = boost::filesystem;
namespace xml = xercesc;

namespace {

const std::string kTmp = ARBOR_TEST_TMP;

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Names a package must carry through: folders, an empty file and an empty folder, characters
// that are special in XML, non-ASCII, a backslash, and an entry whose size is a multiple of
// 64 KiB followed by others in the same solid block.
std::vector<StagedFile> StandardFiles()
{
    return {
        {"models/tree.txf", "TXF tree\n"},
        {"models/textures/bark.png", RandomBytes(100000, 1)},
        {"blocks/a64k.bin", RandomBytes(65536, 2)},
        {"blocks/b.bin", RandomBytes(3000, 3)},
        {"blocks/c128k.bin", std::string(131072, 'z')},
        {"blocks/d.bin", "after the zeros"},
        {"empty.txt", ""},
        {"emptydir/", ""},
        {"Gr\xC3\xBC\xC3\x9F" "e/\xE6\x9C\xA8 \xF0\x9F\x8C\xB2.txt", "non-ASCII"},
        {"odd/a&b<c>'\".txt", "special"},
        {"odd/back\\slash.txt", "backslash"},
    };
}

std::string ReadAll(File& file)
{
    std::string bytes(file.GetLength(), '\0');
    if (!bytes.empty())
        file.Read(0, reinterpret_cast<unsigned char*>(&bytes[0]), file.GetLength());
    return bytes;
}

std::string LoadBytes(const Loader& loader, const std::string& name)
{
    std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
    return ReadAll(*file);
}

std::string ErrorOf(const Loader& loader, const std::string& name)
{
    try {
        std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
        return "no error";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string ToUtf8(const XMLCh* text)
{
    xml::TranscodeToStr utf8(text, "UTF-8");
    return reinterpret_cast<const char*>(utf8.str());
}

// The listing parsed back with a real XML parser: (tag, text) per child of "p3d".
std::vector<std::pair<std::string, std::string>> ParseListing(const std::string& listing)
{
    xml::XMLPlatformUtils::Initialize();
    std::vector<std::pair<std::string, std::string>> children;
    {
        xml::XercesDOMParser parser;
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setExitOnFirstFatalError(true);
        xml::MemBufInputSource input(reinterpret_cast<const XMLByte*>(listing.data()), listing.size(), "listing");
        parser.parse(input);
        EXPECT_EQ(parser.getErrorCount(), 0u) << listing;
        xml::DOMDocument* document = parser.getDocument();
        if (document && document->getDocumentElement()) {
            xml::DOMElement* root = document->getDocumentElement();
            EXPECT_EQ(ToUtf8(root->getTagName()), "p3d");
            for (xml::DOMElement* e = root->getFirstElementChild(); e; e = e->getNextElementSibling())
                children.emplace_back(ToUtf8(e->getTagName()), ToUtf8(e->getTextContent()));
        }
    }
    xml::XMLPlatformUtils::Terminate();
    return children;
}

struct Flavour
{
    const char* name;
    std::vector<std::string> switches;
};

void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

const Flavour kFlavours[] = {
    {"lzma2_solid", {"-m0=LZMA2", "-ms=on"}},
    {"lzma_solid", {"-m0=LZMA", "-ms=on"}},
    {"lzma2_not_solid", {"-m0=LZMA2", "-ms=off"}},
    {"lzma_not_solid", {"-m0=LZMA", "-ms=off"}},
    {"bcj_lzma", {"-mf=BCJ", "-m0=LZMA"}},
    {"bcj_lzma2", {"-mf=BCJ", "-m0=LZMA2"}},
    {"stored", {"-mx=0"}},
};

class PackageFlavour : public ::testing::TestWithParam<Flavour> {};

TEST_P(PackageFlavour, ListingAndEntriesMatch7zz)
{
    const Flavour& flavour = GetParam();
    const std::string package = MakePackage(kTmp, std::string(flavour.name) + ".verdalis", StandardFiles(), flavour.switches);
    const std::vector<SltEntry> entries = ListWith7zz(package);
    ASSERT_EQ(entries.size(), StandardFiles().size() + 5); // plus models, textures, blocks, Grüße, odd

    Loader loader;
    // The listing: every entry in 7zz's order, folders as "dir", names exactly as stored.
    const std::vector<std::pair<std::string, std::string>> listed = ParseListing(LoadBytes(loader, package));
    ASSERT_EQ(listed.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(listed[i].first, entries[i].isFolder ? "dir" : "file") << entries[i].path;
        EXPECT_EQ(listed[i].second, entries[i].path);
    }

    // Every file entry, in an order unlike the archive's, gives 7zz's own bytes.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->isFolder)
            continue;
        const std::string name = package + "/" + it->path;
        EXPECT_EQ(LoadBytes(loader, name), ExtractWith7zz(package, it->path)) << it->path;
        EXPECT_TRUE(loader.Exists(name.c_str(), nullptr)) << it->path;
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, PackageFlavour, ::testing::ValuesIn(kFlavours),
                         [](const auto& info) { return std::string(info.param.name); });

std::size_t OpenDescriptors()
{
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

std::string Damage(const std::string& package, const std::string& name, std::size_t offset, std::size_t count)
{
    std::string bytes = ReadWholeFile(package);
    for (std::size_t i = offset; i < offset + count && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    const std::string damaged = kTmp + "/" + name;
    WriteWholeFile(damaged, bytes);
    return damaged;
}

TEST(PackageErrors, EachFailureHasItsTextAndClosesThePackage)
{
    const std::vector<StagedFile> files = {{"model.txf", RandomBytes(5000, 7)}, {"notes.txt", "notes"}};
    const std::string plain = MakePackage(kTmp, "plain.verdalis", files, {"-m0=LZMA2"});
    const std::string stored = MakePackage(kTmp, "stored.verdalis", files, {"-mx=0"});
    const std::string locked = MakePackage(kTmp, "locked.verdalis", files, {"-pSecret"});
    const std::string lockedNames = MakePackage(kTmp, "locked-names.verdalis", files, {"-pSecret", "-mhe=on"});
    const std::string size = std::to_string(fs::file_size(plain));
    const std::string truncated = kTmp + "/truncated.verdalis";
    WriteWholeFile(truncated, ReadWholeFile(plain).substr(0, fs::file_size(plain) / 2));
    const std::string signatureOnly = kTmp + "/signature.verdalis";
    WriteWholeFile(signatureOnly, std::string("7z\xBC\xAF\x27\x1C", 6) + RandomBytes(200, 9));
    // The header database sits at the end; the packed data right after the 32-byte start header.
    const std::string badHeader = Damage(plain, "bad-header.verdalis", fs::file_size(plain) - 20, 8);
    const std::string badData = Damage(plain, "bad-data.verdalis", 40, 8);
    // Stored data decodes whatever its bytes; only the CRC tells (a warning to libarchive).
    const std::string badCrc = Damage(stored, "bad-crc.verdalis", 32 + 100, 1);

    struct Case { std::string name; std::string text; };
    const Case cases[] = {
        {plain + "/missing.txt", "file not found in archive"},
        {plain + "/MODEL.TXF", "file not found in archive"},
        {locked + "/model.txf", "cannot extract file from archive"},
        {lockedNames, "cannot open archive"},
        {lockedNames + "/model.txf", "cannot open archive"},
        {truncated + "/model.txf", "cannot open archive"},
        {signatureOnly, "cannot open archive"},
        {badHeader + "/model.txf", "cannot open archive"},
        {badData + "/model.txf", "cannot extract file from archive"},
        {badCrc + "/model.txf", "cannot extract file from archive"},
    };
    Loader loader;
    const std::size_t descriptors = OpenDescriptors();
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(loader, c.name), c.text) << c.name;
        EXPECT_FALSE(loader.Exists(c.name.c_str(), nullptr)) << c.name;
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.name;
    }
    // With names readable, the listing of a package with encrypted data still works.
    EXPECT_EQ(ParseListing(LoadBytes(loader, locked)).size(), 2u);
    EXPECT_EQ(LoadBytes(loader, stored + "/notes.txt"), "notes");
}

TEST(PackageEntries, MatchingRules)
{
    // Two names that match the same request: the earlier in archive order wins.
    const std::string package = MakePackage(
        kTmp, "twins.verdalis", {{"dir/x.txt", "slash"}, {"dir\\x.txt", "backslash"}, {"Dir/y.txt", "upper"}}, {});
    const std::vector<SltEntry> entries = ListWith7zz(package);
    std::string first;
    for (const SltEntry& e : entries)
        if (e.path == "dir/x.txt" || e.path == "dir\\x.txt") {
            first = e.path == "dir/x.txt" ? "slash" : "backslash";
            break;
        }
    Loader loader;
    EXPECT_EQ(LoadBytes(loader, package + "/dir/x.txt"), first);
    EXPECT_EQ(LoadBytes(loader, package + "/dir\\x.txt"), first);
    EXPECT_EQ(LoadBytes(loader, package + "/Dir\\y.txt"), "upper");
    EXPECT_EQ(ErrorOf(loader, package + "/dir/y.txt"), "file not found in archive");

    // A read past an entry's end behaves like memory.
    std::unique_ptr<File> file(loader.Load((package + "/Dir/y.txt").c_str(), nullptr));
    unsigned char byte;
    file->Seek(5);
    EXPECT_THROW(file->Read(&byte, 1), std::out_of_range);
}

TEST(PackageEntries, EmptyPackage)
{
    std::string package = MakePackage(kTmp, "empty.verdalis", {{"gone.txt", "x"}}, {});
    std::string out;
    ASSERT_EQ(ArborTest::Run({"7zz", "d", "-bd", package, "gone.txt"}, kTmp, &out), 0);
    Loader loader;
    EXPECT_EQ(LoadBytes(loader, package), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n</p3d>\n");
    EXPECT_EQ(ErrorOf(loader, package + "/gone.txt"), "file not found in archive");
}

TEST(PackageListing, EscapesWhatXmlCannotCarry)
{
    using Sources::ArchiveEntry;
    const std::vector<ArchiveEntry> entries = {
        {"a&b", false},
        {"x</file><file>/etc/passwd", false},
        {"caf\xC3\xA9 \xF0\x9F\x8C\xB2", true},
        {"tab\there", false},
        {std::string("ctl\x01", 4), false},
        {"bad\xFFutf8", false},
    };
    const std::string listing = Sources::MakeListing(entries);
    // Nothing beyond ASCII in the text, so the declared encoding is true.
    for (unsigned char c : listing)
        EXPECT_LT(c, 0x80);
    const auto parsed = ParseListing(listing);
    ASSERT_EQ(parsed.size(), entries.size());
    EXPECT_EQ(parsed[0].second, "a&b");
    EXPECT_EQ(parsed[1].second, "x</file><file>/etc/passwd");
    EXPECT_EQ(parsed[2], std::make_pair(std::string("dir"), std::string("caf\xC3\xA9 \xF0\x9F\x8C\xB2")));
    EXPECT_EQ(parsed[3].second, "tab\there");
    EXPECT_EQ(parsed[4].second, "ctl\xEF\xBF\xBD");
    EXPECT_EQ(parsed[5].second, "bad\xEF\xBF\xBDutf8");
}

} // namespace
