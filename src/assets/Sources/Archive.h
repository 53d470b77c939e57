#pragma once
#include "assets/Source.h"
#include "assets/Sources/ArchiveHeader.h"
#include "assets/Sources/Memory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

class PackageDirectory;

// One entry of a 7z package, or with an empty inner path the package's XML listing, decoded
// completely into memory when constructed. Reads behave exactly like a Memory source.
//
// Only the entry asked for is decoded, and of a solid block only what lies before it in that
// block; other entries are passed over, so a damaged one does not affect it. Memory grows with
// the decoded data, never beyond the entry's declared size, and entries declared larger than
// kEntrySizeBudget are refused before anything is decoded.
//
// Entries are found by NamesMatch, the first in archive order, among the names the header check
// read. The listing comes from that reading alone and decodes nothing: each name once, in the
// form NamesMatch compares (EntryName), and only where the entry it opens is a file or a folder
// that libarchive's walk of the headers reaches; no name is listed twice. That walk decodes
// nothing until it reads a symbolic link's target with the link's header, and from there on
// decodes every entry it passes over, so it does not reach the entries from a link whose target
// is beyond its budget, nor, behind a link, from one that needs a block libarchive cannot set up
// (a coder it does not know or support, or properties it refuses). What the listing cannot know
// without decoding is damaged data inside a block: a listed entry whose own data is damaged
// fails with "cannot extract file from archive", and one that lies behind a link and damaged
// data the walk decodes on its way fails with "cannot open archive".
//
// Failures: "cannot open archive" (not a 7z package, damaged headers or header checksums,
// unreadable package, an entry libarchive's walk of the headers does not reach), "file not found in
// archive", "cannot extract file from archive" (damaged or encrypted data, checksum errors, entries
// larger than kEntrySizeBudget, data that ends before or runs on past the entry's declared size;
// followed by ": the entry is a symbolic link" for a link and ": the entry is a folder" for a
// folder).
class Archive : public Source
{
public:
    // The largest entry that is decoded into memory, in bytes (1 GiB).
    static const std::uint64_t kEntrySizeBudget = std::uint64_t(1) << 30;

    // Takes the package source over and deletes it before returning, also when it throws.
    // innerPath is UTF-8.
    Archive(Source* package, const std::string& innerPath);

    // One entry, or the listing, of a package whose directory a load keeps, its bytes shared with
    // the directory where it keeps them. Of an entry longer than `limit` bytes only its first
    // `limit` are decoded (Whole() is then false).
    Archive(PackageDirectory& directory, const std::string& innerPath, std::uint64_t limit = ~std::uint64_t(0));

    // Whether the constructor succeeds for these arguments, without keeping the entry's bytes;
    // never throws. Takes the package source over like the constructor.
    static bool HasEntry(Source* package, const std::string& innerPath);

    void Read(unsigned position, unsigned char* buffer, unsigned length) const override;
    void Read(unsigned char* buffer, unsigned length) override;
    unsigned GetLength() const override;
    void Seek(unsigned position) override;
    unsigned GetPosition() const override;

    // Whether the content is the whole entry (or the listing), not only an entry's first bytes.
    bool Whole() const { return whole; }
    // The decoded bytes.
    const Memory& Content() const { return *content; }

private:
    std::unique_ptr<Memory> content;
    bool whole = true;
};

// An entry as the listing names it: its name (UTF-8, in EntryName form) and whether it is a folder.
struct ArchiveEntry
{
    std::string name;
    bool isDirectory;
};

// The check of the package's header database that opening a package makes first (see
// CheckHeaderDatabase), with libarchive decoding a compressed header database.
HeaderMap CheckPackageHeader(const Source& package, HeaderChecksums* checksums = nullptr);

// Whether a requested inner path names a stored entry: both in their EntryName form, which must
// not be empty, are equal ("/" and "\" separate alike, "." elements and repeated separators do
// not count, composed and decomposed characters are equal, case matters).
bool NamesMatch(const std::string& requested, const std::string& name);

// The "p3d" listing of a package's entries, in archive order. Names are escaped for XML and
// characters beyond ASCII written as character references, so the declared encoding holds.
std::string MakeListing(const std::vector<ArchiveEntry>& entries);

}}}} // namespace Orvelin::API::Assets::Sources
