#pragma once
#include "assets/Source.h"
#include "assets/Sources/Memory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// The text of every refusal to open a package, the header check's included.
constexpr const char* kCannotOpenArchive = "cannot open archive";
// The start header: signature, version, and where the header database lies.
constexpr std::size_t kStartHeaderSize = 32;

// What the check of a package's header database learnt about its entries.
struct HeaderMap
{
    static constexpr std::uint32_t kNoFolder = 0xFFFFFFFFu;
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

    // What an entry is as libarchive gives it: a link only where it has a target to read.
    enum class Kind : unsigned char { File, Folder, Link };

    // Whether the header database was read to its end. When it was not, libarchive is left to
    // judge it (and refuses it), and nothing below is known.
    bool measured = false;
    // For each entry in archive order, its stored name in UTF-8, as libarchive converts it:
    // entry i's name is names[nameStarts[i], nameStarts[i + 1]). named[i] is false where the name
    // cannot be converted (a UTF-16 surrogate standing alone, legal in NTFS names).
    std::string names;
    std::vector<std::uint32_t> nameStarts;
    std::vector<bool> named;
    // For each entry in archive order, its kind.
    std::vector<Kind> kinds;
    // The first entry libarchive's walk of the headers cannot reach, or kNoEntry: neither it nor
    // any entry after it can be reached, the entries before it can. libarchive decodes nothing
    // while it walks until it reads a symbolic link's target with the link's header; from then on
    // it decodes every entry it passes over, setting up each block in turn. The walk stops at a
    // link whose target is beyond the budget (libarchive would read it whole), and, once decoding
    // has started, at the entry whose header needs a block libarchive refuses to set up (a coder
    // it does not know or support, properties it refuses) or data beyond the last block; and
    // after an entry whose size, as libarchive passes over it, is beyond 2^63 - 1.
    std::size_t unreachableFrom = kNoEntry;
    // For each entry in archive order, the folder (block) libarchive decodes its data from, or
    // kNoFolder for an entry without data.
    std::vector<std::uint32_t> folders;
    // For each entry in archive order, the size of its data as libarchive takes it (0 without).
    std::vector<std::uint64_t> sizes;
    // For each entry in archive order, whether libarchive reads its data while it reads its
    // header: a symbolic link with a target.
    std::vector<bool> readWithHeader;
    // For each folder, how many bytes of its output libarchive decodes at a time while the folder
    // lasts, or 0 where that varies (stored blocks, libarchive's own x86 filter).
    std::vector<std::uint32_t> decodeChunks;
    // The entries, in archive order, whose data starts a folder that libarchive does not set up in
    // turn: the entry with data before them lies in a folder other than the one before theirs (the
    // folders between hold no data, or none of their streams). Only where nothing was decoded yet does
    // libarchive set up the folder of the entry it reads; from then on it sets up the folders one
    // after another as it needs bytes, so that decoding on across such an entry it reads another
    // folder's output for it.
    std::vector<std::size_t> outOfTurn;
    // For each folder, at most what decoding it holds beside libarchive's own buffers: its LZMA
    // dictionary or PPMd model as far as its output can fill them (the decoders touch their pages
    // only as they write them), bzip2's and Deflate's tables, and BCJ2's call and jump streams,
    // which libarchive decodes whole.
    std::vector<std::uint64_t> decoderBytes;
    // The header database as libarchive reads it, and decoded where it is compressed: libarchive
    // holds buffers of that size while it reads the package.
    std::uint64_t headerBytes = 0;

    std::size_t Entries() const { return kinds.size(); }
    std::string_view NameView(std::size_t entry) const
    {
        return std::string_view(names).substr(nameStarts[entry], nameStarts[entry + 1] - nameStarts[entry]);
    }
    std::string Name(std::size_t entry) const { return std::string(NameView(entry)); }
    // Whether libarchive's walk of the headers reaches the entry.
    bool Reachable(std::size_t entry) const { return entry < unreachableFrom; }
    // The bytes libarchive notes, passing them over, in the entry's block before the entry: the
    // sizes of the entries in front of it in that block (those without data stand between them),
    // added up as libarchive adds them (wrapping). The entry has data.
    std::uint64_t NotedBefore(std::size_t entry) const
    {
        const std::uint32_t folder = folders[entry];
        std::uint64_t noted = 0;
        for (std::size_t i = entry; i-- > 0 && (folders[i] == folder || folders[i] == kNoFolder);)
            noted += sizes[i];
        return noted;
    }
};

// The checksums libarchive compares as it opens a package, as the bytes it reads make them.
struct HeaderChecksums
{
    static constexpr std::size_t kNoDigest = static_cast<std::size_t>(-1);

    // The start header's CRC of the header database: over the bytes of it libarchive reads (of a
    // compressed one, the streams info in front of it, with the digest below in place).
    std::uint32_t nextHeader = 0;
    // Where the digest of a compressed header database's block stands in the header database, if
    // it has one, and what it must be: the CRC of the decoded bytes libarchive reads.
    std::size_t digestAt = kNoDigest;
    std::uint32_t digest = 0;
};

// Decodes the one entry of a package completely into memory, expecting the size given: its bytes,
// exactly that many; throws where it cannot.
using OnlyEntryDecoder = std::function<OwnedBytes(Source& package, std::uint64_t size)>;

// Checks the header database of a 7z package before libarchive reads it, structure by structure as
// libarchive reads it. Throws "cannot open archive" where the package does not start with the 7z
// signature or its header database asks for more than the budgets: a header database above 16 MiB
// decoded, checksums that do not match the bytes libarchive reads of it (the start header's CRC of
// the header database, and a compressed one's digest; libarchive ignores a wrong CRC of the start
// header itself), a count beyond the header bytes libarchive needs for it, a coder with more than
// 64 streams, a dictionary or model larger than the writers choose for the data (for LZMA and LZMA2
// the larger of 256 MiB and the next 2^n or 3*2^(n-1) at or above the output of all the package's
// folders together, for PPMd the larger of 256 MiB and the next power of two at or above 16 times
// it; a compressed header database's folder is held to its own output), a stored folder declaring
// more output than its first packed stream holds. Where libarchive's walk of the headers stops (a
// symbolic link whose target, which libarchive reads whole with its header, is longer than 24 KiB;
// a block it cannot set up behind a link) the entries from there on are noted (unreachableFrom),
// not refused: the entries before can still be reached. A structure libarchive would not accept
// ends the check quietly, unmeasured. A compressed header database is decoded by decodeOnlyEntry,
// from a package made up of the package's own bytes and a plain header database that describes the
// compressed one as its only entry. Where checksums is given, the stored checksums are not compared
// but what they must be is given there (for tests that edit a header database), as far as the check
// reads.
HeaderMap CheckHeaderDatabase(const Source& package, const OnlyEntryDecoder& decodeOnlyEntry,
                              HeaderChecksums* checksums = nullptr);

}}}} // namespace Orvelin::API::Assets::Sources
