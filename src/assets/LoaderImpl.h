#pragma once
#include "assets/CatalogService/Client.h"
#include "assets/Loader.h"
#include "assets/PackageSession.h"
#include "assets/Source.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Orvelin { namespace API { namespace Assets {

// The Loader's implementation. Paths here are absolute UTF-8 text with "/" separators.
class LoaderImpl
{
public:
    LoaderImpl();

    File* Load(const std::string& name, const File* parent) const;
    File* Load(const std::wstring& name, const File* parent) const;
    bool Exists(const std::string& name, const File* parent) const;
    bool Exists(const std::wstring& name, const File* parent) const;
    File* LoadFromMemory(const unsigned char* data, unsigned length) const;
    void SetFileFilter(FileFilter filter, void* userData);
    void SetFileFilter(WideFileFilter filter, void* userData);

    // The full, lexically normalised path of a name. Against a package entry or listing the
    // result must stay inside that package: rooted names and names that climb out of it with
    // ".." throw std::runtime_error "invalid name".
    std::string ResolvePath(const std::string& name, const File* parent) const;
    // The longest proper prefix of path that is a regular file on disk, and the rest;
    // two empty texts when there is none.
    static std::pair<std::string, std::string> SplitPackagePath(const std::string& path);
    File* OpenPath(const std::string& name, const File* parent) const;
    // What a resolved path names: the disk file, or an entry or the listing of the 7z package the
    // path runs through. With a session, packages are found through it, and of a package entry
    // longer than headLength bytes only the first headLength are decoded (*whole says which).
    static File* OpenLocation(const std::string& location, PackageSession* session = nullptr,
                              std::uint64_t headLength = ~std::uint64_t(0), bool* whole = nullptr);

    // The Loader's implementation, for a load's package session.
    static const LoaderImpl& Of(const Loader& loader) { return *loader.impl; }
    // What Load(name, parent) opens, asked without opening it unless the host's filter serves it.
    PackageSession::Request Ask(const std::string& name, const File* parent) const;
    bool PathExists(const std::string& name, const File* parent) const;
    static File* MakeFile(Source* source, Location location = Location());

    // Where a File that this library opened by name was found; null for other Files.
    static const Location* LocationOf(const File* file);
    // The bytes of a File this library made over memory (a memory buffer, a package entry or a
    // listing), GetLength() of them, for a reader that takes them whole without a copy; valid while
    // the File lives. Null for other Files.
    static const unsigned char* BytesOf(const File& file);

    // Catalogue operations (LoaderCatalog.cpp).
    static const char* const defaultServiceUrl;
    void SetServiceURL(const std::string& url);
    bool IsOnlineService();
    int GetUpdateAvailable(const wchar_t* ruzaroID, float lastUpdateVersion, bool& isHighPriority,
                           bool& isFullUpdate, std::wstring& updateID, float& updateVersion,
                           std::string& updateInfo, std::string& errorMessage);
    void GetAllMetaData(double& version, const std::string& path);
    void GetPreviewImages(double imgVersion, const std::string& modelID, const std::string& prefix);

private:
    // The catalogue service client is the first member (it is created with the built-in
    // endpoint before anything else); its operations live in a file of their own.
    CatalogService::Client::Client client{ icu::UnicodeString::fromUTF8(defaultServiceUrl) };

    FileFilter narrowFilter = nullptr;
    WideFileFilter wideFilter = nullptr;
    void* narrowFilterData = nullptr;
    void* wideFilterData = nullptr;
};

// Whether the first six bytes are the 7z signature; reads at position 0 without moving the
// current position.
bool IsArchive(const Source& source);
bool IsArchive(const File& file);

}}} // namespace Orvelin::API::Assets
