#include "assets/Sources/Archive.h"
#include "assets/PathNames.h"
#include "assets/Sources/ArchiveHeader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

const char* const kNotFound = "file not found in archive";
const char* const kCannotExtract = "cannot extract file from archive";
// A link's data is the path it points to, and a folder has none: neither is read as an empty
// file, but refused with the text of any other failed extraction and one of these after it.
const char* const kIsLink = ": the entry is a symbolic link";
const char* const kIsFolder = ": the entry is a folder";

const std::size_t kReadBlock = 1 << 20;        // package bytes handed to the decoder at once
const std::size_t kDecodeBlock = 1 << 20;      // decoded bytes asked for at once
const std::size_t kFirstReservation = 64 << 10; // an entry's buffer before its data arrives

static_assert(Archive::kEntrySizeBudget < (std::uint64_t(1) << 32), "entries must fit 32-bit positions");

// The package as the decoder reads it: a borrowed source and the buffer every read lands in.
struct ArchiveInStream
{
    explicit ArchiveInStream(Source& source)
        : source(&source), length(source.GetLength()),
          size(static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(kReadBlock, length)))),
          buffer(new unsigned char[size])
    {
    }

    Source* source;
    std::uint64_t length;
    std::size_t size;
    std::unique_ptr<unsigned char[]> buffer;
};

la_ssize_t ReadCallback(archive* a, void* data, const void** out)
{
    ArchiveInStream& stream = *static_cast<ArchiveInStream*>(data);
    try {
        const std::uint64_t position = stream.source->GetPosition();
        const std::uint64_t left = position < stream.length ? stream.length - position : 0;
        // The start of a package is read for its start header alone: the bytes after it are
        // packed data, needed only when an entry in front is asked for.
        const std::size_t block = position == 0 ? kStartHeaderSize : stream.size;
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

// libarchive converts entry names through the current locale; under the C locale names beyond
// ASCII come back empty. A UTF-8 locale for this thread only, for the life of one decoding; it
// is made once for the process and kept, as loading it costs more than opening a small package.
class Utf8Locale
{
public:
    Utf8Locale()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (utf8)
            previous = uselocale(utf8);
    }
    ~Utf8Locale()
    {
        if (previous)
            uselocale(previous);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous = locale_t(0);
};

// Bytes of an entry or of the listing.
struct Decoded
{
    MallocBytes bytes;
    unsigned size = 0;
};

// Where one entry's decoded bytes go. A kept entry grows from a small first reservation as its
// data arrives, doubling but never beyond the declared size, which is trusted as a ceiling and
// never for an allocation up front. realloc moves a large block by remapping its pages, so
// growing never holds the old and the new block at once. Bytes that are not kept pass through
// one scratch block and are only counted.
class EntryBuffer
{
public:
    EntryBuffer(std::uint64_t declared, bool keep) : declared(declared), keep(keep) {}

    // Where the next bytes go and how many may come: 0 once the declared size is reached.
    std::size_t Room(unsigned char*& at)
    {
        const std::uint64_t left = declared - filled;
        if (!keep) {
            if (!bytes)
                Resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(declared, 1, kDecodeBlock)));
            at = bytes.get();
            return static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
        }
        if (left > 0 && filled == capacity)
            Resize(static_cast<std::size_t>(std::min<std::uint64_t>(declared, std::max(kFirstReservation, capacity * 2))));
        at = bytes.get() + filled;
        return std::min<std::size_t>(capacity - static_cast<std::size_t>(filled), kDecodeBlock);
    }

    void Filled(std::size_t count)
    {
        filled += count;
        assert(filled <= declared && (!keep || filled <= capacity));
    }

    bool Complete() const { return filled == declared; }

    Decoded Take()
    {
        assert(keep && Complete() && declared <= Archive::kEntrySizeBudget);
        if (!bytes)
            Resize(1); // an empty entry still owns a block, like any Memory source
        return {std::move(bytes), static_cast<unsigned>(filled)};
    }

private:
    void Resize(std::size_t size)
    {
        void* resized = std::realloc(bytes.get(), size);
        if (!resized)
            throw std::bad_alloc();
        bytes.release();
        bytes.reset(static_cast<unsigned char*>(resized));
        capacity = size;
    }

    const std::uint64_t declared;
    const bool keep;
    MallocBytes bytes;
    std::size_t capacity = 0;
    std::uint64_t filled = 0;
};

struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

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

// The road that opens the block of this entry (for a package the check could not measure, the
// first block).
Road OpeningRoad(const HeaderMap& map, std::size_t entry)
{
    Road road;
    road.opensFrom = 0;
    if (map.measured && entry < map.folders.size() && map.folders[entry] != HeaderMap::kNoFolder)
        road.opensFrom = static_cast<std::size_t>(
            std::find(map.folders.begin(), map.folders.end(), map.folders[entry]) - map.folders.begin());
    return road;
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

// The entry, in archive order, whose data read would meet libarchive's skip fault on the
// skipping road; nothing has been decoded yet.
struct SkipFault
{
    std::size_t entry;
};

// A package opened for reading, its entries walked in archive order.
class Package
{
public:
    Package(Source& source, const HeaderMap& map, Road road)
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

    // The next entry, or null after the last. A header that cannot be read means the package's
    // directory is damaged; a name that cannot be converted (libarchive warns) spoils only its
    // own entry.
    archive_entry* Next()
    {
        if (current && !currentRead)
            PassOver();
        current = nullptr;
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
        decoded = decoded || readWithHeader;
        currentNamed = status == ARCHIVE_OK;
        currentRead = false;
        return current;
    }

    // The current entry's name in UTF-8 without the "/" libarchive puts after a folder's, or
    // false where it could not be converted.
    bool Name(std::string& name) const
    {
        assert(current);
        const char* utf8 = currentNamed ? archive_entry_pathname_utf8(current) : nullptr;
        name = utf8 ? utf8 : "";
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        return utf8 != nullptr;
    }

    // The current entry's size as its header declares it (libarchive sets one for every 7z
    // entry; a size beyond 63 bits comes back negative and reads as beyond every budget).
    std::uint64_t DeclaredSize() const
    {
        assert(current);
        return static_cast<std::uint64_t>(archive_entry_size(current));
    }

    // Decodes the current entry, its bytes kept or only checked. Any error or warning fails, a
    // bad checksum included; so does data that ends before or runs on past the declared size.
    Decoded Read(bool keep)
    {
        assert(current && !currentRead);
        AvoidSkipFault();
        currentRead = true;
        EntryBuffer buffer(DeclaredSize(), keep);
        for (;;) {
            unsigned char* at = nullptr;
            std::size_t room = buffer.Room(at);
            // At the declared end one byte more is asked for: the entry must end there.
            unsigned char beyond;
            if (room == 0) {
                at = &beyond;
                room = 1;
            }
            const la_ssize_t got = archive_read_data(handle.get(), at, room);
            if (got < 0)
                Fail(kCannotExtract);
            decoded = true;
            if (got == 0)
                break;
            if (at == &beyond)
                throw std::runtime_error(kCannotExtract);
            buffer.Filled(static_cast<std::size_t>(got));
        }
        if (!buffer.Complete())
            throw std::runtime_error(kCannotExtract);
        return keep ? buffer.Take() : Decoded();
    }

private:
    // Passes over the current entry: noted by libarchive's own skip while no data has been
    // decoded, unless the road opens the block here; decoded and thrown away once the road has
    // opened a block.
    void PassOver()
    {
        if (!blockOpen && index >= road.opensFrom && DeclaredSize() > 0) {
            unsigned char first;
            if (archive_read_data(handle.get(), &first, 1) < 0)
                Fail(kCannotExtract);
            blockOpen = decoded = true;
        }
        if (blockOpen) {
            if (archive_read_data_skip(handle.get()) != ARCHIVE_OK)
                Fail(kCannotExtract);
        } else {
            skipped = skipped || DeclaredSize() > 0;
        }
    }

    // Before libarchive reads the data of the entry of this index: on the skipping road, with
    // nothing decoded yet, starts over on the opening road where the read would meet the skip
    // fault.
    void AvoidSkipFault() const
    {
        if (road.Skipping() && !decoded && MeetsSkipFault(map, index))
            throw SkipFault{index};
    }

    // Throws for a failed libarchive call, with this text; where the failure shows the skip
    // fault's symptom on the skipping road, SkipFault instead: the prediction is the fast way
    // round the fault, this the safety net where it was wrong or could not be made.
    [[noreturn]] void Fail(const char* text) const
    {
        const char* error = archive_error_string(handle.get());
        const bool symptom = error && std::strcmp(error, "Truncated 7-Zip file body") == 0;
        if (road.Skipping() && skipped && !decoded && symptom)
            throw SkipFault{index};
        throw std::runtime_error(text);
    }

    ArchiveInStream stream;
    ArchivePtr handle;
    const HeaderMap& map;
    const Road road;
    archive_entry* current = nullptr;
    bool currentNamed = false;
    std::size_t opened = 0; // entries whose headers have been asked for
    std::size_t index = 0;  // of the current entry, in archive order
    bool currentRead = false;
    bool skipped = false; // whether libarchive has passed over entry data by noting its size
    bool decoded = false; // whether libarchive has decoded any entry data
    bool blockOpen = false; // whether the road has opened a block
};

// What is known of a package the check has not measured: nothing, so libarchive walks it on the
// skipping road without predictions.
const HeaderMap& Unmeasured()
{
    static const HeaderMap map;
    return map;
}

// The only entry of a package, whole: how the header check has libarchive decode a compressed
// header database.
std::vector<unsigned char> OnlyEntry(Source& source, std::uint64_t size)
{
    Package package(source, Unmeasured(), Road());
    if (!package.Next() || package.DeclaredSize() != size)
        throw std::runtime_error(kCannotOpenArchive);
    const Decoded data = package.Read(true);
    return std::vector<unsigned char>(data.bytes.get(), data.bytes.get() + data.size);
}

} // namespace

HeaderMap CheckPackageHeader(const Source& package, HeaderChecksums* checksums)
{
    return CheckHeaderDatabase(package, OnlyEntry, checksums);
}

namespace {

bool IsLink(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFLNK; }

// The entries as libarchive's own walk of the headers gives them, for a package the check could
// not measure: names, kinds and sizes, nothing of blocks. (libarchive reads link targets on the
// way, which the check bounds where it measures.)
HeaderMap WalkHeaders(Source& source)
{
    HeaderMap map;
    map.nameStarts.push_back(0);
    Package package(source, Unmeasured(), Road());
    std::string name;
    while (archive_entry* entry = package.Next()) {
        map.named.push_back(package.Name(name));
        map.names += name;
        map.nameStarts.push_back(static_cast<std::uint32_t>(map.names.size()));
        map.kinds.push_back(IsLink(entry) ? HeaderMap::Kind::Link
                            : archive_entry_filetype(entry) == AE_IFDIR ? HeaderMap::Kind::Folder
                                                                        : HeaderMap::Kind::File);
        map.sizes.push_back(package.DeclaredSize());
    }
    return map;
}

// The package's entries as names are resolved and listed: from the header check, or where it
// could not measure the package, from libarchive's walk.
HeaderMap ReadDirectory(Source& source)
{
    HeaderMap map = CheckPackageHeader(source);
    return map.measured ? map : WalkHeaders(source);
}

// NamesMatch with the requested name already in EntryName form, as a search asks it of every entry.
bool IsNamed(const std::string& wanted, const std::string& name)
{
    return !wanted.empty() && wanted == EntryName(name);
}

// The entry a name opens: the first in archive order whose name matches. Throws where there is
// none, or where that entry cannot be opened (a link, a folder, an entry libarchive's walk of the
// headers cannot reach, an entry beyond the entry budget).
std::size_t Resolve(const HeaderMap& map, const std::string& innerPath)
{
    const std::string wanted = EntryName(innerPath);
    for (std::size_t i = 0; i < map.Entries(); ++i) {
        if (!map.named[i] || !IsNamed(wanted, map.Name(i)))
            continue;
        if (map.kinds[i] == HeaderMap::Kind::Link)
            throw std::runtime_error(std::string(kCannotExtract) + kIsLink);
        if (map.kinds[i] == HeaderMap::Kind::Folder)
            throw std::runtime_error(std::string(kCannotExtract) + kIsFolder);
        if (!map.Reachable(i))
            throw std::runtime_error(kCannotOpenArchive);
        if (map.sizes[i] > Archive::kEntrySizeBudget)
            throw std::runtime_error(kCannotExtract);
        return i;
    }
    throw std::runtime_error(kNotFound);
}

// Decodes the entry of this index, passing over those before it.
Decoded ExtractAt(Package& package, std::size_t entry, bool keep)
{
    for (std::size_t i = 0;; ++i) {
        archive_entry* current = package.Next();
        // libarchive reads the entries the check read; anything else is a damaged directory.
        if (!current)
            throw std::runtime_error(kCannotOpenArchive);
        if (i < entry)
            continue;
        if (IsLink(current) || package.DeclaredSize() > Archive::kEntrySizeBudget)
            throw std::runtime_error(kCannotExtract);
        return package.Read(keep);
    }
}

// Does the work on a package on the skipping road, or where that would meet libarchive's skip
// fault (or met it), on the road that opens the fault's block.
template <typename Work>
Decoded OnPackage(Source& source, const HeaderMap& map, Work work)
{
    try {
        Package package(source, map, Road());
        return work(package);
    } catch (const SkipFault& fault) {
        Package package(source, map, OpeningRoad(map, fault.entry));
        return work(package);
    }
}

// Each name as loading resolves it, once: the first entry of a name decides, and the name is
// listed where that entry is a file or a folder. Links, entries libarchive's walk of the headers
// cannot reach (HeaderMap::unreachableFrom), and names that are not to be had in UTF-8 cannot be
// opened; a name of
// the package's top (some writers store the folder they packed as ".") is no entry. An entry
// beyond the entry budget is listed: it is there, and loading it says why it is refused. Nothing
// is decoded: libarchive only reads the header database, as it does before any entry, so that a
// package is listed only where libarchive opens it.
Decoded List(Source& source, const HeaderMap& map)
{
    if (map.measured && map.Entries() > 0 && map.Reachable(0)) {
        Package package(source, map, Road());
        package.Next();
    }
    std::vector<ArchiveEntry> entries;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < map.Entries(); ++i) {
        if (!map.named[i])
            continue;
        std::string listed = EntryName(map.Name(i));
        if (listed.empty() || !seen.insert(listed).second)
            continue;
        const HeaderMap::Kind kind = map.kinds[i];
        if (kind == HeaderMap::Kind::Link || !map.Reachable(i))
            continue;
        entries.push_back({std::move(listed), kind == HeaderMap::Kind::Folder});
    }
    const std::string listing = MakeListing(entries);
    if (listing.size() > Archive::kEntrySizeBudget)
        throw std::runtime_error(kCannotOpenArchive);
    Decoded data;
    data.size = static_cast<unsigned>(listing.size());
    data.bytes.reset(static_cast<unsigned char*>(std::malloc(listing.size())));
    if (!data.bytes)
        throw std::bad_alloc();
    std::memcpy(data.bytes.get(), listing.data(), listing.size());
    return data;
}

Decoded Decode(Source& package, const std::string& innerPath, bool keep)
{
    Utf8Locale locale;
    const HeaderMap map = ReadDirectory(package);
    if (innerPath.empty())
        return List(package, map);
    const std::size_t entry = Resolve(map, innerPath);
    return OnPackage(package, map, [&](Package& opened) { return ExtractAt(opened, entry, keep); });
}

// Next code point of UTF-8 text; U+FFFD for a byte that starts no well-formed sequence.
char32_t DecodeUtf8(const std::string& text, std::size_t& i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (extra < 0 || (lead >= 0xF0 && extra != 3))
        return U'\xFFFD';
    char32_t code = lead & (0x3F >> extra);
    const std::size_t end = i + static_cast<std::size_t>(extra);
    if (end > text.size())
        return U'\xFFFD';
    for (; i < end; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return U'\xFFFD';
        code = (code << 6) | (next & 0x3F);
    }
    const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return U'\xFFFD';
    return code;
}

bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendEscaped(std::string& out, const std::string& name)
{
    for (std::size_t i = 0; i < name.size();) {
        char32_t c = DecodeUtf8(name, i);
        if (!IsXmlChar(c))
            c = U'\xFFFD'; // no character reference can carry it in XML 1.0
        switch (c) {
        case U'&': out += "&amp;"; break;
        case U'<': out += "&lt;"; break;
        case U'>': out += "&gt;"; break;
        case U'"': out += "&quot;"; break;
        case U'\'': out += "&apos;"; break;
        default:
            if (c >= 0x20 && c < 0x7F)
                out += static_cast<char>(c);
            else
                out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
        }
    }
}

} // namespace

Archive::Archive(Source* package, const std::string& innerPath)
{
    std::unique_ptr<Source> owned(package);
    Decoded data = Decode(*owned, innerPath, true);
    owned.reset(); // the package file is closed from here on
    content.reset(new Memory(std::move(data.bytes), data.size));
}

bool Archive::HasEntry(Source* package, const std::string& innerPath)
{
    std::unique_ptr<Source> owned(package);
    try {
        Decode(*owned, innerPath, false);
        return true;
    } catch (...) {
        return false;
    }
}

void Archive::Read(unsigned position, unsigned char* buffer, unsigned length) const { content->Read(position, buffer, length); }
void Archive::Read(unsigned char* buffer, unsigned length) { content->Read(buffer, length); }
unsigned Archive::GetLength() const { return content->GetLength(); }
void Archive::Seek(unsigned position) { content->Seek(position); }
unsigned Archive::GetPosition() const { return content->GetPosition(); }

bool NamesMatch(const std::string& requested, const std::string& name) { return IsNamed(EntryName(requested), name); }

std::string MakeListing(const std::vector<ArchiveEntry>& entries)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n";
    for (const ArchiveEntry& entry : entries) {
        const char* tag = entry.isDirectory ? "dir" : "file";
        out += std::string("<") + tag + ">";
        AppendEscaped(out, entry.name);
        out += std::string("</") + tag + ">\n";
    }
    out += "</p3d>\n";
    return out;
}

}}}} // namespace Orvelin::API::Assets::Sources
