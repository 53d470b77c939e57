// 7z packages made by 7zz at test time, read through the Loader and checked against what 7zz
// itself lists and extracts.
#include "Packages.h"
#include "TestFolder.h"

#include "assets/Loader.h"
#include "assets/Sources/Archive.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include <locale.h>
#include <memory>
#include <random>

using namespace Orvelin::API::Assets;
using namespace ArborTest;
namespace fs = boost::filesystem;
namespace xml = xercesc;

namespace {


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
    const std::string kTmp = TestFolder();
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
    const std::string kTmp = fs::path(package).parent_path().string();
    std::string bytes = ReadWholeFile(package);
    for (std::size_t i = offset; i < offset + count && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    const std::string damaged = kTmp + "/" + name;
    WriteWholeFile(damaged, bytes);
    return damaged;
}

TEST(PackageErrors, EachFailureHasItsTextAndClosesThePackage)
{
    const std::string kTmp = TestFolder();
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
    const std::string kTmp = TestFolder();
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
    const std::string kTmp = TestFolder();
    std::string package = MakePackage(kTmp, "empty.verdalis", {{"gone.txt", "x"}}, {});
    std::string out;
    ASSERT_EQ(ArborTest::Run({"7zz", "d", "-bd", package, "gone.txt"}, kTmp, &out), 0);
    Loader loader;
    EXPECT_EQ(LoadBytes(loader, package), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n</p3d>\n");
    EXPECT_EQ(ErrorOf(loader, package + "/gone.txt"), "file not found in archive");
    // Names are read under a UTF-8 locale of the thread's own; the thread gets its locale back.
    EXPECT_EQ(uselocale(locale_t(0)), LC_GLOBAL_LOCALE);
}

// 7z numbers: the count of leading one bits of the first byte gives the count of extra bytes.
std::string Encode7zNumber(std::uint64_t value)
{
    unsigned char first = 0, mask = 0x80;
    for (int extra = 0; extra < 8; ++extra) {
        if (value < (std::uint64_t(1) << (7 * (extra + 1)))) {
            std::string out(1, static_cast<char>(first | (value >> (8 * extra))));
            for (int i = 0; i < extra; ++i)
                out += static_cast<char>((value >> (8 * i)) & 0xFF);
            return out;
        }
        first |= mask;
        mask >>= 1;
    }
    std::string out(1, '\xFF');
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutLE(std::string& bytes, std::size_t at, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A copy of a one-entry package (plain header, not solid) whose header declares another
// size for the entry, with every header checksum made right again, so that only the size lies.
std::string WithDeclaredSize(const std::string& package, std::uint64_t realSize, std::uint64_t declared,
                             const std::string& name)
{
    std::string bytes = ReadWholeFile(package);
    std::uint64_t offset = 0, size = 0;
    for (int i = 7; i >= 0; --i) {
        offset = (offset << 8) | static_cast<unsigned char>(bytes[12 + i]);
        size = (size << 8) | static_cast<unsigned char>(bytes[20 + i]);
    }
    std::string header = bytes.substr(32 + offset, size);
    const std::string unpackSize = "\x0C" + Encode7zNumber(realSize); // kCodersUnpackSize
    const std::size_t at = header.find(unpackSize);
    if (at == std::string::npos)
        throw std::runtime_error("no unpack size in the header of " + package);
    header.replace(at, unpackSize.size(), "\x0C" + Encode7zNumber(declared));
    bytes = bytes.substr(0, 32 + offset) + header;
    PutLE(bytes, 20, header.size(), 8);
    PutLE(bytes, 28, Crc32(header), 4);
    PutLE(bytes, 8, Crc32(bytes.substr(12, 20)), 4);
    const std::string out = fs::path(package).parent_path().string() + "/" + name;
    WriteWholeFile(out, bytes);
    return out;
}

TEST(PackageErrors, DeclaredSizesThatLie)
{
    const std::string kTmp = TestFolder();
    const std::size_t real = 300000;
    const std::string package =
        MakePackage(kTmp, "zeros.verdalis", {{"zeros.bin", std::string(real, '\0')}}, {"-mhc=off", "-ms=off"});
    struct Case { const char* name; std::uint64_t declared; };
    const Case cases[] = {
        {"4 GiB", std::uint64_t(1) << 32},   // beyond 32-bit positions: refused, not cut
        {"3.5 GiB", 3584ull << 20},         // far more than the data holds
        {"smaller", 1000},                  // the data runs on past the declared end
    };
    Loader loader;
    const std::string unchanged = WithDeclaredSize(package, real, real, "same.verdalis");
    EXPECT_EQ(LoadBytes(loader, unchanged + "/zeros.bin"), std::string(real, '\0'));
    for (const Case& c : cases) {
        const std::string lying = WithDeclaredSize(package, real, c.declared, std::string(c.name) + ".verdalis");
        EXPECT_EQ(ErrorOf(loader, lying + "/zeros.bin"), "cannot extract file from archive") << c.name;
        EXPECT_EQ(ParseListing(LoadBytes(loader, lying)).size(), 1u) << c.name;
    }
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
