// 7z packages of several blocks as 7zz writes them in one run, from a pipe, and over updates.
// 7-Zip sizes a dictionary or PPMd model for all the data of a run (or, from a pipe, for data of
// unknown size), not for each block, so blocks far smaller than the run carry it. Every entry
// opens as 7zz extracts it, and 7zz lists each block with the coders the case is about. The data
// is small; only mem=1g over 17 MiB of zeros writes models (512 MiB) beyond what a preset writes
// for any data, so that a small block's model passes for the package's data alone.
#include "PackageEdits.h"
#include "Packages.h"
#include "TestFolder.h"

#include "assets/Loader.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>

using namespace Orvelin::API::Assets;
using namespace ArborTest;

namespace {

// The coders 7zz lists for each block, in block order.
std::vector<std::string> BlockMethods(const std::string& package)
{
    std::map<int, std::string> methods;
    for (const SltEntry& entry : ListWith7zz(package))
        if (entry.block >= 0)
            methods.emplace(entry.block, entry.method);
    std::vector<std::string> ordered;
    for (const auto& block : methods)
        ordered.push_back(block.second);
    return ordered;
}

// 7zz listed the blocks with the coders given, and every entry opens as 7zz extracts it, but
// where libarchive cannot decode it either (bsdtar fails: libarchive 3.6 cuts PPMd short behind
// its x86 filter), which fails with the extraction's text and leaves the other entries be.
void ExpectOpensAs7zzWroteIt(const Loader& loader, const std::string& package, const std::vector<std::string>& methods,
                             const std::string& what)
{
    EXPECT_EQ(BlockMethods(package), methods) << what;
    EXPECT_NE(LoadOutcome(loader, package).rfind("<?xml", 0), std::string::npos) << what;
    for (const std::string& entry : EntriesUnlike7zz(loader, package)) {
        EXPECT_NE(ArborTest::Run({"bsdtar", "-xOf", package, entry}, "."), 0) << what << " " << entry;
        EXPECT_EQ(LoadOutcome(loader, package + "/" + entry), "error: cannot extract file from archive") << what << " " << entry;
    }
}

StagedFile Text(const char* name, std::size_t size, unsigned seed) { return {name, NumbersText(size, seed)}; }

// A small program, which 7zz sets apart with an x86 filter (BCJ, or BCJ2 at -mx9).
StagedFile Program() { return {"tool", ReadWholeFile("/bin/true"), true}; }

// Zeros, which 7zz and the decoders get through fastest.
StagedFile Zeros(const char* name, std::size_t size) { return {name, std::string(size, '\0')}; }

const std::string kPpmdMx7 = "PPMD:o16:mem26", kPpmdMem1g = "PPMD:o6:mem29";

struct Case
{
    const char* name;
    std::vector<StagedFile> files;
    std::vector<std::string> switches;
    std::vector<std::string> methods; // 7zz's list for each block
};

// Every way one 7zz run divides its data into blocks: by extension (-ms=e), by file count (-ms=Nf),
// by size (-ms=1m), a block per file (-ms=off), and programs apart; each block sized for the run.
TEST(PackageRuns, EveryBlockOfARunOpens)
{
    const std::vector<StagedFile> twoKinds = {Zeros("a.txt", 2 << 20), Text("b.bin", 600, 5)};
    const std::vector<StagedFile> threeFiles = {Zeros("a.txt", 3 << 20), Text("b.txt", 1000, 3), Text("c.txt", 100000, 4)};
    const std::vector<StagedFile> fourFiles = {Zeros("a.txt", 3 << 20), Text("b.txt", 1000, 3), Text("c.txt", 100000, 4),
                                               Text("d.txt", 600, 5)};
    const std::vector<StagedFile> withProgram = {Zeros("a.txt", 2 << 20), Text("b.txt", 1000, 3), Program()};
    // 17 MiB: mem=1g comes down to 512 MiB, twice what a preset writes for any data.
    const std::vector<StagedFile> large = {Zeros("a.txt", 17 << 20), Text("b.txt", 1000, 3), Text("c.bin", 600, 5)};
    const std::vector<StagedFile> largeWithProgram = {Zeros("a.txt", 17 << 20), Text("b.txt", 1000, 3), Program()};
    const std::string bcj2Coders = " LZMA:20:lc0:lp2 LZMA:20:lc0:lp2";
    const Case cases[] = {
        {"ppmd-mx7-by-extension", twoKinds, {"-m0=PPMd", "-mx7", "-ms=e"}, {kPpmdMx7, kPpmdMx7}},
        {"ppmd-mx6-by-extension", twoKinds, {"-m0=PPMd", "-mx6", "-ms=e"}, {"PPMD:o8:mem25", "PPMD:o8:mem25"}},
        {"ppmd-mx7-not-solid", threeFiles, {"-m0=PPMd", "-mx7", "-ms=off"}, {kPpmdMx7, kPpmdMx7, kPpmdMx7}},
        {"ppmd-mx9-not-solid", threeFiles, {"-m0=PPMd", "-mx9", "-ms=off"}, {"PPMD:o32:mem26", "PPMD:o32:mem26", "PPMD:o32:mem26"}},
        {"ppmd-mx7-two-files-a-block", fourFiles, {"-m0=PPMd", "-mx7", "-ms=2f"}, {kPpmdMx7, kPpmdMx7}},
        {"ppmd-mx7-blocks-of-1-MiB", fourFiles, {"-m0=PPMd", "-mx7", "-ms=1m"}, {kPpmdMx7, kPpmdMx7}},
        {"ppmd-mx7-program", withProgram, {"-m0=PPMd", "-mx7"}, {kPpmdMx7, "BCJ " + kPpmdMx7}},
        {"ppmd-mx9-program", withProgram, {"-m0=PPMd", "-mx9"}, {"PPMD:o32:mem26", "BCJ2 PPMD:o32:mem26" + bcj2Coders}},
        {"lzma2-mx9-program", withProgram, {"-mx9"}, {"LZMA2:3m", "BCJ2 LZMA2:3m" + bcj2Coders}},
        {"lzma-mx9-not-solid", threeFiles, {"-m0=LZMA", "-mx9", "-ms=off"}, {"LZMA:3m", "LZMA:3m", "LZMA:3m"}},
        {"ppmd-mem1g-not-solid", large, {"-m0=PPMd:mem=1g", "-ms=off"}, {kPpmdMem1g, kPpmdMem1g, kPpmdMem1g}},
        {"ppmd-mem1g-by-extension", large, {"-m0=PPMd:mem=1g", "-ms=e"}, {kPpmdMem1g, kPpmdMem1g}},
        {"ppmd-mem1g-blocks-of-1-MiB", large, {"-m0=PPMd:mem=1g", "-ms=1m"}, {kPpmdMem1g, kPpmdMem1g}},
        {"ppmd-mem1g-program", largeWithProgram, {"-m0=PPMd:mem=1g"}, {kPpmdMem1g, "BCJ " + kPpmdMem1g}},
        {"ppmd-mem1g-mx9-program", largeWithProgram, {"-m0=PPMd:mem=1g", "-mx9"}, {"PPMD:o32:mem29", "BCJ2 PPMD:o32:mem29" + bcj2Coders}},
        {"lzma2-md1g-not-solid", large, {"-m0=LZMA2:d=1g", "-ms=off"}, {"LZMA2:24m", "LZMA2:24m", "LZMA2:24m"}},
    };
    const std::string kTmp = TestFolder();
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = MakePackage(kTmp, std::string(c.name) + ".verdalis", c.files, c.switches);
        boost::filesystem::remove_all(kTmp + "/stage-" + c.name + ".verdalis");
        ExpectOpensAs7zzWroteIt(loader, package, c.methods, c.name);
    }
}

// Data from a pipe has no size beforehand: 7zz keeps the preset's dictionary or model whole. (The
// entry is named with -si: without a name 7zz stores none, and lists it under the package's.)
TEST(PackageRuns, DataFromAPipeOpens)
{
    const Case cases[] = {
        {"lzma2-mx7", {}, {"-mx7"}, {"LZMA2:27"}},
        {"lzma2-mx9", {}, {"-mx9"}, {"LZMA2:28"}},
        {"lzma-mx9", {}, {"-m0=LZMA", "-mx9"}, {"LZMA:28"}},
        {"ppmd-mx7", {}, {"-m0=PPMd", "-mx7"}, {kPpmdMx7}},
        {"ppmd-mx9", {}, {"-m0=PPMd", "-mx9"}, {"PPMD:o32:mem28"}},
    };
    const std::string kTmp = TestFolder();
    WriteWholeFile(kTmp + "/a.txt", NumbersText(100000, 1) + std::string(2 << 20, '\0'));
    Loader loader;
    for (const Case& c : cases) {
        const std::string package = kTmp + "/" + c.name + ".verdalis";
        boost::filesystem::remove(package);
        std::string command = "cat a.txt | 7zz a -bd -bso0 -bse0 -sia.txt";
        for (const std::string& s : c.switches)
            command += " " + s;
        ASSERT_EQ(ArborTest::Run({"sh", "-c", command + " '" + package + "'"}, kTmp), 0) << c.name;
        ExpectOpensAs7zzWroteIt(loader, package, c.methods, c.name);
    }
}

struct Update
{
    const char* name;
    std::vector<StagedFile> files;    // the package as first written
    std::vector<std::string> switches;
    std::vector<StagedFile> changes;  // then written into its staging folder
    std::vector<std::string> command; // 7zz's command and switches; the package and `names` follow
    std::vector<std::string> names;
    std::vector<std::string> methods; // of the blocks after the update
};

// An update writes new blocks for its own data, rewrites a solid block it changes, and leaves the
// other blocks as they were; 7zz d rewrites a solid block it takes entries from.
TEST(PackageRuns, UpdatedPackagesOpen)
{
    const std::vector<StagedFile> large = {Zeros("a.txt", 17 << 20), Text("b.txt", 1000, 3), Text("c.txt", 100000, 4)};
    const std::vector<StagedFile> threeFiles = {Zeros("a.txt", 3 << 20), Text("b.txt", 1000, 3), Text("c.txt", 100000, 4)};
    const Update updates[] = {
        {"added", large, {"-m0=PPMd:mem=1g"}, {Text("d.bin", 600, 5)}, {"a", "-m0=PPMd:mem=1g"}, {"d.bin"},
         {kPpmdMem1g, "PPMD:o6:mem16"}},
        {"changed-in-a-solid-block", large, {"-m0=PPMd:mem=1g"}, {Text("b.txt", 1008, 6)}, {"u", "-m0=PPMd:mem=1g"},
         {"b.txt"}, {kPpmdMem1g, kPpmdMem1g}},
        {"deleted-from-a-solid-block", large, {"-m0=PPMd:mem=1g"}, {}, {"d"}, {"a.txt"}, {"LZMA2:17"}},
        {"deleted-from-blocks-of-their-own", threeFiles, {"-m0=PPMd", "-mx9", "-ms=off"}, {}, {"d"}, {"a.txt"},
         {"PPMD:o32:mem26", "PPMD:o32:mem26"}},
    };
    const std::string kTmp = TestFolder();
    Loader loader;
    for (const Update& u : updates) {
        const std::string name = std::string(u.name) + ".verdalis";
        const std::string package = MakePackage(kTmp, name, u.files, u.switches);
        const std::string stage = kTmp + "/stage-" + name;
        for (const StagedFile& file : u.changes)
            WriteWholeFile(stage + "/" + file.path, file.content);
        std::vector<std::string> command = {"7zz"};
        command.insert(command.end(), u.command.begin(), u.command.end());
        command.insert(command.end(), {"-bd", "-bso0", "-bse0", package});
        command.insert(command.end(), u.names.begin(), u.names.end());
        ASSERT_EQ(ArborTest::Run(command, stage), 0) << u.name;
        boost::filesystem::remove_all(stage);
        ExpectOpensAs7zzWroteIt(loader, package, u.methods, u.name);
    }
}

} // namespace
