#pragma once
#include "assets/Source.h"
#include "assets/Sources/ArchiveHeader.h"
#include "assets/Sources/Memory.h"
#include "assets/Sources/NameIndex.h"
#include "assets/Sources/PackagePass.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// An entry's bytes (or the listing's) as a directory hands them out: shared, not copied. `size` of
// them are the entry, or its first bytes where `whole` is false.
struct EntryBytes
{
    SharedBytes bytes;
    unsigned size = 0;
    bool whole = true;
};

class PackageDirectory;

// What one load holds of its packages, all its packages together, beside their directories: the
// entries it keeps and the readings of packages it left for another, within `limit` (the entries'
// bytes and a little for each; a reading as much as PackagePass::Holds says), and the one entry in
// hand. The limit is far more than the textures of an ordinary package take (a hundred 2048 x 2048
// JPEG textures are some 100 MiB); a load that needs more only loses speed where it asks for
// entries out of order or goes back and forth between packages (PackageDirectory).
struct KeepBudget
{
    static constexpr std::uint64_t kBytes = std::uint64_t(256) << 20;
    static constexpr std::uint64_t kBytesPerEntry = 64;

    std::uint64_t limit = kBytes;
    std::uint64_t used = 0;

    // The entry the load served whole last, of whichever package, kept or not: held until the load
    // decodes another entry whole, so that it is served again at once whatever the budget.
    struct InHand
    {
        const PackageDirectory* directory = nullptr;
        std::size_t entry = 0;
        SharedBytes bytes;
    } inHand;
    // The package whose reading the load uses now, and those whose readings it left and keeps, the
    // one left longest ago first.
    PackageDirectory* reading = nullptr;
    std::vector<PackageDirectory*> idle;
};

// A 7z package's entries as opening them by name finds them: its header directory, read once (the
// header check's map, or libarchive's walk where the check cannot measure the package), names
// resolved through a NameIndex, and the libarchive pass that decoded an entry last, kept where it
// stopped. libarchive reads a package only front to back, and each new pass reads the header
// database again and walks the entries' headers up to the one wanted.
//
// Without a budget the directory serves one request, as the Loader's own Load and Exists make it.
// With one, it serves a load, keeping within the budget the whole entries it decodes (those asked
// for, and those a pass decodes on its way, which libarchive decodes anyway once it has decoded
// data) and hands their bytes out shared, so that an entry asked for again, by any spelling, is
// not decoded again. A request behind the pass (or for the entry it read whole) first takes a new
// pass on the skipping road, which notes the entries before the wanted one without decoding them;
// from then on the load is out of archive order, and new passes decode and keep what they pass
// from the first block holding an entry not known yet. Requests ahead go on from the pass: in
// archive order as long as that decodes no more than a new pass would, out of order always. So the
// entries a load asks for cost about one reading of the package for the first pass and one for
// those behind it, in any order. Past the budget (an entry decoded whole that could not be kept),
// the directory makes at most kPassesPastBudget further passes for entries behind the reading; a
// request behind it that needs another is refused, saying so. An entry at or ahead of the reading
// is never refused for the budget, nor is the entry the package served last.
//
// What the load holds beyond the budget is one entry: the entry served last, of all its packages
// (a check for an Exists reads the entry into it too, so that loading it next costs nothing), let
// go before another is read whole. When the load turns to another package, the reading (the pass)
// of the package it leaves is kept only where the budget holds it beside the entries kept; entries
// go first, and readings kept longest go first. A package whose reading went is read again from
// where its reading stood: entries at or ahead of it are not refused.
//
// Outcomes are those of opening each entry alone. A failure inside an entry's own data is that
// entry's outcome on any pass (every pass decodes its block from the start), kept with it; where
// decoding failed, every entry after that place in the block fails too, and is known to. A wrong
// checksum ends only its entry: the pass goes on. A failure on the way to an entry (damage in an
// earlier block, a block libarchive cannot set up) says nothing of the entry, which is read on a
// new pass that passes over the damage, and later passes that decode what they pass start after
// it; a request meets at most kFailuresBeforeSkipping of them before the skipping road.
//
// Entries are found and fail as Archive describes. Each object serves one thread.
class PackageDirectory final : private PassedEntries
{
public:
    static constexpr unsigned kPassesPastBudget = 2;
    // Failures on the way to an entry after which it is read on the skipping road.
    static constexpr unsigned kFailuresBeforeSkipping = 2;

    // Reads the package's directory; throws "cannot open archive" where it cannot be read (as
    // opening any entry would). Takes the package over. The budget, where given, outlives the
    // directory.
    explicit PackageDirectory(std::unique_ptr<Source> package, KeepBudget* budget = nullptr);
    ~PackageDirectory();
    PackageDirectory(const PackageDirectory&) = delete;
    PackageDirectory& operator=(const PackageDirectory&) = delete;

    // The entry an inner path names, decoded whole or, where it is longer, its first `limit`
    // bytes (EntryBytes::whole tells); without `keep` only checked (no bytes). A head is refused
    // for what refuses the whole entry before its data, and for damage within it. A checked entry
    // that does not fit the budget is held in the load's hand where `hold` asks it (as an Exists
    // before a load does), else read through and let go.
    EntryBytes Extract(const std::string& innerPath, bool keep, std::uint64_t limit = kWholeEntry, bool hold = false);

    // The package's listing.
    EntryBytes List();

private:
    // What the load knows of an entry it has decoded.
    struct Known
    {
        SharedBytes bytes;              // the whole entry, where kept
        bool whole = false;             // it was decoded whole without a failure
        std::exception_ptr failure;     // its own data failed ...
        std::uint64_t failsFrom = 0;    // ... read this far or further
    };

    void TakeReading();
    void LeaveReading();
    void EndIdleReading();
    void LetReadingGo(std::uint64_t held);
    void Unidle();
    bool MakeRoom(std::uint64_t bytes);
    std::size_t Resolve(const std::string& innerPath);
    bool Served(std::size_t entry, bool keep, std::uint64_t limit, EntryBytes& served);
    bool GoesOn(std::size_t entry, bool read) const;
    bool GoesOnInOrder(std::size_t entry) const;
    bool OutOfTurnWithin(std::size_t from, std::size_t entry) const;
    EntryBytes Decode(std::size_t entry, bool keep, std::uint64_t limit, bool read);
    EntryBytes OnNewPass(std::size_t entry, bool keep, std::uint64_t limit, bool read, unsigned failuresOnTheWay);
    Road RoadTo(std::size_t entry) const;
    void CountPassBehind();
    void NoteReach();
    void EndPass();
    void EndFailedPass();
    EntryBytes Hand(std::size_t entry, bool keep, Decoded data);
    void Learn(const EntryFailure& failure);
    void Record(const EntryFailure& failure);
    void FailRestOfBlock(std::size_t entry, const std::exception_ptr& error);
    void Spoil(std::size_t entry);
    bool Fits(std::uint64_t size) const;
    void KeepShared(std::size_t entry, const SharedBytes& bytes, std::uint64_t size);
    PassedEntries* Passed() { return budget ? this : nullptr; }

    bool Wants(std::size_t entry, std::uint64_t size) override;
    void Keep(std::size_t entry, Decoded data) override;
    void Failed(const EntryFailure& failure) override;

    const std::unique_ptr<Source> package;
    const HeaderMap map;
    NameIndex names;
    std::unique_ptr<PackagePass> pass; // the pass that decoded an entry last, or none
    KeepBudget* const budget;          // null: nothing is kept
    std::unordered_map<std::size_t, Known> known;
    std::size_t lastServed = HeaderMap::kNoEntry; // the entry served whole last, kept or not
    std::uint64_t charged = 0;          // of the budget, for the entries kept here
    std::uint64_t idleCharge = 0;       // of the budget, for the pass while the load reads elsewhere
    std::size_t firstLinkRead = 0;      // the first link whose target libarchive reads with its header
    bool outOfOrder = false;            // a request came behind the pass
    bool spent = false;                 // an entry decoded whole could not be kept
    unsigned passesPastBudget = 0;
    std::size_t reach = 0;              // entries before it lie behind the load's reading
    std::vector<std::size_t> spoiled;   // entries where a pass failed on its way, ascending
};

}}}} // namespace Orvelin::API::Assets::Sources
