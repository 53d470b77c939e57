#include "assets/PathNames.h"

#include "assets/HashKey.h"
#include "assets/TextConversion.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Orvelin { namespace API { namespace Assets {

namespace {

// The elements of path, split at "/" (and at "\" where backslashSeparates), appended to result
// with "/" between them: "." and empty elements dropped, ".." taking back the element before it
// but nothing of the result's first `top` characters. Each character is looked at once: a name
// may hold a great many short elements.
std::string Normalised(const std::string& path, bool backslashSeparates, std::string result)
{
    const std::size_t top = result.size();
    result.reserve(top + path.size());
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = start;
        while (end < path.size() && path[end] != '/' && !(backslashSeparates && path[end] == '\\'))
            ++end;
        const std::size_t length = end - start;
        if (length == 2 && path.compare(start, 2, "..") == 0) {
            const std::size_t slash = result.rfind('/');
            result.resize(slash == std::string::npos || slash < top ? top : slash);
        } else if (length > 0 && !(length == 1 && path[start] == '.')) {
            if (result.size() > top)
                result += '/';
            result.append(path, start, length);
        }
        start = end + 1;
    }
    return result;
}

// A polynomial hash modulo the prime 2^61 - 1 at a base drawn once per process: the hash of a
// text with one more character follows from the text's own in constant time.
constexpr std::uint64_t kPrime = (std::uint64_t(1) << 61) - 1;

std::uint64_t Reduced(std::uint64_t value)
{
    value = (value & kPrime) + (value >> 61);
    return value >= kPrime ? value - kPrime : value;
}

std::uint64_t Base()
{
    static const std::uint64_t base = [] {
        std::uint64_t word;
        DrawHashKey(&word, 1);
        return 256 + word % (kPrime - 256); // above every character's value, below the prime
    }();
    return base;
}

std::uint64_t Extended(std::uint64_t hash, char c)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(hash) * Base();
    const std::uint64_t low = static_cast<std::uint64_t>(product) & kPrime;
    const std::uint64_t high = static_cast<std::uint64_t>(product >> 61);
    return Reduced(Reduced(low + high) + static_cast<unsigned char>(c) + 1);
}

std::uint64_t HashOf(std::string_view text)
{
    std::uint64_t hash = 0;
    for (const char c : text)
        hash = Extended(hash, c);
    return hash;
}

} // namespace

std::string NormalisePath(const std::string& path)
{
    const bool rooted = !path.empty() && path[0] == '/';
    return Normalised(path, false, rooted ? "/" : "");
}

std::string EntryName(const std::string& name)
{
    // Every name is taken from the package's top, which ".." never leaves.
    return Base::Misc::ComposeUtf8(Normalised(name, true, std::string()));
}

void PathPrefixes::Insert(const std::string& path)
{
    const std::uint64_t hash = HashOf(path);
    if (Holds(hash, path))
        return;
    held.emplace(hash, path);
    longest = std::max(longest, path.size());
}

void PathPrefixes::Erase(const std::string& path)
{
    const auto range = held.equal_range(HashOf(path));
    for (auto at = range.first; at != range.second; ++at) {
        if (at->second == path) {
            held.erase(at);
            return;
        }
    }
}

std::size_t PathPrefixes::LongestOn(std::string_view path) const
{
    // The ends of the prefixes that a held path may be, by hash; confirmed longest first, so that
    // text is compared about once.
    std::vector<std::pair<std::size_t, std::uint64_t>> ends;
    std::uint64_t hash = 0;
    const std::size_t reach = held.empty() ? 0 : std::min(path.size(), longest);
    for (std::size_t end = 1; end <= reach; ++end) {
        hash = Extended(hash, path[end - 1]);
        if ((end == path.size() || path[end] == '/') && held.count(hash) > 0)
            ends.emplace_back(end, hash);
    }
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        if (Holds(end->second, path.substr(0, end->first)))
            return end->first;
    }
    return std::string::npos;
}

bool PathPrefixes::Holds(std::uint64_t hash, std::string_view path) const
{
    const auto range = held.equal_range(hash);
    return std::any_of(range.first, range.second, [&](const auto& entry) { return entry.second == path; });
}

}}} // namespace Orvelin::API::Assets
