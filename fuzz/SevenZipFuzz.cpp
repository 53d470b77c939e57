// Feeds arbitrary bytes to the Loader as a 7z package on disk, opened the way a reader of its
// listing opens it: the listing, then the entries it names, each loaded, read through and
// tested with Exists, which must agree with the load. Each listed name must load or fail as the
// header check's map of the package predicts (LoadedAsPredicted), and libarchive's own walk of
// the headers must stop where the map says it stops, or earlier on damaged data. The names are
// opened once more through one package session, in the listing's order and backwards, as a load
// opens them: each must give what Loader::Load gives, Exists what Loader::Exists answers, and its
// head (its first bytes) must be the start of that, or fail where the whole entry fails. The header
// database's checksums are made right for the bytes first, so that mutations reach the header
// database and the entries rather than stopping at a checksum. Exceptions are the Loader's way to
// refuse input; anything else (a crash, a sanitizer report, a hang, memory beyond the limit, an
// outcome or a stop the map does not predict) is a finding.
#include "PackageEdits.h"
#include "Packages.h"

#include "assets/Loader.h"
#include "assets/PackageSession.h"
#include "assets/Sources/Archive.h"
#include "assets/Sources/Memory.h"

#include <archive.h>
#include <archive_entry.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// Every entry opened reads the package's header database again; a package of thousands of
// entries would spend the run on that instead of on new inputs.
const std::size_t kMaxEntries = 32;

// The package file, in a folder of this process's own that goes when the process ends.
struct ScratchFolder
{
    ScratchFolder()
    {
        const fs::path shm("/dev/shm");
        folder = (fs::is_directory(shm) ? shm : fs::temp_directory_path()) / ("arbor-fuzz-7z-" + std::to_string(getpid()));
        fs::create_directories(folder);
        package = (folder / "package.verdalis").string();
    }
    ~ScratchFolder() { fs::remove_all(folder); }

    fs::path folder;
    std::string package;
};

namespace Sources = Orvelin::API::Assets::Sources;

// How far libarchive's own walk of the headers gets, as bsdtar lists a package: the entries whose
// headers it read, and where it stopped before the end, its message.
struct Walk
{
    std::size_t reached = 0;
    std::string error;
};

Walk WalkTheHeaders(const std::string& package)
{
    Walk walk;
    archive* a = archive_read_new();
    archive_read_support_format_7zip(a);
    int status = archive_read_open_memory(a, package.data(), package.size());
    archive_entry* entry = nullptr;
    while (status == ARCHIVE_OK && ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN)) {
        ++walk.reached;
        status = ARCHIVE_OK;
    }
    if (status != ARCHIVE_EOF && archive_error_string(a))
        walk.error = archive_error_string(a);
    archive_read_free(a);
    return walk;
}

// Whether libarchive stopped because it would not set a block up, which the header shows, rather
// than on damaged data.
bool RefusedABlock(const std::string& error)
{
    for (const char* text : {"Unknown codec ID", "Unexpected codec ID", "Unsupported filter", "Invalid Delta parameter",
                             "Malformed PPMd parameter", "encrypted, but currently not supported",
                             "encoded with many filters", "Unsupported form of BCJ2", "Lzma library error: Invalid options"})
        if (error.find(text) != std::string::npos)
            return true;
    return false;
}

// Whether libarchive's walk stops where the map says, or earlier where the data it decodes on the
// way is damaged. A link beyond its budget, where the map stops the walk, is not read.
bool WalkStopsAsMapped(const Sources::HeaderMap& map, const std::string& package)
{
    const std::size_t stop = std::min(map.unreachableFrom, map.Entries());
    if (!map.measured || (stop < map.Entries() && map.readWithHeader[stop] && map.sizes[stop] > 24 * 1024))
        return true;
    const Walk walk = WalkTheHeaders(package);
    return walk.reached <= stop && (walk.reached == stop || !RefusedABlock(walk.error));
}

std::string Bytes(const Orvelin::API::Assets::File& file)
{
    std::string bytes(file.GetLength(), '\0');
    if (!bytes.empty())
        file.Read(0, reinterpret_cast<unsigned char*>(&bytes[0]), file.GetLength());
    return bytes;
}

// Whether a head's outcome (its bytes, or the error it ended in) fits what loading the whole entry
// gave: the same failure before the entry's data, or the start of its bytes; a head may stand
// where the whole entry fails for damage beyond it.
bool HeadFits(const Orvelin::API::Assets::PackageSession::Opened* head, const std::string& whole)
{
    const bool wholeFailed = whole.rfind("error: ", 0) == 0;
    if (!head)
        return wholeFailed;
    const std::string bytes = Bytes(*head->file);
    if (head->whole)
        return bytes == whole;
    return wholeFailed || whole.compare(0, bytes.size(), bytes) == 0;
}

// The listed names through one package session, forwards and backwards, against Loader::Load and
// Loader::Exists: each entry's head, Exists (as the 3dm reader asks before it loads a linked file),
// the whole entry, and its head again.
bool SessionAgrees(const Orvelin::API::Assets::Loader& loader, const std::string& package)
{
    using Orvelin::API::Assets::PackageSession;
    std::vector<std::string> names = ArborTest::ListedNames(ArborTest::LoadOutcome(loader, package));
    names.resize(std::min(names.size(), kMaxEntries));
    std::vector<std::string> order = names;
    order.insert(order.end(), names.rbegin(), names.rend());
    PackageSession session;
    const auto headFits = [&session](const std::string& path, const std::string& whole) {
        try {
            const PackageSession::Opened head = session.Open(path, 7);
            return HeadFits(&head, whole);
        } catch (const std::exception&) {
            return HeadFits(nullptr, whole);
        }
    };
    for (const std::string& name : order) {
        const std::string path = package + "/" + name;
        const std::string whole = ArborTest::LoadOutcome(loader, path);
        // A head before the whole entry, as texture images are opened, and after it.
        if (!headFits(path, whole) || session.Exists(loader, path, nullptr) != loader.Exists(path.c_str(), nullptr))
            return false;
        std::string through;
        try {
            through = Bytes(*session.Load(loader, path, nullptr));
        } catch (const std::exception& e) {
            through = std::string("error: ") + e.what();
        }
        if (through != whole || !headFits(path, whole))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char kSignature[] = "7z\xBC\xAF\x27\x1C";
    if (size < 6 || size > (1u << 20) || std::memcmp(data, kSignature, 6) != 0)
        return 0;
    static const ScratchFolder scratch;
    std::string package(reinterpret_cast<const char*>(data), size);
    ArborTest::RestoreHeaderChecksums(package);
    ArborTest::WriteWholeFile(scratch.package, package);

    Sources::HeaderMap map;
    try {
        const Sources::Memory source(reinterpret_cast<const unsigned char*>(package.data()),
                                     static_cast<unsigned>(package.size()));
        map = Sources::CheckPackageHeader(source);
    } catch (const std::exception&) {
        // Refused: the listing is refused too, and names none.
    }
    const auto predicted = [&map](const std::string& name, const std::string& error) {
        return ArborTest::LoadedAsPredicted(map, name, error);
    };
    static const Orvelin::API::Assets::Loader loader;
    if (!ArborTest::OpenThroughout(loader, scratch.package, kMaxEntries, predicted).empty() ||
        !WalkStopsAsMapped(map, package) || !SessionAgrees(loader, scratch.package))
        __builtin_trap();
    return 0;
}
