#pragma once
// The lexical forms in which the Loader compares names: paths on disk, and entry names inside a
// package. Both are UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Orvelin { namespace API { namespace Assets {

// A "/"-separated path with "." and empty elements removed and each ".." taking back the element
// before it; at the root ".." stays at the root, as the operating system has it. A rooted path
// stays rooted; nothing else changes ("\" is an ordinary character on disk).
std::string NormalisePath(const std::string& path);

// The form in which a package's entry names, stored or requested, are compared and listed: "/" and
// "\" both separate (writers on Windows store "\"); normalised as by NormalisePath from the
// package's top, so a leading "/" goes and ".." never climbs out of the package; composed (NFC).
// Case is kept. Empty for a name of the package's top itself ("", ".", "./", "/").
std::string EntryName(const std::string& name);

// Paths kept to be found again on longer paths: of those held, the longest that a path runs
// through (the path itself, or a prefix of it that a "/" follows), found in one walk of the path,
// however long it is and however many "/" it holds. The walk extends a hash of the prefix by one
// character at a time and compares text only where a held path has that hash; the hash is keyed
// once per process, so names cannot be chosen to meet the held paths' hashes.
class PathPrefixes
{
public:
    // Holding a path twice holds it once.
    void Insert(const std::string& path);
    void Erase(const std::string& path);
    // The length of the longest held path that path runs through; std::string::npos where none.
    std::size_t LongestOn(std::string_view path) const;

private:
    bool Holds(std::uint64_t hash, std::string_view path) const;

    std::unordered_multimap<std::uint64_t, std::string> held; // by the hash of the path
    std::size_t longest = 0; // no held path is longer
};

}}} // namespace Orvelin::API::Assets
