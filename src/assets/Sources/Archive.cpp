#include "assets/Sources/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

const char* const kCannotOpen = "cannot open archive";
const char* const kNotFound = "file not found in archive";
const char* const kCannotExtract = "cannot extract file from archive";

const std::size_t kReadBlock = 1 << 20;            // package bytes handed to the decoder at once
const std::size_t kDecodeBlock = 1 << 20;          // decoded bytes asked for at once
const std::uint64_t kLimit = std::uint64_t(1) << 32; // an entry must fit 32-bit positions
const std::uint64_t kReserveLimit = 256u << 20;    // trust a declared size this far up front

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
// ASCII come back empty. A UTF-8 locale for this thread only, for the life of one decoding.
class Utf8Locale
{
public:
    Utf8Locale() : utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)))
    {
        if (utf8)
            previous = uselocale(utf8);
    }
    ~Utf8Locale()
    {
        if (utf8) {
            uselocale(previous);
            freelocale(utf8);
        }
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t utf8;
    locale_t previous = locale_t(0);
};

// Bytes of an entry, without the zero-filling a vector would do.
struct Decoded
{
    std::unique_ptr<unsigned char[]> bytes;
    unsigned size = 0;
};

struct Buffer
{
    explicit Buffer(std::size_t capacity) : data(new unsigned char[std::max<std::size_t>(capacity, 1)]), capacity(std::max<std::size_t>(capacity, 1)) {}

    void Reserve(std::size_t needed)
    {
        if (needed <= capacity)
            return;
        const std::size_t grown = std::max(needed, capacity * 2);
        std::unique_ptr<unsigned char[]> larger(new unsigned char[grown]);
        std::memcpy(larger.get(), data.get(), capacity);
        data = std::move(larger);
        capacity = grown;
    }

    std::unique_ptr<unsigned char[]> data;
    std::size_t capacity;
};

struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A package opened for reading, its entries walked in archive order.
class Package
{
public:
    explicit Package(Source& source) : stream(source), handle(archive_read_new())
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
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(handle.get(), &entry);
        if (status == ARCHIVE_EOF)
            return nullptr;
        const char* utf8 = status == ARCHIVE_OK ? archive_entry_pathname_utf8(entry) : nullptr;
        if (!utf8)
            throw std::runtime_error(kCannotOpen);
        name = utf8;
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        return entry;
    }

    // Decodes the current entry's data, into out when given, else into scratch space that is
    // thrown away. Reading (rather than libarchive's skip) keeps the decoder's position in a
    // solid block right for the entries that follow. Any error or warning, a bad CRC included,
    // fails; so does data beyond the declared size or beyond 32-bit positions.
    void ReadData(archive_entry* entry, Decoded* out)
    {
        const bool sized = archive_entry_size_is_set(entry) != 0;
        const std::uint64_t declared = sized ? static_cast<std::uint64_t>(archive_entry_size(entry)) : kLimit - 1;
        if (declared >= kLimit)
            throw std::runtime_error(kCannotExtract);
        // A declared size is trusted for the first allocation only up to a limit; past it the
        // buffer grows as data actually arrives.
        Buffer buffer(out ? static_cast<std::size_t>(std::min(sized ? declared + 1 : kDecodeBlock, kReserveLimit))
                          : kDecodeBlock);
        std::uint64_t total = 0;
        for (;;) {
            // At most one byte more than declared is asked for, so that data beyond it shows.
            const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(kDecodeBlock, declared - total + 1));
            const std::size_t at = out ? static_cast<std::size_t>(total) : 0;
            buffer.Reserve(at + block);
            const la_ssize_t got = archive_read_data(handle.get(), buffer.data.get() + at, block);
            if (got < 0)
                throw std::runtime_error(kCannotExtract);
            if (got == 0)
                break;
            total += static_cast<std::uint64_t>(got);
            if (total > declared)
                throw std::runtime_error(kCannotExtract);
        }
        if (out) {
            out->bytes = std::move(buffer.data);
            out->size = static_cast<unsigned>(total);
        }
    }

private:
    ArchiveInStream stream;
    ArchivePtr handle;
};

Decoded Extract(Package& package, const std::string& innerPath)
{
    std::string name;
    while (archive_entry* entry = package.Next(name)) {
        if (NamesMatch(innerPath, name)) {
            Decoded data;
            package.ReadData(entry, &data);
            return data;
        }
        package.ReadData(entry, nullptr);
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
    if (listing.size() >= kLimit)
        throw std::runtime_error(kCannotOpen);
    Decoded data;
    data.size = static_cast<unsigned>(listing.size());
    data.bytes.reset(new unsigned char[listing.size()]);
    std::memcpy(data.bytes.get(), listing.data(), listing.size());
    return data;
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
    Utf8Locale locale;
    Decoded data;
    {
        Package opened(*owned);
        data = innerPath.empty() ? List(opened) : Extract(opened, innerPath);
    }
    owned.reset(); // the package file is closed from here on
    content.reset(new Memory(std::move(data.bytes), data.size));
}

bool Archive::HasEntry(Source* package, const std::string& innerPath)
{
    try {
        const Archive probe(package, innerPath);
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
