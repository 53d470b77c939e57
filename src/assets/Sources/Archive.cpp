#include "assets/Sources/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <lzma.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

const char* const kCannotOpen = "cannot open archive";
const char* const kNotFound = "file not found in archive";
const char* const kCannotExtract = "cannot extract file from archive";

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
        const unsigned count = static_cast<unsigned>(std::min<std::uint64_t>(left, stream.size));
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

// ---------------------------------------------------------------------------------------------
// The header database, checked before libarchive reads it. libarchive allocates from the counts
// a header declares (up to 10^8 entries, folders or streams each) before it checks them against
// one another, walks those allocations element by element, and has liblzma and PPMd allocate
// the dictionary or model a coder's properties declare (up to 4 GiB). A header of a few hundred
// bytes can so ask for gigabytes and minutes. Here every count is held to the bytes that must
// follow it and the header database to kHeaderBudget. A coder's memory is held to its folder's
// output (a dictionary beyond the data is never filled, and 7-Zip shrinks it to the data),
// though never below kCoderMemoryFloor (the dictionary of the strongest LZMA preset), nor above
// kCoderMemoryBudget. A compressed header database is decoded first (7-Zip writes it with LZMA)
// and checked the same.

const std::uint64_t kHeaderBudget = 16 << 20;       // bytes of a decoded header database
const std::uint64_t kCoderMemoryBudget = 1u << 30;  // a coder's dictionary or model
const std::uint64_t kCoderMemoryFloor = 64u << 20;  // allowed whatever the folder's size
const std::uint64_t kMaxCoders = 4;                 // per folder, as libarchive allows
const std::uint64_t kMaxCoderStreams = 64;          // per coder (BCJ2, the most, has 4)
const std::size_t kStartHeaderSize = 32;
const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// Property ids of the header database.
enum : std::uint64_t
{
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEncodedHeader = 0x17,
};

// Coder ids as 7z writes them, big-endian.
const std::uint64_t kCoderLzma = 0x030101;
const std::uint64_t kCoderLzma2 = 0x21;
const std::uint64_t kCoderPpmd = 0x030401;

[[noreturn]] void BadHeader() { throw std::runtime_error(kCannotOpen); }

std::uint32_t LittleEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t LittleEndian64(const unsigned char* p)
{
    return LittleEndian32(p) | std::uint64_t(LittleEndian32(p + 4)) << 32;
}

// Reads a header database front to back; any read past its end refuses the package.
class HeaderReader
{
public:
    HeaderReader(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    unsigned char Byte()
    {
        if (position >= size)
            BadHeader();
        return data[position++];
    }

    // 7z's variable-length number: the leading one bits of the first byte count the bytes after it.
    std::uint64_t Number()
    {
        const unsigned char first = Byte();
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            const unsigned char mask = static_cast<unsigned char>(0x80u >> i);
            if (!(first & mask))
                return value | std::uint64_t(first & (mask - 1)) << (8 * i);
            value |= std::uint64_t(Byte()) << (8 * i);
        }
        return value;
    }

    // A count of items of at least one byte each that follow: never more than the bytes left.
    std::uint64_t Count()
    {
        const std::uint64_t count = Number();
        if (count > Left())
            BadHeader();
        return count;
    }

    const unsigned char* Skip(std::uint64_t count)
    {
        if (count > Left())
            BadHeader();
        const unsigned char* at = data + position;
        position += static_cast<std::size_t>(count);
        return at;
    }

    std::uint64_t Left() const { return size - position; }
    std::size_t Size() const { return size; }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;
};

// The one coder of a folder, where it has no other (what a compressed header database uses).
struct Coder
{
    std::uint64_t id = 0;
    const unsigned char* properties = nullptr;
    std::size_t propertySize = 0;
};

// What the streams info of a compressed header database says about its one folder.
struct StreamsInfo
{
    std::uint64_t packPosition = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<std::uint64_t> folderUnpackSizes; // the last output stream of each folder
    Coder firstCoder;                             // of the first folder
    std::size_t firstFolderCoders = 0;
    std::vector<bool> folderCrcs;
};

// The memory a coder's properties make its decoder allocate up front.
std::uint64_t CoderMemory(const Coder& coder)
{
    if (coder.id == kCoderLzma && coder.propertySize >= 5)
        return LittleEndian32(coder.properties + 1);
    if (coder.id == kCoderPpmd && coder.propertySize >= 5)
        return LittleEndian32(coder.properties + 1);
    if (coder.id == kCoderLzma2 && coder.propertySize >= 1) {
        const unsigned bits = coder.properties[0];
        if (bits > 40)
            BadHeader();
        return bits == 40 ? 0xFFFFFFFFu : std::uint64_t(2 | (bits & 1)) << (bits / 2 + 11);
    }
    return 0;
}

// Which of count items have a CRC, then the CRCs; libarchive allocates for count items first.
std::vector<bool> ReadDigests(HeaderReader& reader, std::uint64_t count)
{
    if (count == 0 || count > reader.Left() * 8)
        BadHeader();
    std::vector<bool> defined(static_cast<std::size_t>(count), true);
    if (!reader.Byte()) {
        const unsigned char* bits = reader.Skip((count + 7) / 8);
        for (std::size_t i = 0; i < defined.size(); ++i)
            defined[i] = (bits[i / 8] >> (7 - i % 8)) & 1;
    }
    reader.Skip(4 * static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)));
    return defined;
}

// The structures below are read as libarchive reads them, ids as single bytes, so that what is
// checked here is what it then allocates from.
void ReadPackInfo(HeaderReader& reader, StreamsInfo& info)
{
    info.packPosition = reader.Number();
    const std::uint64_t count = reader.Count();
    if (count == 0 || reader.Byte() != kSize)
        BadHeader();
    info.packSizes.resize(static_cast<std::size_t>(count));
    for (std::uint64_t& size : info.packSizes)
        size = reader.Number();
    const unsigned char id = reader.Byte();
    if (id == kEnd)
        return;
    if (id != kSize) // libarchive's mark for the packed streams' CRCs
        BadHeader();
    ReadDigests(reader, count);
    if (reader.Byte() != kEnd)
        BadHeader();
}

// One folder: its coders and how their streams connect.
struct Folder
{
    std::uint64_t outputs = 0;
    std::size_t coders = 0;
    std::uint64_t memory = 0; // the most any of its coders allocates up front
    Coder first;
};

Folder ReadFolder(HeaderReader& reader)
{
    Folder folder;
    const std::uint64_t count = reader.Number();
    if (count == 0 || count > kMaxCoders)
        BadHeader();
    std::uint64_t inputs = 0, outputs = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char flags = reader.Byte();
        if (flags & 0x80) // alternative methods: never written, refused by libarchive as well
            BadHeader();
        const std::size_t idSize = flags & 0x0F;
        Coder coder;
        for (const unsigned char *id = reader.Skip(idSize), *end = id + idSize; id != end; ++id)
            coder.id = coder.id << 8 | *id;
        if (flags & 0x10) {
            const std::uint64_t in = reader.Number(), out = reader.Number();
            if (in > kMaxCoderStreams || out > kMaxCoderStreams)
                BadHeader();
            inputs += in;
            outputs += out;
        } else {
            ++inputs;
            ++outputs;
        }
        if (flags & 0x20) {
            coder.propertySize = static_cast<std::size_t>(reader.Count());
            coder.properties = reader.Skip(coder.propertySize);
        }
        folder.memory = std::max(folder.memory, CoderMemory(coder));
        if (i == 0)
            folder.first = coder;
    }
    folder.coders = static_cast<std::size_t>(count);
    folder.outputs = outputs;
    if (outputs == 0 || inputs < outputs - 1)
        BadHeader();
    const std::uint64_t bindPairs = outputs - 1;
    for (std::uint64_t i = 0; i < bindPairs; ++i) {
        reader.Number();
        reader.Number();
    }
    const std::uint64_t packed = inputs - bindPairs;
    if (packed > 1)
        for (std::uint64_t i = 0; i < packed; ++i)
            reader.Number();
    return folder;
}

void ReadUnpackInfo(HeaderReader& reader, StreamsInfo& info)
{
    if (reader.Byte() != kFolder)
        BadHeader();
    const std::size_t count = static_cast<std::size_t>(reader.Count());
    if (reader.Byte() != 0) // folders kept elsewhere: never written
        BadHeader();
    std::vector<Folder> folders(count);
    for (Folder& folder : folders)
        folder = ReadFolder(reader);
    if (reader.Byte() != kCodersUnpackSize)
        BadHeader();
    info.folderUnpackSizes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t largest = 0;
        for (std::uint64_t j = 0; j < folders[i].outputs; ++j) {
            info.folderUnpackSizes[i] = reader.Number();
            largest = std::max(largest, info.folderUnpackSizes[i]);
        }
        const std::uint64_t allowed = std::min(kCoderMemoryBudget, std::max(kCoderMemoryFloor, largest));
        if (folders[i].memory > allowed)
            BadHeader();
    }
    if (count > 0) {
        info.firstCoder = folders[0].first;
        info.firstFolderCoders = folders[0].coders;
    }
    info.folderCrcs.assign(count, false);
    const unsigned char id = reader.Byte();
    if (id == kEnd)
        return;
    if (id != kCrc)
        BadHeader();
    info.folderCrcs = ReadDigests(reader, count);
    if (reader.Byte() != kEnd)
        BadHeader();
}

// How the folders' output divides into entries. libarchive allocates for all of them at once,
// so their total is held to the bytes left for the entries they belong to.
void ReadSubStreamsInfo(HeaderReader& reader, const StreamsInfo& info)
{
    const std::size_t folders = info.folderUnpackSizes.size();
    std::vector<std::uint64_t> streams(folders, 1);
    unsigned char id = reader.Byte();
    if (id == kNumUnpackStream) {
        std::uint64_t total = 0;
        for (std::uint64_t& count : streams) {
            count = reader.Count();
            total += count;
            if (total > reader.Left())
                BadHeader();
        }
        id = reader.Byte();
    }
    if (id == kSize) {
        for (std::uint64_t count : streams)
            for (std::uint64_t i = 1; i < count; ++i)
                reader.Number();
        id = reader.Byte();
    }
    if (id == kCrc) {
        // Digests for every stream but the lone stream of a folder whose own CRC is known.
        std::uint64_t digests = 0;
        for (std::size_t i = 0; i < folders; ++i)
            if (!(streams[i] == 1 && info.folderCrcs[i]))
                digests += streams[i];
        ReadDigests(reader, digests);
        id = reader.Byte();
    }
    if (id != kEnd)
        BadHeader();
}

StreamsInfo ReadStreamsInfo(HeaderReader& reader)
{
    StreamsInfo info;
    unsigned char id = reader.Byte();
    if (id == kPackInfo) {
        ReadPackInfo(reader, info);
        id = reader.Byte();
    }
    if (id == kUnpackInfo) {
        ReadUnpackInfo(reader, info);
        id = reader.Byte();
    }
    if (id == kSubStreamsInfo) {
        ReadSubStreamsInfo(reader, info);
        id = reader.Byte();
    }
    if (id != kEnd)
        BadHeader();
    return info;
}

// The header database proper. libarchive allocates for every entry once it has their count, and
// every entry takes at least a UTF-16 character and terminator of the names that follow.
void CheckHeader(HeaderReader& reader)
{
    if (reader.Byte() != kHeader)
        BadHeader();
    unsigned char id = reader.Byte();
    if (id == kArchiveProperties) {
        // libarchive reads these as ids and sizes without data; 7-Zip writes none.
        if (reader.Byte() != kEnd)
            BadHeader();
        id = reader.Byte();
    }
    if (id == kMainStreamsInfo) {
        ReadStreamsInfo(reader);
        id = reader.Byte();
    }
    if (id == kFilesInfo && reader.Number() > reader.Left() / 4)
        BadHeader();
}

// A compressed header database: one folder of one LZMA or LZMA2 coder over one packed stream,
// decoded here within kHeaderBudget.
std::vector<unsigned char> DecodeHeader(const Source& source, const StreamsInfo& info)
{
    if (info.packSizes.size() != 1 || info.folderUnpackSizes.size() != 1 || info.firstFolderCoders != 1)
        BadHeader();
    const Coder& coder = info.firstCoder;
    const std::uint64_t packed = info.packSizes[0], unpacked = info.folderUnpackSizes[0];
    const std::uint64_t room = source.GetLength() - kStartHeaderSize;
    if (info.packPosition > room || packed > room - info.packPosition || unpacked > kHeaderBudget)
        BadHeader();
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    filters[0].id = coder.id == kCoderLzma ? LZMA_FILTER_LZMA1 : coder.id == kCoderLzma2 ? LZMA_FILTER_LZMA2 : LZMA_VLI_UNKNOWN;
    if (filters[0].id == LZMA_VLI_UNKNOWN ||
        lzma_properties_decode(&filters[0], nullptr, coder.properties, coder.propertySize) != LZMA_OK)
        BadHeader();
    const std::unique_ptr<void, void (*)(void*)> options(filters[0].options, std::free);
    // A dictionary larger than the data it decodes is never filled.
    lzma_options_lzma& lzma = *static_cast<lzma_options_lzma*>(filters[0].options);
    lzma.dict_size = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(lzma.dict_size, unpacked)));

    std::vector<unsigned char> in(static_cast<std::size_t>(packed));
    source.Read(static_cast<unsigned>(kStartHeaderSize + info.packPosition), in.data(), static_cast<unsigned>(in.size()));
    std::vector<unsigned char> out(static_cast<std::size_t>(unpacked));
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        BadHeader();
    stream.next_in = in.data();
    stream.avail_in = in.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    // Raw LZMA data need not mark its end: the declared size does.
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0)
        status = lzma_code(&stream, LZMA_FINISH);
    lzma_end(&stream);
    if (stream.avail_out > 0 || (status != LZMA_OK && status != LZMA_STREAM_END))
        BadHeader();
    return out;
}

// Checks the header database of a 7z package before libarchive reads it; throws "cannot open
// archive" where it asks for more than the budgets or does not hold together.
void CheckHeaderDatabase(const Source& source)
{
    const std::uint64_t length = source.GetLength();
    unsigned char start[kStartHeaderSize];
    if (length < kStartHeaderSize)
        BadHeader();
    source.Read(0, start, kStartHeaderSize);
    // Packages start with the signature; libarchive would also look for one inside a program.
    if (std::memcmp(start, kSignature, sizeof kSignature) != 0)
        BadHeader();
    const std::uint64_t offset = LittleEndian64(start + 12), size = LittleEndian64(start + 20);
    if (size == 0)
        return; // no entries
    const std::uint64_t room = length - kStartHeaderSize;
    if (offset > room || size > room - offset || size > kHeaderBudget)
        BadHeader();
    std::vector<unsigned char> header(static_cast<std::size_t>(size));
    source.Read(static_cast<unsigned>(kStartHeaderSize + offset), header.data(), static_cast<unsigned>(size));
    if (header[0] == kEncodedHeader) {
        HeaderReader encoded(header.data() + 1, header.size() - 1);
        header = DecodeHeader(source, ReadStreamsInfo(encoded));
    }
    HeaderReader reader(header.data(), header.size());
    CheckHeader(reader);
}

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
// libarchive skips an entry by noting its size; the entry read next then has its block decoded
// from the start, the noted bytes thrown away, and no other block is touched. libarchive 3.6
// (Debian 12) has a fault there: when the noted bytes end exactly where one of its output buffers
// ends (every 64 KiB for most methods), it reports the entry read next as truncated. So the fault
// needs skipped bytes in the same solid block before that entry; an entry that starts its block,
// as every entry of a non-solid package does, never meets it. libarchive does not say which block
// an entry belongs to, so on the fault's own symptom the work is done once more, this time with
// every entry before it decoded and thrown away, which leaves nothing for libarchive to skip.
enum class Road
{
    Skip,
    Decode,
};

// libarchive's skip fault met on the skipping road: the work is to be done on the decoding road.
struct SkipFault
{
};

// A package opened for reading, its entries walked in archive order.
class Package
{
public:
    Package(Source& source, Road road) : stream(source), handle(archive_read_new()), road(road)
    {
        archive* a = handle.get();
        if (!a || archive_read_support_format_7zip(a) != ARCHIVE_OK ||
            archive_read_set_read_callback(a, ReadCallback) != ARCHIVE_OK ||
            archive_read_set_seek_callback(a, SeekCallback) != ARCHIVE_OK ||
            archive_read_set_callback_data(a, &stream) != ARCHIVE_OK)
            throw std::runtime_error(kCannotOpen);
        source.Seek(0);
        if (archive_read_open1(a) != ARCHIVE_OK)
            throw std::runtime_error(kCannotOpen);
    }

    // The next entry, or null after the last. A header that cannot be read, or whose name
    // cannot be had in UTF-8, means the package's directory is damaged.
    archive_entry* Next(std::string& name)
    {
        if (current && !currentRead) {
            if (road == Road::Decode)
                Read(false);
            else
                skipped = skipped || DeclaredSize() > 0;
        }
        current = nullptr;
        const int status = archive_read_next_header(handle.get(), &current);
        if (status == ARCHIVE_EOF) {
            current = nullptr;
            return nullptr;
        }
        if (status != ARCHIVE_OK)
            Fail(kCannotOpen);
        const char* utf8 = archive_entry_pathname_utf8(current);
        if (!utf8)
            throw std::runtime_error(kCannotOpen);
        currentRead = false;
        name = utf8;
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        return current;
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
    // Throws for a failed libarchive call: SkipFault where it shows the skip fault, else text.
    [[noreturn]] void Fail(const char* text) const
    {
        const char* error = archive_error_string(handle.get());
        const bool symptom = error && std::strcmp(error, "Truncated 7-Zip file body") == 0;
        if (road == Road::Skip && skipped && !decoded && symptom)
            throw SkipFault();
        throw std::runtime_error(text);
    }

    ArchiveInStream stream;
    ArchivePtr handle;
    const Road road;
    archive_entry* current = nullptr;
    bool currentRead = false;
    bool skipped = false; // whether libarchive has passed over entry data by noting its size
    bool decoded = false; // whether any entry data has been asked for
};

// Does the work on a package on the skipping road, or where that meets libarchive's skip fault,
// on the decoding road.
template <typename Work>
Decoded OnPackage(Source& source, Work work)
{
    CheckHeaderDatabase(source);
    Utf8Locale locale;
    try {
        Package package(source, Road::Skip);
        return work(package);
    } catch (const SkipFault&) {
        Package package(source, Road::Decode);
        return work(package);
    }
}

Decoded Extract(Package& package, const std::string& innerPath, bool keep)
{
    std::string name;
    while (package.Next(name)) {
        if (NamesMatch(innerPath, name)) {
            if (package.DeclaredSize() > Archive::kEntrySizeBudget)
                throw std::runtime_error(kCannotExtract);
            return package.Read(keep);
        }
    }
    throw std::runtime_error(kNotFound);
}

Decoded List(Package& package)
{
    std::vector<ArchiveEntry> entries;
    std::string name;
    while (archive_entry* entry = package.Next(name))
        entries.push_back({name, archive_entry_filetype(entry) == AE_IFDIR});
    const std::string listing = MakeListing(entries);
    if (listing.size() > Archive::kEntrySizeBudget)
        throw std::runtime_error(kCannotOpen);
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
    if (innerPath.empty())
        return OnPackage(package, List);
    return OnPackage(package, [&](Package& opened) { return Extract(opened, innerPath, keep); });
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

bool NamesMatch(const std::string& requested, const std::string& name)
{
    if (requested.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char a = requested[i], b = name[i];
        const bool separators = (a == '/' || a == '\\') && (b == '/' || b == '\\');
        if (a != b && !separators)
            return false;
    }
    return true;
}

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
