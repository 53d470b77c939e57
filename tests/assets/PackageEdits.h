#pragma once
// Test support shared by the package tests: data to pack, edits of the header databases 7zz
// writes (with -mhc=off, so that they stand in the package as they are read), and what the
// library's header check of a package predicts.
#include "Packages.h"

#include "assets/Source.h"
#include "assets/Sources/ArchiveHeader.h"
#include "assets/Sources/Memory.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace ArborTest {

// Makes the checksums libarchive compares right again for the header database the start header
// points to (after the database was changed), when that lies inside the bytes: the start header's
// CRCs, and the digest of a compressed header database's block where it has one, each over the
// bytes libarchive reads of what it covers. Returns whether it did.
bool RestoreHeaderChecksums(std::string& package);

// The package with its header database (which 7zz writes last) replaced, and the start header
// made to match.
std::string ReplaceHeaderDatabase(const std::string& package, const std::string& database);

// The package's bytes up to its header database, then `packed`, then a new header database,
// with the start header made to match.
std::string AppendHeaderDatabase(const std::string& package, const std::string& packed, const std::string& database);

// The header database of a package (compressed unless it was made with -mhc=off).
std::string HeaderDatabase(const std::string& package);

// Whether loading a name the listing gives ended as the header check's map of the package
// predicts (error: the exception's text, empty where it loaded). The name opens the first entry of
// its name, which must be reachable: a folder fails as a folder; a file loads or fails with
// "cannot extract file from archive", or with "cannot open archive" where a symbolic link lies
// before it, behind which libarchive decodes data that may be damaged. A name in which the
// listing wrote U+FFFD for a character XML cannot carry may name no entry.
bool LoadedAsPredicted(const Orvelin::API::Assets::Sources::HeaderMap& map, const std::string& name,
                       const std::string& error);

// Bytes that do not compress.
inline std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The bytes with `count` bytes from `offset` changed (each must lie inside them).
inline std::string Flipped(std::string bytes, std::size_t offset, std::size_t count)
{
    for (std::size_t i = offset; i < offset + count; ++i)
        bytes.at(i) = static_cast<char>(bytes[i] ^ 0x5A);
    return bytes;
}

// A copy of the package named `name` beside it, with `count` bytes from `offset` changed (those
// that lie inside it); its path.
std::string Damage(const std::string& package, const std::string& name, std::size_t offset, std::size_t count);

// The package bytes in memory, counting what the decoder reads of them.
class CountingSource : public Orvelin::API::Assets::Source
{
public:
    CountingSource(const std::string& bytes, std::uint64_t& delivered)
        : bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())),
          delivered(delivered)
    {
    }
    void Read(unsigned position, unsigned char* buffer, unsigned length) const override
    {
        bytes.Read(position, buffer, length);
        delivered += length;
    }
    void Read(unsigned char* buffer, unsigned length) override
    {
        bytes.Read(buffer, length);
        delivered += length;
    }
    unsigned GetLength() const override { return bytes.GetLength(); }
    void Seek(unsigned position) override { bytes.Seek(position); }
    unsigned GetPosition() const override { return bytes.GetPosition(); }

private:
    Orvelin::API::Assets::Sources::Memory bytes;
    std::uint64_t& delivered;
};

// Decimal numbers from a start, as text: data that compresses, but not to nothing.
inline std::string NumbersText(std::size_t size, unsigned start)
{
    std::string text;
    for (unsigned n = start; text.size() < size; ++n)
        text += std::to_string(n * 7919u) + " ";
    text.resize(size);
    return text;
}

// 7z numbers: the count of leading one bits of the first byte gives the count of extra bytes.
inline std::string Encode7zNumber(std::uint64_t value)
{
    unsigned char first = 0, mask = 0x80;
    for (int extra = 0; extra < 8; ++extra) {
        if (value < (std::uint64_t(1) << (7 * (extra + 1)))) {
            std::string out(1, static_cast<char>(first | (value >> (8 * extra))));
            for (int i = 0; i < extra; ++i)
                out += static_cast<char>((value >> (8 * i)) & 0xFF);
            return out;
        }
        first |= mask;
        mask >>= 1;
    }
    std::string out(1, '\xFF');
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

inline std::string LittleEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A coder as it stands in a header database: its flags, its id and the size of its properties,
// which follow.
const std::string kLzma2Coder("\x21\x21\x01", 3), kLzmaCoder("\x23\x03\x01\x01\x05", 5),
    kPpmdCoder("\x23\x03\x04\x01\x05", 5);

// The bytes of a package with the properties of its first coder of this kind replaced.
inline std::string WithCoderProperties(const std::string& package, const std::string& coder, const std::string& properties)
{
    const std::string bytes = ReadWholeFile(package);
    std::string header = HeaderDatabase(bytes);
    const std::size_t at = header.find(coder);
    if (at == std::string::npos)
        throw std::runtime_error("no such coder in the header of " + package);
    header.replace(at + coder.size(), properties.size(), properties);
    return ReplaceHeaderDatabase(bytes, header);
}

} // namespace ArborTest
