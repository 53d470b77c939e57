// What one load holds of its packages, and what a request through it gives beside the same request
// alone: the entries kept within the budget, one entry in hand and the readings of packages the load
// left for another, whatever the number of packages; a check (or Exists) and then a load of the same
// entry read the package once and are never refused where the load alone is served; entries behind a
// symbolic link and damage fail as alone; a head opens or fails by its package, entry and length
// alone, whatever the load read before.
#include "PackageEdits.h"
#include "Packages.h"
#include "SessionOutcomes.h"
#include "TestFolder.h"
#include "common/BoundedRun.h"

#include "assets/Loader.h"
#include "assets/PackageSession.h"
#include "assets/Sources/FileSystem.h"
#include "assets/Sources/PackageDirectory.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Orvelin::API::Assets;
using namespace ArborTest;

namespace {

std::unique_ptr<Source> OnDisk(const std::string& path)
{
    return std::unique_ptr<Source>(new Sources::FileSystem(path));
}

// A request of a load: an entry of one of its packages, read whole, or its first bytes, or checked
// (for its outcome alone, or as Exists asks before a load, holding it in the load's hand).
enum class Ask { Load, Head, Check, Exists };
struct Request
{
    std::size_t package;
    std::string entry;
    Ask ask = Ask::Load;
    std::uint64_t length = Sources::kWholeEntry; // of a head
};

// What a request through a directory gives: ExtractOutcome's text, or for a check CheckOutcome's.
std::string OutcomeThrough(Sources::PackageDirectory& directory, const Request& request)
{
    if (request.ask == Ask::Check || request.ask == Ask::Exists)
        return CheckOutcome(directory, request.entry, request.ask == Ask::Exists);
    return ExtractOutcome(directory, request.entry, request.ask == Ask::Head ? request.length : Sources::kWholeEntry);
}

// The load's directories on the packages, one budget for them all; each made when first asked.
class Load
{
public:
    Load(const std::vector<std::string>& packages, std::uint64_t budget)
        : packages(packages), keep(BudgetOf(budget)), directories(packages.size())
    {
    }

    Sources::PackageDirectory& Directory(std::size_t package)
    {
        if (!directories[package])
            directories[package].reset(new Sources::PackageDirectory(OnDisk(packages[package]), &keep));
        return *directories[package];
    }

    std::string Outcome(const Request& request) { return OutcomeThrough(Directory(request.package), request); }

    // Asks the request and lets go of what it gives at once, copying nothing; false where it failed.
    bool Ask(const Request& request)
    {
        Sources::PackageDirectory& directory = Directory(request.package);
        try {
            if (request.ask == Ask::Check || request.ask == Ask::Exists)
                directory.Extract(request.entry, false, Sources::kWholeEntry, request.ask == Ask::Exists);
            else
                Sources::Archive(directory, request.entry, request.ask == Ask::Head ? request.length : Sources::kWholeEntry);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    const std::vector<std::string>& packages;
    Sources::KeepBudget keep;
    std::vector<std::unique_ptr<Sources::PackageDirectory>> directories;
};

// The same request alone, through a directory of its own without a budget, as Loader::Load and
// Loader::Exists read.
std::string AloneOutcome(const std::string& package, const Request& request)
{
    Sources::PackageDirectory alone{OnDisk(package)};
    return OutcomeThrough(alone, request);
}

#ifndef ARBOR_TEST_UNDER_ASAN // the sanitizer's own memory makes resident figures meaningless

// The most memory the work made resident beyond what the process held when it began, in a child
// process, so that nothing the test program holds counts; 0 where the work did not return.
std::size_t PeakOf(const std::function<void()>& work)
{
    void* shared = ::mmap(nullptr, sizeof(std::size_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("no shared page");
    std::size_t* const peak = static_cast<std::size_t*>(shared);
    *peak = 0;
    // Free pages this process holds would serve the child's allocations without showing.
    ::malloc_trim(0);
    BoundedLimits limits;
    limits.addressSpaceBytes = std::size_t(16) << 30;
    limits.wallTime = std::chrono::minutes(5); // a hang's bound
    const BoundedResult result = RunBounded(
        [&] {
            RestartPeakResidentMemory();
            const std::size_t before = ResidentMemory();
            work();
            *peak = PeakResidentMemory() - before;
        },
        limits);
    EXPECT_EQ(ToString(result.outcome), std::string("returned")) << result.message;
    const std::size_t figure = *peak;
    ::munmap(shared, sizeof(std::size_t));
    return figure;
}

// What a load holds at once is its budget (the entries it keeps and the readings of packages it left
// for another), the entry in hand and a little: whatever the number of packages and the order, with
// entries too large to keep, asked for whole, by heads and by checks, every bytes handed out dropped
// at once. The entry in hand is measured alone in the same run: the largest entry asked for,
// decoded alone.
TEST(PackageHoldings, ALoadHoldsItsBudgetAndOneEntryInHand)
{
    const std::string folder = TestFolder();
    const std::uint64_t budget = 32u << 20;
    const std::size_t margin = 8u << 20;
    // Packages of three entries of zeros, a block each, no two of which fit the budget; and packages
    // whose first entry fills its block's dictionary, which the package's reading holds while the load
    // reads another package (five such entries fit the budget, their readings beside them fewer).
    const std::string zeros(24u << 20, '\0');
    std::vector<std::string> packages;
    for (unsigned k = 0; k < 3; ++k)
        packages.push_back(MakePackage(folder, "zeros-" + std::to_string(k) + ".verdalis",
                                       {{"e0.bin", zeros}, {"e1.bin", zeros}, {"e2.bin", zeros}},
                                       {"-m0=LZMA2", "-mx1", "-ms=off"}));
    for (unsigned k = 0; k < 16; ++k)
        packages.push_back(MakePackage(folder, "dictionary-" + std::to_string(k) + ".verdalis",
                                       {{"e0.txt", std::string(6u << 20, '\0')}, {"e1.txt", NumbersText(1000, k)}},
                                       {"-m0=LZMA2", "-mx1", "-md=8m", "-ms=on"}));
    const auto inTurn = [](std::size_t first, std::size_t count, std::vector<std::string> entries, Ask ask) {
        std::vector<Request> requests;
        for (const std::string& entry : entries)
            for (std::size_t p = first; p < first + count; ++p)
                requests.push_back({p, entry, ask, 1000});
        return requests;
    };
    std::vector<Request> mixed;
    for (std::size_t p : {0, 1, 2})
        for (const char* entry : {"e0.bin", "e1.bin"})
            for (Ask ask : {Ask::Head, Ask::Check, Ask::Exists, Ask::Load})
                mixed.push_back({p, entry, ask, 1000});
    const struct
    {
        const char* name;
        std::vector<Request> requests;
        Request largest; // alone, the control
    } shapes[] = {
        {"one package in archive order", inTurn(0, 1, {"e0.bin", "e1.bin", "e2.bin"}, Ask::Load), {0, "e0.bin"}},
        {"three packages in turn", inTurn(0, 3, {"e0.bin", "e1.bin", "e2.bin"}, Ask::Load), {0, "e0.bin"}},
        {"three packages backwards", inTurn(0, 3, {"e2.bin", "e1.bin", "e0.bin"}, Ask::Load), {0, "e0.bin"}},
        {"heads, checks and loads in turn", mixed, {0, "e0.bin"}},
        {"sixteen packages in turn", inTurn(3, 16, {"e0.txt", "e1.txt"}, Ask::Load), {3, "e0.txt"}},
        {"sixteen packages checked in turn", inTurn(3, 16, {"e0.txt", "e1.txt"}, Ask::Check), {3, "e0.txt"}},
        {"sixteen packages asked whether entries exist in turn", inTurn(3, 16, {"e0.txt", "e1.txt"}, Ask::Exists),
         {3, "e0.txt"}},
    };
    for (const auto& shape : shapes) {
        const std::size_t alone = PeakOf([&] {
            Sources::PackageDirectory directory{OnDisk(packages[shape.largest.package])};
            Sources::Archive(directory, shape.largest.entry);
        });
        const std::size_t peak = PeakOf([&] {
            Load load(packages, budget);
            for (const Request& request : shape.requests)
                if (!load.Ask(request))
                    throw std::runtime_error(request.entry + " failed");
        });
        EXPECT_GT(alone, zeros.size() / 4) << shape.name;
        EXPECT_LE(peak, budget + alone + margin)
            << shape.name << ": " << (peak >> 20) << " MiB at most, " << (alone >> 20) << " MiB alone";
    }
}

// The same through a load's session with its own budget of 256 MiB: two packages of two entries of
// 150 MiB, asked for in turn; one fits the budget, the others pass through the load's hand.
TEST(PackageHoldings, ASessionHoldsItsBudgetAndOneEntryInHand)
{
    const std::string folder = TestFolder();
    const std::string zeros(150u << 20, '\0');
    std::vector<std::string> packages;
    for (unsigned k = 0; k < 2; ++k)
        packages.push_back(MakePackage(folder, "zeros-" + std::to_string(k) + ".verdalis",
                                       {{"e0.bin", zeros}, {"e1.bin", zeros}}, {"-m0=LZMA2", "-mx1", "-ms=off"}));
    const Loader loader;
    const std::size_t alone = PeakOf([&] { std::unique_ptr<File>(loader.Load((packages[0] + "/e0.bin").c_str(), nullptr)); });
    const std::size_t peak = PeakOf([&] {
        PackageSession session;
        for (const char* entry : {"e0.bin", "e1.bin"})
            for (const std::string& package : packages)
                session.Load(loader, package + "/" + entry, nullptr);
    });
    EXPECT_LE(peak, Sources::KeepBudget::kBytes + alone + (8u << 20))
        << (peak >> 20) << " MiB at most, " << (alone >> 20) << " MiB alone";
}

#endif

// Past the budget, an Exists of an entry and then its load cost one reading of the package, as a 3dm
// reader asks for linked files by absolute names; a check for the entry's outcome alone (as a
// texture reader checks an entry whose first bytes are no image) holds nothing, and the load after
// it reads the entry again. Neither load is refused where the load alone is served. The entries
// follow one that fills the budget but for 2,000 bytes, and one that does not fit; each of them is
// asked for in one mix of requests, in archive order, then loaded.
TEST(PackageHoldings, AnExistsThenALoadReadThePackageOnce)
{
    const std::string folder = TestFolder();
    const std::uint64_t budget = 1u << 20;
    std::vector<StagedFile> files = {{"a.bin", std::string(budget - Sources::KeepBudget::kBytesPerEntry - 2000, '\0')},
                                     {"b.bin", RandomBytes(100000, 1)}};
    for (unsigned i = 1; i <= 5; ++i)
        files.push_back({"l" + std::to_string(i) + ".3dm", NumbersText(3000, i)});
    const std::vector<std::string> packages = {MakePackage(folder, "linked.verdalis", files, {"-ms=off"})};
    std::vector<std::string> order;
    for (const SltEntry& entry : ListWith7zz(packages[0]))
        order.push_back(entry.path);
    ASSERT_EQ(order, (std::vector<std::string>{"a.bin", "b.bin", "l1.3dm", "l2.3dm", "l3.3dm", "l4.3dm", "l5.3dm"}));
    const struct
    {
        const char* name;
        std::vector<Ask> before; // of the load
        bool loadReads;          // whether the load reads the package: nothing holds the entry
    } mixes[] = {{"exists", {Ask::Exists}, false},
                 {"exists twice", {Ask::Exists, Ask::Exists}, false},
                 {"head, exists", {Ask::Head, Ask::Exists}, false},
                 {"exists, head", {Ask::Exists, Ask::Head}, false},
                 {"load", {Ask::Load}, false},
                 // The Exists is answered from what the check told, reading nothing.
                 {"check, exists", {Ask::Check, Ask::Exists}, true},
                 {"check", {Ask::Check}, true},
                 {"head", {Ask::Head}, true},
                 {"head, check", {Ask::Head, Ask::Check}, true}};
    const std::string bytes = ReadWholeFile(packages[0]);
    for (const auto& mix : mixes) {
        std::uint64_t delivered = 0;
        Sources::KeepBudget keep = BudgetOf(budget);
        Sources::PackageDirectory directory{std::unique_ptr<Source>(new CountingSource(bytes, delivered)), &keep};
        ASSERT_EQ(DirectoryOutcome(directory, "a.bin", files[0].content), "read");
        ASSERT_EQ(DirectoryOutcome(directory, "b.bin", files[1].content), "read");
        for (std::size_t i = 2; i < files.size(); ++i) {
            const std::string where = std::string(mix.name) + ", then load " + files[i].path;
            for (std::size_t n = 0; n < mix.before.size(); ++n) {
                const Ask ask = mix.before[n];
                const std::uint64_t before = delivered;
                if (ask == Ask::Check || ask == Ask::Exists)
                    EXPECT_EQ(CheckOutcome(directory, files[i].path, ask == Ask::Exists), "opens") << where;
                else
                    EXPECT_EQ(ExtractOutcome(directory, files[i].path, ask == Ask::Head ? 100 : Sources::kWholeEntry),
                              (ask == Ask::Head ? "head " + files[i].content.substr(0, 100) : "whole " + files[i].content))
                        << where;
                // After a check, the Exists is answered from what the check told.
                if (ask == Ask::Exists && n > 0 && mix.before[n - 1] != Ask::Head) {
                    EXPECT_EQ(delivered, before) << where << ": the Exists read the package again";
                }
            }
            const std::uint64_t before = delivered;
            EXPECT_EQ(DirectoryOutcome(directory, files[i].path, files[i].content), "read") << where;
            if (!mix.loadReads) {
                EXPECT_EQ(delivered, before) << where << ": the package was read again";
            }
        }
    }

    // As the 3dm reader asks, through a session with its own budget: Exists, then Load.
    const std::uint64_t sessionBudget = Sources::KeepBudget::kBytes;
    files[0].content.assign(sessionBudget - Sources::KeepBudget::kBytesPerEntry - 2000, '\0');
    const std::string full = MakePackage(folder, "linked-full.verdalis", files, {"-ms=off", "-mx1"});
    const Loader loader;
    PackageSession session;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = full + "/" + files[i].path;
        EXPECT_TRUE(session.Exists(loader, path, nullptr)) << files[i].path;
        EXPECT_EQ(SessionOutcome(session, loader, path) == files[i].content, true) << files[i].path;
    }
}

// Past the budget, the entry a package served last is read again whatever the budget, where the
// load's hand let it go for an entry of another package: two packages asked for in turn, again and
// again; and an Exists answered from what the load knows (the entry opened before) is followed by
// the entry's load, which reads it again, backwards through entries the load could not keep.
TEST(PackageHoldings, TheEntryAPackageServedLastIsReadAgainWhateverTheBudget)
{
    const std::string folder = TestFolder();
    std::vector<StagedFile> files;
    for (unsigned i = 0; i < 4; ++i)
        files.push_back({"e" + std::to_string(i) + ".bin", RandomBytes(20000, i)});
    const std::vector<std::string> packages = {MakePackage(folder, "p.verdalis", files, {"-ms=off"}),
                                               MakePackage(folder, "q.verdalis", files, {"-ms=off"})};
    {
        Load load(packages, 1000); // keeps nothing
        for (unsigned round = 0; round < 6; ++round)
            for (std::size_t p : {0, 1})
                EXPECT_EQ(DirectoryOutcome(load.Directory(p), "e2.bin", files[2].content), "read")
                    << "round " << round << ", package " << p;
    }
    Load load(packages, 1000);
    for (const StagedFile& file : files)
        ASSERT_EQ(DirectoryOutcome(load.Directory(0), file.path, file.content), "read");
    ASSERT_EQ(DirectoryOutcome(load.Directory(1), "e0.bin", files[0].content), "read");
    for (std::size_t i = files.size() - 1; i-- > 0;) {
        EXPECT_EQ(CheckOutcome(load.Directory(0), files[i].path), "opens") << files[i].path;
        EXPECT_EQ(DirectoryOutcome(load.Directory(0), files[i].path, files[i].content), "read") << files[i].path;
    }
}

// Entries of a damaged block behind a symbolic link whose target libarchive reads with its header
// end as each alone ends: alone, libarchive reaches them by decoding what lies before them from the
// link on, so that past the damage their headers fail to read ("cannot open archive"), where in
// front of any link the entry's own data fails ("cannot extract file from archive"). The link
// stands before the damaged entries, between them, or after them, in one block or in blocks of their
// own; one byte is flipped in turn at 30 places spread over the packed data, and the entries are
// asked for in archive order, backwards, and the last alone, whole and by their first bytes.
TEST(PackageHoldings, EntriesBehindALinkAndDamageEndAsAlone)
{
    const std::string folder = TestFolder();
    const struct
    {
        const char* name;
        std::vector<StagedFile> files;
        std::vector<std::string> switches;
        std::vector<std::string> order; // in archive order, as 7zz packs them
    } layouts[] = {
        {"link before, one block",
         {{"a.txt", NumbersText(200000, 1)}, {"a2.txt", "a.txt", false, true}, {"b.txt", NumbersText(200000, 2)},
          {"c.txt", NumbersText(200000, 3)}},
         {"-snl", "-m0=LZMA2", "-ms=on"},
         {"a.txt", "a2.txt", "b.txt", "c.txt"}},
        {"link between, one block",
         {{"a.txt", NumbersText(200000, 1)}, {"b.txt", NumbersText(200000, 2)}, {"b2.txt", "a.txt", false, true},
          {"c.txt", NumbersText(200000, 3)}},
         {"-snl", "-m0=LZMA2", "-ms=on"},
         {"a.txt", "b.txt", "b2.txt", "c.txt"}},
        {"link after, one block",
         {{"a.txt", NumbersText(200000, 1)}, {"b.txt", NumbersText(200000, 2)}, {"c.txt", NumbersText(200000, 3)},
          {"c2.txt", "a.txt", false, true}},
         {"-snl", "-m0=LZMA2", "-ms=on"},
         {"a.txt", "b.txt", "c.txt", "c2.txt"}},
        {"link before, blocks of their own",
         {{"a.txt", NumbersText(200000, 1)}, {"a2.txt", "a.txt", false, true}, {"b.txt", NumbersText(200000, 2)},
          {"c.txt", NumbersText(200000, 3)}},
         {"-snl", "-m0=LZMA2", "-ms=off"},
         {"a.txt", "a2.txt", "b.txt", "c.txt"}},
        {"link before, stored",
         {{"a.txt", NumbersText(200000, 1)}, {"a2.txt", "a.txt", false, true}, {"b.txt", NumbersText(200000, 2)},
          {"c.txt", NumbersText(200000, 3)}},
         {"-snl", "-mx=0", "-ms=on"},
         {"a.txt", "a2.txt", "b.txt", "c.txt"}},
    };
    for (const auto& layout : layouts) {
        const std::string intact = MakePackage(folder, "intact.verdalis", layout.files, layout.switches);
        std::vector<std::string> order;
        for (const SltEntry& entry : ListWith7zz(intact))
            order.push_back(entry.path);
        ASSERT_EQ(order, layout.order) << layout.name;
        const std::string bytes = ReadWholeFile(intact);
        const std::size_t packedEnd = bytes.size() - HeaderDatabase(bytes).size();
        std::vector<std::string> files;
        for (const std::string& entry : order)
            if (entry.find('2') == std::string::npos)
                files.push_back(entry);
        std::vector<std::string> backwards(files.rbegin(), files.rend());
        for (unsigned place = 0; place < 30; ++place) {
            const std::size_t at = 32 + (packedEnd - 32) * (2 * place + 1) / 60;
            const std::vector<std::string> packages = {folder + "/damaged.verdalis"};
            WriteWholeFile(packages[0], Flipped(bytes, at, 1));
            for (const std::vector<std::string>* asked : {&files, &backwards}) {
                for (Ask ask : {Ask::Load, Ask::Head}) {
                    std::vector<std::vector<std::string>> orders = {*asked, {asked->back()}};
                    for (const std::vector<std::string>& names : orders) {
                        Load load(packages, Sources::KeepBudget::kBytes);
                        for (const std::string& name : names) {
                            const Request request{0, name, ask, 70000};
                            EXPECT_EQ(load.Outcome(request), AloneOutcome(packages[0], request))
                                << layout.name << ", byte " << at << " flipped: " << name
                                << (ask == Ask::Head ? " (head)" : "") << " after " << names.front();
                        }
                    }
                }
            }
        }
    }
}

// A head of an entry opens or fails by the package, the entry and the head's length alone, never by
// what the load read before: libarchive hands a stored entry out in pieces that end where the
// package's 1 MiB read blocks end, and checks its checksum with the piece that holds its last byte;
// a compressed one 64 KiB of decoded data at a time from its block's start. An entry of 220,000
// bytes, damaged at its byte 143,000, behind entries of several sizes (so that it lies inside one
// read block or across two), stored, Deflate and LZMA2; its heads about the damage, the read blocks
// and the 64 KiB pieces, asked for first, after the entry before it whole or by a head, and after
// the entry behind it.
TEST(PackageHoldings, AHeadOpensByItsPackageAlone)
{
    const std::string folder = TestFolder();
    const std::vector<std::vector<std::string>> methods = {{"-mx=0"}, {"-m0=Deflate"}, {"-m0=LZMA2"}};
    const std::uint64_t lengths[] = {1, 65536, 65537, 70000, 131072, 143000, 148000, 196608, 219999};
    for (const std::vector<std::string>& method : methods) {
        for (std::size_t before : {300000u, 900000u, 1000000u, 1048000u, 1048544u}) {
            std::vector<std::string> switches = method;
            switches.insert(switches.end(), {"-ms=off", "-mhc=off"});
            const std::vector<StagedFile> files = {
                {"a.bin", RandomBytes(before, 1)}, {"b.bin", RandomBytes(220000, 2)}, {"c.txt", NumbersText(5000, 3)}};
            const std::string intact = MakePackage(folder, "intact.verdalis", files, switches);
            const std::vector<SltEntry> entries = ListWith7zz(intact);
            ASSERT_EQ(entries.size(), 3u);
            ASSERT_EQ(entries[1].path, "b.bin");
            // Random bytes pack to about their size: the damage stands about as far into b's block.
            const std::size_t b = 32 + entries[0].packedSize;
            const std::vector<std::string> packages = {folder + "/damaged.verdalis"};
            WriteWholeFile(packages[0], Flipped(ReadWholeFile(intact), b + entries[1].packedSize * 143000 / 220000, 1));
            const std::string where = method.front() + ", b after " + std::to_string(before) + " bytes";
            const std::vector<std::vector<Request>> preludes = {
                {}, {{0, "a.bin"}}, {{0, "a.bin", Ask::Head, 100}}, {{0, "c.txt"}}, {{0, "a.bin"}, {0, "c.txt"}}};
            for (const std::uint64_t length : lengths) {
                const Request head{0, "b.bin", Ask::Head, length};
                const std::string alone = AloneOutcome(packages[0], head);
                for (const std::vector<Request>& prelude : preludes) {
                    for (const std::uint64_t budget : {std::uint64_t(64) << 20, std::uint64_t(1)}) {
                        Load load(packages, budget);
                        for (const Request& request : prelude)
                            load.Outcome(request);
                        EXPECT_EQ(load.Outcome(head), alone)
                            << where << ": head of " << length << " after " << prelude.size() << " requests, budget "
                            << budget;
                    }
                }
            }
        }
    }
}

// One random load: 1 to 4 packages, now and then 16 small ones, of 3 to 27 entries (empty, small, up
// to 200 KB; text or random bytes; now and then a symbolic link to another entry) in one of ten
// layouts, each damaged at up to three bytes of its packed data; their entries asked for in archive
// order, backwards, shuffled or shuffled with repeats, the packages one after another, in turn or
// mixed; a third of the requests heads of up to 70,000 bytes, a sixth checks (for the outcome alone,
// or as Exists asks);
// through a budget that holds everything, nothing, or some entries.
struct RandomLoad
{
    std::vector<std::string> packages;
    std::vector<std::vector<std::string>> entries; // of each package, in archive order
    std::uint64_t data = 0;                        // of all packages' entries, as a budget counts them
    std::vector<Request> requests;
    std::uint64_t budget = 0;
};

RandomLoad MakeRandomLoad(const std::string& folder, const std::string& name, std::mt19937& random)
{
    static const std::vector<std::vector<std::string>> layouts = {
        {"-ms=on"}, {"-ms=off"}, {"-ms=3f"}, {"-ms=e"}, {"-mx=0", "-ms=off"}, {"-mx=0", "-ms=on"},
        {"-m0=PPMd", "-ms=on"}, {"-m0=BZip2", "-ms=off"}, {"-m0=Deflate", "-ms=on"}, {"-m0=LZMA", "-ms=2f"}};
    RandomLoad load;
    const unsigned shape = random() % 10;
    const std::size_t packages = shape < 4 ? 1 : shape < 9 ? 2 + random() % 3 : 16;
    std::vector<std::vector<Request>> asked(packages);
    for (std::size_t p = 0; p < packages; ++p) {
        std::vector<StagedFile> files;
        const unsigned count = packages == 16 ? 3 + random() % 4 : 3 + random() % 25;
        for (unsigned i = 0; i < count; ++i) {
            const std::string path = "f" + std::to_string(i) + (random() % 2 ? ".txt" : ".bin");
            if (i > 0 && random() % 8 == 0) {
                files.push_back({path, files[random() % i].path, false, true});
                continue;
            }
            const std::size_t size = random() % 4 == 0 ? 0 : random() % 3 == 0 ? random() % 200000 : random() % 5000;
            files.push_back({path, random() % 2 ? NumbersText(size, i) : RandomBytes(size, i)});
            load.data += size + Sources::KeepBudget::kBytesPerEntry;
        }
        std::vector<std::string> switches = layouts[random() % layouts.size()];
        switches.insert(switches.end(), {"-snl", "-mhc=off"}); // the header database apart from the packed data
        const std::string package = name + "-" + std::to_string(p) + ".verdalis";
        std::string bytes = ReadWholeFile(MakePackage(folder, package, files, switches));
        const std::size_t packedEnd = bytes.size() - HeaderDatabase(bytes).size();
        for (unsigned flips = random() % 4; flips > 0 && packedEnd > 32; --flips)
            bytes = Flipped(bytes, 32 + random() % (packedEnd - 32), 1);
        load.packages.push_back(folder + "/damaged-" + package);
        WriteWholeFile(load.packages.back(), bytes);
        load.entries.emplace_back();
        for (const SltEntry& entry : ListWith7zz(folder + "/" + package))
            load.entries.back().push_back(entry.path);
        std::vector<std::string> names = load.entries.back();
        const unsigned order = random() % 4;
        if (order == 1)
            std::reverse(names.begin(), names.end());
        if (order >= 2)
            std::shuffle(names.begin(), names.end(), random);
        for (unsigned i = 0; order == 3 && i < count; ++i)
            names.push_back(names[random() % count]);
        for (const std::string& entry : names) {
            const unsigned kind = random() % 6;
            const Ask ask = kind < 2 ? Ask::Head : kind == 2 ? (random() % 2 ? Ask::Check : Ask::Exists) : Ask::Load;
            asked[p].push_back({p, entry, ask, random() % 70000});
        }
    }
    // The packages one after another, in turn, or mixed at random.
    const unsigned mix = random() % 3;
    std::vector<std::size_t> next(packages, 0);
    for (std::size_t left = 0; left < packages;) {
        std::size_t p = mix == 0 ? left : mix == 1 ? load.requests.size() % packages : random() % packages;
        while (next[p] == asked[p].size())
            p = (p + 1) % packages;
        load.requests.push_back(asked[p][next[p]++]);
        while (left < packages && next[left] == asked[left].size())
            ++left;
    }
    const std::uint64_t budgets[] = {64u << 20, 1, 10000, 100000, 300000};
    load.budget = budgets[random() % 5];
    return load;
}

// Random loads (fixed seeds): every request through one load ends as it does alone, whole, as a
// head or as a check, links and damage anywhere, the packages in any turn. The one exception is the
// refusal past the budget, which only an entry behind one asked for before in its package may meet,
// and not the entry its package served last (so not a load after a check of it), and only where the
// load's packages hold more than the budget.
TEST(PackageHoldings, RandomLoadsEndAsAlone)
{
    const std::string folder = TestFolder();
    const std::string refusal = "error: cannot extract file from archive: the package was read 2 times more";
    std::mt19937 random(64);
    for (unsigned n = 0; n < 40; ++n) {
        const std::string name = "random-" + std::to_string(n);
        const RandomLoad shape = MakeRandomLoad(folder, name, random);
        Load load(shape.packages, shape.budget);
        std::vector<std::size_t> furthest(shape.packages.size(), 0);  // asked for, in archive order
        std::vector<std::string> lastWhole(shape.packages.size());     // served whole or checked
        std::vector<bool> asked(shape.packages.size(), false);
        for (const Request& request : shape.requests) {
            const std::vector<std::string>& entries = shape.entries[request.package];
            const std::size_t at = std::find(entries.begin(), entries.end(), request.entry) - entries.begin();
            const std::string outcome = load.Outcome(request);
            const std::string where = name + "-" + std::to_string(request.package) + " (budget " +
                                      std::to_string(shape.budget) + "): " + request.entry +
                                      (request.ask == Ask::Head ? " to " + std::to_string(request.length)
                                      : request.ask == Ask::Load ? "" : " checked");
            if (outcome.rfind(refusal, 0) == 0) {
                EXPECT_TRUE(asked[request.package] && at <= furthest[request.package]) << where << ": not behind";
                EXPECT_NE(request.entry, lastWhole[request.package]) << where << ": served last";
                EXPECT_GT(shape.data, shape.budget) << where;
            } else {
                EXPECT_EQ(outcome, AloneOutcome(shape.packages[request.package], request)) << where;
            }
            if (outcome == "opens" || outcome.rfind("whole ", 0) == 0)
                lastWhole[request.package] = request.entry;
            furthest[request.package] = asked[request.package] ? std::max(furthest[request.package], at) : at;
            asked[request.package] = true;
        }
    }
}

} // namespace
