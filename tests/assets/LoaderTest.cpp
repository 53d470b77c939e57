// Name resolution: every kind of parent File against the names a model file may hold.
#include "Packages.h"
#include "TestFolder.h"

#include "assets/Loader.h"
#include "assets/LoaderImpl.h"
#include "assets/PackageSession.h"
#include "assets/PathNames.h"
#include "assets/Sources/Memory.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Orvelin::API::Assets;
using namespace ArborTest;
namespace fs = boost::filesystem;

namespace {

std::string kRoot; // the running test's own tree

// root/
//   top.txt               "disk top"
//   cwd/bark.png          "cwd bark"       (the working folder)
//   cwd/back\slash.txt    "literal backslash"
//   dir/model.txf         "disk model"
//   dir/bark.png          "disk bark"
//   dir/Grüße.txt         "disk umlaut"
//   pkg.verdalis          models/tree.txf "pkg tree", models/bark.png "pkg bark",
//                         models/sub/leaf.png "pkg leaf", top.txt "pkg top", Grüße/木.txt "pkg cjk"
//   short.bin             "7z\xBC\xAF" (4 bytes: too short to be a package)
class Resolution : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kRoot = TestFolder() + "/tree";
        fs::create_directories(kRoot + "/cwd");
        fs::create_directories(kRoot + "/dir");
        WriteWholeFile(kRoot + "/top.txt", "disk top");
        WriteWholeFile(kRoot + "/cwd/bark.png", "cwd bark");
        WriteWholeFile(kRoot + "/cwd/back\\slash.txt", "literal backslash");
        WriteWholeFile(kRoot + "/dir/model.txf", "disk model");
        WriteWholeFile(kRoot + "/dir/bark.png", "disk bark");
        WriteWholeFile(kRoot + "/dir/Gr\xC3\xBC\xC3\x9F" "e.txt", "disk umlaut");
        WriteWholeFile(kRoot + "/short.bin", "7z\xBC\xAF");
        MakePackage(kRoot, "pkg.verdalis",
                    {{"models/tree.txf", "pkg tree"},
                     {"models/bark.png", "pkg bark"},
                     {"models/sub/leaf.png", "pkg leaf"},
                     {"top.txt", "pkg top"},
                     {"Gr\xC3\xBC\xC3\x9F" "e/\xE6\x9C\xA8.txt", "pkg cjk"}},
                    {});
        fs::current_path(kRoot + "/cwd");
    }

    void TearDown() override { fs::current_path(ARBOR_TEST_TMP); }
};

enum class Parent { None, Disk, Entry, Listing, Memory, Filter };

const char* const kParentNames[] = {"none", "disk", "entry", "listing", "memory", "filter"};

struct ResolveCase
{
    std::string name; // "$ROOT" stands for the root folder's absolute path
    Parent parent;
    std::string expected; // the bytes read, or "error: " and the exception's text
};

File* FilterAll(const char*, void*)
{
    static const unsigned char bytes[] = "from filter";
    return new File(new FileImplPlain(new Sources::Memory(bytes, sizeof bytes - 1)));
}

std::string Expand(const std::string& text)
{
    std::string out = text;
    const std::string::size_type at = out.find("$ROOT");
    if (at != std::string::npos)
        out.replace(at, 5, kRoot);
    return out;
}

std::string ReadAll(File& file)
{
    std::string bytes(file.GetLength(), '\0');
    if (!bytes.empty())
        file.Read(0, reinterpret_cast<unsigned char*>(&bytes[0]), file.GetLength());
    return bytes;
}

std::unique_ptr<File> MakeParent(const Loader& loader, Parent kind)
{
    switch (kind) {
    case Parent::None: return nullptr;
    case Parent::Disk: return std::unique_ptr<File>(loader.Load((kRoot + "/dir/model.txf").c_str(), nullptr));
    case Parent::Entry: return std::unique_ptr<File>(loader.Load((kRoot + "/pkg.verdalis/models/tree.txf").c_str(), nullptr));
    case Parent::Listing: return std::unique_ptr<File>(loader.Load((kRoot + "/pkg.verdalis").c_str(), nullptr));
    case Parent::Memory: return std::unique_ptr<File>(loader.Load(reinterpret_cast<const unsigned char*>("mem"), 3));
    case Parent::Filter: {
        Loader filtered;
        filtered.SetFileFilter(&FilterAll, nullptr);
        return std::unique_ptr<File>(filtered.Load("anything", nullptr));
    }
    }
    return nullptr;
}

TEST_F(Resolution, NameByParentKind)
{
    const std::string kLongElement(300, 'x');
    std::string kLongPath;
    while (kLongPath.size() <= 4096)
        kLongPath += "ab/";
    const ResolveCase cases[] = {
        {"bark.png", Parent::None, "cwd bark"},
        {"bark.png", Parent::Disk, "disk bark"},
        {"bark.png", Parent::Entry, "pkg bark"},
        {"models/bark.png", Parent::Listing, "pkg bark"},
        {"bark.png", Parent::Memory, "cwd bark"},
        {"bark.png", Parent::Filter, "cwd bark"},
        // Backslashes in names referenced from a file are separators, in the user's are not.
        {"sub\\leaf.png", Parent::Entry, "pkg leaf"},
        {"models\\sub\\leaf.png", Parent::Listing, "pkg leaf"},
        {"back\\slash.txt", Parent::None, "literal backslash"},
        {"./sub//leaf.png", Parent::Entry, "pkg leaf"},
        // ".." is settled before the package is looked for; it may not leave the package.
        {"../top.txt", Parent::Entry, "pkg top"},
        {"sub/../../top.txt", Parent::Entry, "pkg top"},
        {"../top.txt", Parent::Disk, "disk top"},
        {"../../top.txt", Parent::Entry, "error: invalid name"},
        {"../top.txt", Parent::Listing, "error: invalid name"},
        {"$ROOT/top.txt", Parent::Entry, "error: invalid name"},
        {"$ROOT/top.txt", Parent::Listing, "error: invalid name"},
        {"$ROOT/top.txt", Parent::Disk, "disk top"},
        {"$ROOT/top.txt", Parent::None, "disk top"},
        // Names that run through a package from outside it.
        {"../pkg.verdalis/top.txt", Parent::Disk, "pkg top"},
        {"../pkg.verdalis/models/../top.txt", Parent::None, "pkg top"},
        {"$ROOT/pkg.verdalis/Gr\xC3\xBC\xC3\x9F" "e/\xE6\x9C\xA8.txt", Parent::Memory, "pkg cjk"},
        {"Gr\xC3\xBC\xC3\x9F" "e.txt", Parent::Disk, "disk umlaut"},
        // A name that continues past a file that is no package reads that whole file.
        {"model.txf/inner/part", Parent::Disk, "disk model"},
        {"../short.bin", Parent::Disk, "7z\xBC\xAF"},
        // Missing things.
        {"missing.png", Parent::Disk, "error: Cannot open file $ROOT/dir/missing.png"},
        {"missing.png", Parent::None, "error: Cannot open file $ROOT/cwd/missing.png"},
        {"missing.png", Parent::Entry, "error: file not found in archive"},
        {"models/none", Parent::Listing, "error: file not found in archive"},
        {"models", Parent::Listing, "error: cannot extract file from archive: the entry is a folder"},
        {"$ROOT/dir", Parent::None, "error: Cannot open file $ROOT/dir"},
        // Names the system cannot look at: an element beyond its 255 bytes, a path beyond its
        // 4,096. No package lies along them, and Exists answers false.
        {"$ROOT/" + kLongElement + "/a.txt", Parent::None, "error: Cannot open file $ROOT/" + kLongElement + "/a.txt"},
        {"$ROOT/pkg.verdalis/" + kLongElement + "/leaf.png", Parent::None, "error: file not found in archive"},
        {"$ROOT/pkg.verdalis/" + kLongPath + "leaf.png", Parent::None, "error: file not found in archive"},
        {kLongElement + "/leaf.png", Parent::Entry, "error: file not found in archive"},
    };
    Loader loader;
    for (const ResolveCase& c : cases) {
        const std::string name = Expand(c.name);
        const std::string expected = Expand(c.expected);
        const std::string where = name + " against " + kParentNames[int(c.parent)];
        std::unique_ptr<File> parent = MakeParent(loader, c.parent);
        std::string got;
        try {
            std::unique_ptr<File> file(loader.Load(name.c_str(), parent.get()));
            got = ReadAll(*file);
        } catch (const std::exception& e) {
            got = std::string("error: ") + e.what();
        }
        EXPECT_EQ(got, expected) << where;
        EXPECT_EQ(loader.Exists(name.c_str(), parent.get()), expected.rfind("error: ", 0) != 0) << where;
    }
}

TEST_F(Resolution, WideNamesAndListingLocation)
{
    Loader loader;
    std::unique_ptr<File> file(loader.Load(L"../dir/Gr\u00FC\u00DFe.txt", nullptr));
    EXPECT_EQ(ReadAll(*file), "disk umlaut");
    std::unique_ptr<File> listing(loader.Load((kRoot + "/pkg.verdalis").c_str(), nullptr));
    const Location* location = LoaderImpl::LocationOf(listing.get());
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->path, kRoot + "/pkg.verdalis/");
    std::unique_ptr<File> entry(loader.Load(L"Gr\u00FC\u00DFe\\\u6728.txt", listing.get()));
    EXPECT_EQ(ReadAll(*entry), "pkg cjk");
    EXPECT_TRUE(loader.Exists(L"models/sub/leaf.png", listing.get()));
    EXPECT_FALSE(loader.Exists(L"models/sub/none.png", listing.get()));
}

// The folder path under root, made of elements of at most 200 bytes, at which a name of `length`
// bytes ends an absolute path of exactly `total` bytes.
std::string FolderLeaving(const std::string& root, std::size_t length, std::size_t total)
{
    std::string folder = root;
    while (folder.size() + 1 + length < total) {
        const std::size_t element = std::min<std::size_t>(200, total - folder.size() - 1 - length - 1);
        folder += "/" + std::string(element == 0 ? 1 : element, 'd');
    }
    return folder;
}

std::string Repeated(const std::string& text, std::size_t times)
{
    std::string repeated;
    for (std::size_t i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// How many symbolic links the system follows in one lookup of a path: through "l" -> "." in root.
std::size_t SymbolicLinksFollowed(const std::string& root)
{
    struct stat status;
    std::size_t links = 0;
    while (::stat((root + "/" + Repeated("l/", links + 1) + "top.txt").c_str(), &status) == 0)
        ++links;
    EXPECT_EQ(errno, ELOOP);
    return links;
}

// Where a name leads: the package found at the right prefix along folders and links, a file that
// is no folder ending the way, links the system follows in one lookup and one more, and paths of
// exactly the longest length the system looks a path up by, and one more. The Loader, Exists and a
// package session (asked twice, with every package it kept before) agree, also where text follows
// a NUL, which is no part of the name.
TEST_F(Resolution, ANameLeadsToTheFileOrEntryTheSystemFinds)
{
    fs::create_directories(kRoot + "/deep.verdalis");
    WriteWholeFile(kRoot + "/deep.verdalis/plain.txt", "deep plain");
    MakePackage(kRoot + "/deep.verdalis", "inner.verdalis", {{"x.txt", "inner x"}}, {});
    fs::create_symlink(kRoot + "/pkg.verdalis", kRoot + "/link.verdalis");
    fs::create_symlink("dir", kRoot + "/dirlink");
    fs::create_symlink(".", kRoot + "/l");
    const std::size_t links = SymbolicLinksFollowed(kRoot);

    // A package and a file at paths of PATH_MAX - 1 bytes, the longest the system looks up, and
    // the package again one folder further on (through a link to its own folder), where the system
    // cannot be asked for it by path.
    const std::size_t longest = PATH_MAX - 1;
    const std::string packageFolder = FolderLeaving(kRoot + "/long", 20, longest);
    const std::string package = packageFolder + "/" + std::string(longest - packageFolder.size() - 1, 'p');
    fs::create_directories(packageFolder);
    fs::copy_file(kRoot + "/pkg.verdalis", package);
    const std::string file = package.substr(0, package.size() - 1) + "f";
    WriteWholeFile(file, "longest file");
    fs::create_symlink(".", packageFolder + "/s");
    const std::string tooLong = packageFolder + "/s" + package.substr(packageFolder.size());
    ASSERT_EQ(package.size(), longest);
    ASSERT_EQ(file.size(), longest);

    const std::string throughLinks = "$ROOT/" + Repeated("l/", links) + "pkg.verdalis/top.txt";
    const std::string throughOneMore = "$ROOT/" + Repeated("l/", links + 1) + "pkg.verdalis/top.txt";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"$ROOT/deep.verdalis/inner.verdalis/x.txt", "inner x"},
        {"$ROOT/deep.verdalis/plain.txt", "deep plain"},
        {"$ROOT/deep.verdalis/inner.verdalis", ""}, // the listing, checked below
        {"$ROOT/link.verdalis/models/sub/leaf.png", "pkg leaf"},
        {"$ROOT/dirlink/bark.png", "disk bark"},
        {"$ROOT/top.txt/pkg.verdalis/top.txt", "disk top"}, // a file before the package ends the way
        {"$ROOT/l/dir/../pkg.verdalis/top.txt", "pkg top"},
        {throughLinks, "pkg top"},
        {throughOneMore, "error: Cannot open file " + throughOneMore},
        {package + "/models/tree.txf", "pkg tree"},
        {package + "/" + std::string(4096, 'x'), "error: file not found in archive"},
        {file, "longest file"},
        {file + "/beyond", "longest file"},
        {tooLong + "/top.txt", "error: Cannot open file " + tooLong + "/top.txt"},
        // The Loader receives a name as a C string; so does the session.
        {std::string("$ROOT/top.txt\0/../dir/bark.png", 30), "disk top"},
    };
    const Loader loader;
    PackageSession session;
    for (const auto& c : cases) {
        const std::string name = Expand(c.first);
        const std::string expected = Expand(c.second);
        std::string got = LoadOutcome(loader, name);
        if (expected.empty()) // a listing
            EXPECT_EQ(ListedNames(got), std::vector<std::string>{"x.txt"}) << name;
        else
            EXPECT_EQ(got, expected) << name;
        EXPECT_EQ(loader.Exists(name.c_str(), nullptr), got.rfind("error: ", 0) != 0) << name;
        for (int time = 0; time < 2; ++time) {
            std::string through;
            try {
                through = ReadAll(*session.Load(loader, name, nullptr));
            } catch (const std::exception& e) {
                through = std::string("error: ") + e.what();
            }
            EXPECT_EQ(through, got) << name << " through the session, time " << time;
        }
    }
}

// Paths as the system looks them up, elements "", "." and ".." included, split at the file that
// ends the way.
TEST_F(Resolution, APathSplitsAtTheFileThatEndsTheWay)
{
    const std::string pkg = kRoot + "/pkg.verdalis";
    const std::pair<std::string, std::string> none;
    const struct
    {
        std::string path;
        std::pair<std::string, std::string> split;
    } cases[] = {
        {pkg + "/models/tree.txf", {pkg, "models/tree.txf"}},
        {pkg, none}, // only proper prefixes
        {pkg + "/", {pkg, ""}},
        {kRoot + "//pkg.verdalis//a", {kRoot + "//pkg.verdalis", "/a"}},
        {kRoot + "/./dir/../pkg.verdalis/a", {kRoot + "/./dir/../pkg.verdalis", "a"}},
        {kRoot + "/dir/model.txf/x/y", {kRoot + "/dir/model.txf", "x/y"}},
        {kRoot + "/missing/pkg.verdalis/a", none},
        {kRoot + "/dir/model.txf/../bark.png", {kRoot + "/dir/model.txf", "../bark.png"}},
        {"../pkg.verdalis/top.txt", {"../pkg.verdalis", "top.txt"}}, // from the working folder
        {"pkg.verdalis/top.txt", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoaderImpl::SplitPackagePath(c.path), c.split) << c.path;
}

// The kept paths a path runs through: the path itself or a prefix that "/" follows, the longest.
TEST(PathPrefixes, TheLongestHeldPathAPathRunsThrough)
{
    PathPrefixes held;
    for (const char* path : {"/a/pkg", "/a/pkg/inner", "/a/p", "/b", "/a/pkg"})
        held.Insert(path);
    const std::size_t npos = std::string::npos;
    const struct
    {
        const char* path;
        std::size_t length;
    } cases[] = {
        {"/a/pkg/inner/x", 12}, {"/a/pkg/inner", 12}, {"/a/pkg/innerx", 6}, {"/a/pkg/x", 6},
        {"/a/pkg", 6},          {"/a/pkgx/y", npos},  {"/a/p/kg", 4},       {"/a/", npos},
        {"/b/a/pkg", 2},        {"/bb", npos},        {"", npos},           {"a/pkg/x", npos},
    };
    for (const auto& c : cases)
        EXPECT_EQ(held.LongestOn(c.path), c.length) << c.path;
    held.Erase("/a/pkg/inner");
    EXPECT_EQ(held.LongestOn("/a/pkg/inner/x"), 6u);
    held.Erase("/a/pkg"); // held twice, held once
    EXPECT_EQ(held.LongestOn("/a/pkg/inner/x"), npos);
    EXPECT_EQ(held.LongestOn("/a/p/x"), 4u);
}

struct FilterLog
{
    int calls = 0;
};

File* NarrowFilter(const char* name, void* data)
{
    ++static_cast<FilterLog*>(data)->calls;
    if (std::string(name) != "virtual.txt")
        return nullptr;
    static const unsigned char bytes[] = "virtual";
    return new File(new FileImplPlain(new Sources::Memory(bytes, 7)));
}

TEST_F(Resolution, NarrowFilterServesOnlyNarrowCalls)
{
    WriteWholeFile(kRoot + "/cwd/virtual.txt", "on disk");
    FilterLog log;
    Loader loader;
    loader.SetFileFilter(&NarrowFilter, &log);
    std::unique_ptr<File> filtered(loader.Load("virtual.txt", nullptr));
    EXPECT_EQ(ReadAll(*filtered), "virtual");
    EXPECT_TRUE(loader.Exists("virtual.txt", nullptr));
    std::unique_ptr<File> wide(loader.Load(L"virtual.txt", nullptr));
    EXPECT_EQ(ReadAll(*wide), "on disk");
    // Names the filter declines go on to the disk.
    std::unique_ptr<File> declined(loader.Load("bark.png", nullptr));
    EXPECT_EQ(ReadAll(*declined), "cwd bark");
    EXPECT_EQ(log.calls, 3);
    loader.SetFileFilter(static_cast<FileFilter>(nullptr), nullptr);
    std::unique_ptr<File> unfiltered(loader.Load("virtual.txt", nullptr));
    EXPECT_EQ(ReadAll(*unfiltered), "on disk");
    EXPECT_EQ(log.calls, 3);
}

TEST_F(Resolution, ArchiveTestKeepsPositionAndFilesOutliveTheLoader)
{
    std::unique_ptr<File> package;
    {
        Loader loader;
        std::unique_ptr<File> raw(loader.Load(reinterpret_cast<const unsigned char*>("7z\xBC\xAF\x27\x1C rest"), 11));
        raw->Seek(8);
        EXPECT_TRUE(IsArchive(*raw));
        EXPECT_EQ(raw->GetPosition(), 8u);
        std::unique_ptr<File> shortFile(loader.Load((kRoot + "/short.bin").c_str(), nullptr));
        EXPECT_FALSE(IsArchive(*shortFile));
        package.reset(loader.Load((kRoot + "/pkg.verdalis/top.txt").c_str(), nullptr));
    }
    EXPECT_EQ(ReadAll(*package), "pkg top");
}

} // namespace
