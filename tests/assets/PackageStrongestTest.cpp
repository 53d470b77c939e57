// 7z packages from 7zz's strongest settings, on blocks large enough that its dictionaries and
// models pass what liblzma's presets write: just over 64 MiB for LZMA and LZMA2, several MiB for
// PPMd. Each entry opens as 7zz extracts it; a dictionary or model at what the strongest preset
// writes for data of unknown size (256 MiB) opens too, one step beyond is refused. Slow: 7zz
// compresses each block at -mx7 or -mx9.
#include "PackageEdits.h"
#include "Packages.h"
#include "TestFolder.h"

#include "assets/Loader.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Orvelin::API::Assets;
using namespace ArborTest;

namespace {

struct Case
{
    const char* name;
    std::vector<std::string> switches;
    std::string coder;   // whose properties are edited
    std::string written; // the properties 7zz writes, where checked
    std::string atLimit; // the largest properties the package may declare: they open
    std::string beyond;  // one step beyond: refused
};

// The package with the coder's properties at the limit opens (the entry's content given), one step
// beyond it is refused.
void ExpectAtAndBeyondTheLimit(const Loader& loader, const std::string& folder, const std::string& package, const Case& c,
                               const StagedFile& entry)
{
    const std::string at = folder + "/" + c.name + "-at-limit.verdalis";
    WriteWholeFile(at, WithCoderProperties(package, c.coder, c.atLimit));
    EXPECT_EQ(LoadOutcome(loader, at + "/" + entry.path), entry.content) << c.name;
    const std::string beyond = folder + "/" + c.name + "-beyond.verdalis";
    WriteWholeFile(beyond, WithCoderProperties(package, c.coder, c.beyond));
    EXPECT_EQ(LoadOutcome(loader, beyond), "error: cannot open archive") << c.name;
    EXPECT_EQ(LoadOutcome(loader, beyond + "/" + entry.path), "error: cannot open archive") << c.name;
}

// Each case packs the files in one block (plain header), checks what 7zz wrote and its entries
// against 7zz, then the last file's entry with the coder's properties at and beyond the limit.
void CheckCases(const std::vector<StagedFile>& files, const std::vector<Case>& cases)
{
    const std::string kTmp = TestFolder();
    Loader loader;
    for (const Case& c : cases) {
        std::vector<std::string> switches = {"-mhc=off", "-ms=on"};
        switches.insert(switches.end(), c.switches.begin(), c.switches.end());
        const std::string package = MakePackage(kTmp, std::string(c.name) + ".verdalis", files, switches);
        boost::filesystem::remove_all(kTmp + "/stage-" + c.name + ".verdalis");
        if (!c.written.empty()) {
            EXPECT_NE(HeaderDatabase(ReadWholeFile(package)).find(c.coder + c.written), std::string::npos) << c.name;
        }
        EXPECT_EQ(EntriesUnlike7zz(loader, package), std::vector<std::string>()) << c.name;
        ExpectAtAndBeyondTheLimit(loader, kTmp, package, c, files.back());
    }
}

// A block of 65.3 MiB: text around 64 MiB of zeros, which 7zz -mx9 compresses in seconds. 7-Zip
// gives LZMA2 the next 2^n or 3*2^(n-1), 96 MiB, and LZMA its size rounded up to the next MiB.
std::vector<StagedFile> Over64MiB()
{
    return {{"a-text.txt", NumbersText(1 << 20, 1)}, {"b-zeros.bin", std::string(64u << 20, '\0')}, {"c-text.txt", NumbersText(300000, 7)}};
}

TEST(PackageStrongest, LzmaAndLzma2OnABlockJustOver64MiB)
{
    const std::string lzma256 = "\x5D" + LittleEndian(256u << 20, 4), lzmaBeyond = "\x5D" + LittleEndian((256u << 20) + 1, 4);
    CheckCases(Over64MiB(), {
                                {"lzma2-mx9", {"-m0=LZMA2", "-mx=9"}, kLzma2Coder, "\x1D", "\x20", "\x21"},
                                {"lzma2-mx7", {"-m0=LZMA2", "-mx=7"}, kLzma2Coder, "\x1D", "\x20", "\x21"},
                                {"lzma-mx9", {"-m0=LZMA", "-mx=9"}, kLzmaCoder, "", lzma256, lzmaBeyond},
                                {"lzma-mx7", {"-m0=LZMA", "-mx=7"}, kLzmaCoder, "", lzma256, lzmaBeyond},
                            });
}

// 7zz -mx9 sets a program apart in a block of its own, filtered by BCJ2, whose 35 KB take the
// dictionary 7-Zip chose for the run's 65 MiB.
TEST(PackageStrongest, AProgramBesideABlockJustOver64MiB)
{
    std::vector<StagedFile> files = Over64MiB();
    files.push_back({"tool", ReadWholeFile("/bin/true"), true});
    const std::string kTmp = TestFolder();
    const std::string package = MakePackage(kTmp, "program.verdalis", files, {"-mx=9"});
    boost::filesystem::remove_all(kTmp + "/stage-program.verdalis");
    std::string method;
    for (const SltEntry& entry : ListWith7zz(package))
        if (entry.path == "tool")
            method = entry.method;
    EXPECT_EQ(method, "BCJ2 LZMA2:96m LZMA:20:lc0:lp2 LZMA:20:lc0:lp2");
    Loader loader;
    EXPECT_EQ(EntriesUnlike7zz(loader, package), std::vector<std::string>());
}

// 4.2 MiB of text: 7-Zip -mx9 brings its PPMd model of 256 MiB down to the next power of two at 16
// times the block, 128 MiB; a mem= of 4 GiB comes down the same way.
TEST(PackageStrongest, PpmdOnSeveralMiB)
{
    const std::string model = "\x20" + LittleEndian(128u << 20, 4);
    const std::string largest = "\x20" + LittleEndian(256u << 20, 4), beyond = "\x20" + LittleEndian((256u << 20) + 1, 4);
    CheckCases({{"a-text.txt", NumbersText(4200000, 11)}, {"b-text.txt", NumbersText(50000, 3)}},
               {
                   {"ppmd-mx9", {"-m0=PPMd", "-mx=9"}, kPpmdCoder, model, largest, beyond},
                   {"ppmd-mem4g", {"-m0=PPMd:mem=4g:o=32"}, kPpmdCoder, model, largest, beyond},
               });
}

} // namespace
