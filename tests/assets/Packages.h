#pragma once
// Test support: 7z packages made with real tools at test time (7zz, bsdtar, py7zr), and what 7zz
// itself reads back from them.
#include "assets/Loader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ArborTest {

// Runs a program (found on PATH) with its arguments in a working folder; returns its exit
// status and, when out is given, what it wrote to standard output.
int Run(const std::vector<std::string>& argv, const std::string& workingFolder, std::string* out = nullptr);

struct StagedFile
{
    std::string path;    // relative, "/"-separated; ends in "/" for an empty folder
    std::string content;
    bool executable = false; // 7zz gives executable files a block of their own, with its filters
    bool link = false;       // a symbolic link to `content` (7zz stores it as one with -snl)
};

// Writes the files into a fresh staging folder <folder>/stage-<name> and runs a package writer
// there: its command, then the package path <folder>/<name>, then the files' top-level names.
// Returns the package path.
std::string PackWith(const std::vector<std::string>& writer, const std::string& folder, const std::string& name,
                     const std::vector<StagedFile>& files);

// PackWith 7zz, which packs in its own order, with the given 7zz switches.
std::string MakePackage(const std::string& folder, const std::string& name, const std::vector<StagedFile>& files,
                        const std::vector<std::string>& switches);

struct SltEntry
{
    std::string path;
    bool isFolder;
    bool hasStream = false; // whether a data stream (with its CRC) belongs to the entry
    int block = -1;         // the block (folder) of its data, where 7zz names one
    std::string method{};   // its block's coders and their settings, as 7zz lists them
    std::uint64_t packedSize = 0; // its block's packed bytes, given with the block's first entry
};

// The entries as `7zz l -slt` lists them, in archive order.
std::vector<SltEntry> ListWith7zz(const std::string& package);

// The bytes `7zz e -so` extracts for one entry.
std::string ExtractWith7zz(const std::string& package, const std::string& entry);

// The paths of the file entries of a package on disk that the Loader does not give as `7zz e`
// extracts them.
std::vector<std::string> EntriesUnlike7zz(const Orvelin::API::Assets::Loader& loader, const std::string& package);

// CRC-32 as 7z packages use it (the zlib polynomial).
std::uint32_t Crc32(const std::string& bytes);

// The names of a package listing's "file" and "dir" lines (or only of those with onlyTag), in
// order, unescaped.
std::vector<std::string> ListedNames(const std::string& listing, const char* onlyTag = nullptr);

// Whether loading a name the listing gives ended as expected: the name as listed, and the text of
// the exception the load threw, empty where it loaded.
using LoadCheck = std::function<bool(const std::string& name, const std::string& error)>;

// Opens a package on disk through the Loader the way a reader of its listing does: the listing,
// then each entry it names (the first maxEntries), every File read through, and each name tested
// with Exists as well. Failures to open are the Loader's answers and pass unless `expected` (where
// given) refuses them; the result is the names for which Exists disagreed with Load, and the
// listed names whose loading `expected` refused.
std::vector<std::string> OpenThroughout(const Orvelin::API::Assets::Loader& loader, const std::string& package,
                                        std::size_t maxEntries, const LoadCheck& expected = nullptr);

// What loading a name gives: the File's bytes, or "error: " and the exception's text.
std::string LoadOutcome(const Orvelin::API::Assets::Loader& loader, const std::string& name,
                        const Orvelin::API::Assets::File* parent = nullptr);

// The address space this process holds now (VmSize), for limits relative to it.
std::size_t AddressSpaceInUse();

// The most address space this process has held (VmPeak), for what a piece of work reserved.
std::size_t PeakAddressSpace();

// The memory this process holds resident now (VmRSS), the most it has held (VmHWM), and a new
// start for the latter: from now on, what the process holds now.
std::size_t ResidentMemory();
std::size_t PeakResidentMemory();
void RestartPeakResidentMemory();

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

} // namespace ArborTest
