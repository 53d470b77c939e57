#pragma once
#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/PathNames.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace Orvelin { namespace API { namespace Assets {

class Source;
namespace Sources {
class PackageDirectory;
struct KeepBudget;
} // namespace Sources

// What one load keeps of the 7z packages whose entries it opens, so that opening many entries of
// one package costs about what reading the package once does, in any order and however often:
// each package's directory, read once (Sources::PackageDirectory: its header check, names resolved
// through an index, the libarchive pass that decoded an entry last, to go on from, and the entries
// decoded, kept within one budget for the load and shared with the Files that read them; beside the
// budget the load holds one entry, the one it served last, and the pass of the package it reads).
// A package file that changed is read again: its device, inode, size and modification time are
// compared at every open. A package that could not be read fails again with the same error,
// without being read again.
//
// One load is the life of a session: the plant model load keeps one for the files its readers
// open beside the model file (texture images, package entries named by a listing), and lets it go
// when the load ends, so no package's directory outlives the load. Files are found as
// Loader::Load finds them, the host's file filter asked first, and read the same: a session
// changes the cost of opening, not what is opened. Loader::Load and Loader::Exists never use one.
// A session serves one thread.
class PackageSession
{
public:
    PackageSession();
    ~PackageSession();
    PackageSession(const PackageSession&) = delete;
    PackageSession& operator=(const PackageSession&) = delete;

    // A name as a load asks for it: the host's File where the loader's file filter serves the
    // name, else the absolute path the Loader resolves the name to (against parent, which may be
    // null), where Open finds it. Throws as Loader::Load does for a name it cannot resolve.
    struct Request
    {
        std::unique_ptr<File> served;
        std::string path;
    };
    Request Ask(const Loader& loader, const std::string& name, const File* parent) const;

    // What a path of a request opens: a disk file, or an entry or the listing of a 7z package, as
    // Loader::Load opens it. An entry longer than headLength bytes is decoded only as far as its
    // first headLength bytes (then `whole` is false): what refuses the whole entry before its data
    // is decoded refuses its head too, and so does damage within the head. Other files are whole.
    struct Opened
    {
        std::unique_ptr<File> file;
        bool whole;
    };
    Opened Open(const std::string& path, std::uint64_t headLength = ~std::uint64_t(0));

    // Ask and Open whole: what Loader::Load(name, parent) gives.
    std::unique_ptr<File> Load(const Loader& loader, const std::string& name, const File* parent);

    // What Loader::Exists(name, parent) answers, a package entry checked through the session and held
    // in the load's hand, so that loading it next reads nothing more.
    bool Exists(const Loader& loader, const std::string& name, const File* parent);

    // Throws what Open(path) throws, without keeping the bytes of a package entry that does not fit
    // what the load keeps: for an entry whose first bytes told that it is of no use, where its
    // outcome must still be the whole entry's. Opening it afterwards is not refused.
    void Check(const std::string& path);

private:
    friend class LoaderImpl;

    // What tells a file's versions apart.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool known = false; // whether the file could be looked at

        // The file's at path now.
        static Identity Of(const std::string& path);
        bool operator==(const Identity& other) const;
    };
    struct Kept
    {
        Identity identity;
        std::unique_ptr<Sources::PackageDirectory> directory;
        std::exception_ptr failure; // where the directory could not be read
    };

    // The directory kept for the package a location runs through (the package's path, "/" and an
    // inner path; `split` gets the two) or names (its listing), or null where no package kept for
    // the file as it is now (a file that changed loses its directory) lies on the location. No file
    // on disk lies below a regular file, so that is the split the Loader's walk of the location
    // finds, without looking at the disk; the location is walked once (keptPaths), whatever its
    // length. Rethrows a kept failure.
    Sources::PackageDirectory* Through(const std::string& location, std::pair<std::string, std::string>& split);
    // Check, where `hold` asks it holding the bytes of a package entry that does not fit what the
    // load keeps in the load's hand, as Exists does: the load that follows reads nothing more.
    void Check(const std::string& path, bool hold);
    // Reads the directory of the package file at this path, as it was `before` it was opened as
    // source, and keeps it.
    Sources::PackageDirectory& Keep(const std::string& package, const Identity& before, std::unique_ptr<Source> source);

    std::unique_ptr<Sources::KeepBudget> budget; // what the directories below keep, together
    std::map<std::string, Kept> packages;
    PathPrefixes keptPaths; // the paths of `packages`
};

}}} // namespace Orvelin::API::Assets
