#include "assets/LoaderImpl.h"

#include "assets/PathNames.h"
#include "assets/Sources/Archive.h"
#include "assets/Sources/PackageDirectory.h"
#include "assets/Sources/FileSystem.h"
#include "assets/Sources/Memory.h"
#include "assets/TextConversion.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets {

namespace {

const unsigned char kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

// Names referenced from a file were written by tools that may use "\" as a separator; names
// the user or the system gave us keep their backslashes (a legal file-name character here).
std::string ToGeneric(std::string name, const File* parent)
{
    if (parent)
        std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool IsRooted(const std::string& name)
{
    return !name.empty() && name[0] == '/';
}

// The folder a location's names resolve in: a listing's location ends in "/" and loses only
// that, so names in a listing resolve inside the package.
std::string ParentDirectory(const std::string& location)
{
    if (!location.empty() && location.back() == '/')
        return location.substr(0, location.size() - 1);
    const std::string::size_type slash = location.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : location.substr(0, slash);
}

std::string Join(const std::string& left, const std::string& right)
{
    if (left.empty() || left.back() == '/' || left.back() == ':' || IsRooted(right))
        return left + right;
    return left + "/" + right;
}

// A walk of a path on disk, one folder at a time, each opened from the one before it (O_PATH:
// only a place, which needs no permission to read the folder, only to look into the one above).
class FolderWalk
{
public:
    // Starts at the root or the working folder.
    explicit FolderWalk(bool rooted) : folder(rooted ? ::open("/", kFlags) : AT_FDCWD) {}
    ~FolderWalk() { Close(); }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Moves into the folder of this name (symbolic links followed); false, with errno set, where
    // there is none (ENOTDIR: the name is something else).
    bool Enter(const std::string& name)
    {
        if (folder == -1)
            return false; // errno from the failed open
        const int next = ::openat(folder, name.c_str(), kFlags);
        if (next == -1)
            return false;
        Close();
        folder = next;
        return true;
    }

private:
    static constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

    void Close()
    {
        if (folder >= 0)
            ::close(folder);
    }

    int folder;
};

bool IsInside(const std::string& path, const std::string& package)
{
    return path == package ||
           (path.size() > package.size() && path.compare(0, package.size(), package) == 0 &&
            path[package.size()] == '/');
}

// Source and File read alike: the signature test serves both.
template <typename Bytes>
bool HasSignature(const Bytes& bytes)
{
    if (bytes.GetLength() < sizeof kSignature)
        return false;
    unsigned char head[sizeof kSignature];
    bytes.Read(0, head, sizeof head);
    return std::memcmp(head, kSignature, sizeof head) == 0;
}

} // namespace

LoaderImpl::LoaderImpl() = default;

File* LoaderImpl::Load(const std::string& name, const File* parent) const
{
    if (narrowFilter) {
        if (File* file = narrowFilter(name.c_str(), narrowFilterData))
            return file;
    }
    return OpenPath(ToGeneric(name, parent), parent);
}

File* LoaderImpl::Load(const std::wstring& name, const File* parent) const
{
    if (wideFilter) {
        if (File* file = wideFilter(name.c_str(), wideFilterData))
            return file;
    }
    return OpenPath(ToGeneric(Base::Misc::WStringToString(name), parent), parent);
}

bool LoaderImpl::Exists(const std::string& name, const File* parent) const
{
    if (narrowFilter) {
        if (File* file = narrowFilter(name.c_str(), narrowFilterData)) {
            delete file;
            return true;
        }
    }
    return PathExists(ToGeneric(name, parent), parent);
}

bool LoaderImpl::Exists(const std::wstring& name, const File* parent) const
{
    if (wideFilter) {
        if (File* file = wideFilter(name.c_str(), wideFilterData)) {
            delete file;
            return true;
        }
    }
    return PathExists(ToGeneric(Base::Misc::WStringToString(name), parent), parent);
}

File* LoaderImpl::LoadFromMemory(const unsigned char* data, unsigned length) const
{
    return MakeFile(new Sources::Memory(data, length));
}

void LoaderImpl::SetFileFilter(FileFilter filter, void* userData)
{
    narrowFilter = filter;
    narrowFilterData = userData;
}

void LoaderImpl::SetFileFilter(WideFileFilter filter, void* userData)
{
    wideFilter = filter;
    wideFilterData = userData;
}

const Location* LoaderImpl::LocationOf(const File* file)
{
    if (!file)
        return nullptr;
    const FileImplPlain* plain = dynamic_cast<const FileImplPlain*>(file->impl);
    if (!plain || plain->GetLocation().IsEmpty())
        return nullptr;
    return &plain->GetLocation();
}

const unsigned char* LoaderImpl::BytesOf(const File& file)
{
    const FileImplPlain* plain = dynamic_cast<const FileImplPlain*>(file.impl);
    if (!plain)
        return nullptr;
    const Source& source = plain->GetSource();
    if (const Sources::Memory* memory = dynamic_cast<const Sources::Memory*>(&source))
        return memory->Data();
    if (const Sources::Archive* archive = dynamic_cast<const Sources::Archive*>(&source))
        return archive->Content().Data();
    return nullptr;
}

std::string LoaderImpl::ResolvePath(const std::string& name, const File* parent) const
{
    const Location* location = LocationOf(parent);
    const bool inPackage = location && location->IsInPackage();
    std::string path;
    if (IsRooted(name)) {
        // A package's names must not reach out of it (a listing names what the reader loads).
        if (inPackage)
            throw std::runtime_error("invalid name");
        path = name;
    } else if (location) {
        path = Join(ParentDirectory(location->path), name);
    } else {
        path = Join(boost::filesystem::current_path().string(), name);
    }
    // Linux does not read a path that runs through a file name, so a ".." inside a package is
    // settled here.
    path = NormalisePath(path);
    if (inPackage && !IsInside(path, location->package))
        throw std::runtime_error("invalid name");
    return path;
}

std::pair<std::string, std::string> LoaderImpl::SplitPackagePath(const std::string& path)
{
    // No file on disk lies below one that is no folder, so the longest prefix that is a regular
    // file is the first along the path that is no folder. The walk enters each folder from the
    // one before, reading each element once, where looking each prefix up whole would read the
    // path again for every element. A prefix the system cannot look at (PATH_MAX bytes or more,
    // an element beyond NAME_MAX, no access) is no package, nor is anything beyond it.
    const std::size_t reach = std::min<std::size_t>(path.size(), PATH_MAX - 1);
    FolderWalk walk(IsRooted(path));
    std::string element;
    for (std::size_t start = 0, slash; (slash = path.find('/', start)) <= reach; start = slash + 1) {
        if (slash == start)
            continue; // the root, or an empty element: the same folder
        element.assign(path, start, slash - start);
        if (walk.Enter(element))
            continue;
        if (errno != ENOTDIR)
            break;
        // Looked up whole once more, as it is opened: a step of the walk follows at most the
        // system's number of symbolic links, the whole path at most that many together.
        std::string prefix = path.substr(0, slash);
        boost::system::error_code error;
        if (boost::filesystem::is_regular_file(boost::filesystem::status(prefix, error)))
            return {std::move(prefix), path.substr(slash + 1)};
        break;
    }
    return {std::string(), std::string()};
}

File* LoaderImpl::OpenPath(const std::string& name, const File* parent) const
{
    return OpenLocation(ResolvePath(name, parent));
}

File* LoaderImpl::OpenLocation(const std::string& location, PackageSession* session, std::uint64_t headLength,
                               bool* whole)
{
    std::pair<std::string, std::string> split;
    Sources::PackageDirectory* directory = session ? session->Through(location, split) : nullptr;
    if (!directory)
        split = SplitPackagePath(location);
    const std::string& package = split.first.empty() ? location : split.first;
    const std::string& inner = split.second;
    std::unique_ptr<Source> source;
    if (!directory) {
        // Looked at before it is opened: a file that changes in between is read again next time.
        const PackageSession::Identity before =
            session ? PackageSession::Identity::Of(package) : PackageSession::Identity();
        source.reset(new Sources::FileSystem(package));
        if (!IsArchive(*source)) {
            // A name that continues past a file that is no package reads that whole file.
            if (whole)
                *whole = true;
            return MakeFile(source.release(), Location{location, std::string()});
        }
        if (session)
            directory = &session->Keep(package, before, std::move(source));
    }
    std::unique_ptr<Sources::Archive> archive(directory ? new Sources::Archive(*directory, inner, headLength)
                                                        : new Sources::Archive(source.release(), inner));
    if (whole)
        *whole = archive->Whole();
    return MakeFile(archive.release(), Location{inner.empty() ? location + "/" : location, package});
}

PackageSession::Request LoaderImpl::Ask(const std::string& name, const File* parent) const
{
    // Load receives a name as a C string: what follows a NUL is not part of it.
    const std::string received(name.c_str());
    PackageSession::Request request;
    if (narrowFilter)
        request.served.reset(narrowFilter(received.c_str(), narrowFilterData));
    if (!request.served)
        request.path = ResolvePath(ToGeneric(received, parent), parent);
    return request;
}

bool LoaderImpl::PathExists(const std::string& name, const File* parent) const
{
    std::string location;
    try {
        location = ResolvePath(name, parent);
    } catch (const std::runtime_error& e) {
        if (std::strcmp(e.what(), "invalid name") == 0)
            return false;
        throw;
    }
    const std::pair<std::string, std::string> split = SplitPackagePath(location);
    std::unique_ptr<Source> source;
    try {
        source.reset(new Sources::FileSystem(split.first.empty() ? location : split.first));
    } catch (const std::runtime_error&) {
        return false;
    }
    if (!IsArchive(*source))
        return true;
    return Sources::Archive::HasEntry(source.release(), split.second);
}

File* LoaderImpl::MakeFile(Source* source, Location location)
{
    std::unique_ptr<Source> ownedSource(source);
    std::unique_ptr<FileImplPlain> impl(new FileImplPlain(ownedSource.get(), std::move(location)));
    ownedSource.release();
    File* file = new File(impl.get());
    impl.release();
    return file;
}

bool IsArchive(const Source& source)
{
    return HasSignature(source);
}

bool IsArchive(const File& file)
{
    return HasSignature(file);
}

}}} // namespace Orvelin::API::Assets
