#pragma once
// The "p3d" listing of a package: an XML prologue, one line per name, and the closing root line.
#include "assets/Sources/PackagePass.h"

#include <cstddef>
#include <string_view>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// Each line's tags, "<file>" and "</file>\n" (a folder's "dir" ones are shorter), besides its name.
constexpr std::size_t kListingBytesPerEntry = 14;

// Writes a listing into one buffer, grown in place. Names are escaped for XML and characters beyond
// ASCII written as character references, so the declared encoding holds; a character that XML
// cannot carry (a control character) is written as U+FFFD.
class ListingWriter
{
public:
    // Room for about this many bytes of lines, so that a listing of plain names never grows.
    explicit ListingWriter(std::size_t expectedBytes);

    void Add(std::string_view name, bool isDirectory);

    // The listing's size so far, with its closing line.
    std::size_t Size() const;

    // The listing, closed.
    Decoded Take();

private:
    void Append(const char* text, std::size_t length);
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void AppendEscaped(std::string_view name);

    OwnedBytes bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

}}}} // namespace Orvelin::API::Assets::Sources
