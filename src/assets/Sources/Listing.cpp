/*
 * Builds the listing in one growing buffer. The constructor writes the prologue, each Add appends
 * one escaped line, and Take appends the closing line and hands the buffer over. Escaping copies
 * runs of plain bytes at once and decodes everything else as UTF-8 into a named entity or a
 * numeric character reference.
 */
#include "assets/Sources/Listing.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

const std::string_view kPrologue = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n";
const std::string_view kClosing = "</p3d>\n";

// Next code point of UTF-8 text; U+FFFD for a byte that starts no well-formed sequence.
char32_t DecodeUtf8(std::string_view text, std::size_t& i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    // The lead byte gives the count of continuation bytes, for example 0xC3 gives 1 and 0xE2 gives
    // 2; 0x80–0xC1 and anything above 0xF4 give -1.
    int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (extra < 0 || (lead >= 0xF0 && extra != 3))
        return U'\xFFFD';
    // This keeps only the lead's payload bits: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t code = lead & (0x3F >> extra);
    const std::size_t end = i + static_cast<std::size_t>(extra);
    if (end > text.size())
        return U'\xFFFD';
    for (; i < end; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[i]);
        // i is left on the bad byte, so it is decoded again as the next lead.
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

// A byte that stands for itself in the listing.
bool IsPlain(char c)
{
    return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}

} // namespace

ListingWriter::ListingWriter(std::size_t expectedBytes)
{
    capacity = kPrologue.size() + expectedBytes + kClosing.size();
    Reallocate(bytes, capacity);
    Append(kPrologue);
}

void ListingWriter::Add(std::string_view name, bool isDirectory)
{
    Append(isDirectory ? "<dir>" : "<file>");
    AppendEscaped(name);
    Append(isDirectory ? "</dir>\n" : "</file>\n");
}

// Take appends the closing line, so it is counted here already.
std::size_t ListingWriter::Size() const { return size + kClosing.size(); }

Decoded ListingWriter::Take()
{
    Append(kClosing);
    Decoded data;
    data.size = static_cast<unsigned>(size);
    data.bytes = std::move(bytes);
    size = capacity = 0;
    return data;
}

void ListingWriter::Append(const char* text, std::size_t length)
{
    if (length > capacity - size) {
        // Grows at least by doubling, so many small appends reallocate only a logarithmic number
        // of times.
        const std::size_t grown = std::max(size + length, 2 * capacity);
        Reallocate(bytes, grown);
        capacity = grown;
    }
    std::memcpy(bytes.get() + size, text, length);
    size += length;
}

void ListingWriter::AppendEscaped(std::string_view name)
{
    for (std::size_t i = 0; i < name.size();) {
        std::size_t plain = i;
        while (plain < name.size() && IsPlain(name[plain]))
            ++plain;
        Append(name.data() + i, plain - i);
        if (plain == name.size())
            return;
        i = plain;
        char32_t c = DecodeUtf8(name, i);
        if (!IsXmlChar(c))
            c = U'\xFFFD'; // no character reference can carry it in XML 1.0
        switch (c) {
        case U'&': Append("&amp;"); break;
        case U'<': Append("&lt;"); break;
        case U'>': Append("&gt;"); break;
        case U'"': Append("&quot;"); break;
        case U'\'': Append("&apos;"); break;
        default:
            // For example, "é" becomes "&#233;" and a control byte 0x01 becomes "&#65533;".
            Append("&#" + std::to_string(static_cast<unsigned long>(c)) + ";");
        }
    }
}

}}}} // namespace Orvelin::API::Assets::Sources
