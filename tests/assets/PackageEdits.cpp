#include "PackageEdits.h"

#include "assets/Sources/Archive.h"
#include "assets/Sources/Memory.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <stdexcept>

namespace ArborTest {

namespace Sources = Orvelin::API::Assets::Sources;

namespace {

std::uint64_t GetLE(const std::string& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void PutLE(std::string& bytes, std::size_t at, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// The start header: signature (6 bytes), version (2), CRC of the next 20 bytes (4), then the
// database's offset after the start header (8), its size (8) and its CRC (4).
const std::size_t kStartHeader = 32;

bool RestoreHeaderChecksums(std::string& package)
{
    if (package.size() < kStartHeader)
        return false;
    const std::uint64_t offset = GetLE(package, 12, 8), size = GetLE(package, 20, 8);
    const std::uint64_t room = package.size() - kStartHeader;
    if (offset > room || size > room - offset)
        return false;
    // Where the check cannot read the header database as far as libarchive does, libarchive
    // refuses it whatever its checksums: all its bytes then.
    Sources::HeaderChecksums checksums;
    checksums.nextHeader = Crc32(package.substr(kStartHeader + offset, size));
    try {
        const Sources::Memory source(reinterpret_cast<const unsigned char*>(package.data()),
                                     static_cast<unsigned>(package.size()));
        Sources::CheckPackageHeader(source, &checksums);
    } catch (const std::exception&) {
    }
    if (checksums.digestAt != Sources::HeaderChecksums::kNoDigest)
        PutLE(package, kStartHeader + offset + checksums.digestAt, checksums.digest, 4);
    PutLE(package, 28, checksums.nextHeader, 4);
    PutLE(package, 8, Crc32(package.substr(12, 20)), 4);
    return true;
}

std::string HeaderDatabase(const std::string& package)
{
    if (package.size() < kStartHeader)
        throw std::runtime_error("no 7z start header");
    return package.substr(kStartHeader + GetLE(package, 12, 8), GetLE(package, 20, 8));
}

std::string AppendHeaderDatabase(const std::string& package, const std::string& packed, const std::string& database)
{
    std::string replaced = package.substr(0, kStartHeader + GetLE(package, 12, 8)) + packed;
    PutLE(replaced, 12, replaced.size() - kStartHeader, 8);
    replaced += database;
    PutLE(replaced, 20, database.size(), 8);
    if (!RestoreHeaderChecksums(replaced))
        throw std::runtime_error("no 7z start header");
    return replaced;
}

std::string ReplaceHeaderDatabase(const std::string& package, const std::string& database)
{
    return AppendHeaderDatabase(package, "", database);
}

bool LoadedAsPredicted(const Sources::HeaderMap& map, const std::string& name, const std::string& error)
{
    // libarchive refuses the header databases the check cannot read through: none is listed.
    if (!map.measured)
        return false;
    const std::string kCannotExtract = "cannot extract file from archive";
    for (std::size_t i = 0; i < map.Entries(); ++i) {
        if (!map.named[i] || !Sources::NamesMatch(name, map.Name(i)))
            continue;
        if (!map.Reachable(i))
            return false;
        switch (map.kinds[i]) {
        case Sources::HeaderMap::Kind::Folder:
            return error == kCannotExtract + ": the entry is a folder";
        case Sources::HeaderMap::Kind::Link:
            return false;
        case Sources::HeaderMap::Kind::File:
            break;
        }
        if (error.empty() || error == kCannotExtract)
            return true;
        // Behind a link libarchive decodes every entry it passes over, and damaged data there
        // stops its walk.
        bool behindLink = false;
        for (std::size_t j = 0; j < i; ++j)
            behindLink = behindLink || map.readWithHeader[j];
        return behindLink && error == "cannot open archive";
    }
    // The listing writes a character that XML cannot carry (a control character) as U+FFFD: the
    // name it gives then names no entry.
    return error == "file not found in archive" && name.find("\xEF\xBF\xBD") != std::string::npos;
}

std::string Damage(const std::string& package, const std::string& name, std::size_t offset, std::size_t count)
{
    const std::string folder = boost::filesystem::path(package).parent_path().string();
    const std::string bytes = ReadWholeFile(package);
    const std::size_t from = std::min(offset, bytes.size());
    const std::string damaged = folder + "/" + name;
    WriteWholeFile(damaged, Flipped(bytes, from, std::min(count, bytes.size() - from)));
    return damaged;
}

} // namespace ArborTest
