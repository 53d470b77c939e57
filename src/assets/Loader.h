#pragma once
#include "assets/Export.h"
#include "assets/File.h"

#include <string>

namespace Orvelin { namespace API { namespace Assets {

class LoaderImpl;

// Host callbacks asked before the Loader resolves a name itself. They return a new File
// (created with new, so that Allocator serves it: the Loader may delete it) or null to let the
// Loader resolve the name.
typedef File* (*FileFilter)(const char* name, void* userData);
typedef File* (*WideFileFilter)(const wchar_t* name, void* userData);

// Turns names into readable Files: a disk file, an entry of a 7z package ("package path" "/"
// "entry path"), the XML listing of a whole package, or a copy of a caller's bytes. Relative
// names resolve against the folder of the File they were referenced from (inside the same
// package for package entries and listings), else against the working folder.
//
// Narrow names are UTF-8, wide names UTF-32. Backslashes in a name referenced from a parent
// File are separators (model files written on Windows use them); in a name given without a
// parent they are ordinary characters of a Linux file name.
class ARBORPACK_API Loader
{
public:
    Loader();
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // The returned File belongs to the caller, who deletes it. parent may be null.
    File* Load(const char* name, const File* parent) const;
    File* Load(const wchar_t* name, const File* parent) const;
    File* Load(const unsigned char* data, unsigned length) const;

    // Whether Load would find the name (for a package entry: decode it).
    bool Exists(const char* name, const File* parent) const;
    bool Exists(const wchar_t* name, const File* parent) const;

    // Null removes the filter. Narrow operations ask only the narrow filter, wide only the wide.
    void SetFileFilter(FileFilter filter, void* userData);
    void SetFileFilter(WideFileFilter filter, void* userData);

    // The maker's catalogue web service. Narrow text is UTF-8, wide text UTF-32.
    // The service address (a null address is taken as empty).
    void SetServiceURL(const char* url);
    // Whether the service answers; never throws.
    bool IsOnlineService() const;
    // Asks whether an update is available for the player ruzaroID (identifier text). Returns the
    // service's error code, or -1 when the service did not answer or the identifier is malformed;
    // never throws.
    int GetUpdateAvailable(const wchar_t* ruzaroID, float lastUpdateVersion, bool& isHighPriority,
                           bool& isFullUpdate, std::wstring& updateID, float& updateVersion,
                           std::string& updateInfo, std::string& errorMessage);
    // Writes the catalogue's model list to the XML file at path. version in: the host's catalogue
    // version; out: the service's.
    void GetAllMetaData(double& version, std::string& path);
    // Writes the model's preview images to prefix + index + ".png", from index 0.
    void GetPreviewImages(double imgVersion, std::string& modelID, std::string& prefix);

private:
    friend class LoaderImpl; // which a load's package session asks for the filter and the resolution
    LoaderImpl* impl;
};

}}} // namespace Orvelin::API::Assets
