#include "assets/Sources/PackageDirectory.h"

#include "assets/PathNames.h"
#include "assets/Sources/Archive.h"
#include "assets/Sources/Listing.h"

#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

// What a new pass costs beyond decoding the wanted entry's block up to it, in decoded bytes that
// cost as much: libarchive reads the header database again and walks the entries' headers up to
// the entry (about a microsecond an entry, what decoding 128 bytes takes), besides setting itself
// up.
const std::uint64_t kNewPassBytes = 64 << 10;
const std::uint64_t kNewPassBytesPerEntry = 128;

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return b > ~a ? ~std::uint64_t(0) : a + b; }

HeaderMap ReadDirectory(Source& package)
{
    Utf8Locale locale;
    HeaderMap map = CheckPackageHeader(package);
    if (!map.measured)
        return WalkHeaders(package);
    return map;
}

} // namespace

PackageDirectory::PackageDirectory(std::unique_ptr<Source> package)
    : package(std::move(package)), map(ReadDirectory(*this->package)), names(map)
{
}

PackageDirectory::~PackageDirectory() = default;

// The entry a name opens: the first in archive order whose name matches. Throws where there is
// none, or where that entry cannot be opened (a link, a folder, an entry libarchive's walk of the
// headers cannot reach, an entry beyond the entry budget).
std::size_t PackageDirectory::Resolve(const std::string& innerPath)
{
    const std::size_t entry = names.Find(EntryName(innerPath));
    if (entry == HeaderMap::kNoEntry)
        throw std::runtime_error(kNotFound);
    if (map.kinds[entry] == HeaderMap::Kind::Link)
        throw std::runtime_error(std::string(kCannotExtract) + kIsLink);
    if (map.kinds[entry] == HeaderMap::Kind::Folder)
        throw std::runtime_error(std::string(kCannotExtract) + kIsFolder);
    if (!map.Reachable(entry))
        throw std::runtime_error(kCannotOpenArchive);
    if (map.sizes[entry] > Archive::kEntrySizeBudget)
        throw std::runtime_error(kCannotExtract);
    return entry;
}

// Whether the kept pass reaches the entry for no more work than a new pass. Until it has decoded
// data it notes what it passes over, which costs nothing; from then on it decodes the rest of its
// entry and every entry up to the wanted one, where a new pass reads the header database again
// and decodes the wanted entry's block from its start.
bool PackageDirectory::Continues(std::size_t entry) const
{
    if (!pass || !pass->Started() || pass->Entry() >= entry)
        return false;
    if (!pass->Decoding())
        return true;
    std::uint64_t onTheWay = map.sizes[pass->Entry()] - pass->ReadOfCurrent();
    for (std::size_t i = pass->Entry() + 1; i < entry; ++i)
        onTheWay = Add(onTheWay, map.sizes[i]);
    const std::uint64_t newPass = kNewPassBytes + kNewPassBytesPerEntry * (map.Entries() + entry);
    if (onTheWay <= newPass)
        return true;
    // Adding up the block before the entry costs what a new pass's walk to it does: only where
    // going on might still be the cheaper.
    const bool inBlock = map.measured && map.folders[entry] != HeaderMap::kNoFolder;
    return inBlock && onTheWay <= Add(map.NotedBefore(entry), newPass);
}

Decoded PackageDirectory::Extract(const std::string& innerPath, bool keep, std::uint64_t limit)
{
    Utf8Locale locale;
    const std::size_t entry = Resolve(innerPath);
    if (Continues(entry)) {
        try {
            return ExtractAt(*pass, entry, keep, limit);
        } catch (const std::runtime_error&) {
            // Damaged data on the way, or a block libarchive would not set up: a new pass passes
            // over what lies before the entry's block without decoding it.
        } catch (const SkipFault&) {
        }
    }
    try {
        return ExtractOnNewPass(*package, map, entry, keep, limit, pass);
    } catch (...) {
        pass.reset(); // a failed pass goes no further
        throw;
    }
}

// Each name as loading resolves it, once: the first entry of a name decides, and the name is
// listed where that entry is a file or a folder. Links, entries libarchive's walk of the headers
// cannot reach (HeaderMap::unreachableFrom), and names that are not to be had in UTF-8 cannot be
// opened; a name of the package's top (some writers store the folder they packed as ".") is no
// entry. An entry beyond the entry budget is listed: it is there, and loading it says why it is
// refused. Nothing is decoded: libarchive only reads the header database, as it does before any
// entry, so that a package is listed only where libarchive opens it (the header check reads what
// libarchive reads, but libarchive is the judge), and lets it go before the listing is written.
Decoded PackageDirectory::List()
{
    if (map.measured && map.Entries() > 0 && map.Reachable(0) && !(pass && pass->Started())) {
        Utf8Locale locale;
        PackagePass opened(*package, map, Road());
        opened.Next();
    }
    ListingWriter listing(map.names.size() + kListingBytesPerEntry * map.Entries());
    names.Reserve(map.Entries());
    for (std::size_t i = 0; i < map.Entries(); ++i) {
        if (!names.IsFirstOfName(i))
            continue;
        const HeaderMap::Kind kind = map.kinds[i];
        if (kind == HeaderMap::Kind::Link || !map.Reachable(i))
            continue;
        listing.Add(names.Normalised(i), kind == HeaderMap::Kind::Folder);
    }
    if (listing.Size() > Archive::kEntrySizeBudget)
        throw std::runtime_error(kCannotOpenArchive);
    return listing.Take();
}

}}}} // namespace Orvelin::API::Assets::Sources
