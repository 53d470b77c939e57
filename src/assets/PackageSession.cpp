/*
 * Keeps, for one load, the 7z packages whose entries it opens, and drops one when its file changes
 * on disk. Identity snapshots a file's stat fields and is compared whenever Through looks up a
 * kept package. LoaderImpl::OpenLocation calls Through first and Keep after opening a new package,
 * so a package's directory, or its reading failure, is recorded only once. Load and Exists both
 * start from Ask; Load then opens the path whole, and Exists checks it through Check.
 */
#include "assets/PackageSession.h"

#include "assets/LoaderImpl.h"
#include "assets/Sources/PackageDirectory.h"

#include <sys/stat.h>

#include <cassert>
#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets {

PackageSession::Identity PackageSession::Identity::Of(const std::string& path)
{
    struct stat status;
    Identity identity;
    // When stat fails, known stays false and == never holds, not even against itself, so a package
    // kept with such an identity is dropped at the next lookup and read again.
    identity.known = ::stat(path.c_str(), &status) == 0;
    if (identity.known) {
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        identity.size = status.st_size;
        identity.modified = status.st_mtim;
    }
    return identity;
}

bool PackageSession::Identity::operator==(const Identity& other) const
{
    // The modification time is compared to the nanosecond.
    return known && other.known && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// One budget is shared by every directory this session keeps.
PackageSession::PackageSession() : budget(new Sources::KeepBudget) {}

PackageSession::~PackageSession() = default;

PackageSession::Request PackageSession::Ask(const Loader& loader, const std::string& name, const File* parent) const
{
    return LoaderImpl::Of(loader).Ask(name, parent);
}

PackageSession::Opened PackageSession::Open(const std::string& path, std::uint64_t headLength)
{
    Opened opened{nullptr, true};
    // OpenLocation writes `whole` on each path that returns, overwriting the initial true.
    opened.file.reset(LoaderImpl::OpenLocation(path, this, headLength, &opened.whole));
    return opened;
}

std::unique_ptr<File> PackageSession::Load(const Loader& loader, const std::string& name, const File* parent)
{
    Request request = Ask(loader, name, parent);
    if (request.served)
        return std::move(request.served);
    // A path the filter did not serve is opened with the default headLength, which means the whole
    // entry.
    return std::move(Open(request.path).file);
}

bool PackageSession::Exists(const Loader& loader, const std::string& name, const File* parent)
{
    Request request;
    try {
        // Only ResolvePath's "invalid name" means the name does not exist. Other errors propagate.
        request = Ask(loader, name, parent);
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "invalid name") == 0)
            return false;
        throw;
    }
    if (request.served)
        return true;
    try {
        // hold keeps the checked entry in the load's hand, so a following Load reads nothing more.
        // Any failure answers false.
        Check(request.path, true);
        return true;
    } catch (...) {
        return false;
    }
}

void PackageSession::Check(const std::string& path) { Check(path, false); }

void PackageSession::Check(const std::string& path, bool hold)
{
    std::pair<std::string, std::string> split;
    Sources::PackageDirectory* directory = Through(path, split);
    // Anything else, such as a path through no kept package or a package's listing (empty inner
    // path), is opened and its File dropped. This still keeps a newly read package for later
    // opens.
    if (directory && !split.second.empty())
        directory->Extract(split.second, false, Sources::kWholeEntry, hold);
    else
        Open(path);
}

Sources::PackageDirectory* PackageSession::Through(const std::string& location,
                                                   std::pair<std::string, std::string>& split)
{
    // For example, with "/a/p.7z" kept, "/a/p.7z/t/x.png" gives length 7 and the split {"/a/p.7z",
    // "t/x.png"}, while "/a/p.7z" alone gives an empty inner path, which names the listing. npos
    // means no kept path ends at a "/" or at the location's end.
    const std::size_t length = keptPaths.LongestOn(location);
    if (length == std::string::npos)
        return nullptr;
    const auto kept = packages.find(location.substr(0, length));
    assert(kept != packages.end());
    // A changed file is forgotten in both maps, so OpenLocation walks the disk and keeps the
    // package afresh.
    if (!(kept->second.identity == Identity::Of(kept->first))) {
        keptPaths.Erase(kept->first);
        packages.erase(kept);
        return nullptr;
    }
    // The identity check comes first, so a failed package is read again only once its file has
    // changed.
    if (kept->second.failure)
        std::rethrow_exception(kept->second.failure);
    split = {kept->first, length < location.size() ? location.substr(length + 1) : std::string()};
    return kept->second.directory.get();
}

Sources::PackageDirectory& PackageSession::Keep(const std::string& package, const Identity& before,
                                               std::unique_ptr<Source> source)
{
    // The entry is created before the directory is read, so a failing read still leaves its
    // identity and its failure recorded.
    Kept& kept = packages[package];
    keptPaths.Insert(package);
    kept.identity = before;
    try {
        kept.directory.reset(new Sources::PackageDirectory(std::move(source), budget.get()));
    } catch (...) {
        kept.failure = std::current_exception();
        throw;
    }
    return *kept.directory;
}

}}} // namespace Orvelin::API::Assets
