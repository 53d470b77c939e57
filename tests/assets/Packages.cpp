/*
 * Test helpers that build packages by staging files on disk and running the 7zz command-line
 * archiver, then check what a Loader reads from them against 7zz's own listing and extraction. Run
 * is the single way a child process is started: its stdout is captured into a temporary file and
 * its stderr is discarded. PackWith and MakePackage write packages, and ListWith7zz and
 * ExtractWith7zz read them back. EntriesUnlike7zz and OpenThroughout walk the entries and collect
 * the paths where the Loader disagrees. The rest are CRC-32, listing parsing, whole-file I/O and
 * memory figures read from /proc/self/status.
 */
#include "Packages.h"

#include "assets/File.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The child gets a copy of this process's environment, edited in Run.
extern char** environ;

namespace ArborTest {

namespace fs = boost::filesystem;

// argv[0] is looked up through PATH and the child runs inside workingFolder. Returns the exit
// code, or -1 when the child did not exit normally. Throws only when the spawn itself fails, so
// callers must test the result. The capture file is removed whether or not out is given.
int Run(const std::vector<std::string>& argv, const std::string& workingFolder, std::string* out)
{
    // Each % becomes a random hex digit, so concurrent runs get separate capture files.
    const std::string capture = fs::unique_path(fs::temp_directory_path() / "arbor-run-%%%%-%%%%-%%%%").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // 7zz reads and prints names through the locale: make it UTF-8 whatever the test run has.
    std::vector<char*> env;
    // Every inherited LC_ALL entry is dropped so the appended one is the only one the child sees.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LC_ALL=", 0) != 0)
            env.push_back(*e);
    std::string utf8 = "LC_ALL=C.UTF-8";
    // env points into utf8, which must stay alive until posix_spawnp has returned.
    env.push_back(&utf8[0]);
    env.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    // Blocks until the child ends, so the capture file is complete before it is read.
    waitpid(pid, &status, 0);
    if (out)
        *out = ReadWholeFile(capture);
    fs::remove(capture);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The stage folder is cleared on each call so files from an earlier call with the same name are
// not packed. Names ending in '/' become folders, links become symlinks whose target is content,
// and anything else becomes a regular file. The writer runs inside the stage, so the paths it
// stores are relative to it.
std::string PackWith(const std::vector<std::string>& writer, const std::string& folder, const std::string& name,
                     const std::vector<StagedFile>& files)
{
    const fs::path stage = fs::path(folder) / ("stage-" + name);
    fs::remove_all(stage);
    fs::create_directories(stage);
    // Made absolute because the writer's working folder is the stage, where a relative path would
    // resolve differently.
    const std::string package = fs::absolute(fs::path(folder) / name).string();
    // Removed first so that 7zz "a" starts a new archive instead of adding to an old one.
    fs::remove(package);
    std::vector<std::string> argv = writer;
    argv.push_back(package);
    std::vector<std::string> roots;
    for (const StagedFile& file : files) {
        const fs::path path = stage / file.path;
        if (!file.path.empty() && file.path.back() == '/') {
            fs::create_directories(path);
        } else if (file.link) {
            fs::create_directories(path.parent_path());
            fs::create_symlink(file.content, path);
        } else {
            fs::create_directories(path.parent_path());
            WriteWholeFile(path.string(), file.content);
            if (file.executable)
                fs::permissions(path, fs::add_perms | fs::owner_exe | fs::group_exe | fs::others_exe);
        }
        // Only distinct top-level names are passed to the writer. For example, "a/b.txt" and
        // "a/c/" both give "a", and "x" gives itself, because find returns npos and substr then
        // keeps the whole path.
        const std::string root = file.path.substr(0, file.path.find('/'));
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
    }
    argv.insert(argv.end(), roots.begin(), roots.end());
    if (Run(argv, stage.string()) != 0)
        throw std::runtime_error(writer.front() + " could not make " + package);
    return package;
}

std::string MakePackage(const std::string& folder, const std::string& name, const std::vector<StagedFile>& files,
                        const std::vector<std::string>& switches)
{
    // Progress and message output are turned off. Caller switches go after these and before the
    // package path.
    std::vector<std::string> writer = {"7zz", "a", "-bd", "-bso0", "-bse0"};
    writer.insert(writer.end(), switches.begin(), switches.end());
    return PackWith(writer, folder, name, files);
}

// -ba drops the header, so each "Path = " line starts a new entry and lines before the first are
// skipped. A bare "CRC = " with no value means the entry has no data stream. Block, Method and
// Packed Size are set only when 7zz prints them.
std::vector<SltEntry> ListWith7zz(const std::string& package)
{
    std::string out;
    if (Run({"7zz", "l", "-slt", "-ba", package}, ".", &out) != 0)
        throw std::runtime_error("7zz could not list " + package);
    std::vector<SltEntry> entries;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Path = ", 0) == 0)
            entries.push_back({line.substr(7), false});
        else if (entries.empty())
            continue;
        else if (line.rfind("Attributes = D", 0) == 0)
            entries.back().isFolder = true;
        else if (line.rfind("CRC = ", 0) == 0)
            entries.back().hasStream = line.size() > 6;
        else if (line.rfind("Block = ", 0) == 0 && line.size() > 8)
            entries.back().block = std::stoi(line.substr(8));
        else if (line.rfind("Method = ", 0) == 0)
            entries.back().method = line.substr(9);
        else if (line.rfind("Packed Size = ", 0) == 0 && line.size() > 14)
            entries.back().packedSize = std::stoull(line.substr(14));
    }
    return entries;
}

std::string ExtractWith7zz(const std::string& package, const std::string& entry)
{
    std::string out;
    // "e" with -so writes only the entry's bytes to stdout, which Run captures as the result.
    if (Run({"7zz", "e", "-so", "-bd", package, entry}, ".", &out) != 0)
        throw std::runtime_error("7zz could not extract " + entry);
    return out;
}

// For each non-folder entry, compares the Loader's bytes or error text with 7zz's extracted bytes,
// and returns the paths that differ.
std::vector<std::string> EntriesUnlike7zz(const Orvelin::API::Assets::Loader& loader, const std::string& package)
{
    std::vector<std::string> unlike;
    for (const SltEntry& entry : ListWith7zz(package)) {
        if (entry.isFolder)
            continue;
        if (LoadOutcome(loader, package + "/" + entry.path) != ExtractWith7zz(package, entry.path))
            unlike.push_back(entry.path);
    }
    return unlike;
}

// Bitwise reflected CRC-32 with all-ones start and final inversion. "123456789" gives 0xCBF43926,
// and an empty string gives 0.
std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

namespace {

// Example: 0xE9 gives 0xC3 0xA9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29.
void AppendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((code >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A listing is ASCII: names come escaped, characters beyond ASCII as character references.
std::string Unescape(const std::string& text)
{
    static const char* const named[][2] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    std::string name;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = text[i] == '&' ? text.find(';', i) : std::string::npos;
        // An '&' with no later ';' is copied as an ordinary character.
        if (end == std::string::npos) {
            name += text[i++];
            continue;
        }
        const std::string reference = text.substr(i + 1, end - i - 1);
        i = end + 1;
        for (const auto& entity : named)
            if (reference == entity[0])
                name += entity[1];
        // Unknown named references add nothing. Numeric references are read as decimal only.
        if (reference.size() > 1 && reference[0] == '#')
            AppendUtf8(name, std::strtoul(reference.c_str() + 1, nullptr, 10));
    }
    return name;
}

// Reads a File through: small ones whole, large ones at both ends.
void ReadThrough(Orvelin::API::Assets::File& file)
{
    // The buffer is capped at 1 MiB. A longer file is read one byte at each end, so its first and
    // last offsets are exercised without reading everything.
    const unsigned length = file.GetLength();
    std::vector<unsigned char> bytes(std::min(length, 1u << 20));
    if (length > bytes.size()) {
        file.Read(0, bytes.data(), 1);
        file.Read(length - 1, bytes.data(), 1);
    } else if (length > 0) {
        file.Read(0, bytes.data(), length);
    }
}

} // namespace

std::vector<std::string> ListedNames(const std::string& listing, const char* onlyTag)
{
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        for (const std::string tag : {"file", "dir"}) {
            if (onlyTag && tag != onlyTag)
                continue;
            const std::string open = "<" + tag + ">", close = "</" + tag + ">";
            if (line.size() >= open.size() + close.size() && line.compare(0, open.size(), open) == 0)
                names.push_back(Unescape(line.substr(open.size(), line.size() - open.size() - close.size())));
        }
    }
    return names;
}

// The package itself is loaded as a listing; if that load fails, the listing stays empty and no
// entries are checked. A path is reported when Exists disagrees with whether Load succeeded. It is
// also reported when expected rejects the name and error text, which is empty on success.
std::vector<std::string> OpenThroughout(const Orvelin::API::Assets::Loader& loader, const std::string& package,
                                        std::size_t maxEntries, const LoadCheck& expected)
{
    using Orvelin::API::Assets::File;
    std::string listing;
    bool listed = false;
    try {
        const std::unique_ptr<File> file(loader.Load(package.c_str(), nullptr));
        listing.resize(file->GetLength());
        if (!listing.empty())
            file->Read(0, reinterpret_cast<unsigned char*>(&listing[0]), file->GetLength());
        listed = true;
    } catch (const std::exception&) {
    }
    std::vector<std::string> disagreeing;
    if (loader.Exists(package.c_str(), nullptr) != listed)
        disagreeing.push_back(package);
    std::vector<std::string> names = ListedNames(listing);
    // Only the first maxEntries listed names are opened.
    names.resize(std::min(names.size(), maxEntries));
    for (const std::string& name : names) {
        const std::string path = package + "/" + name;
        bool loaded = false;
        std::string error;
        try {
            const std::unique_ptr<File> file(loader.Load(path.c_str(), nullptr));
            ReadThrough(*file);
            loaded = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (loader.Exists(path.c_str(), nullptr) != loaded || (expected && !expected(name, error)))
            disagreeing.push_back(path);
    }
    return disagreeing;
}

namespace {

// Values are in kB and scaled to bytes. For example, "VmRSS:    1234 kB" gives 1263616, since
// stoull skips the leading spaces and stops at " kB". Throws if the key is absent.
std::size_t StatusFigure(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size())) * 1024; // in kB
    throw std::runtime_error("no " + key + " in /proc/self/status");
}

} // namespace

std::size_t AddressSpaceInUse() { return StatusFigure("VmSize:"); }

std::size_t PeakAddressSpace() { return StatusFigure("VmPeak:"); }

std::size_t ResidentMemory() { return StatusFigure("VmRSS:"); }

std::size_t PeakResidentMemory() { return StatusFigure("VmHWM:"); }

// Writing 5 to clear_refs resets the peak resident figure (VmHWM) to the current one.
void RestartPeakResidentMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Folds success and failure into one string, so outcomes can be compared directly with expected
// bytes.
std::string LoadOutcome(const Orvelin::API::Assets::Loader& loader, const std::string& name,
                        const Orvelin::API::Assets::File* parent)
{
    try {
        std::unique_ptr<Orvelin::API::Assets::File> file(loader.Load(name.c_str(), parent));
        std::string bytes(file->GetLength(), '\0');
        if (!bytes.empty())
            file->Read(0, reinterpret_cast<unsigned char*>(&bytes[0]), file->GetLength());
        return bytes;
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// A file that cannot be opened gives an empty string.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failure to open as well as a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace ArborTest
