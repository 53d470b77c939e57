// One load's package session: entries open through it as Loader::Load opens them, in any order,
// however often and however spelt, the package read about once for those in archive order and once
// more for those behind, the entries kept within a budget and shared; an entry's head is its first
// bytes, refused as the whole entry is before its data; a package file that changed is read again.
#include "PackageEdits.h"
#include "Packages.h"
#include "SessionOutcomes.h"
#include "TestFolder.h"

#include "assets/Loader.h"
#include "assets/LoaderImpl.h"
#include "assets/PackageSession.h"
#include "assets/Sources/Archive.h"
#include "assets/Sources/PackageDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Orvelin::API::Assets;
using namespace ArborTest;

namespace {

// The names to ask a package for: what its listing gives, with names spelt as the listing does not
// and names no entry has.
std::vector<std::string> NamesToAsk(const Loader& loader, const std::string& package)
{
    std::vector<std::string> names = ListedNames(LoadOutcome(loader, package));
    const std::size_t listed = names.size();
    for (std::size_t i = 0; i < listed; ++i)
        names.push_back("./" + names[i]);
    names.push_back("no such entry");
    names.push_back("");
    return names;
}

// The orders a load may ask for entries in: as listed, backwards, every other one first, shuffled,
// and each name twice running.
std::vector<std::vector<std::string>> Orders(const std::vector<std::string>& names)
{
    std::vector<std::string> backwards(names.rbegin(), names.rend()), alternate, shuffled(names), twice;
    for (std::size_t start : {0, 1})
        for (std::size_t i = start; i < names.size(); i += 2)
            alternate.push_back(names[i]);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(54));
    for (const std::string& name : names)
        twice.insert(twice.end(), {name, name});
    return {names, backwards, alternate, shuffled, twice};
}

// A package of `count` text entries of 1,000 bytes ("d/0000.bin", ...), then "t1.png" and
// "t2.png", written with these 7zz switches and damaged as `damage` makes it from the package's
// bytes, its entries as 7zz lists them and their contents; written beside the others.
using DamageMaker = std::function<std::string(const std::string& bytes, const std::vector<SltEntry>& entries,
                                              const std::vector<StagedFile>& files)>;

struct DamagedPackage
{
    std::string path;
    std::vector<StagedFile> files; // in archive order
};

DamagedPackage MakeDamaged(const std::string& folder, const std::string& name, unsigned count,
                           const std::vector<std::string>& switches, const DamageMaker& damage)
{
    std::vector<StagedFile> files;
    char path[32];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "d/%04u.bin", i);
        files.push_back({path, NumbersText(1000, 100 + i)});
    }
    files.push_back({"t1.png", NumbersText(2000, 1)});
    files.push_back({"t2.png", NumbersText(2000, 2)});
    const std::string package = MakePackage(folder, name + ".intact", files, switches);
    const std::vector<SltEntry> entries = ListWith7zz(package);
    std::vector<StagedFile> ordered;
    for (const SltEntry& entry : entries)
        for (const StagedFile& file : files)
            if (file.path == entry.path)
                ordered.push_back(file);
    if (ordered.size() != files.size() || ordered[count].path != "t1.png")
        throw std::runtime_error("7zz packed " + name + " in another order");
    WriteWholeFile(folder + "/" + name, damage(ReadWholeFile(package), entries, ordered));
    return {folder + "/" + name, ordered};
}

// Where each entry's block is packed, for blocks of one entry and packed data right after the start
// header (as 7zz writes them): the offset of the block holding entries[i], or 0 for none.
std::vector<std::size_t> BlockOffsets(const std::vector<SltEntry>& entries)
{
    std::vector<std::size_t> offsets;
    std::size_t next = 32;
    for (const SltEntry& entry : entries) {
        offsets.push_back(entry.packedSize > 0 ? next : 0);
        next += entry.packedSize;
    }
    return offsets;
}

// Every other "d/" entry (the odd ones) damaged by `edit` at its block's offset.
DamageMaker EveryOther(std::function<std::string(std::string, std::size_t offset, const SltEntry&)> edit)
{
    return [edit](const std::string& bytes, const std::vector<SltEntry>& entries, const std::vector<StagedFile>&) {
        std::string damaged = bytes;
        const std::vector<std::size_t> offsets = BlockOffsets(entries);
        for (std::size_t i = 1; i < entries.size() && entries[i].path.rfind("d/", 0) == 0; i += 2)
            damaged = edit(damaged, offsets[i], entries[i]);
        return damaged;
    };
}

// The damage of the packages below: a stored entry's data, its stored checksum, packed data that
// decodes to an error, an LZMA2 stream whose first control byte is its end (it decodes to nothing),
// and a solid block damaged a quarter in.
const DamageMaker kStoredData = EveryOther([](std::string bytes, std::size_t offset, const SltEntry&) {
    return Flipped(bytes, offset + 500, 1);
});
const DamageMaker kStoredChecksum = [](const std::string& bytes, const std::vector<SltEntry>& entries,
                                       const std::vector<StagedFile>& files) {
    std::string database = HeaderDatabase(bytes);
    for (std::size_t i = 1; i < entries.size() && entries[i].path.rfind("d/", 0) == 0; i += 2) {
        const std::uint32_t crc = Crc32(files[i].content);
        const std::string stored(reinterpret_cast<const char*>(&crc), 4); // little-endian, as 7z stores it
        const std::size_t at = database.find(stored);
        if (at == std::string::npos)
            throw std::runtime_error("no checksum of " + files[i].path);
        database = Flipped(database, at, 1);
    }
    return ReplaceHeaderDatabase(bytes, database);
};
const DamageMaker kPackedData = EveryOther([](std::string bytes, std::size_t offset, const SltEntry& entry) {
    return Flipped(bytes, offset + entry.packedSize / 2, 8);
});
const DamageMaker kEndingEarly = EveryOther([](std::string bytes, std::size_t offset, const SltEntry&) {
    bytes.at(offset) = '\0';
    return bytes;
});
const DamageMaker kSolidBlock = [](const std::string& bytes, const std::vector<SltEntry>& entries,
                                   const std::vector<StagedFile>&) {
    return Flipped(bytes, 32 + entries.front().packedSize / 4, 16);
};

// Packages of several shapes: one block, a block per entry, blocks by extension, with entries
// behind 64 KiB multiples of their block, a damaged block between entries, and hand-made ones with
// names alike, links and names that do not convert.
std::vector<std::string> Packages(const std::string& folder)
{
    std::vector<StagedFile> files = {{"a/one.txt", NumbersText(3000, 1)},  {"a/two.bin", RandomBytes(65536, 2)},
                                     {"a/three.txt", NumbersText(10, 3)}, {"b/four.bin", RandomBytes(1000, 4)},
                                     {"b/empty.txt", ""},                  {"c/", ""}};
    std::vector<std::string> packages = {
        MakePackage(folder, "solid.verdalis", files, {"-m0=LZMA2", "-ms=on"}),
        MakePackage(folder, "blocks.verdalis", files, {"-m0=LZMA2", "-ms=off"}),
        MakePackage(folder, "kinds.verdalis", files, {"-m0=PPMd", "-ms=e"}),
    };
    // The middle entry's block damaged: the first opens, the middle fails, the last opens. The
    // middle one is small enough that a pass that read the first goes on through it to the last,
    // and meets the damage on the way. Its data stands after the first's 1,000 bytes, which do not
    // compress.
    const std::string damaged = MakePackage(
        folder, "damaged-middle.verdalis",
        {{"a.bin", RandomBytes(1000, 5)}, {"b.txt", NumbersText(50000, 6)}, {"c.txt", "after the damage"}},
        {"-m0=LZMA2", "-ms=off"});
    packages.push_back(Damage(damaged, "damaged-middle-block.verdalis", 32 + 1000 + 2000, 16));
    // Stored entries of a block each, three of them with their data damaged (their checksums fail,
    // the data runs on), and one solid block damaged half way (the entries from there on fail).
    std::vector<StagedFile> stored;
    for (unsigned i = 0; i < 10; ++i)
        stored.push_back({"e" + std::to_string(i) + ".txt", NumbersText(2000, i)});
    std::string damagedStored = MakePackage(folder, "stored-blocks.verdalis", stored, {"-mx=0", "-ms=off"});
    for (unsigned i : {2, 5, 6})
        damagedStored = Damage(damagedStored, "stored-blocks-damaged.verdalis", 32 + 2000 * i + 1000, 1);
    packages.push_back(damagedStored);
    std::vector<StagedFile> solid;
    for (unsigned i = 0; i < 10; ++i)
        solid.push_back({"e" + std::to_string(i) + ".bin", RandomBytes(3000, i)});
    const std::string solidBlock = MakePackage(folder, "solid-block.verdalis", solid, {"-m0=LZMA2", "-ms=on"});
    packages.push_back(Damage(solidBlock, "solid-block-damaged.verdalis", 32 + 3000 * 5 + 1500, 16));
    // An entry damaged far beyond its first bytes, whose heads open where the whole entry fails.
    const std::string longEntry = MakePackage(
        folder, "long-entry.verdalis", {{"a.txt", NumbersText(300000, 8)}, {"b.txt", "after"}}, {"-m0=LZMA2", "-ms=off"});
    packages.push_back(Damage(longEntry, "long-entry-damaged.verdalis", ReadWholeFile(longEntry).size() / 2, 16));
    // Six small entries, every other one damaged, before two sound ones; a solid block damaged a
    // quarter in before a block of its own.
    packages.push_back(MakeDamaged(folder, "few-checksums.verdalis", 6, {"-mx=0", "-ms=off", "-mhc=off"}, kStoredChecksum).path);
    packages.push_back(MakeDamaged(folder, "few-packed.verdalis", 6, {"-m0=LZMA2", "-ms=off"}, kPackedData).path);
    packages.push_back(MakeDamaged(folder, "few-ending-early.verdalis", 6, {"-m0=LZMA2", "-ms=off"}, kEndingEarly).path);
    packages.push_back(MakeDamaged(folder, "few-solid.verdalis", 6, {"-m0=LZMA2", "-ms=e"}, kSolidBlock).path);
    // Found by the package fuzz target: a damaged solid block whose entries after the damage stand
    // behind a link libarchive reads with its header (alone they fail reading it); an empty entry
    // with a block of its own between two blocks, which libarchive, once it decodes, sets up in
    // place of the next entry's block (alone that entry opens); and such blocks behind an entry
    // whose checksum fails at its first read, after which libarchive decodes on.
    for (const char* name : {"session-6fd57d716fd8.7z", "session-9f7d64d3481c.7z", "session-f80a0549f3ae.7z"}) {
        std::string found = ReadWholeFile(std::string(ARBOR_FIXTURES "/7z/fuzz/") + name);
        RestoreHeaderChecksums(found);
        WriteWholeFile(folder + "/" + name, found);
        packages.push_back(folder + "/" + name);
    }
    for (const char* name : {"names-alike.7z", "hello-then-long-link.7z", "lone-surrogate.7z", "link-target-24KiB.7z"})
        packages.push_back(std::string(ARBOR_FIXTURES "/7z/hostile/") + name);
    return packages;
}

TEST(PackageSession, EntriesOpenAsTheLoaderOpensThemInAnyOrder)
{
    const std::string folder = TestFolder();
    const Loader loader;
    for (const std::string& package : Packages(folder)) {
        const std::vector<std::string> names = NamesToAsk(loader, package);
        ASSERT_GT(names.size(), 2u) << package;
        for (const std::vector<std::string>& order : Orders(names)) {
            PackageSession session;
            for (const std::string& name : order) {
                const std::string path = package + "/" + name;
                EXPECT_EQ(SessionOutcome(session, loader, path), LoadOutcome(loader, path)) << path;
            }
            EXPECT_EQ(SessionOutcome(session, loader, package), LoadOutcome(loader, package)) << package;
        }
    }
}

// Heads (the first bytes, as the listing reader and texture images ask for them) and whole entries
// in any order through one session, each as it opens alone: a head then its whole entry goes on
// with the pass that read the head, a head of a kept entry is its first bytes.
TEST(PackageSession, HeadsAndWholeEntriesOpenAsAloneInAnyOrder)
{
    const std::string folder = TestFolder();
    const Loader loader;
    for (const std::string& package : Packages(folder)) {
        const std::vector<std::string> names = NamesToAsk(loader, package);
        for (const std::vector<std::string>& order : Orders(names)) {
            PackageSession session;
            for (const std::string& name : order) {
                const std::string path = package + "/" + name;
                for (const std::uint64_t length : {18u, 364u}) {
                    PackageSession alone;
                    EXPECT_EQ(HeadOutcome(session, path, length), HeadOutcome(alone, path, length)) << path;
                }
                EXPECT_EQ(SessionOutcome(session, loader, path), LoadOutcome(loader, path)) << path;
            }
        }
    }
}

// Every entry of a package of many, opened in archive order through one directory, reads the
// package about once: the header database once, and each block once as the pass goes forward.
// A new pass for each entry would read the header database again for each.
TEST(PackageSession, EntriesInArchiveOrderReadThePackageOnce)
{
    const std::string folder = TestFolder();
    std::vector<StagedFile> files;
    for (unsigned i = 0; i < 2000; ++i)
        files.push_back({"leaves/leaf" + std::to_string(10000 + i) + ".txt", NumbersText(200, i)});
    for (const char* solid : {"-ms=on", "-ms=off"}) {
        const std::string package = MakePackage(folder, std::string("leaves") + solid + ".verdalis", files, {solid});
        const std::string bytes = ReadWholeFile(package);
        std::uint64_t delivered = 0;
        Sources::PackageDirectory directory{std::unique_ptr<Source>(new CountingSource(bytes, delivered))};
        for (const StagedFile& file : files) {
            Sources::Archive entry(directory, file.path);
            std::string read(entry.GetLength(), '\0');
            entry.Read(0, reinterpret_cast<unsigned char*>(&read[0]), entry.GetLength());
            ASSERT_EQ(read, file.content) << solid << " " << file.path;
        }
        EXPECT_LT(delivered, 3 * bytes.size()) << solid;
    }
}

// The same entries out of archive order through a directory that keeps them for a load read the
// package no more than three times what archive order reads: once on the pass to the first entry
// asked for, once on the pass that keeps the entries behind it. So does one entry asked for by many
// spellings, or again and again. A new pass for each would read the header database again for each.
TEST(PackageSession, EntriesInAnyOrderAndSpellingReadThePackageAboutTwice)
{
    const std::string folder = TestFolder();
    std::vector<StagedFile> files;
    for (unsigned i = 0; i < 2000; ++i)
        files.push_back({"leaves/leaf" + std::to_string(10000 + i) + ".txt", NumbersText(200, i)});
    std::vector<std::size_t> inOrder, backwards, shuffled, last(2000, 1999);
    for (std::size_t i = 0; i < 2000; ++i)
        inOrder.push_back(i);
    backwards.assign(inOrder.rbegin(), inOrder.rend());
    shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(54));
    const struct Order
    {
        const char* name;
        const std::vector<std::size_t>& entries;
        bool spelt; // the n-th request spelt with n "./" in front
    } orders[] = {{"archive order", inOrder, false},
                  {"backwards", backwards, false},
                  {"shuffled", shuffled, false},
                  {"the last again and again", last, false},
                  {"the last by many spellings", last, true}};
    for (const char* solid : {"-ms=on", "-ms=off"}) {
        const std::string package = MakePackage(folder, std::string("leaves") + solid + ".verdalis", files, {solid});
        const std::string bytes = ReadWholeFile(package);
        std::uint64_t inArchiveOrder = 0;
        for (const Order& order : orders) {
            std::uint64_t delivered = 0;
            Sources::KeepBudget budget;
            Sources::PackageDirectory directory{std::unique_ptr<Source>(new CountingSource(bytes, delivered)), &budget};
            for (std::size_t n = 0; n < order.entries.size(); ++n) {
                const StagedFile& file = files[order.entries[n]];
                std::string name = file.path;
                for (std::size_t i = 0; order.spelt && i < n; ++i)
                    name = "./" + name;
                Sources::Archive entry(directory, name);
                std::string read(entry.GetLength(), '\0');
                entry.Read(0, reinterpret_cast<unsigned char*>(&read[0]), entry.GetLength());
                ASSERT_EQ(read, file.content) << solid << " " << order.name << " " << n;
            }
            if (&order == &orders[0])
                inArchiveOrder = delivered;
            EXPECT_LT(delivered, 3 * inArchiveOrder) << solid << " " << order.name;
        }
    }
}

// An entry opened again shares its bytes with the first File, and a head of it too: no second copy.
TEST(PackageSession, AnEntryOpenedAgainSharesItsBytes)
{
    const std::string folder = TestFolder();
    const std::string package = MakePackage(folder, "shared.verdalis", {{"a.txt", NumbersText(5000, 1)}}, {});
    const Loader loader;
    PackageSession session;
    const std::unique_ptr<File> first = session.Load(loader, package + "/a.txt", nullptr);
    const std::unique_ptr<File> again = session.Load(loader, package + "/./a.txt", nullptr);
    const PackageSession::Opened head = session.Open(package + "/a.txt", 18);
    ASSERT_NE(LoaderImpl::BytesOf(*first), nullptr);
    EXPECT_EQ(LoaderImpl::BytesOf(*first), LoaderImpl::BytesOf(*again));
    EXPECT_EQ(LoaderImpl::BytesOf(*first), LoaderImpl::BytesOf(*head.file));
    EXPECT_EQ(Bytes(*head.file), NumbersText(18, 1));
    EXPECT_FALSE(head.whole);
}

// A load keeps at most its budget of entries. Past it, a package is read at most twice more for the
// entries behind its reading that it could not keep, and such an entry that needs another reading is
// refused, saying why; those kept, and the entry served last, still open. In archive order no entry
// needs another reading.
TEST(PackageSession, PastTheBudgetAPackageIsReadAtMostTwiceMore)
{
    const std::string folder = TestFolder();
    std::vector<StagedFile> files;
    for (unsigned i = 0; i < 20; ++i)
        files.push_back({"e" + std::to_string(10 + i) + ".txt", NumbersText(16384, i)});
    const std::string package = MakePackage(folder, "budget.verdalis", files, {"-ms=on"});
    const std::string bytes = ReadWholeFile(package);
    const std::string refused = "cannot extract file from archive: the package was read 2 times more for entries "
                                "asked for out of order past the 65536 bytes of entries a load keeps";
    const auto outcome = [&](Sources::PackageDirectory& directory, std::size_t i) {
        return DirectoryOutcome(directory, files[i].path, files[i].content);
    };
    {
        std::uint64_t delivered = 0;
        Sources::KeepBudget keep = BudgetOf(64 << 10); // room for three entries
        Sources::PackageDirectory directory{std::unique_ptr<Source>(new CountingSource(bytes, delivered)), &keep};
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(outcome(directory, i), "read") << i;
        EXPECT_LT(delivered, 2 * bytes.size());
    }
    std::uint64_t delivered = 0;
    Sources::KeepBudget keep = BudgetOf(64 << 10);
    Sources::PackageDirectory directory{std::unique_ptr<Source>(new CountingSource(bytes, delivered)), &keep};
    // The first asked for (the last entry) is kept; the pass for the one before keeps the first two
    // entries and no more; the third and fourth asked for take the two passes past the budget. Each
    // is served again at once, though not kept.
    for (std::size_t i = files.size(); i-- > 0;) {
        const bool read = i >= files.size() - 4 || i < 2;
        EXPECT_EQ(outcome(directory, i), read ? "read" : refused) << i;
        EXPECT_EQ(outcome(directory, i), read ? "read" : refused) << i << " again";
    }
    for (std::size_t i : {std::size_t(0), std::size_t(1), files.size() - 1})
        EXPECT_EQ(outcome(directory, i), "read") << i;
    EXPECT_LT(delivered, 5 * bytes.size());
    EXPECT_LE(keep.used, keep.limit);
}

// Entries asked for at or ahead of where a load's reading of a package stands are read whatever
// the budget holds, in every block layout: a package whose large first entry does not fit the
// budget, the entries asked for after it lying behind entries nobody asks for (so that a new pass
// is cheaper than going on), asked for in archive order, each twice running, or by two spellings;
// with the budget not reached, just passed, far passed, and passed by another package of the load
// before this one is read.
TEST(PackageSession, EntriesAtOrAheadOfTheReadingAreReadWhateverTheBudget)
{
    const std::string folder = TestFolder();
    std::vector<StagedFile> files = {{"a/first.bin", RandomBytes(300000, 1)}};
    for (unsigned i = 0; i < 6; ++i) {
        files.push_back({"b/" + std::to_string(i) + "-skipped.bin", RandomBytes(100000, 10 + i)});
        files.push_back({"b/" + std::to_string(i) + "-wanted.txt", NumbersText(3000, 20 + i)});
    }
    // Two runs of 7zz: the second adds the second half in blocks of its own.
    const std::string twoRuns =
        "7zz a -bd -bso0 -ms=on \"$0\" a b/0* b/1* b/2* && 7zz a -bd -bso0 -ms=on \"$0\" b/3* b/4* b/5*";
    const std::vector<std::string> packages = {
        MakePackage(folder, "solid.verdalis", files, {"-ms=on"}),
        MakePackage(folder, "blocks.verdalis", files, {"-ms=off"}),
        MakePackage(folder, "stored.verdalis", files, {"-mx=0", "-ms=off"}),
        MakePackage(folder, "three-a-block.verdalis", files, {"-ms=3f"}),
        PackWith({"bash", "-c", twoRuns}, folder, "two-runs.verdalis", files),
    };
    const struct
    {
        const char* name;
        std::uint64_t limit;
        bool spentBefore; // another package of the load spends the budget first
    } budgets[] = {{"not reached", 64u << 20, false},
                   {"just passed", 300000 + Sources::KeepBudget::kBytesPerEntry - 1, false},
                   {"far passed", 1, false},
                   {"passed by another package", 300000 + Sources::KeepBudget::kBytesPerEntry, true}};
    for (const std::string& package : packages) {
        std::vector<const StagedFile*> wanted; // in archive order
        for (const SltEntry& entry : ListWith7zz(package))
            for (const StagedFile& file : files)
                if (file.path == entry.path && file.path.find("skipped") == std::string::npos)
                    wanted.push_back(&file);
        ASSERT_EQ(wanted.size(), 7u) << package;
        ASSERT_EQ(wanted.front()->path, "a/first.bin") << package;
        const std::string bytes = ReadWholeFile(package);
        for (const auto& budget : budgets) {
            for (const char* order : {"archive order", "each twice", "two spellings"}) {
                std::uint64_t delivered = 0;
                Sources::KeepBudget keep = BudgetOf(budget.limit);
                Sources::PackageDirectory other{std::unique_ptr<Source>(new CountingSource(bytes, delivered)), &keep};
                if (budget.spentBefore) {
                    ASSERT_EQ(DirectoryOutcome(other, files[0].path, files[0].content), "read");
                }
                Sources::PackageDirectory directory{std::unique_ptr<Source>(new CountingSource(bytes, delivered)), &keep};
                for (std::size_t n = 0; n < wanted.size(); ++n) {
                    const StagedFile& file = *wanted[n];
                    const std::string where = package + " " + budget.name + " " + order + " " + file.path;
                    EXPECT_EQ(DirectoryOutcome(directory, file.path, file.content), "read") << where;
                    if (std::string(order) == "each twice") {
                        EXPECT_EQ(DirectoryOutcome(directory, file.path, file.content), "read") << where;
                    } else if (std::string(order) == "two spellings") {
                        EXPECT_EQ(DirectoryOutcome(directory, "./" + file.path, file.content), "read") << where;
                    }
                }
            }
        }
    }
}

// Entries behind damaged ones, or in a damaged block, asked for against archive order cost a load
// a few readings of the package, as in archive order, not one for each damaged entry: a new pass
// goes on past an entry whose checksum fails, a block whose decoding failed is known to fail from
// there, and a request takes the skipping road after two failures on its way. Each package of N
// damaged entries is asked for the same entries backwards and forwards through one directory (a
// load), at N = 40 and 160: the bytes read of the package stay within a few times archive order's,
// and every entry ends as it does alone.
TEST(PackageSession, DamagedEntriesBeforeTheOnesAskedForCostAFewReadings)
{
    const std::string folder = TestFolder();
    // Which entries are asked for: t1 and t2 behind the damaged ones, every entry (where a pass can go
    // on past the damage), or the damaged block's.
    enum class Asked { LastTwo, All, Damaged };
    const struct
    {
        const char* name;
        std::vector<std::string> switches;
        DamageMaker damage;
        Asked asked;
    } shapes[] = {
        {"stored-data", {"-mx=0", "-ms=off"}, kStoredData, Asked::LastTwo},
        {"stored-data-all", {"-mx=0", "-ms=off"}, kStoredData, Asked::All},
        {"stored-checksum-all", {"-mx=0", "-ms=off", "-mhc=off"}, kStoredChecksum, Asked::All},
        {"packed-data", {"-m0=LZMA2", "-ms=off"}, kPackedData, Asked::LastTwo},
        {"ending-early", {"-m0=LZMA2", "-ms=off"}, kEndingEarly, Asked::LastTwo},
        {"solid-block", {"-m0=LZMA2", "-ms=e"}, kSolidBlock, Asked::LastTwo},
        {"solid-block-entries", {"-m0=LZMA2", "-ms=e"}, kSolidBlock, Asked::Damaged},
    };
    const Loader loader;
    for (const auto& shape : shapes) {
        for (unsigned count : {40u, 160u}) {
            const std::string name = std::string(shape.name) + "-" + std::to_string(count) + ".verdalis";
            const DamagedPackage package = MakeDamaged(folder, name, count, shape.switches, shape.damage);
            std::vector<const StagedFile*> asked;
            for (const StagedFile& file : package.files)
                if (shape.asked == Asked::All || (file.path.rfind("d/", 0) == 0) == (shape.asked == Asked::Damaged))
                    asked.push_back(&file);
            const std::string bytes = ReadWholeFile(package.path);
            std::uint64_t delivered[2] = {0, 0};
            for (int backwards : {0, 1}) {
                Sources::KeepBudget budget;
                Sources::PackageDirectory directory{
                    std::unique_ptr<Source>(new CountingSource(bytes, delivered[backwards])), &budget};
                for (std::size_t n = 0; n < asked.size(); ++n) {
                    const StagedFile& file = *asked[backwards ? asked.size() - 1 - n : n];
                    const std::string alone = LoadOutcome(loader, package.path + "/" + file.path);
                    const std::string outcome = DirectoryOutcome(directory, file.path, file.content);
                    EXPECT_EQ(outcome == "read" ? file.content : "error: " + outcome, alone)
                        << name << (backwards ? " backwards " : " forwards ") << file.path;
                }
            }
            // Backwards, the first pass behind the first entry asked for reads what lies before it once,
            // to keep it.
            EXPECT_LE(delivered[0], 3 * bytes.size()) << name << ": " << delivered[0] << " bytes read forwards";
            EXPECT_LE(delivered[1], delivered[0] + 3 * bytes.size())
                << name << ": " << delivered[1] << " bytes read backwards, " << delivered[0] << " forwards, of "
                << bytes.size();
        }
    }
}

// Past the budget a pass passes over entries it does not keep; one whose checksum is wrong (stored
// data, damaged) fails alone, and the rest of its block reads, as alone, also where a pass opening the
// block starts at it.
TEST(PackageSession, AnEntryPassedOverWithAWrongChecksumLeavesItsBlock)
{
    const std::string folder = TestFolder();
    const std::vector<StagedFile> files = {{"a.bin", RandomBytes(30000, 1)}, {"b.txt", NumbersText(3000, 2)},
                                           {"c.txt", NumbersText(3000, 3)}, {"d.txt", NumbersText(3000, 4)}};
    const std::string intact = MakePackage(folder, "blocks-of-three.verdalis", files, {"-mx=0", "-ms=3f", "-mhc=off"});
    ASSERT_EQ(ListWith7zz(intact).front().path, "a.bin");
    const std::string bytes = Flipped(ReadWholeFile(intact), 32 + 15000, 1);
    std::uint64_t delivered = 0;
    Sources::KeepBudget budget = BudgetOf(1);
    Sources::PackageDirectory directory{std::unique_ptr<Source>(new CountingSource(bytes, delivered)), &budget};
    EXPECT_EQ(DirectoryOutcome(directory, "d.txt", files[3].content), "read");
    EXPECT_EQ(DirectoryOutcome(directory, "b.txt", files[1].content), "read"); // a pass opening at a.bin
    EXPECT_EQ(DirectoryOutcome(directory, "c.txt", files[2].content), "read");
    EXPECT_EQ(DirectoryOutcome(directory, "a.bin", files[0].content), "cannot extract file from archive");
}

// A head is the entry's first bytes, and the whole entry where it is no longer; it is refused where
// the whole entry is refused before its data (a link, a folder, no such entry) and for damage in
// what libarchive decodes to hand it out. Other files open whole.
TEST(PackageSession, AnEntrysHeadIsItsFirstBytes)
{
    const std::string folder = TestFolder();
    const std::string text = NumbersText(100000, 7);
    const std::string package =
        MakePackage(folder, "heads.verdalis", {{"big.txt", text}, {"small.txt", "tiny"}, {"empty.txt", ""}, {"dir/", ""}},
                    {"-m0=LZMA2", "-ms=on"});
    const Loader loader;
    PackageSession session;
    for (const std::uint64_t length : {0ul, 1ul, 364ul, 99999ul, 100000ul, 100001ul})
        EXPECT_EQ(HeadOutcome(session, package + "/big.txt", length),
                  (length >= text.size() ? "whole " : "head ") + text.substr(0, length))
            << length;
    EXPECT_EQ(HeadOutcome(session, package + "/small.txt", 2), "head ti");
    EXPECT_EQ(HeadOutcome(session, package + "/small.txt", 4), "whole tiny");
    EXPECT_EQ(HeadOutcome(session, package + "/empty.txt", 0), "whole ");
    EXPECT_EQ(HeadOutcome(session, package + "/dir", 1), "error: cannot extract file from archive: the entry is a folder");
    EXPECT_EQ(HeadOutcome(session, package + "/gone.txt", 1), "error: file not found in archive");
    // The first entry of each of these names is a symbolic link, a folder.
    const std::string alike = ARBOR_FIXTURES "/7z/hostile/names-alike.7z";
    EXPECT_EQ(HeadOutcome(session, alike + "/l.txf", 1), "error: " + LoadOutcome(loader, alike + "/l.txf").substr(7));
    EXPECT_EQ(HeadOutcome(session, alike + "/l.txf", 1),
              "error: cannot extract file from archive: the entry is a symbolic link");
    EXPECT_EQ(HeadOutcome(session, alike + "/f.txf", 1), "error: cannot extract file from archive: the entry is a folder");
    WriteWholeFile(folder + "/disk.txt", "on disk");
    EXPECT_EQ(HeadOutcome(session, folder + "/disk.txt", 1), "whole on disk");

    // libarchive hands an entry out in pieces (64 KiB of decoded data at a time for most methods, a
    // stored entry whole) and checks its checksum with the last: a head is refused for damage in
    // the pieces it takes, and not for damage after them. The data stands right after the start
    // header, the header database after it.
    const std::string compressed =
        MakePackage(folder, "compressed.verdalis", {{"big.txt", NumbersText(300000, 8)}}, {"-m0=LZMA2"});
    const std::string damagedEnd =
        Damage(compressed, "damaged-end.verdalis", ReadWholeFile(compressed).size() / 2, 16);
    EXPECT_EQ(HeadOutcome(session, damagedEnd + "/big.txt", 364), "head " + NumbersText(364, 8));
    EXPECT_EQ(SessionOutcome(session, loader, damagedEnd + "/big.txt"), "error: cannot extract file from archive");
    const std::string stored = MakePackage(folder, "stored.verdalis", {{"big.txt", text}}, {"-mx=0"});
    const std::string damagedStored = Damage(stored, "damaged-stored.verdalis", 32 + text.size() - 10, 1);
    EXPECT_EQ(HeadOutcome(session, damagedStored + "/big.txt", 364), "error: cannot extract file from archive");
    // The pass that found the checksum wrong goes on to later entries, not further into this one:
    // libarchive still holds its piece, and a head of it is refused as alone.
    EXPECT_EQ(HeadOutcome(session, damagedStored + "/big.txt", 18), "error: cannot extract file from archive");

    // Where the head told that the entry is of no use, Check still gives the whole entry's error.
    const auto check = [&](const std::string& path) {
        try {
            session.Check(path);
            return std::string("opens");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(check(damagedEnd + "/big.txt"), "cannot extract file from archive");
    EXPECT_EQ(check(compressed + "/big.txt"), "opens");
    EXPECT_EQ(check(package + "/gone.txt"), "file not found in archive");
    EXPECT_EQ(check(folder + "/disk.txt"), "opens");
}

// Exists through a session answers as Loader::Exists: names on disk and in packages, missing ones,
// folders, links, damaged entries, listings, and names that climb out of the package they are named in.
TEST(PackageSession, ExistsAnswersAsTheLoader)
{
    const std::string folder = TestFolder();
    const Loader loader;
    const std::string compressed =
        MakePackage(folder, "exists.verdalis", {{"big.txt", NumbersText(300000, 8)}, {"dir/", ""}}, {"-m0=LZMA2"});
    const std::string damaged = Damage(compressed, "exists-damaged.verdalis", ReadWholeFile(compressed).size() / 2, 16);
    WriteWholeFile(folder + "/disk.txt", "on disk");
    const std::string alike = ARBOR_FIXTURES "/7z/hostile/names-alike.7z";
    const std::unique_ptr<File> inside(loader.Load((compressed + "/big.txt").c_str(), nullptr));
    const struct
    {
        std::string name;
        const File* parent;
    } cases[] = {{folder + "/disk.txt", nullptr},   {folder + "/gone.txt", nullptr}, {compressed + "/big.txt", nullptr},
                 {compressed + "/gone.txt", nullptr}, {compressed + "/dir", nullptr},  {compressed, nullptr},
                 {damaged + "/big.txt", nullptr},    {alike + "/l.txf", nullptr},      {"big.txt", inside.get()},
                 {"../../disk.txt", inside.get()},   {"/big.txt", inside.get()}};
    for (int round = 0; round < 2; ++round) {
        PackageSession session;
        for (const auto& c : cases) {
            if (round == 1) { // opened whole before
                try {
                    session.Load(loader, c.name, c.parent);
                } catch (const std::exception&) {
                }
            }
            EXPECT_EQ(session.Exists(loader, c.name, c.parent), loader.Exists(c.name.c_str(), c.parent)) << c.name;
        }
    }
}

// A package file that changed since the session read it is read again: replaced by another file
// (a new inode), rewritten in place with another size, or with the same size and another
// modification time. A package that failed fails again, until it changes.
TEST(PackageSession, AChangedPackageIsReadAgain)
{
    const std::string folder = TestFolder();
    const std::string first = MakePackage(folder, "first.verdalis", {{"a.txt", "first version"}}, {});
    const std::string second = MakePackage(folder, "second.verdalis", {{"a.txt", "second version"}}, {});
    const std::string third = MakePackage(folder, "third.verdalis", {{"a.txt", "third  version"}}, {});
    const std::string path = folder + "/package.verdalis";
    const Loader loader;
    PackageSession session;
    // Packages of one size, written at the same time, unless said otherwise.
    const auto write = [](const std::string& to, const std::string& from, time_t modified) {
        WriteWholeFile(to, ReadWholeFile(from));
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
    };
    ASSERT_EQ(ReadWholeFile(second).size(), ReadWholeFile(third).size());

    write(path, first, 1000000000);
    EXPECT_EQ(SessionOutcome(session, loader, path + "/a.txt"), "first version");
    write(path, second, 1000000000); // another size
    EXPECT_EQ(SessionOutcome(session, loader, path + "/a.txt"), "second version");
    write(path, third, 1000000001); // another time
    EXPECT_EQ(SessionOutcome(session, loader, path + "/a.txt"), "third  version");
    const std::string replacement = folder + "/replacement";
    write(replacement, second, 1000000001); // another file
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    EXPECT_EQ(SessionOutcome(session, loader, path + "/a.txt"), "second version");

    const std::string broken = ReadWholeFile(first).substr(0, 40);
    WriteWholeFile(path, broken);
    EXPECT_EQ(SessionOutcome(session, loader, path + "/a.txt"), "error: cannot open archive");
    EXPECT_EQ(SessionOutcome(session, loader, path + "/a.txt"), "error: cannot open archive");
    WriteWholeFile(path, ReadWholeFile(first));
    EXPECT_EQ(SessionOutcome(session, loader, path + "/a.txt"), "first version");
}

} // namespace
