#include "assets/Sources/PackagePass.h"
#include "assets/Sources/Archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

// Package bytes handed to the decoder at once, in blocks of the package file counted from its start.
// libarchive hands a stored entry out in pieces that end where a read ends, and checks the entry's
// checksum with the piece that holds its last byte, so the blocks decide which heads of a damaged
// stored entry open: a head that ends in the block where its entry ends is refused, one that ends
// in an earlier block is not. Reads end where the package's blocks end, never where the pass
// happened to start reading, so that this depends on the package alone.
const std::size_t kReadBlock = 1 << 20;
const std::size_t kDecodeBlock = 1 << 20;      // decoded bytes asked for at once
const std::size_t kScratchBytes = 64 << 10;    // where checked bytes land: what libarchive hands out at once

// What libarchive holds for a package it reads, besides the decoder of the block it is in: its state
// and buffers (the 64 KiB it decodes into among them), the header database it read, and its record
// of each entry, the entry's name in UTF-16 besides (measured: 15 MiB for 100,000 entries of names of
// 22 characters).
const std::uint64_t kLibarchiveBytes = 256 << 10;
const std::uint64_t kLibarchiveBytesPerEntry = 160;

static_assert(Archive::kEntrySizeBudget < (std::uint64_t(1) << 32), "entries must fit 32-bit positions");

la_ssize_t ReadCallback(archive* a, void* data, const void** out)
{
    ArchiveInStream& stream = *static_cast<ArchiveInStream*>(data);
    try {
        const std::uint64_t position = stream.source->GetPosition();
        const std::uint64_t left = position < stream.length ? stream.length - position : 0;
        // The start of a package is read for its start header alone: the bytes after it are
        // packed data, needed only when an entry in front is asked for.
        const std::size_t block = position == 0 ? kStartHeaderSize : stream.size - position % stream.size;
        const unsigned count = static_cast<unsigned>(std::min<std::uint64_t>(left, block));
        stream.source->Read(stream.buffer.get(), count);
        *out = stream.buffer.get();
        return count;
    } catch (...) {
        // Exceptions must not cross the decoder; it sees a failed read and fails in turn.
        archive_set_error(a, EIO, "package read failed");
        return ARCHIVE_FATAL;
    }
}

la_int64_t SeekCallback(archive* a, void* data, la_int64_t offset, int whence)
{
    ArchiveInStream& stream = *static_cast<ArchiveInStream*>(data);
    try {
        std::int64_t base = 0;
        if (whence == SEEK_CUR)
            base = stream.source->GetPosition();
        else if (whence == SEEK_END)
            base = static_cast<std::int64_t>(stream.length);
        const std::int64_t target = base + offset;
        if (target < 0 || static_cast<std::uint64_t>(target) > stream.length)
            return ARCHIVE_FATAL;
        stream.source->Seek(static_cast<unsigned>(target));
        return target;
    } catch (...) {
        archive_set_error(a, EIO, "package seek failed");
        return ARCHIVE_FATAL;
    }
}

// Whether libarchive, having decoded nothing and noted every entry before this one, meets its
// skip fault when it reads this entry's data: noted bytes in the entry's block that end where one
// of its output buffers ends, or where the bytes come in pieces of varying size, any noted bytes.
bool MeetsSkipFault(const HeaderMap& map, std::size_t entry)
{
    if (!map.measured || entry >= map.folders.size() || map.folders[entry] == HeaderMap::kNoFolder ||
        map.sizes[entry] == 0)
        return false;
    const std::uint64_t noted = map.NotedBefore(entry);
    const std::uint32_t chunk = map.decodeChunks[map.folders[entry]];
    return noted > 0 && (chunk == 0 || noted % chunk == 0);
}

// What is known of a package the check has not measured: nothing, so libarchive walks it on the
// skipping road without predictions.
const HeaderMap& Unmeasured()
{
    static const HeaderMap map;
    return map;
}

} // namespace

// Where the current entry's decoded bytes go, each landing there once. The declared size is trusted
// as a ceiling, and for an allocation up front only up to one large page (below it, from malloc); a
// larger entry starts with one and doubles, its pages moved, never copied, the last step to the
// declared size, so that a size that lies costs at most twice the data that came and a whole entry
// holds no spare pages. A head (the entry's first bytes) gets room for itself alone, and reading on
// from it copies it once.
class PackagePass::EntryBuffer
{
public:
    explicit EntryBuffer(std::uint64_t declared) : declared(declared) {}

    // Where the next bytes toward the first `target` (at most the declared size) go and how many may
    // come: 0 once they are there.
    std::size_t Room(unsigned char*& at, std::uint64_t target)
    {
        assert(target <= declared);
        if (filled >= target)
            return 0;
        if (filled == capacity)
            Grow(target);
        at = bytes.get() + filled;
        const std::uint64_t room = std::min<std::uint64_t>(capacity - filled, target - filled);
        return static_cast<std::size_t>(std::min<std::uint64_t>(room, kDecodeBlock));
    }

    void Filled(std::size_t count)
    {
        filled += count;
        assert(filled <= capacity);
    }

    std::uint64_t Count() const { return filled; }
    // The bytes it holds (none once taken).
    std::uint64_t Held() const { return bytes ? capacity : 0; }

    Decoded Take()
    {
        assert(filled == declared && declared <= Archive::kEntrySizeBudget);
        if (!bytes)
            bytes = Allocate(1); // an empty entry still owns a block, like any Memory source
        return {std::move(bytes), static_cast<unsigned>(filled)};
    }

    Decoded CopyOfFirst(std::uint64_t length) const
    {
        assert(length <= filled && length <= Archive::kEntrySizeBudget);
        OwnedBytes copy = Allocate(static_cast<std::size_t>(std::max<std::uint64_t>(length, 1)));
        if (length > 0)
            std::memcpy(copy.get(), bytes.get(), static_cast<std::size_t>(length));
        return {std::move(copy), static_cast<unsigned>(length)};
    }

private:
    void Grow(std::uint64_t target)
    {
        std::uint64_t next;
        if (capacity == 0 && target < declared)
            next = std::max<std::uint64_t>(target, 1);
        else
            next = std::min<std::uint64_t>(declared, std::max<std::uint64_t>(2 * capacity, kMappedBytes));
        assert(next > capacity && next <= Archive::kEntrySizeBudget);
        Reallocate(bytes, static_cast<std::size_t>(next));
        capacity = next;
    }

    const std::uint64_t declared;
    OwnedBytes bytes;
    std::uint64_t capacity = 0;
    std::uint64_t filled = 0;
};

Road OpeningRoad(const HeaderMap& map, std::size_t entry)
{
    Road road;
    road.opensFrom = 0;
    if (map.measured && entry < map.folders.size() && map.folders[entry] != HeaderMap::kNoFolder)
        road.opensFrom = static_cast<std::size_t>(
            std::find(map.folders.begin(), map.folders.end(), map.folders[entry]) - map.folders.begin());
    return road;
}

Utf8Locale::Utf8Locale()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8)
        previous = uselocale(utf8);
}

Utf8Locale::~Utf8Locale()
{
    if (previous)
        uselocale(previous);
}

namespace {

// The read buffer a pass on this thread let go of last, of kReadBlock bytes.
thread_local OwnedBytes spareReadBuffer;

} // namespace

ArchiveInStream::ArchiveInStream(Source& source)
    : source(&source), length(source.GetLength()),
      size(static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(kReadBlock, length))))
{
    if (size == kReadBlock && spareReadBuffer)
        buffer = std::move(spareReadBuffer);
    else
        buffer = Allocate(size);
}

ArchiveInStream::~ArchiveInStream()
{
    if (size == kReadBlock)
        spareReadBuffer = std::move(buffer);
}

void ArchiveFree::operator()(archive* a) const { archive_read_free(a); }

PackagePass::PackagePass(Source& source, const HeaderMap& map, Road road)
    : stream(source), handle(archive_read_new()), map(map), road(road)
{
    archive* a = handle.get();
    if (!a || archive_read_support_format_7zip(a) != ARCHIVE_OK ||
        archive_read_set_read_callback(a, ReadCallback) != ARCHIVE_OK ||
        archive_read_set_seek_callback(a, SeekCallback) != ARCHIVE_OK ||
        archive_read_set_callback_data(a, &stream) != ARCHIVE_OK)
        throw std::runtime_error(kCannotOpenArchive);
    source.Seek(0);
    if (archive_read_open1(a) != ARCHIVE_OK)
        throw std::runtime_error(kCannotOpenArchive);
}

PackagePass::~PackagePass() = default;

archive_entry* PackagePass::Next()
{
    if (current && !currentBegun)
        PassOver();
    current = nullptr;
    buffer.reset();
    currentBegun = false;
    currentWhole = false;
    checksumFailed = dataFailed = false;
    index = opened++;
    const bool readWithHeader = index < map.readWithHeader.size() && map.readWithHeader[index];
    if (readWithHeader)
        AvoidSkipFault();
    const int status = archive_read_next_header(handle.get(), &current);
    if (status == ARCHIVE_EOF) {
        current = nullptr;
        return nullptr;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        Fail(kCannotOpenArchive);
    if (readWithHeader || decoded)
        NoteDecoding();
    currentNamed = status == ARCHIVE_OK;
    currentReadBytes = 0;
    return current;
}

bool PackagePass::Name(std::string& name) const
{
    assert(current);
    const char* utf8 = currentNamed ? archive_entry_pathname_utf8(current) : nullptr;
    name = utf8 ? utf8 : "";
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return utf8 != nullptr;
}

std::uint64_t PackagePass::DeclaredSize() const
{
    assert(current);
    return static_cast<std::uint64_t>(archive_entry_size(current));
}

Decoded PackagePass::Read(bool keep, std::uint64_t limit)
{
    assert(current && CanReadOn(keep));
    const std::uint64_t declared = DeclaredSize();
    if (!currentBegun) {
        AvoidSkipFault();
        currentBegun = true;
        if (keep)
            buffer.reset(new EntryBuffer(declared));
    }
    if (!keep)
        buffer.reset(); // the first bytes kept so far go
    const bool whole = limit >= declared;
    const std::uint64_t target = whole ? declared : limit;
    for (;;) {
        unsigned char* at = nullptr;
        std::size_t room = keep ? buffer->Room(at, target) : Scratch(at, target);
        // Read whole, at the declared end one byte more is asked for: the entry must end there.
        // Of a head, the rest is left undecoded.
        unsigned char beyond;
        if (room == 0) {
            if (!whole)
                break;
            at = &beyond;
            room = 1;
        }
        const la_ssize_t got = archive_read_data(handle.get(), at, room);
        if (got < 0) {
            // A wrong checksum (a warning) ends the entry, not the pass: libarchive has read the
            // entry to its end and goes on to the next as after any entry.
            checksumFailed = got == ARCHIVE_WARN;
            // An entry whose checksum failed has been read to its end: libarchive still holds its
            // last piece, which reading on would hand out as if nothing had failed. It decoded the
            // entry's block to do so, and decodes on from there.
            currentWhole = checksumFailed;
            if (checksumFailed && declared > 0)
                NoteDecoding();
            FailDecoding();
        }
        if (declared > 0) {
            NoteDecoding();
            blockOpen = blockOpen || index >= road.opensFrom;
        }
        if (got == 0)
            break;
        if (at == &beyond)
            throw std::runtime_error(kCannotExtract);
        if (keep)
            buffer->Filled(static_cast<std::size_t>(got));
        currentReadBytes += static_cast<std::uint64_t>(got);
    }
    if (currentReadBytes < target)
        throw std::runtime_error(kCannotExtract);
    currentWhole = whole;
    Decoded data;
    if (keep)
        data = whole ? buffer->Take() : buffer->CopyOfFirst(limit);
    data.whole = whole;
    return data;
}

// libarchive decodes the current entry's block, or will as it passes over the entry: from then on it
// decodes every entry it passes over, and holds the decoder of the block it is in.
void PackagePass::NoteDecoding()
{
    decoded = true;
    if (map.measured && map.folders[index] != HeaderMap::kNoFolder)
        decoder = std::max(decoder, map.decoderBytes[map.folders[index]]);
}

std::uint64_t PackagePass::Holds() const
{
    if (!map.measured)
        return kHoldsUnknown;
    const std::uint64_t libarchive = kLibarchiveBytes + map.headerBytes +
                                     kLibarchiveBytesPerEntry * map.Entries() + 2 * map.names.size();
    return libarchive + stream.size + (scratch ? kScratchBytes : 0) + (buffer ? buffer->Held() : 0) + decoder;
}

// Where bytes that are only checked go: one block for the pass, overwritten.
std::size_t PackagePass::Scratch(unsigned char*& at, std::uint64_t target)
{
    if (currentReadBytes >= target)
        return 0;
    if (!scratch)
        scratch = Allocate(kScratchBytes);
    at = scratch.get();
    return static_cast<std::size_t>(std::min<std::uint64_t>(target - currentReadBytes, kScratchBytes));
}

bool PackagePass::CanReadOn(bool keep) const
{
    return !currentWhole && (!currentBegun || !keep || buffer != nullptr);
}

bool PackagePass::PassingDecodes() const
{
    assert(current);
    return decoded || (index >= road.opensFrom && DeclaredSize() > 0);
}

// Passes over the current entry: noted by libarchive's own skip while no data has been decoded,
// unless the road opens the block here; decoded and thrown away once the road has opened a block.
// (Once any data has been decoded, libarchive's own skip decodes too.)
void PackagePass::PassOver()
{
    if (!blockOpen && index >= road.opensFrom && DeclaredSize() > 0) {
        // libarchive hands out the piece holding the first byte, and where that piece ends the
        // entry, checks its checksum: a wrong one (a warning) is the entry's own, and passing over
        // it needs none.
        unsigned char first;
        const la_ssize_t got = archive_read_data(handle.get(), &first, 1);
        if (got < 0 && got != ARCHIVE_WARN)
            FailDecoding();
        blockOpen = true;
        NoteDecoding();
    }
    if (blockOpen) {
        if (archive_read_data_skip(handle.get()) != ARCHIVE_OK)
            FailDecoding();
    } else {
        skipped = skipped || DeclaredSize() > 0;
    }
}

// Before libarchive reads the data of the entry of this index: on the skipping road, with nothing
// decoded yet, starts over on the opening road where the read would meet the skip fault.
void PackagePass::AvoidSkipFault() const
{
    if (road.Skipping() && !decoded && MeetsSkipFault(map, index))
        throw SkipFault{index};
}

// Throws for a failed libarchive call, with this text; where the failure shows the skip fault's
// symptom on the skipping road, SkipFault instead: the prediction is the fast way round the
// fault, this the safety net where it was wrong or could not be made.
void PackagePass::Fail(const char* text) const
{
    const char* error = archive_error_string(handle.get());
    const bool symptom = error && std::strcmp(error, "Truncated 7-Zip file body") == 0;
    if (road.Skipping() && skipped && !decoded && symptom)
        throw SkipFault{index};
    throw std::runtime_error(text);
}

// Throws for a failure decoding the current entry's data, read or passed over.
void PackagePass::FailDecoding()
{
    dataFailed = true;
    Fail(kCannotExtract);
}

bool IsLink(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFLNK; }

namespace {

// Reads the current entry as far as asked; a failure of its data is the entry's own.
Decoded ReadOwn(PackagePass& pass, bool keep, std::uint64_t limit)
{
    try {
        return pass.Read(keep, limit);
    } catch (const std::runtime_error&) {
        const std::uint64_t declared = pass.DeclaredSize();
        throw EntryFailure{pass.Entry(), std::min(limit, declared), std::current_exception()};
    }
}

// The current entry, passed over on the way: read whole for `passed` where passing over it decodes
// it anyway (or there is nothing to decode) and it is wanted. One the pass has begun to read goes on
// where its bytes were kept. An entry whose checksum fails is reported and the pass goes on.
void OfferPassed(PackagePass& pass, PassedEntries* passed)
{
    if (!passed || !pass.CanReadOn(true) || pass.DeclaredSize() > Archive::kEntrySizeBudget)
        return;
    if (!(pass.PassingDecodes() || pass.DeclaredSize() == 0) || !passed->Wants(pass.Entry(), pass.DeclaredSize()))
        return;
    try {
        passed->Keep(pass.Entry(), ReadOwn(pass, true, kWholeEntry));
    } catch (const EntryFailure& failure) {
        if (!pass.GoesOnAfterFailure())
            throw;
        passed->Failed(failure);
    }
}

} // namespace

Decoded ExtractAt(PackagePass& pass, std::size_t entry, bool keep, std::uint64_t limit, PassedEntries* passed)
{
    assert(!pass.Started() || pass.Entry() <= entry);
    if (pass.Started() && pass.Entry() < entry && pass.CurrentBegun())
        OfferPassed(pass, passed);
    while (!pass.Started() || pass.Entry() < entry) {
        archive_entry* current = pass.Next();
        // libarchive reads the entries the check read; anything else is a damaged directory.
        if (!current)
            throw std::runtime_error(kCannotOpenArchive);
        if (pass.Entry() < entry) {
            if (!IsLink(current))
                OfferPassed(pass, passed);
            continue;
        }
        if (IsLink(current) || pass.DeclaredSize() > Archive::kEntrySizeBudget)
            throw std::runtime_error(kCannotExtract);
    }
    return ReadOwn(pass, keep, limit);
}

Decoded ExtractOnNewPass(Source& source, const HeaderMap& map, std::size_t entry, bool keep, std::uint64_t limit,
                         std::unique_ptr<PackagePass>& pass, Road road, PassedEntries* passed)
{
    pass.reset();
    try {
        pass.reset(new PackagePass(source, map, road));
        return ExtractAt(*pass, entry, keep, limit, passed);
    } catch (const SkipFault& fault) {
        pass.reset();
        pass.reset(new PackagePass(source, map, OpeningRoad(map, fault.entry)));
        return ExtractAt(*pass, entry, keep, limit, passed);
    }
}

HeaderMap WalkHeaders(Source& source)
{
    HeaderMap map;
    map.nameStarts.push_back(0);
    PackagePass pass(source, Unmeasured(), Road());
    std::string name;
    while (archive_entry* entry = pass.Next()) {
        map.named.push_back(pass.Name(name));
        map.names += name;
        map.nameStarts.push_back(static_cast<std::uint32_t>(map.names.size()));
        map.kinds.push_back(IsLink(entry) ? HeaderMap::Kind::Link
                            : archive_entry_filetype(entry) == AE_IFDIR ? HeaderMap::Kind::Folder
                                                                        : HeaderMap::Kind::File);
        map.sizes.push_back(pass.DeclaredSize());
    }
    return map;
}

OwnedBytes OnlyEntry(Source& source, std::uint64_t size)
{
    PackagePass pass(source, Unmeasured(), Road());
    if (!pass.Next() || pass.DeclaredSize() != size)
        throw std::runtime_error(kCannotOpenArchive);
    Decoded data = pass.Read(true);
    assert(data.size == size);
    return std::move(data.bytes);
}

}}}} // namespace Orvelin::API::Assets::Sources
