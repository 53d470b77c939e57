/*
 * Builds Archive sources by decoding one package entry, or with an empty inner path the package
 * listing, through a PackageDirectory into a Memory that serves every read. A package given as a
 * raw Source is owned by a directory for that one decode, while a directory kept by the caller can
 * serve several. HasEntry runs the same decode without keeping the bytes.
 */
#include "assets/Sources/Archive.h"
#include "assets/PathNames.h"
#include "assets/Sources/ArchiveHeader.h"
#include "assets/Sources/Listing.h"
#include "assets/Sources/PackageDirectory.h"
#include "assets/Sources/PackagePass.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

EntryBytes Decode(PackageDirectory& directory, const std::string& innerPath, bool keep, std::uint64_t limit)
{
    // An empty inner path chooses the listing, so `limit` and `keep` only reach Extract.
    return innerPath.empty() ? directory.List() : directory.Extract(innerPath, keep, limit);
}

// The package read for one entry or its listing alone; the package file is closed on return.
EntryBytes DecodeOnce(Source* package, const std::string& innerPath, bool keep)
{
    // The unique_ptr takes the package before anything can throw, so it is deleted on return and
    // on every exception.
    PackageDirectory directory{std::unique_ptr<Source>(package)};
    return Decode(directory, innerPath, keep, kWholeEntry);
}

} // namespace

HeaderMap CheckPackageHeader(const Source& package, HeaderChecksums* checksums)
{
    return CheckHeaderDatabase(package, OnlyEntry, checksums);
}

Archive::Archive(Source* package, const std::string& innerPath)
{
    EntryBytes data = DecodeOnce(package, innerPath, true);
    content.reset(new Memory(std::move(data.bytes), data.size));
}

Archive::Archive(PackageDirectory& directory, const std::string& innerPath, std::uint64_t limit)
{
    EntryBytes data = Decode(directory, innerPath, true, limit);
    whole = data.whole;
    content.reset(new Memory(std::move(data.bytes), data.size));
}

bool Archive::HasEntry(Source* package, const std::string& innerPath)
{
    try {
        // Every exception, of any type, counts as the entry not being there.
        DecodeOnce(package, innerPath, false);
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
    const std::string wanted = EntryName(requested);
    // Rejecting an empty form keeps "", "." or "/" from matching an entry whose name also
    // normalises to empty.
    return !wanted.empty() && wanted == EntryName(name);
}

std::string MakeListing(const std::vector<ArchiveEntry>& entries)
{
    ListingWriter listing(0);
    for (const ArchiveEntry& entry : entries)
        listing.Add(entry.name, entry.isDirectory);
    const Decoded data = listing.Take();
    return std::string(reinterpret_cast<const char*>(data.bytes.get()), data.size);
}

}}}} // namespace Orvelin::API::Assets::Sources
