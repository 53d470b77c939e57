// How package entries are named and found: names as the writers store them (./name, rooted
// names, "..", decomposed Unicode) and symbolic links, in packages that 7zz, bsdtar and py7zr make
// at test time.
#include "Packages.h"
#include "TestFolder.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/Sources/Archive.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Orvelin::API::Assets;
using namespace ArborTest;
namespace fs = boost::filesystem;

namespace {

// "é" composed (U+00E9) and decomposed ("e" and U+0301), "ü" likewise.
const std::string kEAcute = "\xC3\xA9";
const std::string kEThenAcute = "e\xCC\x81";
const std::string kUUmlaut = "\xC3\xBC";
const std::string kUThenUmlaut = "u\xCC\x88";

// A file, a folder (path ends in "/") or a symbolic link to write into a staging folder.
struct Item
{
    Item(std::string path, std::string content = std::string(), std::string linkTo = std::string())
        : path(std::move(path)), content(std::move(content)), linkTo(std::move(linkTo))
    {
    }

    std::string path;
    std::string content; // a file's bytes
    std::string linkTo;  // when set, the item is a symbolic link with this target
};

void Stage(const std::string& folder, const std::vector<Item>& items)
{
    for (const Item& item : items) {
        const fs::path path = fs::path(folder) / item.path;
        if (item.path.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(path.parent_path());
        if (item.linkTo.empty())
            WriteWholeFile(path.string(), item.content);
        else
            fs::create_symlink(item.linkTo, path);
    }
}

// A package writer: its command, to which the package path and what to pack are added.
struct Writer
{
    const char* name;
    std::vector<std::string> command;
};

const Writer kSevenZip = {"7zz", {"7zz", "a", "-snl", "-bd", "-bso0", "-bse0"}};
const Writer kBsdtar = {"bsdtar", {"bsdtar", "--format", "7zip", "-cf"}};
const Writer kPy7zr = {"py7zr", {"/usr/bin/python3", ARBOR_FIXTURES "/7z/py7zr-pack.py", "default"}};
const Writer kWriters[] = {kSevenZip, kBsdtar, kPy7zr};

std::string Pack(const Writer& writer, const std::string& stage, const std::string& package,
                 const std::vector<std::string>& what)
{
    std::vector<std::string> argv = writer.command;
    argv.push_back(package);
    argv.insert(argv.end(), what.begin(), what.end());
    if (ArborTest::Run(argv, stage) != 0)
        throw std::runtime_error(std::string(writer.name) + " could not make " + package);
    return package;
}

std::string Listing(const Loader& loader, const std::string& package) { return LoadOutcome(loader, package); }

const std::string kIsFolder = "error: cannot extract file from archive: the entry is a folder";
const std::string kIsLink = "error: cannot extract file from archive: the entry is a symbolic link";

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

struct Request
{
    std::string name;     // inside the package
    std::string expected; // as LoadOutcome gives it
};

// Each request opens what it should, and Exists agrees.
void ExpectRequests(const Loader& loader, const std::string& package, const std::vector<Request>& requests,
                    const std::string& context)
{
    for (const Request& r : requests) {
        const std::string path = package + "/" + r.name;
        EXPECT_EQ(LoadOutcome(loader, path), r.expected) << context << ": " << r.name;
        EXPECT_EQ(loader.Exists(path.c_str(), nullptr), r.expected.rfind("error: ", 0) != 0) << context << ": " << r.name;
    }
}

// bsdtar packs a folder given as "." with every name under "./", and the folder itself as ".".
TEST(PackageNames, EntriesStoredUnderDotSlashOpenByTheirPlainNames)
{
    const std::string kTmp = TestFolder();
    Stage(kTmp + "/dir", {{"leaf.txf", "leaf"}, {"sub/x.txt", "x"}, {"empty/", ""}});
    const std::string package =
        Pack(kBsdtar, kTmp, kTmp + "/pack.verdalis", {"-C", kTmp + "/dir", "."});
    std::string stored;
    ASSERT_EQ(ArborTest::Run({"bsdtar", "-tf", package}, kTmp, &stored), 0);
    ASSERT_NE(stored.find("./leaf.txf\n"), std::string::npos) << stored;

    Loader loader;
    const std::string listing = Listing(loader, package);
    // The listing shows the names as they are opened; the packed folder itself is no entry.
    EXPECT_EQ(Sorted(ListedNames(listing)), Sorted({"leaf.txf", "sub/x.txt", "sub", "empty"})) << listing;
    EXPECT_NE(listing.find("<dir>sub</dir>\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("<file>sub/x.txt</file>\n"), std::string::npos) << listing;
    for (const std::string& name : ListedNames(listing, "file"))
        EXPECT_EQ(LoadOutcome(loader, package + "/" + name).rfind("error: ", 0), std::string::npos) << name;

    ExpectRequests(loader, package,
                   {
                       {"leaf.txf", "leaf"},
                       {"./leaf.txf", "leaf"},
                       {".\\leaf.txf", "leaf"}, // "\" separates inside a package
                       {"sub/x.txt", "x"},
                       {"sub\\\\.\\x.txt", "x"},
                       {"./sub/./x.txt", "x"},
                       {"sub", kIsFolder}, // a folder is no file of no bytes
                       {"Leaf.txf", "error: file not found in archive"},
                       {".\\", "error: file not found in archive"}, // the packed folder itself
                   },
                   "bsdtar -C dir .");

    // Relative to the listing, as the listing reader opens its entries, and relative to an entry.
    std::unique_ptr<File> parent(loader.Load(package.c_str(), nullptr));
    EXPECT_EQ(LoadOutcome(loader, "sub/x.txt", parent.get()), "x");
    EXPECT_EQ(LoadOutcome(loader, ".\\leaf.txf", parent.get()), "leaf");
    std::unique_ptr<File> entry(loader.Load((package + "/sub/x.txt").c_str(), nullptr));
    EXPECT_EQ(LoadOutcome(loader, "../leaf.txf", entry.get()), "leaf");
}

// With -P bsdtar stores names as given: rooted, climbing with "..", with repeated separators.
// None can be asked for as stored, so each is matched and listed in its normalised form.
TEST(PackageNames, NamesNoRequestCanSpellStayMatchable)
{
    const std::string kTmp = TestFolder();
    Stage(kTmp + "/w", {{"rooted.txt", "rooted"}, {"up.txt", "up"}, {"twice.txt", "twice"}, {"sub/"}});
    const std::string rooted = kTmp + "/w/rooted.txt";
    const std::string package = Pack(kBsdtar, kTmp + "/w/sub", kTmp + "/pack.verdalis",
                                     {"-P", rooted, "../up.txt", ".//..//twice.txt"});
    std::string stored;
    ASSERT_EQ(ArborTest::Run({"bsdtar", "-tf", package}, kTmp, &stored), 0);
    ASSERT_EQ(stored, rooted + "\n../up.txt\n.//..//twice.txt\n");

    Loader loader;
    const std::string unrooted = rooted.substr(1);
    EXPECT_EQ(ListedNames(Listing(loader, package)), std::vector<std::string>({unrooted, "up.txt", "twice.txt"}));
    ExpectRequests(loader, package,
                   {
                       {unrooted, "rooted"},
                       {"up.txt", "up"},
                       {"twice.txt", "twice"},
                       {"..\\up.txt", "up"}, // ".." stays at the package's top, as on disk at "/"
                   },
                   "bsdtar -P");
}

// Names stored decomposed (as macOS writes them) and composed; each opens by either spelling.
// libarchive hands names over composed whatever was stored.
TEST(PackageNames, ComposedAndDecomposedSpellingsOpenTheSameEntry)
{
    const std::string kTmp = TestFolder();
    const std::string nfdFile = "caf" + kEThenAcute + ".txt";
    const std::string nfcFile = "th" + kEAcute + ".txt";
    const std::string nfdFolder = "Gr" + kUThenUmlaut + "n/";
    for (const Writer& writer : kWriters) {
        const std::string stage = kTmp + "/stage-" + writer.name;
        Stage(stage, {{"m/" + nfdFile, "stored decomposed"},
                      {"m/" + nfcFile, "stored composed"},
                      {"m/" + nfdFolder + "blatt.txt", "in a decomposed folder"}});
        const std::string package = Pack(writer, stage, kTmp + "/" + writer.name + ".verdalis", {"m"});

        Loader loader;
        const std::vector<std::string> listed = ListedNames(Listing(loader, package));
        EXPECT_NE(std::find(listed.begin(), listed.end(), "m/caf" + kEAcute + ".txt"), listed.end()) << writer.name;
        EXPECT_NE(std::find(listed.begin(), listed.end(), "m/Gr" + kUUmlaut + "n/blatt.txt"), listed.end()) << writer.name;
        ExpectRequests(loader, package,
                       {
                           {"m/caf" + kEAcute + ".txt", "stored decomposed"},
                           {"m/caf" + kEThenAcute + ".txt", "stored decomposed"},
                           {"m/th" + kEAcute + ".txt", "stored composed"},
                           {"m/th" + kEThenAcute + ".txt", "stored composed"},
                           {"m/Gr" + kUUmlaut + "n/blatt.txt", "in a decomposed folder"},
                           {"m/Gr" + kUThenUmlaut + "n/blatt.txt", "in a decomposed folder"},
                           {"m/cafe.txt", "error: file not found in archive"},
                       },
                       writer.name);
        // Wide names reach the package the same way.
        std::unique_ptr<File> wide(loader.Load((fs::path(package).wstring() + L"/m/cafe\u0301.txt").c_str(), nullptr));
        EXPECT_EQ(wide->GetLength(), std::string("stored decomposed").size()) << writer.name;
    }
}

// A name that composing lengthens: U+0958, which Unicode excludes from composition, composes to
// U+0915 U+093C, three bytes more. Its entry opens by either spelling, though the composed one is
// longer than every name stored; a name longer than every name composed finds nothing.
TEST(PackageNames, ANameThatComposingLengthensOpensByItsLongerSpelling)
{
    const std::string kTmp = TestFolder();
    const std::string stored = "\xE0\xA5\x98.txt";
    const std::string composed = "\xE0\xA4\x95\xE0\xA4\xBC.txt";
    for (const Writer& writer : kWriters) {
        const std::string stage = kTmp + "/stage-" + writer.name;
        Stage(stage, {{stored, "qa"}});
        const std::string package = Pack(writer, stage, kTmp + "/" + writer.name + ".verdalis", {stored});

        Loader loader;
        EXPECT_EQ(ListedNames(Listing(loader, package)), std::vector<std::string>{composed}) << writer.name;
        ExpectRequests(loader, package,
                       {
                           {stored, "qa"},
                           {composed, "qa"},
                           {"./" + composed, "qa"},
                           {composed + "x", "error: file not found in archive"},
                           {std::string(100000, 'a'), "error: file not found in archive"},
                       },
                       writer.name);
    }
}

// Links are refused with the extraction failure's text, never read as empty files, and the
// listing leaves them out; the entries around them still open, also in the same solid block.
TEST(PackageNames, SymbolicLinksAreRefusedAndNotListed)
{
    const std::string kTmp = TestFolder();
    const std::vector<Item> items = {
        {"m/a.txt", "before"},
        {"m/link.txf", "", "a.txt"},
        {"m/dirlink", "", "sub"},
        {"m/dangling", "", "missing"},
        {"m/sub/z.txt", "after"},
    };
    for (const Writer& writer : kWriters) {
        const std::string stage = kTmp + "/stage-" + writer.name;
        Stage(stage, items);
        const std::string package = Pack(writer, stage, kTmp + "/" + writer.name + ".verdalis", {"m"});
        std::string stored;
        ASSERT_EQ(ArborTest::Run({"bsdtar", "-tvf", package}, kTmp, &stored), 0);
        ASSERT_EQ(std::count(stored.begin(), stored.end(), '>'), 3) << writer.name << " stored no links:\n" << stored;

        Loader loader;
        EXPECT_EQ(Sorted(ListedNames(Listing(loader, package))),
                  Sorted({"m", "m/a.txt", "m/sub", "m/sub/z.txt"}))
            << writer.name;
        for (const std::string link : {"m/link.txf", "m/dirlink", "m/dangling"}) {
            const std::string outcome = LoadOutcome(loader, package + "/" + link);
            EXPECT_EQ(outcome.rfind("error: cannot extract file from archive", 0), 0u) << writer.name << ": " << outcome;
            EXPECT_NE(outcome.find("symbolic link"), std::string::npos) << writer.name << ": " << outcome;
            EXPECT_FALSE(loader.Exists((package + "/" + link).c_str(), nullptr)) << writer.name << ": " << link;
        }
        ExpectRequests(loader, package, {{"m/a.txt", "before"}, {"m/sub/z.txt", "after"}, {"m/sub", kIsFolder}}, writer.name);
    }
}

// Hand-made packages (tests/fixtures/7z/make-hostile-packages.py) of names that only one entry can
// answer to: names equal once normalised, a link or a folder first and a file of its name after
// it, names with a UTF-16 surrogate standing alone. The listing names each name once, as loading
// resolves it, and a name that cannot be converted leaves out only its own entry.
TEST(PackageNames, EachNameIsListedOnceAsItOpens)
{
    const std::string folder = ARBOR_FIXTURES "/7z/hostile/";
    struct Case
    {
        const char* package;
        std::vector<std::string> files, folders; // as listed, in order
        std::vector<Request> requests;
    };
    const Case cases[] = {
        {"names-alike.7z",
         {"a/b.txf", kEAcute + ".txf", "c/d.txf"},
         {"f.txf"},
         {
             {"a/b.txf", "a/b.txf first"},
             {"./a/b.txf", "a/b.txf first"},
             {kEAcute + ".txf", "composed first"},
             {kEThenAcute + ".txf", "composed first"},
             {"c/d.txf", "c/d.txf first"},
             {"c\\d.txf", "c/d.txf first"},
             {"l.txf", kIsLink},   // a link first: the file of its name after it is never reached
             {"f.txf", kIsFolder}, // a folder first, likewise
         }},
        {"lone-surrogate.7z",
         {"ok.txf"},
         {},
         {
             {"ok.txf", "ok after them"},
             {"bad.txf", "error: file not found in archive"},
             {"bad\xEF\xBF\xBD.txf", "error: file not found in archive"},
         }},
    };
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = folder + c.package;
        const std::string listing = Listing(loader, package);
        EXPECT_EQ(ListedNames(listing, "file"), c.files) << c.package << "\n" << listing;
        EXPECT_EQ(ListedNames(listing, "dir"), c.folders) << c.package << "\n" << listing;
        ExpectRequests(loader, package, c.requests, c.package);
    }
}

// 7zz stores data it reads from a pipe without -si<name> under no name at all. Such an entry can
// be asked for by no name, and it leaves the named entries of the package as they are.
TEST(PackageNames, AnEntryWithoutANameLeavesTheOthers)
{
    const std::string kTmp = TestFolder();
    WriteWholeFile(kTmp + "/named.txf", "named");
    const std::string package = kTmp + "/piped.verdalis";
    ASSERT_EQ(ArborTest::Run({"sh", "-c", "echo piped | 7zz a -bd -bso0 -bse0 -si '" + package + "'"}, kTmp), 0);
    ASSERT_EQ(ArborTest::Run({"7zz", "a", "-bd", "-bso0", "-bse0", package, "named.txf"}, kTmp), 0);
    std::string stored;
    ASSERT_EQ(ArborTest::Run({"7zz", "l", "-slt", package}, kTmp, &stored), 0);
    ASSERT_NE(stored.find("Path = piped\n"), std::string::npos) << stored; // 7zz shows the package's name

    Loader loader;
    EXPECT_EQ(ListedNames(Listing(loader, package)), std::vector<std::string>{"named.txf"});
    ExpectRequests(loader, package,
                   {{"named.txf", "named"}, {"piped", "error: file not found in archive"}}, "7zz -si");
}

// The matching rule on its own, for names no writer here stores.
TEST(PackageNames, MatchingRule)
{
    struct Case
    {
        std::string requested, stored;
        bool match;
    };
    const Case cases[] = {
        {"a/b.txt", "a\\b.txt", true},
        {"a\\b.txt", "a/b.txt", true},
        {"a/b.txt", ".\\a\\\\b.txt\\", true}, // a Windows writer's ".\" and a folder's trailing "\"
        {"b.txt", "/a/../b.txt", true},
        {"b.txt", "../../b.txt", true},
        {"a/b.txt", "A/b.txt", false}, // case matters
        {"a/b.txt", "a/b.txt/c", false},
        {"a/b", "a/bb", false},
        {"..", "..", false}, // names of the package's top name no entry
        {".", ".", false},
        {"", "", false},
        {"caf" + kEThenAcute, "caf" + kEAcute, true},
        {"caf" + kEAcute, "caf" + kEThenAcute, true},
        {"caf" + kEAcute, "cafe", false},
        {"bad\xFF" + kEThenAcute, "bad\xFF" + kEAcute, true}, // bytes beyond UTF-8 pass through
        {"bad\xFF", "bad\xFE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sources::NamesMatch(c.requested, c.stored), c.match) << c.requested << " against " << c.stored;
}

} // namespace
