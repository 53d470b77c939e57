// 7z packages made by 7zz at test time, read through the Loader and checked against what 7zz
// itself lists and extracts.
#include "PackageEdits.h"
#include "Packages.h"
#include "TestFolder.h"
#include "common/BoundedRun.h"

#include "assets/Loader.h"
#include "assets/Sources/Archive.h"
#include "assets/Sources/Memory.h"
#include "assets/TextConversion.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include <algorithm>
#include <locale.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

using namespace Orvelin::API::Assets;
using namespace ArborTest;

#ifdef ARBOR_TEST_UNDER_ASAN
// libarchive and liblzma allocate from sizes that package headers declare and handle a failed
// allocation; under the sanitizer such an allocation fails instead of ending the program, as it
// does under the address-space limit the bounded runs set elsewhere.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
namespace fs = boost::filesystem;
namespace xml = xercesc;

namespace {

// A bounded run only tells a hang from work: its wall-clock bound leaves room for the sanitizer
// build on a machine busy with other work, many times what a plain build takes alone (the
// sanitizer shadows a reservation of 4 GiB, which takes it tens of seconds there).
BoundedLimits HangBound(std::size_t addressSpace = BoundedLimits().addressSpaceBytes)
{
    BoundedLimits limits;
    limits.addressSpaceBytes = addressSpace;
    limits.wallTime = std::chrono::minutes(5);
    return limits;
}

// Address space for a bounded child with room for the dictionaries and models these packages
// declare, so that reserving one shows in the peak (PeakAddressSpace) instead of failing.
std::size_t RoomToShowAReservation() { return AddressSpaceInUse() + (std::size_t(6) << 30); }

// In a bounded child: throws where more than 64 MiB of address space was reserved since `peak`
// (PeakAddressSpace) was taken.
void ThrowIfReservedSince(std::size_t peak)
{
    const std::size_t reserved = PeakAddressSpace() - peak;
    if (reserved > (64u << 20))
        throw std::runtime_error("reserved " + std::to_string(reserved >> 20) + " MiB");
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

// A package writer: its command, to which the package path and the files are added.
struct Writer
{
    const char* name;
    std::vector<std::string> command;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

Writer SevenZip(const char* name, std::vector<std::string> switches)
{
    std::vector<std::string> command = {"7zz", "a", "-bd", "-bso0", "-bse0"};
    command.insert(command.end(), switches.begin(), switches.end());
    return {name, command};
}

// libarchive's own 7z writer, with each compression it offers.
Writer Bsdtar(const char* name, const char* compression)
{
    return {name, {"bsdtar", "--format", "7zip", "--options", std::string("7zip:compression=") + compression, "-cf"}};
}

// py7zr, with one of the filter chains of tests/fixtures/7z/py7zr-pack.py.
Writer Py7zr(const char* name, const char* chain)
{
    return {name, {"/usr/bin/python3", ARBOR_FIXTURES "/7z/py7zr-pack.py", chain}};
}

const Writer kWriters[] = {
    SevenZip("lzma2_solid", {"-m0=LZMA2", "-ms=on"}),
    SevenZip("lzma_solid", {"-m0=LZMA", "-ms=on"}),
    SevenZip("lzma2_not_solid", {"-m0=LZMA2", "-ms=off"}),
    SevenZip("lzma_not_solid", {"-m0=LZMA", "-ms=off"}),
    SevenZip("bcj_lzma", {"-mf=BCJ", "-m0=LZMA"}),
    SevenZip("bcj_lzma2", {"-mf=BCJ", "-m0=LZMA2"}),
    SevenZip("stored", {"-mx=0"}),
    SevenZip("ppmd_solid", {"-m0=PPMd", "-ms=on"}),
    SevenZip("bzip2_solid", {"-m0=BZip2", "-ms=on"}),
    SevenZip("deflate_not_solid", {"-m0=Deflate", "-ms=off"}),
    SevenZip("bcj2", {"-mf=off", "-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA", "-mb0s0:1", "-mb0s1:2", "-mb0s2:3"}),
    SevenZip("delta_lzma2", {"-mf=Delta:4", "-m0=LZMA2"}),
    SevenZip("plain_header", {"-m0=LZMA2", "-mhc=off"}),
    SevenZip("lzma2_threads", {"-m0=LZMA2", "-mmt=4", "-ms=on"}),
    Bsdtar("bsdtar_store", "store"),
    Bsdtar("bsdtar_deflate", "deflate"),
    Bsdtar("bsdtar_bzip2", "bzip2"),
    Bsdtar("bsdtar_lzma1", "lzma1"),
    Bsdtar("bsdtar_lzma2", "lzma2"),
    Bsdtar("bsdtar_ppmd", "ppmd"),
    Py7zr("py7zr_default", "default"),
    Py7zr("py7zr_lzma2", "lzma2"),
    Py7zr("py7zr_lzma", "lzma"),
    Py7zr("py7zr_bcj_lzma2", "bcj_lzma2"),
    Py7zr("py7zr_delta_lzma2", "delta_lzma2"),
    Py7zr("py7zr_bzip2", "bzip2"),
    Py7zr("py7zr_deflate", "deflate"),
    Py7zr("py7zr_copy", "copy"),
    Py7zr("py7zr_plain_header", "lzma2-plain"),
};

// The header check of a package file.
Sources::HeaderMap HeaderMapOf(const std::string& package)
{
    const std::string bytes = ReadWholeFile(package);
    const Sources::Memory source(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    return Sources::CheckPackageHeader(source);
}

// The header check read the whole header database, every structure of it, and found each
// entry's data in the block 7zz names.
void ExpectMeasuredAs7zzReadsIt(const std::string& package, const std::vector<SltEntry>& entries)
{
    const Sources::HeaderMap map = HeaderMapOf(package);
    ASSERT_TRUE(map.measured) << package;
    ASSERT_EQ(map.folders.size(), entries.size()) << package;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint32_t block = entries[i].hasStream ? static_cast<std::uint32_t>(entries[i].block) : Sources::HeaderMap::kNoFolder;
        EXPECT_EQ(map.folders[i], block) << entries[i].path;
    }
}

class PackageFlavour : public ::testing::TestWithParam<Writer> {};

TEST_P(PackageFlavour, ListingAndEntriesMatch7zz)
{
    const Writer& writer = GetParam();
    const std::string kTmp = TestFolder();
    const std::string package = PackWith(writer.command, kTmp, std::string(writer.name) + ".verdalis", StandardFiles());
    const std::vector<SltEntry> entries = ListWith7zz(package);
    ASSERT_EQ(entries.size(), StandardFiles().size() + 5); // plus models, textures, blocks, Grüße, odd
    ExpectMeasuredAs7zzReadsIt(package, entries);

    Loader loader;
    // The listing: every entry in 7zz's order, folders as "dir", names as stored with "\" as the
    // separator it is in a package (these names need no other normalising).
    const std::vector<std::pair<std::string, std::string>> listed = ParseListing(LoadBytes(loader, package));
    ASSERT_EQ(listed.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(listed[i].first, entries[i].isFolder ? "dir" : "file") << entries[i].path;
        EXPECT_EQ(listed[i].second, Orvelin::Base::Misc::ConvertSeparators(entries[i].path, true));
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

INSTANTIATE_TEST_SUITE_P(Flavours, PackageFlavour, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

std::size_t OpenDescriptors()
{
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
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

// Every entry a block of its own.
const Flavour kNonSolidFlavours[] = {
    {"lzma2", {"-m0=LZMA2", "-ms=off"}},
    {"lzma", {"-m0=LZMA", "-ms=off"}},
    {"bcj_lzma2", {"-mf=BCJ", "-m0=LZMA2", "-ms=off"}},
    {"ppmd", {"-m0=PPMd", "-ms=off"}},
    {"stored", {"-mx=0"}},
};

TEST(PackageSkipping, ADamagedEntryLeavesTheOthersOfANonSolidPackage)
{
    const std::string kTmp = TestFolder();
    const std::vector<StagedFile> files = {
        {"a.bin", RandomBytes(20000, 4)}, {"b.txt", RandomBytes(3000, 5)}, {"c.bin", RandomBytes(70000, 6)}};
    Loader loader;
    for (const Flavour& flavour : kNonSolidFlavours) {
        const std::string package = MakePackage(kTmp, std::string(flavour.name) + ".verdalis", files, flavour.switches);
        const std::vector<SltEntry> entries = ListWith7zz(package);
        ASSERT_EQ(entries.size(), files.size()) << flavour.name;
        // The first entry's packed data starts right after the 32-byte start header.
        const std::string damaged = Damage(package, std::string("damaged-") + flavour.name + ".verdalis", 32 + 100, 16);
        EXPECT_EQ(ErrorOf(loader, damaged + "/" + entries[0].path), "cannot extract file from archive") << flavour.name;
        EXPECT_FALSE(loader.Exists((damaged + "/" + entries[0].path).c_str(), nullptr)) << flavour.name;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const std::string name = damaged + "/" + entries[i].path;
            EXPECT_EQ(LoadBytes(loader, name), ExtractWith7zz(damaged, entries[i].path)) << flavour.name << " " << name;
            EXPECT_TRUE(loader.Exists(name.c_str(), nullptr)) << flavour.name << " " << name;
        }
    }
}

TEST(PackageSkipping, EntriesAfter64KiBBoundariesOfASolidBlock)
{
    // Running sums of 64 KiB, 64 KiB (3000 + 62536) and 256 KiB of data before an entry of the
    // same block: where libarchive's skip has met the end of its output buffer.
    const std::vector<StagedFile> files = {
        {"a.bin", RandomBytes(65536, 7)}, {"b.bin", RandomBytes(3000, 8)},   {"c.bin", RandomBytes(62536, 9)},
        {"d.bin", std::string(131072, 'z')}, {"e.bin", "after the z"},       {"f.bin", RandomBytes(10, 10)},
    };
    const Flavour kSolidFlavours[] = {
        {"lzma2", {"-m0=LZMA2", "-ms=on"}},   {"lzma", {"-m0=LZMA", "-ms=on"}},
        {"ppmd", {"-m0=PPMd", "-ms=on"}},     {"bzip2", {"-m0=BZip2", "-ms=on"}},
        {"deflate", {"-m0=Deflate", "-ms=on"}}, {"bcj_lzma2", {"-mf=BCJ", "-m0=LZMA2", "-ms=on"}},
    };
    const std::string kTmp = TestFolder();
    Loader loader;
    for (const Flavour& flavour : kSolidFlavours) {
        const std::string package = MakePackage(kTmp, std::string(flavour.name) + ".verdalis", files, flavour.switches);
        const std::vector<SltEntry> entries = ListWith7zz(package);
        ASSERT_EQ(entries.size(), files.size()) << flavour.name;
        for (std::size_t i = 0; i < files.size(); ++i)
            ASSERT_EQ(entries[i].path, files[i].path) << flavour.name; // the sums above hold
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            const std::string name = package + "/" + it->path;
            EXPECT_EQ(LoadBytes(loader, name), it->content) << flavour.name << " " << it->path;
            EXPECT_TRUE(loader.Exists(name.c_str(), nullptr)) << flavour.name << " " << it->path;
        }
    }
}

TEST(PackageSkipping, ADamagedBlockLeavesTheEntriesOfLaterBlocks)
{
    // Two solid blocks, one per extension; the second starts with an entry of exactly 64 KiB,
    // so that the entry after it meets libarchive's skip fault. The first compresses, so that
    // damage to its start spoils all of it.
    const std::vector<StagedFile> files = {
        {"a1.dat", NumbersText(5000, 1)},  {"a2.dat", NumbersText(3000, 7)}, {"b1.bin", RandomBytes(65536, 13)},
        {"b2.bin", RandomBytes(1000, 14)},  {"b3.bin", RandomBytes(2000, 15)},
    };
    const Flavour kBlockFlavours[] = {
        {"lzma2", {"-m0=LZMA2", "-ms=e"}},
        {"lzma", {"-m0=LZMA", "-ms=e"}},
        {"ppmd", {"-m0=PPMd", "-ms=e"}},
    };
    const std::string kTmp = TestFolder();
    Loader loader;
    for (const Flavour& flavour : kBlockFlavours) {
        const std::string package = MakePackage(kTmp, std::string(flavour.name) + ".verdalis", files, flavour.switches);
        const std::vector<SltEntry> entries = ListWith7zz(package);
        ASSERT_EQ(entries.size(), files.size()) << flavour.name;
        for (std::size_t i = 0; i < files.size(); ++i) {
            ASSERT_EQ(entries[i].path, files[i].path) << flavour.name;
            ASSERT_EQ(entries[i].block, i < 2 ? 0 : 1) << flavour.name << " " << files[i].path;
        }
        // The first block's packed data starts right after the 32-byte start header.
        const std::string damaged = Damage(package, std::string("damaged-") + flavour.name + ".verdalis", 32 + 100, 16);
        for (const std::size_t i : {0, 1}) {
            const std::string name = damaged + "/" + files[i].path;
            EXPECT_EQ(ErrorOf(loader, name), "cannot extract file from archive") << flavour.name << " " << name;
            EXPECT_FALSE(loader.Exists(name.c_str(), nullptr)) << flavour.name << " " << name;
        }
        for (std::size_t i = 2; i < files.size(); ++i) {
            const std::string name = damaged + "/" + files[i].path;
            EXPECT_EQ(LoadBytes(loader, name), ExtractWith7zz(damaged, files[i].path)) << flavour.name << " " << name;
            EXPECT_EQ(LoadBytes(loader, name), files[i].content) << flavour.name << " " << name;
            EXPECT_TRUE(loader.Exists(name.c_str(), nullptr)) << flavour.name << " " << name;
        }
    }
}

TEST(PackageSkipping, AnEntryOfANonSolidPackageIsReadAlone)
{
    const std::string kTmp = TestFolder();
    std::vector<StagedFile> files;
    for (unsigned i = 1; i <= 8; ++i)
        files.push_back({"part" + std::to_string(i) + ".bin", RandomBytes(1 << 20, 20 + i)});
    files.push_back({"zz.txt", "the last entry"});
    const std::string package = MakePackage(kTmp, "parts.verdalis", files, {"-m0=LZMA2", "-ms=off"});
    ASSERT_EQ(ListWith7zz(package).back().path, "zz.txt");
    const std::string bytes = ReadWholeFile(package);

    // The decoder reads the start header, the header database and the entry's own data: it has
    // no need for the megabytes of the entries before it.
    std::uint64_t delivered = 0;
    Sources::Archive entry(new CountingSource(bytes, delivered), "zz.txt");
    std::string content(entry.GetLength(), '\0');
    entry.Read(0, reinterpret_cast<unsigned char*>(&content[0]), entry.GetLength());
    EXPECT_EQ(content, "the last entry");
    EXPECT_LT(delivered, bytes.size() / 4);

    delivered = 0;
    EXPECT_TRUE(Sources::Archive::HasEntry(new CountingSource(bytes, delivered), "zz.txt"));
    EXPECT_LT(delivered, bytes.size() / 4);
}

// What the decoder reads of a package to construct one Archive source (an entry, or with an empty
// name the listing), the content checked.
std::uint64_t DeliveredFor(const std::string& bytes, const std::string& entry, const std::string& content)
{
    std::uint64_t delivered = 0;
    Sources::Archive archive(new CountingSource(bytes, delivered), entry);
    if (!entry.empty()) {
        std::string read(archive.GetLength(), '\0');
        if (!read.empty())
            archive.Read(0, reinterpret_cast<unsigned char*>(&read[0]), archive.GetLength());
        EXPECT_EQ(read, content) << entry;
    }
    return delivered;
}

// Behind entries adding up to a multiple of 64 KiB in its block, an entry is decoded with its
// block once: the check tells before anything is decoded that libarchive would meet its skip
// fault. Decoding twice reads the packed data twice; random data packs to its own size.
TEST(PackageSkipping, AnEntryBehind64KiBMultiplesDecodesItsBlockOnce)
{
    const std::vector<StagedFile> files = {{"a.bin", RandomBytes(65536, 31)},
                                           {"b.bin", RandomBytes(3000, 32)},
                                           {"c.bin", RandomBytes(62536, 33)},
                                           {"d.bin", RandomBytes(100000, 34)}};
    const Writer kSolidWriters[] = {
        SevenZip("lzma2", {"-m0=LZMA2", "-ms=on"}),
        SevenZip("lzma", {"-m0=LZMA", "-ms=on"}),
        SevenZip("ppmd", {"-m0=PPMd", "-ms=on"}),
        SevenZip("bzip2", {"-m0=BZip2", "-ms=on"}),
        SevenZip("bcj_lzma2", {"-mf=BCJ", "-m0=LZMA2", "-ms=on"}),
        SevenZip("bcj_lzma", {"-mf=BCJ", "-m0=LZMA", "-ms=on"}),   // libarchive's own x86 filter
        SevenZip("bcj2", {"-mf=off", "-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA", "-mb0s0:1", "-mb0s1:2", "-mb0s2:3", "-ms=on"}),
        SevenZip("delta_lzma2", {"-mf=Delta:4", "-m0=LZMA2", "-ms=on"}),
        Py7zr("py7zr_copy", "copy"),                                  // a stored block
        Bsdtar("bsdtar_deflate", "deflate"),
    };
    const std::string kTmp = TestFolder();
    for (const Writer& writer : kSolidWriters) {
        const std::string package = PackWith(writer.command, kTmp, std::string(writer.name) + ".verdalis", files);
        const std::vector<SltEntry> entries = ListWith7zz(package);
        ASSERT_EQ(entries.size(), files.size()) << writer.name;
        for (std::size_t i = 0; i < files.size(); ++i) {
            ASSERT_EQ(entries[i].path, files[i].path) << writer.name;
            ASSERT_EQ(entries[i].block, 0) << writer.name;
        }
        const std::string bytes = ReadWholeFile(package);
        for (const std::size_t wanted : {1, 3}) { // behind 64 KiB, behind 128 KiB
            std::uint64_t delivered = 0;
            EXPECT_NO_THROW(delivered = DeliveredFor(bytes, files[wanted].path, files[wanted].content)) << writer.name;
            EXPECT_LT(delivered, bytes.size() * 3 / 2) << writer.name << " " << files[wanted].path;
            std::uint64_t tested = 0;
            EXPECT_TRUE(Sources::Archive::HasEntry(new CountingSource(bytes, tested), files[wanted].path)) << writer.name;
            EXPECT_LT(tested, bytes.size() * 3 / 2) << writer.name << " " << files[wanted].path;
        }
    }
}

// libarchive's own x86 filter (BCJ over anything but LZMA2) holds back the last bytes of each
// piece it decodes, so its pieces end short of 64 KiB, here after 65,532 bytes, where the skip
// fault then strikes. The road cannot tell where they end, so it opens the block whenever an entry
// before the wanted one has data.
TEST(PackageSkipping, BehindLibarchivesOwnX86FilterPiecesEndShortOf64KiB)
{
    const std::vector<StagedFile> files = {{"a.bin", RandomBytes(65532, 61)}, {"b.bin", RandomBytes(5000, 62)}};
    const std::string kTmp = TestFolder();
    for (const char* method : {"LZMA", "PPMd", "BZip2"}) {
        const std::string package =
            MakePackage(kTmp, std::string(method) + ".verdalis", files, {"-mf=BCJ", std::string("-m0=") + method, "-ms=on"});
        const std::string bytes = ReadWholeFile(package);
        std::uint64_t delivered = 0;
        EXPECT_NO_THROW(delivered = DeliveredFor(bytes, "b.bin", files[1].content)) << method;
        EXPECT_LT(delivered, bytes.size() * 3 / 2) << method;
    }
}

// libarchive reads a symbolic link's target while it reads the link's header: behind a 64 KiB
// entry of its block, that read is the one that would meet the skip fault, in the listing too.
TEST(PackageSkipping, ALinkBehindA64KiBEntryDecodesItsBlockOnce)
{
    const std::string kTmp = TestFolder();
    const std::string stage = kTmp + "/stage-link";
    fs::remove_all(stage);
    fs::create_directories(stage);
    const std::string a = RandomBytes(65536, 41), c = RandomBytes(100000, 42);
    WriteWholeFile(stage + "/a.bin", a);
    fs::create_symlink("a.bin", stage + "/b.bin");
    WriteWholeFile(stage + "/c.bin", c);
    const std::string package = kTmp + "/link.verdalis";
    ASSERT_EQ(ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-bse0", "-snl", "-m0=LZMA2", "-ms=on", package, "a.bin", "b.bin", "c.bin"},
                             stage),
              0);
    const std::vector<SltEntry> entries = ListWith7zz(package);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].path, "b.bin");
    ASSERT_EQ(entries[2].block, 0);
    const Sources::HeaderMap map = HeaderMapOf(package);
    ASSERT_TRUE(map.measured);
    EXPECT_EQ(map.readWithHeader, (std::vector<bool>{false, true, false}));

    const std::string bytes = ReadWholeFile(package);
    EXPECT_LT(DeliveredFor(bytes, "c.bin", c), bytes.size() * 3 / 2);
    EXPECT_LT(DeliveredFor(bytes, "", ""), bytes.size() * 3 / 2);
}

// Once libarchive has read a link's target it passes over no entry by noting its size: every
// block from the link's to the wanted entry's is decoded, so a damaged block between them makes
// the wanted entry fail, where without the link it opens.
TEST(PackageSkipping, BehindALinkLaterBlocksAreDecoded)
{
    const std::string kTmp = TestFolder();
    Loader loader;
    for (const bool link : {false, true}) {
        const std::string stage = kTmp + "/stage-" + std::to_string(link);
        fs::remove_all(stage);
        fs::create_directories(stage);
        WriteWholeFile(stage + "/a1.dat", "the first block");
        if (link)
            fs::create_symlink("a1.dat", stage + "/a2.dat");
        else
            WriteWholeFile(stage + "/a2.dat", "a1.dat");
        WriteWholeFile(stage + "/m1.bin", NumbersText(200000, 5));
        WriteWholeFile(stage + "/z1.txt", NumbersText(3000, 9));
        const std::string package = kTmp + "/blocks-" + std::to_string(link) + ".verdalis";
        ASSERT_EQ(ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-bse0", "-snl", "-m0=LZMA2", "-ms=e", package, "a1.dat", "a2.dat",
                                  "m1.bin", "z1.txt"},
                                 stage),
                  0);
        const std::vector<SltEntry> entries = ListWith7zz(package);
        ASSERT_EQ(entries.size(), 4u);
        for (std::size_t i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries[i].block, i < 2 ? 0 : int(i) - 1) << entries[i].path;
        // The first block packs to a few dozen bytes: the damage spoils the start of the second.
        const std::string damaged = Damage(package, "damaged-" + std::to_string(link) + ".verdalis", 32 + 100, 16);
        const std::string name = damaged + "/z1.txt";
        if (link) {
            EXPECT_EQ(ErrorOf(loader, name), "cannot open archive");
            EXPECT_FALSE(loader.Exists(name.c_str(), nullptr));
        } else {
            EXPECT_EQ(LoadBytes(loader, name), NumbersText(3000, 9));
            EXPECT_TRUE(loader.Exists(name.c_str(), nullptr));
        }
    }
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

// A copy of a one-entry package (plain header, not solid) whose header declares another
// size for the entry, with every header checksum made right again, so that only the size lies.
std::string WithDeclaredSize(const std::string& package, std::uint64_t realSize, std::uint64_t declared,
                             const std::string& name)
{
    std::string header = HeaderDatabase(ReadWholeFile(package));
    const std::string unpackSize = "\x0C" + Encode7zNumber(realSize); // kCodersUnpackSize
    const std::size_t at = header.find(unpackSize);
    if (at == std::string::npos)
        throw std::runtime_error("no unpack size in the header of " + package);
    header.replace(at, unpackSize.size(), "\x0C" + Encode7zNumber(declared));
    const std::string bytes = ReplaceHeaderDatabase(ReadWholeFile(package), header);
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
        {"4 GiB", std::uint64_t(1) << 32},                              // beyond 32-bit positions
        {"3.5 GiB", 3584ull << 20},                                     // beyond the budget as well
        {"900 MiB", 900ull << 20},                                      // within the budget, far more than the data
        {"smaller", 1000},                                              // the data runs on past the declared end
    };
    Loader loader;
    const std::string unchanged = WithDeclaredSize(package, real, real, "same.verdalis");
    EXPECT_EQ(LoadBytes(loader, unchanged + "/zeros.bin"), std::string(real, '\0'));
    // A declared size is no reason for memory: the entry's buffer grows with its data.
    const BoundedLimits limits = HangBound(AddressSpaceInUse() + (64u << 20));
    for (const Case& c : cases) {
        const std::string lying = WithDeclaredSize(package, real, c.declared, std::string(c.name) + ".verdalis");
        const BoundedResult result = RunBounded([&] { LoadBytes(loader, lying + "/zeros.bin"); }, limits);
        EXPECT_EQ(ToString(result.outcome), std::string("threw")) << c.name;
        EXPECT_EQ(result.message, "cannot extract file from archive") << c.name;
        EXPECT_FALSE(loader.Exists((lying + "/zeros.bin").c_str(), nullptr)) << c.name;
        EXPECT_EQ(ParseListing(LoadBytes(loader, lying)).size(), 1u) << c.name;
    }
}

TEST(PackageBudget, AGibibyteOfZerosIsReadWithinItsOwnSizeAndNoMore)
{
    const std::string kTmp = TestFolder();
    const std::uint64_t size = Sources::Archive::kEntrySizeBudget; // 1 GiB: the largest entry taken
    // From a sparse file: 7zz reads a gibibyte of zeros without the disk holding them.
    const std::string stage = kTmp + "/stage";
    fs::create_directories(stage);
    WriteWholeFile(stage + "/zeros.bin", "");
    fs::resize_file(stage + "/zeros.bin", size);
    const std::string package = kTmp + "/gibibyte.verdalis";
    ASSERT_EQ(ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-bse0", "-m0=LZMA2", "-mx=1", "-mhc=off", package, "zeros.bin"},
                             stage),
              0);
    fs::remove_all(stage);
    const std::string name = package + "/zeros.bin";
    Loader loader;

    BoundedLimits limits = HangBound(AddressSpaceInUse() + size + (128u << 20));
    BoundedResult result = RunBounded(
        [&] {
            std::unique_ptr<File> file(loader.Load(name.c_str(), nullptr));
            unsigned char last = 1;
            file->Read(static_cast<unsigned>(size - 1), &last, 1);
            if (file->GetLength() != size || last != 0)
                throw std::runtime_error("wrong content");
        },
        limits);
    EXPECT_EQ(ToString(result.outcome), std::string("returned")) << result.message;

    // Exists decodes and checks the entry without keeping it.
    limits.addressSpaceBytes = AddressSpaceInUse() + (128u << 20);
    result = RunBounded(
        [&] {
            if (!loader.Exists(name.c_str(), nullptr))
                throw std::runtime_error("not found");
        },
        limits);
    EXPECT_EQ(ToString(result.outcome), std::string("returned")) << result.message;

    // The same data declared one byte larger is beyond the budget: refused before decoding.
    const std::string larger = WithDeclaredSize(package, size, size + 1, "larger.verdalis");
    result = RunBounded([&] { LoadBytes(loader, larger + "/zeros.bin"); }, limits);
    EXPECT_EQ(ToString(result.outcome), std::string("threw"));
    EXPECT_EQ(result.message, "cannot extract file from archive");
}

// The header database of a package of one entry "a.txt" whose 5 bytes are stored right after the
// start header, with the counts and the coder given.
struct HeaderShape
{
    std::uint64_t packStreams = 1;
    std::uint64_t folders = 1;
    std::string coder = std::string("\x01\x01\x00", 3); // one coder: copy
    std::uint64_t folderEntries = 1;
    std::uint64_t entries = 1;
};

std::string HeaderOf(const HeaderShape& shape)
{
    const std::string end(1, '\0');
    const std::string name("\0a\0.\0t\0x\0t\0\0\0", 13); // external flag, then UTF-16 with terminator
    return "\x01\x04\x06" + end + Encode7zNumber(shape.packStreams) + "\x09\x05" + end +   // packed streams
           "\x07\x0B" + Encode7zNumber(shape.folders) + end + shape.coder + "\x0C\x05" + end + // folders
           "\x08\x0D" + Encode7zNumber(shape.folderEntries) + end +                          // entries per folder
           end + "\x05" + Encode7zNumber(shape.entries) + "\x11" + Encode7zNumber(name.size()) + name + end + end;
}

// The package and one of its entries are each refused with "cannot open archive" (and do not
// exist), in a bounded child, without the refusal reserving more than 64 MiB of address space.
void ExpectRefusedWithoutReserving(const Loader& loader, const std::string& package, const std::string& entry,
                                   const std::string& what)
{
    const BoundedResult result = RunBounded(
        [&] {
            const std::size_t peak = PeakAddressSpace();
            for (const std::string& name : {package, package + "/" + entry}) {
                const std::string error = ErrorOf(loader, name);
                if (error != "cannot open archive")
                    throw std::runtime_error(name + ": " + error);
                if (loader.Exists(name.c_str(), nullptr))
                    throw std::runtime_error(name + " exists");
            }
            ThrowIfReservedSince(peak);
        },
        HangBound(RoomToShowAReservation()));
    EXPECT_EQ(ToString(result.outcome), std::string("returned")) << what << ": " << result.message;
}

// libarchive allocates from what a header declares before it checks it against the rest; the
// Loader refuses such headers before libarchive reads them, so nothing near those sizes is ever
// reserved.
TEST(PackageHeader, CountsAndCoderMemoryBeyondTheHeaderAreRefusedBeforeAnythingIsReserved)
{
    const std::string kTmp = TestFolder();
    const std::string base = MakePackage(kTmp, "hello.verdalis", {{"a.txt", "hello"}}, {"-mx=0", "-mhc=off"});
    Loader loader;
    const std::string made = kTmp + "/made.verdalis";
    WriteWholeFile(made, ReplaceHeaderDatabase(ReadWholeFile(base), HeaderOf(HeaderShape())));
    ASSERT_EQ(LoadBytes(loader, made + "/a.txt"), "hello");

    struct Case { const char* name; HeaderShape shape; };
    std::vector<Case> cases(5);
    cases[0].name = "ten million entries";
    cases[0].shape.entries = 10000000;
    cases[1].name = "ten million folders";
    cases[1].shape.folders = 10000000;
    cases[2].name = "fifty million packed streams";
    cases[2].shape.packStreams = 50000000;
    cases[3].name = "fifty million entries in a folder";
    cases[3].shape.folderEntries = 50000000;
    cases[4].name = "LZMA with a 1 GiB dictionary for 5 bytes";
    cases[4].shape.coder = std::string("\x01\x23\x03\x01\x01\x05\x5D\x00\x00\x00\x40", 11);

    for (const Case& c : cases) {
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        WriteWholeFile(package, ReplaceHeaderDatabase(ReadWholeFile(base), HeaderOf(c.shape)));
        ExpectRefusedWithoutReserving(loader, package, "a.txt", c.name);
    }

    // libarchive decodes the call stream of BCJ2 as 7-Zip writes it whole, into one allocation of
    // the size the header declares for it: 7zz's own package, its call stream declared 2 GiB.
    const std::string bcj2 = MakePackage(kTmp, "bcj2.verdalis", {{"a.bin", RandomBytes(100000, 5)}}, {"-mf=BCJ2", "-mhc=off"});
    std::string database = HeaderDatabase(ReadWholeFile(bcj2));
    // The folder's four coders end in BCJ2 (id, 4 inputs, 1 output), then come three bind pairs
    // and four packed streams of a byte each, then the output sizes, the call stream's first.
    const std::size_t sizes = database.find("\x03\x03\x01\x1B\x04\x01") + 6 + 6 + 4;
    ASSERT_EQ(database.at(sizes), '\x0C');
    std::size_t callBytes = 1; // the leading one bits of a number's first byte count the bytes after it
    while (callBytes < 9 && (static_cast<unsigned char>(database.at(sizes + 1)) & (0x80u >> (callBytes - 1))))
        ++callBytes;
    database.replace(sizes + 1, callBytes, Encode7zNumber(std::uint64_t(2) << 30));
    const std::string declared = kTmp + "/bcj2-call-stream-of-2-GiB.verdalis";
    WriteWholeFile(declared, ReplaceHeaderDatabase(ReadWholeFile(bcj2), database));
    ExpectRefusedWithoutReserving(loader, declared, "a.bin", "BCJ2 call stream of 2 GiB");
}

// The optional structures of a header database that no writer at hand emits, as libarchive reads
// them, each as a whole structure or the part of one it adds.
struct OptionalParts
{
    std::string archiveProperties; // after the header's id
    std::string packDigests;       // of the packed streams, before their end
    std::string folderDigests;     // of the folders, before their end
    std::string subStreams;        // how the folders divide into data streams
    std::string anti;              // the anti-item property
    std::string properties;        // further properties of the entries
};

const std::string kHello = "hello", kWorld = "world!";

// The header database of a package whose data "hello" and "world!" 7zz stored right after the
// start header, one stream and folder each, for the entries "a.txt" and "b.txt"; between them
// the empty folder "dir", the empty file "empty.txt" and the empty file "gone.txt".
std::string HeaderWith(const OptionalParts& parts)
{
    const std::string end(1, '\0');
    std::string names = end; // external flag, then each name in UTF-16 with a terminator
    for (const char* name : {"a.txt", "dir", "empty.txt", "gone.txt", "b.txt"}) {
        for (const char* c = name; *c; ++c)
            names += std::string(1, *c) + end;
        names += end + end;
    }
    return "\x01" + parts.archiveProperties + "\x04" +
           "\x06" + end + "\x02\x09\x05\x06" + parts.packDigests + end +                                  // packed streams
           "\x07\x0B\x02" + end + "\x01\x01" + end + "\x01\x01" + end + "\x0C\x05\x06" + parts.folderDigests + end + // folders
           "\x08" + parts.subStreams + end + end +                                                                  // data streams
           // The entries: further properties first, so that any misreading of them shows in what
           // follows; which entries are empty, which of those files; their names.
           "\x05\x05" + parts.properties + "\x0E\x01\x70" + "\x0F\x01\x60" + parts.anti +
           "\x11" + Encode7zNumber(names.size()) + names + end + end;
}

// Structures of the 7z format as libarchive reads them, on top of the data 7zz stored: libarchive
// alone (bsdtar) lists each package, and so does the Loader, which also extracts its entries after
// a header check that read every structure.
TEST(PackageHeader, OptionalStructuresThatLibarchiveReadsPassTheCheck)
{
    const std::string kTmp = TestFolder();
    const std::string base = MakePackage(kTmp, "base.verdalis", {{"a.txt", kHello}, {"b.txt", kWorld}}, {"-mx=0", "-mhc=off"});
    const std::string crcs = LittleEndian(Crc32(kHello), 4) + LittleEndian(Crc32(kWorld), 4);
    const std::string time = LittleEndian(0x01D9A0B0C0D0E0F0ull, 8);
    // Attributes with Unix modes in their high half: regular file rw-r--r--, folder rwxr-xr-x.
    const std::string file = LittleEndian(0x81A48020u, 4), folder = LittleEndian(0x41ED8010u, 4);

    OptionalParts plain;
    plain.subStreams = "\x0A\x01" + crcs;
    struct Case { const char* name; OptionalParts parts; };
    std::vector<Case> cases(12, Case{"", plain});
    cases[0].name = "plain";
    cases[1].name = "archive properties"; // ids with sizes, no data
    cases[1].parts.archiveProperties = std::string("\x02\x03\x00\x05\x02\x00", 6);
    cases[2].name = "packed stream digests";
    cases[2].parts.packDigests = "\x0A\x01" + crcs;
    cases[3].name = "packed stream digests, some defined";
    cases[3].parts.packDigests = std::string("\x0A\x00\x80", 3) + crcs.substr(0, 4);
    cases[4].name = "folder digests";
    cases[4].parts.folderDigests = "\x0A\x01" + crcs;
    cases[4].parts.subStreams = "";
    cases[5].name = "anti-item";
    cases[5].parts.anti = "\x10\x01\x20";
    cases[6].name = "times, some defined";
    cases[6].parts.properties = std::string("\x14\x13\x00\x88\x00", 5) + time + time;
    cases[7].name = "times kept elsewhere";
    cases[7].parts.properties = std::string("\x12\x2B\x01\x01\x00", 5) + time + time + time + time + time;
    cases[8].name = "attributes kept elsewhere";
    cases[8].parts.properties = std::string("\x15\x16\x01\x01", 4) + file + folder + file + file + file;
    cases[9].name = "attributes, some defined"; // libarchive's order: the vector after the external flag
    cases[9].parts.properties = std::string("\x15\x0B\x00\x00\xC0", 5) + file + folder;
    cases[10].name = "start positions";
    cases[10].parts.properties = std::string("\x18\x2A\x01\x00", 4) + std::string(40, '\0');
    cases[11].name = "padding";
    cases[11].parts.properties = std::string("\x19\x00\x19\x03\x00\x00\x00", 7);
    // All at once, but for the replaced parts and one of the two attribute properties.
    Case everything{"everything", cases[4].parts};
    for (std::size_t i = 1; i < cases.size(); ++i) {
        if (i == 2 || i == 4 || i == 9)
            continue;
        everything.parts.archiveProperties += cases[i].parts.archiveProperties;
        everything.parts.packDigests += cases[i].parts.packDigests;
        everything.parts.anti += cases[i].parts.anti;
        everything.parts.properties += cases[i].parts.properties;
    }
    cases.push_back(everything);
    // The data streams' digests leave out a folder's lone stream whose folder has one.
    Case someFolderDigests{"folder digests, some defined", plain};
    someFolderDigests.parts.folderDigests = std::string("\x0A\x00\x80", 3) + crcs.substr(0, 4);
    someFolderDigests.parts.subStreams = "\x0A\x01" + crcs.substr(4);
    cases.push_back(someFolderDigests);

    Loader loader;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"file", "a.txt"}, {"dir", "dir"}, {"file", "empty.txt"}, {"file", "gone.txt"}, {"file", "b.txt"}};
    const std::uint32_t none = Sources::HeaderMap::kNoFolder;
    for (const Case& c : cases) {
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        WriteWholeFile(package, ReplaceHeaderDatabase(ReadWholeFile(base), HeaderWith(c.parts)));
        std::string listed;
        EXPECT_EQ(ArborTest::Run({"bsdtar", "-tf", package}, kTmp, &listed), 0) << c.name;
        EXPECT_EQ(listed, "a.txt\ndir/\nempty.txt\ngone.txt\nb.txt\n") << c.name;

        const Sources::HeaderMap map = HeaderMapOf(package);
        EXPECT_TRUE(map.measured) << c.name;
        EXPECT_EQ(map.folders, (std::vector<std::uint32_t>{0, none, none, none, 1})) << c.name;
        EXPECT_EQ(ParseListing(LoadBytes(loader, package)), expected) << c.name;
        EXPECT_EQ(LoadBytes(loader, package + "/a.txt"), kHello) << c.name;
        EXPECT_EQ(LoadBytes(loader, package + "/b.txt"), kWorld) << c.name;
        EXPECT_EQ(LoadBytes(loader, package + "/empty.txt"), "") << c.name;
    }
}

// Bytes as 7zz packs them, the one file of a package of their own, with the coder record its
// header database gives them.
struct Packed
{
    std::string bytes;
    std::string coder;
};

Packed PackedBy7zz(const std::string& folder, const std::string& name, const std::string& bytes,
                   const std::vector<std::string>& method)
{
    std::vector<std::string> switches = {"-mhc=off"};
    switches.insert(switches.end(), method.begin(), method.end());
    const std::string package = ReadWholeFile(MakePackage(folder, name, {{"h", bytes}}, switches));
    const std::string header = HeaderDatabase(package);
    // The header starts with the packed stream's size, then its one folder of one coder.
    const std::string folderOfOne("\x07\x0B\x01\x00\x01", 5);
    const std::size_t at = header.find(folderOfOne) + folderOfOne.size();
    const unsigned char flags = static_cast<unsigned char>(header.at(at));
    std::size_t length = 1 + (flags & 0x0F);
    if (flags & 0x20)
        length += 1 + static_cast<unsigned char>(header.at(at + length));
    return {package.substr(32, package.size() - 32 - header.size()), header.substr(at, length)};
}

// The package with its plain header database compressed: the packed bytes after the package's
// data, then streams info of one folder of the packed bytes' coder, declaring `declared` bytes.
std::string WithEncodedHeader(const std::string& package, const std::string& database, const Packed& packed,
                              std::uint64_t declared)
{
    const std::string end(1, '\0');
    const std::uint64_t packPosition = package.size() - 32 - HeaderDatabase(package).size();
    const std::string streams = "\x17\x06" + Encode7zNumber(packPosition) + "\x01\x09" + Encode7zNumber(packed.bytes.size()) + end +
                                "\x07\x0B\x01" + end + "\x01" + packed.coder + "\x0C" + Encode7zNumber(declared) + "\x0A\x01" +
                                LittleEndian(Crc32(database), 4) + end + end;
    return AppendHeaderDatabase(package, packed.bytes, streams);
}

const std::vector<StagedFile> kSmallFiles = {
    {"models/tree.txf", "TXF tree\n"}, {"models/bark.bin", NumbersText(20000, 3)}, {"empty.txt", ""}, {"emptydir/", ""}};

// Every writer at hand compresses header databases with LZMA or LZMA2, but libarchive decodes
// them with whatever coder it decodes data with.
TEST(PackageHeader, CompressedHeaderDatabasesOfOtherCodersOpen)
{
    const std::string kTmp = TestFolder();
    const std::string base = MakePackage(kTmp, "base.verdalis", kSmallFiles, {"-m0=LZMA2", "-mhc=off"});
    const std::string database = HeaderDatabase(ReadWholeFile(base));
    const std::vector<SltEntry> entries = ListWith7zz(base);
    const Flavour kMethods[] = {
        {"bzip2", {"-m0=BZip2"}}, {"deflate", {"-m0=Deflate"}}, {"ppmd", {"-m0=PPMd:o=6:mem=16m"}}, {"copy", {"-m0=Copy"}},
    };
    Loader loader;
    for (const Flavour& method : kMethods) {
        const Packed packed = PackedBy7zz(kTmp, std::string(method.name) + ".7z", database, method.switches);
        const std::string package = kTmp + "/encoded-" + method.name + ".verdalis";
        WriteWholeFile(package, WithEncodedHeader(ReadWholeFile(base), database, packed, database.size()));
        EXPECT_EQ(ArborTest::Run({"bsdtar", "-tf", package}, kTmp), 0) << method.name;
        ExpectMeasuredAs7zzReadsIt(package, entries);
        ASSERT_EQ(ListWith7zz(package).size(), entries.size()) << method.name;
        EXPECT_EQ(ParseListing(LoadBytes(loader, package)).size(), entries.size()) << method.name;
        for (const SltEntry& entry : entries) {
            if (entry.isFolder)
                continue;
            const std::string name = package + "/" + entry.path;
            EXPECT_EQ(LoadBytes(loader, name), ExtractWith7zz(package, entry.path)) << method.name << " " << entry.path;
            EXPECT_TRUE(loader.Exists(name.c_str(), nullptr)) << method.name << " " << entry.path;
        }
    }
}

// The compressed header database is decoded (within its budget) and held to the budgets like a
// plain one, whatever its coder, before libarchive reads it.
TEST(PackageHeader, CompressedHeaderDatabasesOfOtherCodersAreHeldToTheBudgets)
{
    const std::string kTmp = TestFolder();
    const std::string base = ReadWholeFile(MakePackage(kTmp, "base.verdalis", kSmallFiles, {"-m0=LZMA2", "-mhc=off"}));
    const std::string database = HeaderDatabase(base);
    // Ten million entries declared in a header of five bytes.
    const std::string manyEntries = "\x01\x05" + Encode7zNumber(10000000) + std::string(2, '\0');
    // A header of 40 MiB, nearly all of it padding: beyond the budget for decoded header databases.
    const std::string padded = "\x01\x05\x01\x19" + Encode7zNumber(40u << 20) + std::string((40u << 20) + 2, '\0');
    Packed ppmd = PackedBy7zz(kTmp, "ppmd.7z", database, {"-m0=PPMd:o=6:mem=16m"});
    Packed gibibyteModel = ppmd; // decodes the same, with a model of 1 GiB reserved for it
    gibibyteModel.coder.replace(6, 4, LittleEndian(1u << 30, 4));

    struct Case { const char* name; std::string package; };
    const Case cases[] = {
        {"bzip2-many-entries", WithEncodedHeader(base, manyEntries, PackedBy7zz(kTmp, "many.7z", manyEntries, {"-m0=BZip2"}),
                                                 manyEntries.size())},
        {"ppmd-many-entries", WithEncodedHeader(base, manyEntries, PackedBy7zz(kTmp, "many-ppmd.7z", manyEntries, {"-m0=PPMd"}),
                                                manyEntries.size())},
        {"ppmd-gibibyte-model", WithEncodedHeader(base, database, gibibyteModel, database.size())},
        {"ppmd-declared-64-MiB", WithEncodedHeader(base, database, ppmd, 64u << 20)},
        {"lzma2-40-MiB-header", WithEncodedHeader(base, padded, PackedBy7zz(kTmp, "padded.7z", padded, {"-m0=LZMA2", "-mx=1"}),
                                                  padded.size())},
    };
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        WriteWholeFile(package, c.package);
        ExpectRefusedWithoutReserving(loader, package, "models/tree.txf", c.name);
    }
}

// Every compression level of 7zz with each method that reserves a dictionary or model, and the
// largest of them it accepts, on data far smaller; the strongest level of bsdtar, whose liblzma
// presets do not look at the data. Every entry opens as 7zz extracts it.
TEST(PackageBudget, EveryLevelAndLargestSettingOfTheWritersOpens)
{
    struct Case { std::string name; std::vector<std::string> command; };
    std::vector<Case> cases;
    for (int level = 0; level <= 9; ++level)
        for (const char* method : {"LZMA2", "LZMA", "PPMd"})
            cases.push_back({std::string(method) + "-mx" + std::to_string(level),
                             SevenZip("", {"-mx=" + std::to_string(level), std::string("-m0=") + method, "-ms=on"}).command});
    for (const char* method : {"LZMA2:d=4g", "LZMA:d=4g", "PPMd:mem=4g:o=32", "PPMd:mem=4g:o=2"})
        cases.push_back({method, SevenZip("", {std::string("-m0=") + method}).command});
    for (const char* method : {"lzma1", "lzma2", "ppmd"})
        cases.push_back({std::string("bsdtar-") + method,
                         {"bsdtar", "--format", "7zip", "--options",
                          std::string("7zip:compression=") + method + ",7zip:compression-level=9", "-cf"}});
    const std::vector<StagedFile> files = {
        {"models/tree.txf", NumbersText(150000, 3)}, {"models/bark.bin", RandomBytes(30000, 4)}, {"notes.txt", "notes"}};
    const std::string kTmp = TestFolder();
    Loader loader;
    for (const Case& c : cases) {
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ':', '-');
        const std::string package = PackWith(c.command, kTmp, name + ".verdalis", files);
        const std::vector<SltEntry> entries = ListWith7zz(package);
        ExpectMeasuredAs7zzReadsIt(package, entries);
        for (const SltEntry& entry : entries) {
            if (entry.isFolder)
                continue;
            EXPECT_EQ(LoadBytes(loader, package + "/" + entry.path), ExtractWith7zz(package, entry.path)) << c.name << " " << entry.path;
        }
    }
}

// Dictionaries and models at what the writers choose for the data open; one step beyond is refused
// before anything is reserved. A package of 100,000 bytes takes what a preset writes for data of
// unknown size, 256 MiB. Beyond that 7-Zip's choice for the package's data counts, all its blocks
// together: a small block declares 384 MiB beside one of 300 MiB (declared only; the small one is
// read), and mem=1g comes down to 512 MiB for 17 MiB. A compressed header database's own block,
// decoded before the package's data is known, is held to its own output.
TEST(PackageHeader, DictionariesAndModelsBeyondTheWritersChoiceAreRefused)
{
    const std::string kTmp = TestFolder();
    const std::string text = NumbersText(100000, 1);
    const std::string small = MakePackage(kTmp, "small.verdalis", {{"a.txt", text}}, {"-mhc=off", "-m0=LZMA2"});
    const std::string smallLzma = MakePackage(kTmp, "small-lzma.verdalis", {{"a.txt", text}}, {"-mhc=off", "-m0=LZMA"});
    const std::string smallPpmd = MakePackage(kTmp, "small-ppmd.verdalis", {{"a.txt", text}}, {"-mhc=off", "-m0=PPMd"});
    // Two blocks; the second one's output declared 300 MiB.
    const std::string other = NumbersText(100001, 2);
    const std::string pairMade = MakePackage(kTmp, "pair.verdalis", {{"a.txt", text}, {"b.txt", other}}, {"-mhc=off", "-m0=LZMA2", "-ms=off"});
    std::string database = HeaderDatabase(ReadWholeFile(pairMade));
    const std::string sizes = "\x0C" + Encode7zNumber(text.size()) + Encode7zNumber(other.size());
    ASSERT_NE(database.find(sizes), std::string::npos);
    database.replace(database.find(sizes), sizes.size(), "\x0C" + Encode7zNumber(text.size()) + Encode7zNumber(300u << 20));
    const std::string pair = kTmp + "/pair-300-MiB.verdalis";
    WriteWholeFile(pair, ReplaceHeaderDatabase(ReadWholeFile(pairMade), database));
    // Every block mem29, the text's too.
    const std::string large = MakePackage(kTmp, "large.verdalis", {{"a.txt", text}, {"zeros.bin", std::string(17u << 20, '\0')}},
                                          {"-mhc=off", "-m0=PPMd:mem=1g", "-ms=off"});
    ASSERT_NE(HeaderDatabase(ReadWholeFile(large)).find(kPpmdCoder + "\x06" + LittleEndian(512u << 20, 4)), std::string::npos);
    // The pair's header database compressed by 7zz with LZMA, its dictionary then declared larger.
    const Packed header = PackedBy7zz(kTmp, "header.7z", database, {"-m0=LZMA"});
    const auto encodedWith = [&](std::uint32_t dictionary) {
        Packed declared = header;
        declared.coder.replace(6, 4, LittleEndian(dictionary, 4));
        return WithEncodedHeader(ReadWholeFile(pair), database, declared, database.size());
    };
    // The same with the dictionary of the pair's blocks, its streams info declaring another block
    // of 300 MiB (LZMA2 over a byte) beside the header database's.
    const std::string headerBeside = [&] {
        Packed declared = header;
        declared.coder.replace(6, 4, LittleEndian(384u << 20, 4));
        const std::string package = ReadWholeFile(pair), end(1, '\0');
        const std::uint64_t packPosition = package.size() - 32 - database.size();
        const std::string streams = "\x17\x06" + Encode7zNumber(packPosition) + "\x02\x09" + Encode7zNumber(declared.bytes.size()) +
                                    "\x01" + end + "\x07\x0B\x02" + end + "\x01" + declared.coder + "\x01" + kLzma2Coder + end +
                                    "\x0C" + Encode7zNumber(database.size()) + Encode7zNumber(300u << 20) + end + end;
        return AppendHeaderDatabase(package, declared.bytes + end, streams);
    }();

    struct Case { const char* name; std::string package; bool opens; };
    const Case cases[] = {
        {"LZMA2 256 MiB", WithCoderProperties(small, kLzma2Coder, "\x20"), true},
        {"LZMA2 384 MiB", WithCoderProperties(small, kLzma2Coder, "\x21"), false},
        {"LZMA 256 MiB", WithCoderProperties(smallLzma, kLzmaCoder, "\x5D" + LittleEndian(256u << 20, 4)), true},
        {"LZMA 256 MiB and 1", WithCoderProperties(smallLzma, kLzmaCoder, "\x5D" + LittleEndian((256u << 20) + 1, 4)), false},
        {"PPMd 256 MiB", WithCoderProperties(smallPpmd, kPpmdCoder, "\x06" + LittleEndian(256u << 20, 4)), true},
        {"PPMd 256 MiB and 1", WithCoderProperties(smallPpmd, kPpmdCoder, "\x06" + LittleEndian((256u << 20) + 1, 4)), false},
        {"LZMA2 384 MiB beside 300 MiB", WithCoderProperties(pair, kLzma2Coder, "\x21"), true},
        {"LZMA2 512 MiB beside 300 MiB", WithCoderProperties(pair, kLzma2Coder, "\x22"), false},
        {"PPMd 512 MiB beside 17 MiB", ReadWholeFile(large), true},
        {"PPMd 512 MiB and 1 beside 17 MiB", WithCoderProperties(large, kPpmdCoder, "\x06" + LittleEndian((512u << 20) + 1, 4)), false},
        {"header LZMA 256 MiB beside 300 MiB", encodedWith(256u << 20), true},
        {"header LZMA 256 MiB and 1 beside 300 MiB", encodedWith((256u << 20) + 1), false},
        {"header LZMA 384 MiB, its streams declaring 300 MiB more", headerBeside, false},
    };
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        WriteWholeFile(package, c.package);
        if (c.opens)
            EXPECT_EQ(LoadOutcome(loader, package + "/a.txt"), text) << c.name;
        else
            ExpectRefusedWithoutReserving(loader, package, "a.txt", c.name);
    }
}

// The hand-made packages of tests/fixtures/7z/hostile (make-hostile-packages.py). Stored blocks
// declaring more output than their first packed stream holds, over one, two or three packed
// streams, with a link after a passed-over entry: refused in the listing and every entry. Symbolic
// links with targets beyond what a link can hold, 1.5 GiB of zeros among them: libarchive reads
// a target whole to walk past its link, so the link and every entry after it are refused before
// libarchive reads it, and the entries before it open. Each in seconds, taking no memory. One step
// within these limits they open as libarchive itself reads them, the links left out of the listing.
TEST(PackageHeader, StoredBlocksAndLinksBeyondWhatTheyCanHoldAreRefused)
{
    const std::string folder = ARBOR_FIXTURES "/7z/hostile/";
    const std::string kIsLink = "error: cannot extract file from archive: the entry is a symbolic link";
    const std::string kRefused = "error: cannot open archive";
    struct Case
    {
        const char* file;
        std::vector<std::pair<const char*, std::string>> entries; // and LoadOutcome's answer, or "" for bsdtar's bytes
        std::vector<std::string> listed; // the listing's names, when the listing opens
    };
    const std::vector<std::string> refused = {"refused"};
    const Case cases[] = {
        {"copy-over-two-streams.7z", {{"a.txt", kRefused}, {"b.txt", kRefused}}, refused},
        {"copy-over-two-streams-link.7z", {{"a.txt", kRefused}, {"b", kRefused}}, refused},
        {"copy-over-three-streams.7z", {{"a.txt", kRefused}, {"b.txt", kRefused}}, refused},
        {"copy-first-stream-one-short.7z", {{"a.txt", kRefused}, {"b.txt", kRefused}}, refused},
        {"copy-first-stream-holds-it.7z", {{"a.txt", ""}, {"b.txt", ""}}, {"a.txt", "b.txt"}},
        {"link-target-24KiB-and-1.7z", {{"link", kIsLink}, {"hello.txt", kRefused}}, {}},
        {"link-mode-only-24KiB-and-1.7z", {{"link", kIsLink}, {"hello.txt", kRefused}}, {}},
        {"link-target-1.5GiB.7z", {{"link", kIsLink}, {"hello.txt", kRefused}}, {}},
        {"link-target-24KiB.7z", {{"link", kIsLink}, {"hello.txt", ""}}, {"hello.txt"}},
        {"hello-then-long-link.7z", {{"hello.txt", "hello"}, {"link", kIsLink}, {"after.txt", kRefused}}, {"hello.txt"}},
    };
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = folder + c.file;
        std::vector<std::string> expected;
        for (const auto& entry : c.entries) {
            std::string bytes = entry.second;
            if (bytes.empty()) {
                EXPECT_EQ(ArborTest::Run({"bsdtar", "-xOf", package, entry.first}, folder, &bytes), 0) << c.file << " " << entry.first;
            }
            expected.push_back(bytes);
        }
        BoundedLimits limits;
        limits.addressSpaceBytes = RoomToShowAReservation();
        const BoundedResult result = RunBounded(
            [&] {
                const std::size_t peak = PeakAddressSpace();
                std::string outcomes;
                for (std::size_t i = 0; i < c.entries.size(); ++i) {
                    const std::string name = package + "/" + c.entries[i].first;
                    const std::string outcome = LoadOutcome(loader, name);
                    if (outcome != expected[i] || loader.Exists(name.c_str(), nullptr) == (outcome.rfind("error: ", 0) == 0))
                        outcomes += std::string(" ") + c.entries[i].first + ": " + outcome.substr(0, 60);
                }
                const std::string listing = LoadOutcome(loader, package);
                const std::vector<std::string> listed = listing == kRefused ? refused : ListedNames(listing);
                if (listed != c.listed || loader.Exists(package.c_str(), nullptr) == (listing == kRefused))
                    outcomes += " the listing: " + listing.substr(0, 60);
                if (!outcomes.empty())
                    throw std::runtime_error("unexpected" + outcomes);
                ThrowIfReservedSince(peak);
            },
            limits);
        EXPECT_EQ(ToString(result.outcome), std::string("returned")) << c.file << ": " << result.message;
    }
}

// The start header of a package without a header database, to which AppendHeaderDatabase adds
// packed data and one.
const std::string kBareStartHeader = std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\0');

// The start header's CRC of the header database set, and its own CRC made right for it.
std::string WithNextHeaderCrc(std::string package, std::uint32_t crc)
{
    package.replace(28, 4, LittleEndian(crc, 4));
    package.replace(8, 4, LittleEndian(Crc32(package.substr(12, 20)), 4));
    return package;
}

std::string WithNextHeaderCrcSpoilt(const std::string& package)
{
    return WithNextHeaderCrc(package, Crc32(HeaderDatabase(package)) ^ 0x5A);
}

// libarchive compares the start header's CRC of the header database with the bytes of it that it
// reads (for a compressed one, the streams info in front of it, before decoding it) and the
// decoded header database with its block's digest where it has one, and refuses the package where
// they differ; the start header's own CRC it ignores. The check compares them alike, for the
// listing, Exists and every name. bsdtar (libarchive) lists each package that opens, with the same
// names, and refuses the others; 7zz refuses every one of them ("Headers Error", or "Is not
// archive" for the start header's own CRC), the empty header database hand-made here too.
TEST(PackageHeader, ChecksumsAreComparedOverTheBytesLibarchiveReads)
{
    const std::string kTmp = TestFolder();
    const std::vector<StagedFile> three = {{"a.txt", kHello}, {"b.txt", kWorld}, {"c.txt", "third"}};
    const std::string one = ReadWholeFile(MakePackage(kTmp, "one.7z", {three[0]}, {"-mx=0", "-mhc=off"}));
    const std::string plain = ReadWholeFile(MakePackage(kTmp, "plain.7z", three, {"-mx=0", "-mhc=off"}));
    const std::string compressed = ReadWholeFile(MakePackage(kTmp, "compressed.7z", three, {"-mx=0"}));
    // A header database of no entries: no streams, no files.
    const std::string empty = AppendHeaderDatabase(kBareStartHeader, "", std::string("\x01\x04\x00\x00\x00", 5));

    // 7zz gives a compressed header database's block a digest.
    Sources::HeaderChecksums checksums;
    const Sources::Memory source(reinterpret_cast<const unsigned char*>(compressed.data()), static_cast<unsigned>(compressed.size()));
    Sources::CheckPackageHeader(source, &checksums);
    ASSERT_NE(checksums.digestAt, Sources::HeaderChecksums::kNoDigest);
    std::string digestSpoilt = compressed;
    digestSpoilt[compressed.size() - HeaderDatabase(compressed).size() + checksums.digestAt] ^= 0x5A; // written last
    digestSpoilt = WithNextHeaderCrc(digestSpoilt, Crc32(HeaderDatabase(digestSpoilt)));
    std::string startSpoilt = compressed;
    startSpoilt[8] ^= 0x5A;
    // A byte the start header counts beyond the end of the header database, which libarchive does
    // not read.
    std::string beyond = plain + '\0';
    beyond.replace(20, 8, LittleEndian(HeaderDatabase(plain).size() + 1, 8));

    struct Case { const char* name; std::string package; std::vector<std::string> names; };
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"}, refused = {"refused"};
    const Case cases[] = {
        {"empty", empty, {}},
        {"empty, CRC spoilt", WithNextHeaderCrcSpoilt(empty), refused},
        {"one entry, CRC spoilt", WithNextHeaderCrcSpoilt(one), refused},
        {"three entries, CRC spoilt", WithNextHeaderCrcSpoilt(plain), refused},
        {"compressed, CRC of the streams info spoilt", WithNextHeaderCrcSpoilt(compressed), refused}, // "Damaged"
        {"compressed, digest spoilt", digestSpoilt, refused},
        {"start header's own CRC spoilt", startSpoilt, names},
        {"a byte beyond, CRC of the bytes read", WithNextHeaderCrc(beyond, Crc32(HeaderDatabase(plain))), names},
        {"a byte beyond, CRC of all", WithNextHeaderCrc(beyond, Crc32(HeaderDatabase(plain) + '\0')), refused},
    };
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        WriteWholeFile(package, c.package);
        std::string listedByBsdtar;
        const bool bsdtarOpens = ArborTest::Run({"bsdtar", "-tf", package}, kTmp, &listedByBsdtar) == 0;
        const std::string listing = LoadOutcome(loader, package);
        if (c.names == refused) {
            EXPECT_FALSE(bsdtarOpens) << c.name;
            EXPECT_EQ(listing, "error: cannot open archive") << c.name;
            for (const char* name : {"", "/a.txt", "/missing.txt"}) {
                EXPECT_EQ(LoadOutcome(loader, package + name), "error: cannot open archive") << c.name << name;
                EXPECT_FALSE(loader.Exists((package + name).c_str(), nullptr)) << c.name << name;
            }
            // Only the checksums stand in the way: made right as the fuzz target makes them, the
            // package opens.
            std::string mended = c.package;
            ASSERT_TRUE(RestoreHeaderChecksums(mended)) << c.name;
            WriteWholeFile(package, mended);
            EXPECT_NE(LoadOutcome(loader, package), "error: cannot open archive") << c.name;
            continue;
        }
        EXPECT_TRUE(bsdtarOpens) << c.name;
        std::string expected;
        for (const std::string& name : c.names)
            expected += name + "\n";
        EXPECT_EQ(listedByBsdtar, expected) << c.name;
        EXPECT_EQ(ListedNames(listing), c.names) << c.name << ": " << listing;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(LoadOutcome(loader, package + "/" + c.names[i]), three[i].content) << c.name;
        EXPECT_EQ(LoadOutcome(loader, package + "/missing.txt"), "error: file not found in archive") << c.name;
    }
}

// The names bsdtar lists until its walk stops, those of the links given left out.
std::vector<std::string> ListedByBsdtar(const std::string& package, const std::vector<std::string>& links)
{
    std::string out;
    ArborTest::Run({"bsdtar", "-tf", package}, fs::path(package).parent_path().string(), &out);
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (std::find(links.begin(), links.end(), line) == links.end())
            names.push_back(line);
    return names;
}

// One entry of a hand-made package, its data in a block of its own: its coders as they stand in
// the header database (their count, the coder records, the bind pairs) and their output streams.
struct HandEntry
{
    std::string name;
    std::string data;
    bool link = false; // its data is the target
    std::string coders = std::string("\x01\x01\x00", 3); // one coder, a copy
    int outputs = 1;
    std::uint64_t declared = 0; // the block's output where it is not the data's size
};

// A package of these entries, each with data in a block of its own, the blocks in order after the
// start header, then a plain header database. Where libarchive cannot set a block up, its data
// is never read.
std::string HandMadePackage(const std::vector<HandEntry>& entries)
{
    const std::string end(1, '\0'), count = Encode7zNumber(entries.size());
    std::string packed, packSizes, coders, outputs, names = end, attributes = "\x01" + end;
    for (const HandEntry& entry : entries) {
        packed += entry.data;
        packSizes += Encode7zNumber(entry.data.size());
        coders += entry.coders;
        for (int i = 0; i < entry.outputs; ++i)
            outputs += Encode7zNumber(entry.declared ? entry.declared : entry.data.size());
        for (char c : entry.name)
            names += std::string(1, c) + end;
        names += end + end;
        attributes += LittleEndian(entry.link ? 0xA1FF8020u : 0x81A48020u, 4); // lrwxrwxrwx, rw-r--r--
    }
    const std::string database = "\x01\x04" + ("\x06" + end + count + "\x09" + packSizes + end) +
                                 ("\x07\x0B" + count + end + coders + "\x0C" + outputs + end) + "\x08" + end + end +
                                 "\x05" + count + "\x11" + Encode7zNumber(names.size()) + names + "\x15" +
                                 Encode7zNumber(attributes.size()) + attributes + end + end;
    return AppendHeaderDatabase(kBareStartHeader, packed, database);
}

// libarchive's walk of the headers (bsdtar's listing) decodes nothing until it reads a symbolic
// link's target, and from there on sets up every block it passes over: a block it cannot set up
// stops the walk where it is needed, at the link or at the entry after the one whose data it
// holds. Those entries are refused ("cannot open archive") and left out of the listing, as bsdtar
// leaves them out; the entries before stay. An entry of such a block that the walk reaches is
// listed and fails to load like encrypted data. Each block is one libarchive refuses for another
// reason, named after bsdtar's message. 7zz lists every entry of these packages and extracts what
// its coders allow (x86 over stored data, Delta after a copy, three copies).
TEST(PackageListing, LeavesOutWhatLibarchivesWalkOfTheHeadersCannotReach)
{
    const std::string kTmp = TestFolder();
    const std::string kIsLink = "error: cannot extract file from archive: the entry is a symbolic link";
    const std::string kCannotExtract = "error: cannot extract file from archive", kRefused = "error: cannot open archive";
    const HandEntry a{"a", "first a"}, l{"l", "a", true}, z{"z", "then z"}, y{"y", "then y"};
    const auto in = [](HandEntry entry, const std::string& coders, int outputs = 1) {
        entry.coders = coders;
        entry.outputs = outputs;
        return entry;
    };
    const auto declaring = [](HandEntry entry, std::uint64_t size) {
        entry.declared = size;
        return entry;
    };
    const std::string unknown("\x01\x01\x7F", 3), lzma2("\x01\x21\x21\x01\x10", 5);
    struct Case
    {
        const char* name;
        std::vector<HandEntry> entries;
        std::vector<std::string> outcomes; // of loading each entry
        std::vector<std::string> listed;
    };
    const std::vector<std::string> reached = {"first a", kIsLink, "then z"}, stopped = {"first a", kIsLink, kRefused};
    const Case cases[] = {
        {"stored", {a, l, z}, reached, {"a", "z"}},
        {"Unknown codec ID: 7f", {a, in(l, unknown), z}, stopped, {"a"}},
        {"Unexpected codec ID: 3030103 (x86 alone)", {a, in(l, std::string("\x01\x04\x03\x03\x01\x03", 6)), z}, stopped, {"a"}},
        {"The file content is encrypted (AES alone)", {a, in(l, std::string("\x01\x24\x06\xF1\x07\x01\x01\x00", 8)), z}, stopped, {"a"}},
        {"Lzma library error: Invalid options (LZMA2 property 41)", {a, in(l, std::string("\x01\x21\x21\x01\x29", 5)), z}, stopped, {"a"}},
        {"Malformed PPMd parameter (order 1)", {a, in(l, std::string("\x01\x23\x03\x04\x01\x05\x01\x00\x00\x00\x01", 11)), z}, stopped, {"a"}},
        {"Unexpected codec ID: 7f (LZMA2 and filter 7f)", {a, in(l, std::string("\x02\x21\x21\x01\x10\x01\x7F\x01\x00", 9), 2), z}, stopped, {"a"}},
        {"Invalid Delta parameter (LZMA2 and Delta of two bytes)", {a, in(l, std::string("\x02\x21\x21\x01\x10\x21\x03\x02\x01\x01\x01\x00", 12), 2), z}, stopped, {"a"}},
        {"Unsupported filter 3 for 0 (a copy and Delta)", {a, in(l, std::string("\x02\x01\x00\x21\x03\x01\x01\x01\x00", 9), 2), z}, stopped, {"a"}},
        {"encoded with many filters (three copies)", {a, in(l, std::string("\x03\x01\x00\x01\x00\x01\x00\x01\x00\x02\x01", 11), 3), z}, stopped, {"a"}},
        {"Unsupported form of BCJ2 streams", {a, in(l, std::string("\x02\x21\x21\x01\x10\x04\x03\x03\x01\x1B\x01\x00", 12), 2), z}, stopped, {"a"}},
        // Before the link nothing is decoded; the block is first needed for its own entry.
        {"Unknown codec ID: 7f, in front of the link", {in(a, unknown), l, z}, {kCannotExtract, kIsLink, "then z"}, {"a", "z"}},
        // After the link, but needed only when the walk passes over z at the end.
        {"Unknown codec ID: 7f, behind the link", {a, l, in(z, unknown)}, {"first a", kIsLink, kCannotExtract}, {"a", "z"}},
        {"Unknown codec ID: 7f, passed over behind the link", {l, in(a, unknown), z}, {kIsLink, kCannotExtract, kRefused}, {"a"}},
        // libarchive passes over an entry by a signed count of bytes, also before any link: a
        // declared size beyond 2^63 - 1 stops its walk (without a message).
        {"a size beyond 2^63 - 1 passed over", {a, declaring(in(z, lzma2), std::uint64_t(1) << 63), y},
         {"first a", kCannotExtract, kRefused}, {"a", "z"}},
        {"a size of 2^63 - 1 passed over", {a, declaring(in(z, lzma2), (std::uint64_t(1) << 63) - 1), y},
         {"first a", kCannotExtract, "then y"}, {"a", "z", "y"}},
    };
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        WriteWholeFile(package, HandMadePackage(c.entries));
        EXPECT_EQ(ListedByBsdtar(package, {"l"}), c.listed) << c.name;
        EXPECT_EQ(ListedNames(LoadOutcome(loader, package)), c.listed) << c.name;
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const std::string name = package + "/" + c.entries[i].name;
            const std::string outcome = LoadOutcome(loader, name);
            EXPECT_EQ(outcome, c.outcomes[i]) << c.name << ": " << c.entries[i].name;
            EXPECT_EQ(loader.Exists(name.c_str(), nullptr), outcome.rfind("error: ", 0) != 0) << c.name << ": " << c.entries[i].name;
        }
    }

    // 7zz's own encrypted blocks, the link's among them: bsdtar lists a and stops at the link.
    const std::string stage = kTmp + "/stage-locked";
    fs::create_directories(stage);
    WriteWholeFile(stage + "/a", "first a");
    WriteWholeFile(stage + "/z", "then z");
    fs::create_symlink("a", stage + "/l");
    const std::string locked = kTmp + "/locked.verdalis";
    ASSERT_EQ(ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-bse0", "-snl", "-pSecret", "-ms=off", locked, "a", "l", "z"}, stage), 0);
    EXPECT_EQ(ListedByBsdtar(locked, {"l"}), std::vector<std::string>{"a"});
    EXPECT_EQ(ListedNames(LoadOutcome(loader, locked)), std::vector<std::string>{"a"});
    EXPECT_EQ(LoadOutcome(loader, locked + "/a"), kCannotExtract);
    EXPECT_EQ(LoadOutcome(loader, locked + "/z"), kRefused);
    EXPECT_FALSE(loader.Exists((locked + "/z").c_str(), nullptr));
}

// The listing comes from the header database alone: nothing of the entries' data is read, so
// neither the zeros before a link in its block (libarchive would decode them to read the link's
// target) nor any other packed data. The start header and the header database are read twice:
// by the check, and by libarchive, which must open every package that is listed.
TEST(PackageListing, ReadsTheHeaderDatabaseAndNoData)
{
    const std::string folder = ARBOR_FIXTURES "/7z/hostile/";
    struct Case { const char* file; std::vector<std::string> listed; };
    const Case cases[] = {
        {"link-behind-zeros.7z", {"zeros.bin", "hello.txt"}},
        {"link-target-1.5GiB.7z", {}},
        {"hello-then-long-link.7z", {"hello.txt"}},
        {"names-alike.7z", {"a/b.txf", "\xC3\xA9.txf", "c/d.txf", "f.txf"}},
    };
    for (const Case& c : cases) {
        const std::string bytes = ReadWholeFile(folder + c.file);
        const std::uint64_t header = HeaderDatabase(bytes).size();
        std::uint64_t delivered = 0;
        Sources::Archive listing(new CountingSource(bytes, delivered), "");
        std::string text(listing.GetLength(), '\0');
        listing.Read(0, reinterpret_cast<unsigned char*>(&text[0]), listing.GetLength());
        EXPECT_EQ(ListedNames(text), c.listed) << c.file;
        EXPECT_LE(delivered, 2 * (Sources::kStartHeaderSize + header)) << c.file;
    }
    // The zeros entry itself is decoded when asked for, and the entry behind the link opens.
    Loader loader;
    EXPECT_EQ(LoadOutcome(loader, folder + "link-behind-zeros.7z/hello.txt"), "hello");
}

// libarchive reads coder properties through the buffer it decodes a compressed header database
// into, and a piece larger than that buffer's 64 KiB enlarges it; entries' data is then decoded
// in pieces of the new size, here 70,656 bytes, where libarchive's skip fault strikes behind
// a.bin. The check counts such properties, so b.txt is decoded with its block once; were the
// prediction wrong, the retry from the block's first entry would still open it.
TEST(PackageSkipping, CoderPropertiesThatEnlargeTheDecodingBufferAreCounted)
{
    const std::string bytes = ReadWholeFile(ARBOR_FIXTURES "/7z/hostile/deflate-properties-70000.7z");
    std::string a(70656, '\0');
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<char>(i * 7 % 251);
    const std::uint64_t alone = DeliveredFor(bytes, "a.bin", a);
    const std::uint64_t behind = DeliveredFor(bytes, "b.txt", "hello from b.txt\n");
    // The block packs to 626 bytes; decoding it twice would read them twice.
    EXPECT_LT(behind, alone + 300);
    Loader loader;
    EXPECT_TRUE(loader.Exists(ARBOR_FIXTURES "/7z/hostile/deflate-properties-70000.7z/b.txt", nullptr));
}

// The largest dictionary and model the check lets through (the blocks declared large enough for
// them: 4 GiB - 1 for LZMA2, 7zz's largest PPMd model of 4 GiB - 1 KiB) are reserved when an entry
// is decoded, but only what is decoded into them becomes resident.
TEST(PackageBudget, TheLargestDictionaryAndModelAreReservedNotTaken)
{
    const std::string kTmp = TestFolder();
    const std::string a = NumbersText(100000, 1), b = NumbersText(100000, 2);
    struct Case { const char* name; std::string method; std::string coder; std::string properties; std::uint64_t block; };
    const Case cases[] = {
        {"LZMA2", "-m0=LZMA2", kLzma2Coder, "\x28", (std::uint64_t(3) << 30) + 1},
        {"PPMd", "-m0=PPMd", kPpmdCoder, "\x06" + LittleEndian(0xFFFFFC00u, 4), (std::uint64_t(128) << 20) + 1},
    };
    Loader loader;
    for (const Case& c : cases) {
        const std::string made = MakePackage(kTmp, std::string(c.name) + ".7z", {{"a.txt", a}, {"b.txt", b}}, {"-mhc=off", "-ms=on", c.method});
        std::string header = HeaderDatabase(WithCoderProperties(made, c.coder, c.properties));
        const std::string output = "\x0C" + Encode7zNumber(a.size() + b.size());
        ASSERT_NE(header.find(output), std::string::npos) << c.name;
        header.replace(header.find(output), output.size(), "\x0C" + Encode7zNumber(c.block + a.size()));
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        WriteWholeFile(package, ReplaceHeaderDatabase(ReadWholeFile(made), header));

        const BoundedResult result = RunBounded(
            [&] {
                RestartPeakResidentMemory();
                [[maybe_unused]] const std::size_t resident = ResidentMemory();
                const std::size_t reserved = PeakAddressSpace();
                if (LoadBytes(loader, package + "/a.txt") != a)
                    throw std::runtime_error("wrong content");
                if (PeakAddressSpace() - reserved < (std::size_t(3) << 30))
                    throw std::runtime_error("nothing of that size reserved");
#ifndef ARBOR_TEST_UNDER_ASAN // the sanitizer itself makes an eighth of an allocation resident
                if (PeakResidentMemory() - resident > (32u << 20))
                    throw std::runtime_error("took " + std::to_string((PeakResidentMemory() - resident) >> 20) + " MiB");
#endif
            },
            HangBound(RoomToShowAReservation()));
        EXPECT_EQ(ToString(result.outcome), std::string("returned")) << c.name << ": " << result.message;
    }
}

// Inputs the package fuzz target found (fuzz/SevenZipFuzz.cpp), as found: their header
// checksums are made right here as the target does. Their header databases declare counts,
// dictionaries and sizes that libarchive and liblzma took for allocations of up to 107 GB or
// walked element by element for minutes under the sanitizers. Each package must open or fail
// with the Loader's texts, in bounded time and memory; Exists must agree with Load for the
// listing and for every entry, and every listed entry must load or fail as the header check's
// map predicts.
TEST(PackageFuzzFindings, OpenOrFailCleanlyWithinLimits)
{
    const std::string kTmp = TestFolder();
    std::vector<fs::path> inputs(fs::directory_iterator(ARBOR_FIXTURES "/7z/fuzz"), fs::directory_iterator{});
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    // Each entry opened parses the header database again: a few show that entries open or fail
    // as cleanly as the listing.
    const std::size_t kEntries = 4;
    Loader loader;
    const BoundedLimits limits = HangBound(); // 2 GiB of address space
    for (const fs::path& input : inputs) {
        std::string bytes = ReadWholeFile(input.string());
        RestoreHeaderChecksums(bytes);
        const std::string package = kTmp + "/" + input.filename().string();
        WriteWholeFile(package, bytes);
        const BoundedResult result = RunBounded(
            [&] {
                Sources::HeaderMap map;
                try {
                    map = HeaderMapOf(package);
                } catch (const std::exception&) {
                }
                const auto predicted = [&map](const std::string& name, const std::string& error) {
                    return LoadedAsPredicted(map, name, error);
                };
                const std::vector<std::string> unlike = OpenThroughout(loader, package, kEntries, predicted);
                if (!unlike.empty())
                    throw std::runtime_error("Exists disagrees with Load, or Load with the map, for " + unlike.front());
            },
            limits);
        EXPECT_EQ(ToString(result.outcome), std::string("returned")) << input.filename() << ": " << result.message;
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
