#pragma once
// One pass of libarchive over a 7z package: its entries in archive order, front to back, each
// passed over or decoded. libarchive reads a package no other way, so an entry behind a pass's
// position needs a new pass, which reads the package's header database again.
#include "assets/Source.h"
#include "assets/Sources/ArchiveHeader.h"
#include "assets/Sources/Memory.h"

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

struct archive;
struct archive_entry;

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

constexpr const char* kNotFound = "file not found in archive";
constexpr const char* kCannotExtract = "cannot extract file from archive";
// A link's data is the path it points to, and a folder has none: neither is read as an empty
// file, but refused with the text of any other failed extraction and one of these after it.
constexpr const char* kIsLink = ": the entry is a symbolic link";
constexpr const char* kIsFolder = ": the entry is a folder";

// As much of an entry as is read: all of it, or no more than its first bytes.
constexpr std::uint64_t kWholeEntry = std::numeric_limits<std::uint64_t>::max();

// Bytes of an entry or of the listing.
struct Decoded
{
    OwnedBytes bytes;
    unsigned size = 0;
    bool whole = true; // false for the first bytes of a longer entry
};

// libarchive converts entry names through the current locale; under the C locale names beyond
// ASCII come back empty. A UTF-8 locale for this thread only, for the life of one piece of work
// with libarchive; it is made once for the process and kept, as loading it costs more than
// opening a small package.
class Utf8Locale
{
public:
    Utf8Locale();
    ~Utf8Locale();
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous = locale_t(0);
};

// How the entries before the one wanted are passed over.
//
// libarchive passes over an entry by noting its size as long as it has decoded no data; the entry
// read next then has its block decoded from the start, the noted bytes thrown away, and no other
// block is touched. libarchive 3.6 (Debian 12) has a fault there: when the noted bytes end
// exactly where one of its output buffers ends (every 64 KiB for most methods), it reports the
// entry read next as truncated. So the fault needs noted bytes in the same block before the
// first entry whose data libarchive reads: the wanted entry, or a symbolic link before it, whose
// target libarchive reads with its header. Where the header check measured the package, it tells
// before anything is decoded whether that read would meet the fault; the work then starts on a
// road that opens that block at its first entry with data instead: reading its first bytes has
// libarchive decode the block from the start, and from then on it passes over every entry by
// decoding it, noting nothing, so the block is decoded once. The entries of earlier blocks are
// still noted, which costs nothing while no data has been decoded, so a damaged earlier block
// does not hide the entry. Where the check could not measure the package, the fault is only
// known by its symptom, and the work is done once more on a road that opens the first block
// with data.
//
// Once libarchive has read a link's target, it passes over no entry by noting it: the link's
// block and every later block are decoded up to the wanted entry, and damage in any of them makes
// the wanted entry fail.
struct Road
{
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    // From this entry on, in archive order, the first entry passed over that has data is opened.
    std::size_t opensFrom = kNone;

    bool Skipping() const { return opensFrom == kNone; }
};

// The package as the decoder reads it: a borrowed source and the buffer every read lands in. The
// buffer is the thread's: a pass hands it to the next, so that its pages are not taken anew (and
// faulted in) for every pass and every load; each thread that reads packages keeps one.
struct ArchiveInStream
{
    explicit ArchiveInStream(Source& source);
    ~ArchiveInStream();
    ArchiveInStream(const ArchiveInStream&) = delete;
    ArchiveInStream& operator=(const ArchiveInStream&) = delete;

    Source* source;
    std::uint64_t length;
    std::size_t size;
    OwnedBytes buffer;
};

struct ArchiveFree
{
    void operator()(archive* a) const;
};

// A package opened for reading, its entries walked in archive order from its start.
class PackagePass
{
public:
    // Reads the package's header database (libarchive's own reading, after the header check).
    PackagePass(Source& source, const HeaderMap& map, Road road);
    ~PackagePass();
    PackagePass(const PackagePass&) = delete;
    PackagePass& operator=(const PackagePass&) = delete;

    // The next entry, or null after the last. A header that cannot be read means the package's
    // directory is damaged; a name that cannot be converted (libarchive warns) spoils only its
    // own entry.
    archive_entry* Next();

    // The current entry's name in UTF-8 without the "/" libarchive puts after a folder's, or
    // false where it could not be converted.
    bool Name(std::string& name) const;

    // The current entry's size as its header declares it (libarchive sets one for every 7z
    // entry; a size beyond 63 bits comes back negative and reads as beyond every budget).
    std::uint64_t DeclaredSize() const;

    // Decodes the current entry on from where the last Read of it stopped: as far as its first
    // `limit` bytes, or whole, its bytes kept or only checked. A head (the first bytes of a longer
    // entry) is a copy, so heads are meant to be short; reading on to the whole entry keeps the
    // bytes read so far where they were kept (CanReadOn). Any error or warning fails, a bad
    // checksum included; so does data that ends before the declared size or, read whole, runs on
    // past it. An entry read whole is not read again.
    Decoded Read(bool keep, std::uint64_t limit = kWholeEntry);

    // Whether the pass may go on after a Read failed: the entry's checksum did not match, which
    // libarchive finds at the entry's end and reports as a warning, ending the entry and not the
    // pass. Any other failure (damaged packed data, a block cut short) ends the pass.
    bool GoesOnAfterFailure() const { return checksumFailed; }
    // Whether the pass failed decoding the current entry's data (read or passed over), not before
    // it: libarchive decodes a block front to back, so what lies after that place in the block
    // cannot be decoded either.
    bool DataFailed() const { return dataFailed; }

    // Whether Read may go on with the current entry: it is not read whole, and where its bytes are
    // to be kept, those read so far were kept.
    bool CanReadOn(bool keep) const;

    // Whether the pass has read an entry's header, and the entry whose header it read last, in
    // archive order.
    bool Started() const { return opened > 0; }
    std::size_t Entry() const { return index; }
    // Whether Read has begun on the current entry, and whether it has read it whole.
    bool CurrentBegun() const { return currentBegun; }
    bool CurrentWhole() const { return currentWhole; }
    // Of the current entry's data, how many bytes Read has decoded.
    std::uint64_t ReadOfCurrent() const { return currentReadBytes; }
    // Whether libarchive has decoded entry data: from then on it decodes every entry it passes
    // over, whatever block it lies in.
    bool Decoding() const { return decoded; }
    // Whether libarchive decodes entries it passes over on the way ahead: it decodes already, or the
    // road opens a block.
    bool DecodesOnTheWay() const { return decoded || !road.Skipping(); }
    // Whether passing over the current entry decodes its data (so that reading it costs no more):
    // once libarchive decodes, or where the road opens a block.
    bool PassingDecodes() const;

    // At most the memory the pass holds while it waits between reads: libarchive's state, records
    // of the entries and buffers, the decoder of any block it has decoded, the read buffer, and
    // the first bytes of the current entry kept to read on; kHoldsUnknown for a package the header
    // check could not measure.
    std::uint64_t Holds() const;
    static constexpr std::uint64_t kHoldsUnknown = std::numeric_limits<std::uint64_t>::max();

private:
    class EntryBuffer;

    void PassOver();
    void NoteDecoding();
    std::size_t Scratch(unsigned char*& at, std::uint64_t target);
    void AvoidSkipFault() const;
    [[noreturn]] void FailDecoding();
    [[noreturn]] void Fail(const char* text) const;

    ArchiveInStream stream;
    std::unique_ptr<archive, ArchiveFree> handle;
    const HeaderMap& map;
    const Road road;
    archive_entry* current = nullptr;
    bool currentNamed = false;
    std::size_t opened = 0; // entries whose headers have been asked for
    std::size_t index = 0;  // of the current entry, in archive order
    std::unique_ptr<EntryBuffer> buffer; // of the current entry, while Read keeps its bytes
    OwnedBytes scratch;                  // where bytes only checked land, for every entry
    bool currentBegun = false;
    bool currentWhole = false;
    bool checksumFailed = false;
    bool dataFailed = false;
    std::uint64_t currentReadBytes = 0;
    bool skipped = false;   // whether libarchive has passed over entry data by noting its size
    bool decoded = false;   // whether libarchive has decoded any entry data
    std::uint64_t decoder = 0; // the most a block's decoder held since (HeaderMap::decoderBytes)
    bool blockOpen = false; // whether the road has opened a block
};

// The entry, in archive order, whose data read would meet libarchive's skip fault on the
// skipping road; nothing has been decoded yet.
struct SkipFault
{
    std::size_t entry;
};

// A failure inside one entry's own data, the pass having reached the entry's header: damage in its
// block up to the bytes read, a bad checksum, data that ends early or runs on. Reading the entry
// alone decodes its block from the start as every pass does, so it fails there the same way, with
// this error (a std::runtime_error); `length` is how much of the entry was asked for (its size
// where it was read whole), which fails too where more is asked.
struct EntryFailure
{
    std::size_t entry;
    std::uint64_t length;
    std::exception_ptr error;
};

// What a pass does with the entries it passes over on its way to the one wanted, where passing over
// them decodes them anyway: reads an entry whole and keeps it where it is wanted, and hears of one
// whose checksum failed, after which the pass goes on.
class PassedEntries
{
public:
    virtual bool Wants(std::size_t entry, std::uint64_t size) = 0;
    virtual void Keep(std::size_t entry, Decoded data) = 0;
    virtual void Failed(const EntryFailure& failure) = 0;

protected:
    ~PassedEntries() = default;
};

// Whether an entry is a symbolic link as libarchive gives it.
bool IsLink(archive_entry* entry);

// The road that opens, in archive order, the block of this entry at its first entry (for a package
// the check could not measure, the first block with data).
Road OpeningRoad(const HeaderMap& map, std::size_t entry);

// Decodes the entry of this index (or its first `limit` bytes) on a pass that has not reached it
// yet, or that has read only the entry's first bytes (CanReadOn), passing over the entries between;
// those the pass decodes anyway are offered to `passed`. Throws EntryFailure where an entry's own
// data fails (the one wanted, or one read for `passed`), SkipFault where the read would meet, or
// met, libarchive's skip fault on the skipping road, and std::runtime_error for a failure on the
// way or before the entry's data.
Decoded ExtractAt(PackagePass& pass, std::size_t entry, bool keep, std::uint64_t limit,
                  PassedEntries* passed = nullptr);

// Decodes the entry on a new pass over the package on this road: where the skipping road would meet
// libarchive's skip fault (or met it), on the road that opens the fault's block. The pass that read
// the entry is left in `pass`.
Decoded ExtractOnNewPass(Source& source, const HeaderMap& map, std::size_t entry, bool keep, std::uint64_t limit,
                         std::unique_ptr<PackagePass>& pass, Road road = Road(), PassedEntries* passed = nullptr);

// The entries as libarchive's own walk of the headers gives them, for a package the check could
// not measure: names, kinds and sizes, nothing of blocks. (libarchive reads link targets on the
// way, which the check bounds where it measures.)
HeaderMap WalkHeaders(Source& source);

// The only entry of a package, whole: how the header check has libarchive decode a compressed
// header database.
OwnedBytes OnlyEntry(Source& source, std::uint64_t size);

}}}} // namespace Orvelin::API::Assets::Sources
