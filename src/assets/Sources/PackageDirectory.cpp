#include "assets/Sources/PackageDirectory.h"

#include "assets/PathNames.h"
#include "assets/Sources/Archive.h"
#include "assets/Sources/Listing.h"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

// What a new pass costs beyond decoding the wanted entry's block up to it, in decoded bytes that
// cost as much: libarchive reads the header database again and walks the entries' headers up to
// the entry (about a microsecond an entry, what decoding 128 bytes takes), besides setting itself
// up.
const std::uint64_t kNewPassBytes = 64 << 10;
const std::uint64_t kNewPassBytesPerEntry = 128;

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return b > ~a ? ~std::uint64_t(0) : a + b; }

// A reading let go for the budget that held this much hands its freed pages back to the system.
const std::uint64_t kReturnedBytes = 1 << 20;

HeaderMap ReadDirectory(Source& package)
{
    Utf8Locale locale;
    HeaderMap map = CheckPackageHeader(package);
    if (!map.measured)
        return WalkHeaders(package);
    return map;
}

} // namespace

PackageDirectory::PackageDirectory(std::unique_ptr<Source> package, KeepBudget* budget)
    : package(std::move(package)), map(ReadDirectory(*this->package)), names(map), budget(budget),
      firstLinkRead(static_cast<std::size_t>(std::find(map.readWithHeader.begin(), map.readWithHeader.end(), true) -
                                             map.readWithHeader.begin()))
{
}

PackageDirectory::~PackageDirectory()
{
    if (!budget)
        return;
    Unidle();
    if (budget->reading == this)
        budget->reading = nullptr;
    if (budget->inHand.directory == this)
        budget->inHand = KeepBudget::InHand();
    budget->used -= charged;
}

// The load turns to this package: the reading of the package it leaves waits, where the budget
// holds it, and this package's reading, if it waited, is in use again.
void PackageDirectory::TakeReading()
{
    if (budget->reading == this)
        return;
    if (PackageDirectory* left = budget->reading)
        left->LeaveReading();
    Unidle();
    budget->reading = this;
}

void PackageDirectory::LeaveReading()
{
    assert(budget->reading == this && idleCharge == 0);
    budget->reading = nullptr;
    if (!pass)
        return;
    if (!pass->Started()) { // it read nothing, and holds nothing worth its place
        EndPass();
        return;
    }
    const std::uint64_t holds = pass->Holds();
    if (!MakeRoom(holds)) {
        LetReadingGo(holds);
        return;
    }
    idleCharge = holds;
    budget->used += holds;
    budget->idle.push_back(this);
}

void PackageDirectory::EndIdleReading()
{
    const std::uint64_t held = idleCharge;
    Unidle();
    LetReadingGo(held);
}

// Ends the pass, which held this much, for the budget. glibc keeps freed blocks below its mapping
// threshold (which rises to 32 MiB as large blocks are freed) for the process: a decoder's
// dictionary would stay resident beside the budget, so its pages go back to the system at once.
void PackageDirectory::LetReadingGo(std::uint64_t held)
{
    EndPass();
#ifdef __GLIBC__
    if (held >= kReturnedBytes)
        ::malloc_trim(0);
#endif
}

void PackageDirectory::Unidle()
{
    const auto found = std::find(budget->idle.begin(), budget->idle.end(), this);
    if (found == budget->idle.end())
        return;
    budget->idle.erase(found);
    budget->used -= idleCharge;
    idleCharge = 0;
}

// Whether the budget holds so many bytes more, after letting go of the readings that wait, the one
// left longest ago first, as far as needed.
bool PackageDirectory::MakeRoom(std::uint64_t bytes)
{
    assert(budget && budget->used <= budget->limit);
    if (bytes > budget->limit)
        return false;
    while (bytes > budget->limit - budget->used && !budget->idle.empty())
        budget->idle.front()->EndIdleReading();
    return bytes <= budget->limit - budget->used;
}

// The entry a name opens: the first in archive order whose name matches. Throws where there is
// none, or where that entry cannot be opened (a link, a folder, an entry libarchive's walk of the
// headers cannot reach, an entry beyond the entry budget).
std::size_t PackageDirectory::Resolve(const std::string& innerPath)
{
    const std::size_t entry = names.Find(EntryName(innerPath));
    if (entry == HeaderMap::kNoEntry)
        throw std::runtime_error(kNotFound);
    if (map.kinds[entry] == HeaderMap::Kind::Link)
        throw std::runtime_error(std::string(kCannotExtract) + kIsLink);
    if (map.kinds[entry] == HeaderMap::Kind::Folder)
        throw std::runtime_error(std::string(kCannotExtract) + kIsFolder);
    if (!map.Reachable(entry))
        throw std::runtime_error(kCannotOpenArchive);
    if (map.sizes[entry] > Archive::kEntrySizeBudget)
        throw std::runtime_error(kCannotExtract);
    return entry;
}

// The request answered from what the load knows of the entry: its kept bytes (or their first ones),
// its failure, or, where only a check is asked, that it decoded whole.
bool PackageDirectory::Served(std::size_t entry, bool keep, std::uint64_t limit, EntryBytes& served)
{
    const std::uint64_t size = map.sizes[entry];
    const std::uint64_t length = std::min(limit, size);
    if (budget && budget->inHand.directory == this && budget->inHand.entry == entry) {
        served = {budget->inHand.bytes, static_cast<unsigned>(length), limit >= size};
        return true;
    }
    const auto found = known.find(entry);
    if (found == known.end())
        return false;
    const Known& k = found->second;
    if (k.failure && length >= k.failsFrom)
        std::rethrow_exception(k.failure);
    if (k.bytes) {
        served = {k.bytes, static_cast<unsigned>(length), limit >= size};
        return true;
    }
    if (k.whole && !keep) {
        // An Exists answered so comes before the entry's load, which reads it again wherever the
        // reading stands, as the entry served last.
        served = {SharedBytes(), 0, limit >= size};
        lastServed = entry;
        return true;
    }
    return false;
}

// Whether the kept pass reaches the entry: ahead of it, or inside it, having read its first bytes
// as the request now reads them (kept, or only checked). Out of archive order it always goes on,
// as a new pass would decode what lies between too; in order where that costs no more than a new
// pass.
bool PackageDirectory::GoesOn(std::size_t entry, bool read) const
{
    if (!pass || !pass->Started() || pass->Entry() > entry)
        return false;
    if (pass->Entry() == entry)
        return pass->CurrentBegun() && pass->CanReadOn(read);
    if (pass->DecodesOnTheWay() && OutOfTurnWithin(pass->Entry(), entry))
        return false;
    return outOfOrder || GoesOnInOrder(entry);
}

// Whether an entry after `from`, up to `entry`, starts a folder libarchive does not set up in turn
// (HeaderMap::outOfTurn): a pass that decodes on across it reads another folder's output for it
// and for everything after, where alone libarchive sets up the entry's own folder.
bool PackageDirectory::OutOfTurnWithin(std::size_t from, std::size_t entry) const
{
    const auto after = std::upper_bound(map.outOfTurn.begin(), map.outOfTurn.end(), from);
    return after != map.outOfTurn.end() && *after <= entry;
}

// Whether the kept pass reaches the entry for no more work than a new pass. Until it has decoded
// data it notes what it passes over, which costs nothing; from then on it decodes the rest of its
// entry and every entry up to the wanted one, where a new pass reads the header database again
// and decodes the wanted entry's block from its start.
bool PackageDirectory::GoesOnInOrder(std::size_t entry) const
{
    if (!pass->Decoding())
        return true;
    std::uint64_t onTheWay = map.sizes[pass->Entry()] - pass->ReadOfCurrent();
    for (std::size_t i = pass->Entry() + 1; i < entry; ++i)
        onTheWay = Add(onTheWay, map.sizes[i]);
    const std::uint64_t newPass = kNewPassBytes + kNewPassBytesPerEntry * (map.Entries() + entry);
    if (onTheWay <= newPass)
        return true;
    // Adding up the block before the entry costs what a new pass's walk to it does: only where
    // going on might still be the cheaper.
    const bool inBlock = map.measured && map.folders[entry] != HeaderMap::kNoFolder;
    return inBlock && onTheWay <= Add(map.NotedBefore(entry), newPass);
}

EntryBytes PackageDirectory::Extract(const std::string& innerPath, bool keep, std::uint64_t limit, bool hold)
{
    Utf8Locale locale;
    if (budget)
        TakeReading();
    const std::size_t entry = Resolve(innerPath);
    EntryBytes served;
    if (Served(entry, keep, limit, served))
        return served;
    // A load reads what it only checks too where the bytes fit what it keeps, or where they are to be
    // held in hand, so that loading the entry next costs nothing; else, as alone, checked bytes pass
    // through a scratch block and nothing of them is held.
    const bool read = keep || (budget && (hold || Fits(map.sizes[entry])));
    // The entry in hand goes before another is read whole: a load holds one. A head is short, and
    // leaves it in hand.
    if (budget && read && limit >= map.sizes[entry])
        budget->inHand = KeepBudget::InHand();
    return Decode(entry, keep, limit, read);
}

EntryBytes PackageDirectory::Decode(std::size_t entry, bool keep, std::uint64_t limit, bool read)
{
    unsigned failuresOnTheWay = 0;
    if (GoesOn(entry, read)) {
        try {
            return Hand(entry, keep, ExtractAt(*pass, entry, read, limit, Passed()));
        } catch (const EntryFailure& failure) {
            Learn(failure);
            if (failure.entry == entry)
                std::rethrow_exception(failure.error);
            ++failuresOnTheWay;
        } catch (const std::runtime_error&) {
            // Damaged data on the way, or a block libarchive would not set up: a new pass passes
            // over what lies before the entry's block without decoding it.
            Spoil(pass->Entry());
            EndFailedPass();
            ++failuresOnTheWay;
        } catch (const SkipFault&) {
            EndPass();
        }
    } else if (entry < reach || (pass && pass->Started() && pass->Entry() >= entry)) {
        outOfOrder = outOfOrder || budget != nullptr;
    }
    return OnNewPass(entry, keep, limit, read, failuresOnTheWay);
}

// The entry on a new pass, and where that pass fails on its way out of archive order, on another
// that starts after the failure; after two failures on the way (or one where a pass failed before),
// on the skipping road, whose outcome is the entry's alone and which decodes no block before the
// entry's: however much damage lies before the entry, a request takes a few passes. Past the
// budget, the first pass for an entry behind the reading counts against the passes allowed.
EntryBytes PackageDirectory::OnNewPass(std::size_t entry, bool keep, std::uint64_t limit, bool read,
                                       unsigned failuresOnTheWay)
{
    // The entry this package served last is read again wherever the reading stands: it left the
    // load's hand for an entry of another package.
    if (entry < reach && entry != lastServed)
        CountPassBehind();
    bool alone = false;
    for (;; ++failuresOnTheWay) {
        // A failure on the way may have told the entry's outcome: a block that failed before it.
        EntryBytes served;
        if (failuresOnTheWay > 0 && Served(entry, keep, limit, served))
            return served;
        alone = alone || failuresOnTheWay >= kFailuresBeforeSkipping;
        const Road road = alone ? Road() : RoadTo(entry);
        try {
            return Hand(entry, keep, ExtractOnNewPass(*package, map, entry, read, limit, pass, road, Passed()));
        } catch (const EntryFailure& failure) {
            const bool again = std::binary_search(spoiled.begin(), spoiled.end(), failure.entry);
            Learn(failure);
            if (failure.entry == entry)
                std::rethrow_exception(failure.error);
            alone = alone || again;
        } catch (const std::runtime_error&) {
            const std::size_t at = pass && pass->Started() ? pass->Entry() : 0;
            EndFailedPass(); // a failed pass goes no further
            if (road.Skipping()) {
                Record(EntryFailure{entry, 0, std::current_exception()});
                throw;
            }
            alone = alone || std::binary_search(spoiled.begin(), spoiled.end(), at);
            Spoil(at);
        } catch (...) {
            EndPass();
            throw;
        }
    }
}

// The skipping road in archive order, and for an entry in or after a block where a pass failed on
// its way; otherwise the road that opens the block of the first entry with data not known yet,
// after the last such failure, so that a pass decodes and keeps what the load has not read.
Road PackageDirectory::RoadTo(std::size_t entry) const
{
    if (!outOfOrder)
        return Road();
    if (!map.measured)
        return spoiled.empty() ? OpeningRoad(map, 0) : Road();
    const auto after = std::upper_bound(spoiled.begin(), spoiled.end(), entry);
    const bool failedBefore = after != spoiled.begin();
    const std::size_t last = failedBefore ? *(after - 1) : 0;
    const auto inLastBlock = [&](std::size_t i) {
        return failedBefore && (i == last || (map.folders[i] != HeaderMap::kNoFolder && map.folders[i] == map.folders[last]));
    };
    if (inLastBlock(entry))
        return Road();
    // A road that opens a block decodes on from there: not across a folder set up out of turn.
    std::size_t from = failedBefore ? last + 1 : 0;
    const auto turn = std::upper_bound(map.outOfTurn.begin(), map.outOfTurn.end(), entry);
    if (turn != map.outOfTurn.begin())
        from = std::max(from, *(turn - 1));
    for (std::size_t i = from; i < entry; ++i) {
        if (map.folders[i] == HeaderMap::kNoFolder || inLastBlock(i))
            continue;
        const auto found = known.find(i);
        if (found == known.end() || !(found->second.whole || found->second.failure))
            return OpeningRoad(map, i);
    }
    return map.folders[entry] == HeaderMap::kNoFolder ? Road() : OpeningRoad(map, entry);
}

// Past the budget, a load reads a package a bounded number of times more for entries behind its
// reading; the refusal says so, with the budget.
void PackageDirectory::CountPassBehind()
{
    if (!spent)
        return;
    if (passesPastBudget == kPassesPastBudget)
        throw std::runtime_error(std::string(kCannotExtract) + ": the package was read " +
                                 std::to_string(kPassesPastBudget) + " times more for entries asked for out of order past the " +
                                 std::to_string(budget->limit) + " bytes of entries a load keeps");
    ++passesPastBudget;
}

// Where the load's reading of the package stands: at the entry the pass stands at, or after it once
// read whole.
void PackageDirectory::NoteReach()
{
    if (pass && pass->Started())
        reach = pass->Entry() + (pass->CurrentWhole() ? 1 : 0);
}

void PackageDirectory::EndPass()
{
    NoteReach();
    pass.reset();
}

// The pass failed on its way: where it failed decoding data, what lies after that place in the
// entry's block cannot be decoded either.
void PackageDirectory::EndFailedPass()
{
    if (pass && pass->Started() && pass->DataFailed())
        FailRestOfBlock(pass->Entry(), std::current_exception());
    EndPass();
}

// The wanted entry's bytes, kept where they are whole and fit; whole bytes are the load's entry in
// hand, kept or not, so that the entry asked for again at once is served whatever the budget.
EntryBytes PackageDirectory::Hand(std::size_t entry, bool keep, Decoded data)
{
    NoteReach();
    SharedBytes bytes = Share(std::move(data.bytes));
    if (data.whole && budget) {
        if (bytes) {
            KeepShared(entry, bytes, data.size);
            budget->inHand = {this, entry, bytes};
        }
        lastServed = entry;
        known[entry].whole = true;
    }
    if (!keep)
        return {SharedBytes(), 0, data.whole};
    return {std::move(bytes), data.size, data.whole};
}

// A failure in an entry's own data, the wanted entry's or one passed: its outcome. Where the pass
// ends with it, what lies after it in its block fails too, and later passes start after it.
void PackageDirectory::Learn(const EntryFailure& failure)
{
    Record(failure);
    if (pass && pass->GoesOnAfterFailure()) {
        NoteReach();
        return;
    }
    FailRestOfBlock(failure.entry, failure.error);
    EndPass();
    Spoil(failure.entry);
}

void PackageDirectory::Record(const EntryFailure& failure)
{
    Known& k = known[failure.entry];
    if (!k.failure || failure.length < k.failsFrom) {
        k.failure = failure.error;
        k.failsFrom = failure.length;
    }
}

// libarchive decodes a block from its start, so every entry after the place where decoding failed
// fails as soon as a byte of it is read, alone as on any pass: a damaged block is known after one
// try. (Entries without data stand between those of a block.) That holds for entries before the
// first symbolic link whose target libarchive reads with its header, wherever the link stands:
// alone, libarchive reaches an entry behind such a link by decoding all it passes over from the
// link on, so that past the damage the entry's own header fails to read, with another error.
void PackageDirectory::FailRestOfBlock(std::size_t entry, const std::exception_ptr& error)
{
    if (!map.measured || map.folders[entry] == HeaderMap::kNoFolder)
        return;
    const std::uint32_t folder = map.folders[entry];
    for (std::size_t i = entry + 1; i < map.Entries() && i < firstLinkRead &&
                                    (map.folders[i] == folder || map.folders[i] == HeaderMap::kNoFolder);
         ++i) {
        const auto found = known.find(i);
        if (map.folders[i] == folder && (found == known.end() || !found->second.whole))
            Record(EntryFailure{i, 1, error});
    }
}

void PackageDirectory::Spoil(std::size_t entry)
{
    spoiled.insert(std::upper_bound(spoiled.begin(), spoiled.end(), entry), entry);
}

// Whether an entry of this size fits what the load keeps, the passes that wait let go if need be.
bool PackageDirectory::Fits(std::uint64_t size) const
{
    std::uint64_t waiting = 0;
    for (const PackageDirectory* idle : budget->idle)
        waiting += idle->idleCharge;
    return size <= budget->limit && size + KeepBudget::kBytesPerEntry <= budget->limit - (budget->used - waiting);
}

void PackageDirectory::KeepShared(std::size_t entry, const SharedBytes& bytes, std::uint64_t size)
{
    if (!MakeRoom(size + KeepBudget::kBytesPerEntry)) {
        spent = true;
        return;
    }
    const std::uint64_t cost = size + KeepBudget::kBytesPerEntry;
    Known& k = known[entry];
    k.bytes = bytes;
    k.whole = true;
    budget->used += cost;
    charged += cost;
}

bool PackageDirectory::Wants(std::size_t entry, std::uint64_t size)
{
    if (map.kinds[entry] != HeaderMap::Kind::File || known.count(entry) > 0)
        return false;
    if (!MakeRoom(size + KeepBudget::kBytesPerEntry)) {
        spent = true;
        return false;
    }
    return true;
}

void PackageDirectory::Keep(std::size_t entry, Decoded data)
{
    KeepShared(entry, Share(std::move(data.bytes)), data.size);
}

void PackageDirectory::Failed(const EntryFailure& failure)
{
    Record(failure);
}

// Each name as loading resolves it, once: the first entry of a name decides, and the name is
// listed where that entry is a file or a folder. Links, entries libarchive's walk of the headers
// cannot reach (HeaderMap::unreachableFrom), and names that are not to be had in UTF-8 cannot be
// opened; a name of the package's top (some writers store the folder they packed as ".") is no
// entry. An entry beyond the entry budget is listed: it is there, and loading it says why it is
// refused. Nothing is decoded: libarchive only reads the header database, as it does before any
// entry, so that a package is listed only where libarchive opens it (the header check reads what
// libarchive reads, but libarchive is the judge), and lets it go before the listing is written.
EntryBytes PackageDirectory::List()
{
    if (budget) {
        TakeReading();
        budget->inHand = KeepBudget::InHand(); // the listing is the thing in hand now
    }
    if (map.measured && map.Entries() > 0 && map.Reachable(0) && !(pass && pass->Started())) {
        Utf8Locale locale;
        PackagePass opened(*package, map, Road());
        opened.Next();
    }
    ListingWriter listing(map.names.size() + kListingBytesPerEntry * map.Entries());
    names.Reserve(map.Entries());
    for (std::size_t i = 0; i < map.Entries(); ++i) {
        if (!names.IsFirstOfName(i))
            continue;
        const HeaderMap::Kind kind = map.kinds[i];
        if (kind == HeaderMap::Kind::Link || !map.Reachable(i))
            continue;
        listing.Add(names.Normalised(i), kind == HeaderMap::Kind::Folder);
    }
    if (listing.Size() > Archive::kEntrySizeBudget)
        throw std::runtime_error(kCannotOpenArchive);
    Decoded data = listing.Take();
    return {Share(std::move(data.bytes)), data.size, true};
}

}}}} // namespace Orvelin::API::Assets::Sources
