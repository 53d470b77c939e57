#include "assets/Sources/NameIndex.h"

#include "assets/HashKey.h"
#include "assets/PathNames.h"

#include <algorithm>
#include <cassert>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

// Whether a stored name is its own EntryName form without asking for it: ASCII (so composed
// already), no "\", and "/"-separated elements that are neither empty nor "." nor "..".
bool IsOwnEntryName(std::string_view name)
{
    std::size_t element = 0; // length of the element so far
    bool dots = true;        // whether the element so far is all dots
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\\')
            return false;
        if (c == '/') {
            if (element == 0 || (dots && element <= 2))
                return false;
            element = 0;
            dots = true;
            continue;
        }
        ++element;
        dots = dots && c == '.';
    }
    return element > 0 && !(dots && element <= 2);
}

bool IsAscii(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keyed: the names are the package's, which could otherwise be chosen so that they all probe one
// run of the table.
std::uint32_t HashOf(std::string_view name) { return static_cast<std::uint32_t>(KeyedHash(name)); }

} // namespace

NameIndex::NameIndex(const HeaderMap& map) : map(map), slots(16, Slot{0, 0}), mask(15) {}

void NameIndex::Reserve(std::size_t entries)
{
    std::size_t capacity = slots.size();
    while (capacity / 2 < entries)
        capacity *= 2;
    if (capacity > slots.size())
        Rehash(capacity);
    renamed.reserve(entries);
}

std::size_t NameIndex::Find(std::string_view wanted)
{
    if (wanted.empty() || !MayBeAsLong(wanted.size()))
        return HeaderMap::kNoEntry;
    const std::uint32_t known = slots[SlotOf(wanted, HashOf(wanted))].entry;
    if (known != 0)
        return known - 1;
    while (indexed < map.Entries()) {
        const std::size_t entry = indexed;
        if (IndexNext() && Normalised(entry) == wanted)
            return entry;
    }
    return HeaderMap::kNoEntry;
}

bool NameIndex::IsFirstOfName(std::size_t entry)
{
    assert(entry < map.Entries());
    while (indexed <= entry) {
        const std::size_t next = indexed;
        const bool first = IndexNext();
        if (next == entry)
            return first;
    }
    const std::string_view name = Normalised(entry);
    return !name.empty() && slots[SlotOf(name, HashOf(name))].entry == entry + 1;
}

std::string_view NameIndex::Normalised(std::size_t entry) const
{
    assert(entry < renamed.size());
    if (!map.named[entry])
        return std::string_view();
    if (renamed[entry])
        return normalised.at(entry);
    return map.NameView(entry);
}

void NameIndex::Normalise()
{
    const std::size_t entry = renamed.size();
    bool differs = false;
    if (map.named[entry] && !IsOwnEntryName(map.NameView(entry))) {
        std::string name = EntryName(map.Name(entry));
        differs = name != map.NameView(entry);
        if (differs)
            normalised.emplace(entry, std::move(name));
    }
    renamed.push_back(differs);
    ahead[entry % kLookahead] = HashOf(Normalised(entry));
}

bool NameIndex::IndexNext()
{
    const std::size_t entry = indexed++;
    // The entries some way ahead are normalised now and their slots fetched into the cache, so
    // that the table's memory is waited for once for several entries, not once for each.
    while (renamed.size() < std::min(entry + kLookahead, map.Entries())) {
        Normalise();
        __builtin_prefetch(&slots[ahead[(renamed.size() - 1) % kLookahead] & mask]);
    }
    const std::string_view name = Normalised(entry);
    if (name.empty())
        return false;
    const std::uint32_t hash = ahead[entry % kLookahead];
    const std::size_t slot = SlotOf(name, hash);
    if (slots[slot].entry != 0)
        return false;
    slots[slot] = Slot{static_cast<std::uint32_t>(entry + 1), hash};
    if (++names > slots.size() / 2)
        Rehash(slots.size() * 2);
    return true;
}

std::size_t NameIndex::SlotOf(std::string_view name, std::uint32_t hash) const
{
    std::size_t slot = hash & mask;
    while (slots[slot].entry != 0 && (slots[slot].hash != hash || Normalised(slots[slot].entry - 1) != name))
        slot = (slot + 1) & mask;
    return slot;
}

// A name longer than every entry's is refused before it is hashed or the entries not indexed yet
// are. Normalising drops elements and separators and composes: only a name beyond ASCII can grow,
// so such names alone are normalised to tell, and only for a name longer than every stored one.
bool NameIndex::MayBeAsLong(std::size_t length)
{
    if (!longestStored) {
        longestStored = 0;
        for (std::size_t entry = 0; entry < map.Entries(); ++entry)
            longestStored = std::max(*longestStored, map.NameView(entry).size());
    }
    if (length <= *longestStored)
        return true;
    if (!longestNormalised) {
        longestNormalised = 0;
        for (std::size_t entry = 0; entry < map.Entries(); ++entry) {
            if (!map.named[entry])
                continue;
            const std::string_view name = map.NameView(entry);
            const std::size_t length = IsAscii(name) ? name.size() : EntryName(map.Name(entry)).size();
            longestNormalised = std::max(*longestNormalised, length);
        }
    }
    return length <= *longestNormalised;
}

void NameIndex::Rehash(std::size_t capacity)
{
    std::vector<Slot> old(capacity, Slot{0, 0});
    old.swap(slots);
    mask = capacity - 1;
    for (const Slot& held : old) {
        if (held.entry == 0)
            continue;
        std::size_t slot = held.hash & mask;
        while (slots[slot].entry != 0)
            slot = (slot + 1) & mask;
        slots[slot] = held;
    }
}

}}}} // namespace Orvelin::API::Assets::Sources
