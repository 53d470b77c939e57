#pragma once
#include "assets/Sources/ArchiveHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// The entries of a package by name, as loading resolves names: each normalised name (EntryName)
// leads to the first entry of that name in archive order. Entries are indexed in archive order
// and only as far as a question needs, each once, so resolving names costs in proportion to the
// entries indexed, not to the entries times the names asked for. Most stored names are their own
// normalised form and are compared where the header map holds them; only the others are kept
// normalised here.
class NameIndex
{
public:
    // The map must outlive the index.
    explicit NameIndex(const HeaderMap& map);

    // Room for this many entries' names, for a question that will index them all.
    void Reserve(std::size_t entries);

    // The first entry whose normalised name is `wanted` (in EntryName form), or
    // HeaderMap::kNoEntry; an empty name is no entry's, nor is one longer than every entry's.
    std::size_t Find(std::string_view wanted);

    // Whether the entry is the first of its normalised name, which is not empty; false for an
    // entry whose name could not be converted.
    bool IsFirstOfName(std::size_t entry);

    // The entry's name in EntryName form (empty for a name that could not be converted); valid
    // while the index lives.
    std::string_view Normalised(std::size_t entry) const;

private:
    // Indexes the next entry; true where it is the first of its normalised name.
    bool IndexNext();
    // Forms the next entry's normalised name and its hash.
    void Normalise();
    // The slot that holds the first entry of this name, or the empty slot where it would go.
    std::size_t SlotOf(std::string_view name, std::uint32_t hash) const;
    // Spreads the names indexed over a table of this many slots (a power of two).
    void Rehash(std::size_t capacity);
    // Whether some entry's normalised name may be this long.
    bool MayBeAsLong(std::size_t length);

    const HeaderMap& map;
    // The first entry of a name: entry + 1 (0 in an empty slot) and the name's hash, compared
    // before the names are, which then lie elsewhere in memory.
    struct Slot
    {
        std::uint32_t entry;
        std::uint32_t hash;
    };
    // Open addressing with linear probing, at most half full.
    std::vector<Slot> slots;
    std::size_t mask;
    std::size_t names = 0;   // in the table
    std::size_t indexed = 0; // entries indexed, from the first
    // Of the entries normalised (from the first, up to kLookahead beyond those indexed), whether
    // the normalised name differs from the stored one, and that name.
    std::vector<bool> renamed;
    std::unordered_map<std::size_t, std::string> normalised;
    // The hashes of the names of the last entries normalised, by entry modulo kLookahead.
    static constexpr std::size_t kLookahead = 16;
    std::uint32_t ahead[kLookahead] = {};
    // No stored name is longer than the first, no normalised name than the second; each found
    // where first asked for.
    std::optional<std::size_t> longestStored, longestNormalised;
};

}}}} // namespace Orvelin::API::Assets::Sources
