/*
 * Reads the "source" elements of a COLLADA mesh into a table of number arrays, each with the
 * accessor that says how to step through it. ReadColladaSources finds each source's array: its
 * own, one of the mesh's, or any in the document through ColladaArrays. ColladaArrays::Numbers
 * parses each array once, and the source is filed with its accessor's stride, offset, count and
 * named param slots. FindSource then wraps a filed source in a SourceView of a requested width.
 * Filed sources point at the vectors cached in ColladaArrays, so the arrays object must outlive
 * the table.
 */
#include "plant/readers/collada/ColladaSources.h"

#include "plant/readers/collada/ColladaNumberCursor.h"
#include "plant/readers/collada/ColladaReferences.h"
#include "plant/readers/xml/XmlDocument.h"

#include <algorithm>
#include <charconv>
#include <iostream>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

// A source's "technique_common/accessor", or null.
const DOMNode* AccessorOf(const DOMNode* source)
{
    const DOMNode* common = FindChild(source, "technique_common");
    return common ? FindChild(common, "accessor") : nullptr;
}

// A source's accessor (null: none): its stride, offset and count, and where in an item its named
// params stand (a param without a name is passed over, but takes its place). False (reported)
// where stride, offset or count is not a whole number that fits 32 bits.
bool ReadAccessor(const DOMNode* accessor, const std::string& id, Source& source)
{
    // With no accessor, source.accessor stays unset, so SourceView reads the numbers packed at the
    // requested width.
    if (!accessor)
        return true;
    // An absent attribute keeps its default: stride 1, offset 0, and a count as large as 32 bits
    // allow. read fails only for an attribute that is present and that ReadCount rejects.
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::int64_t stride = 1, offset = 0, count = kMax;
    std::string text;
    const auto read = [&](const char* name, std::int64_t& value) {
        return !GetAttribute(accessor, name, text) || ReadCount(accessor, name, kMax, value);
    };
    if (!read("stride", stride) || !read("offset", offset) || !read("count", count))
    {
        std::cerr << "COLLADA Error: invalid accessor (" << id << ")!" << std::endl;
        return false;
    }
    source.accessor = true;
    source.stride = static_cast<std::uint64_t>(stride);
    source.offset = static_cast<std::uint64_t>(offset);
    // The count replaces the source's own default only where the attribute is written.
    if (GetAttribute(accessor, "count", text))
        source.count = static_cast<std::uint64_t>(count);
    std::uint32_t slot = 0;
    for (const DOMNode* param : ChildElements(accessor, "param"))
    {
        if (slot == kMax)
            break;
        // A param without a name still takes a slot, so params "X", "", "Z" give named {0, 2}. At
        // most kMaxWidth slots are kept.
        if (GetAttribute(param, "name", text) && !text.empty() && source.named.size() < SourceView::kMaxWidth)
            source.named.push_back(slot);
        ++slot;
    }
    return true;
}

// The array a source reads: the one its accessor's source attribute names, else its own (own, or
// null); null where it names none of the document's. meshArrays: the arrays of the mesh's sources.
const DOMNode* ArrayRead(const DOMNode* own, const DOMNode* accessor,
                         const std::map<std::string, const DOMNode*>& meshArrays, ColladaArrays& arrays,
                         ColladaReferences& references)
{
    std::string arrayId, ownId;
    if (!accessor)
        return own;
    // A source attribute that names an array outside this document gives no array, and the source
    // is then dropped.
    switch (references.Get(accessor, arrayId, "source"))
    {
    case ColladaReferences::Url::None:
        return own;
    case ColladaReferences::Url::Elsewhere:
        return nullptr;
    case ColladaReferences::Url::Here:
        break;
    }
    // Its own array first, should another source's array have the same id, then the mesh's.
    if (own && GetAttribute(own, "id", ownId) && ownId == arrayId)
        return own;
    const auto named = meshArrays.find(arrayId);
    // An id that none of the mesh's sources holds is looked up among every float_array of the
    // document.
    return named == meshArrays.end() ? arrays.Find(arrayId) : named->second;
}

} // namespace

bool ReadCount(const DOMNode* node, const char* name, std::int64_t max, std::int64_t& value)
{
    std::string text;
    if (!GetAttribute(node, name, text))
        return false;
    const char* p = text.c_str();
    // Leading whitespace and one '+' are allowed. "-3" parses but fails the value >= 0 test.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (*p == '+')
        ++p;
    const auto result = std::from_chars(p, text.c_str() + text.size(), value);
    return result.ec == std::errc() && value >= 0 && value <= max;
}

SourceView::SourceView(const Source& source, unsigned width) : numbers(source.numbers)
{
    assert(width <= kMaxWidth && numbers);
    if (!source.accessor)
    {
        stride = width;
        // For example, 10 numbers at width 3 give count 3, and the trailing number is not read.
        count = numbers->size() / width;
        this->width = width;
        for (unsigned k = 0; k < width; ++k)
            slots[k] = k;
        last = width - 1;
        return;
    }
    stride = source.stride;
    offset = source.offset;
    count = source.count;
    // The width shrinks to the named params, so asking for 3 from an accessor that names only S
    // and T gives width 2.
    this->width = static_cast<unsigned>(std::min<std::size_t>(width, source.named.size()));
    for (unsigned k = 0; k < this->width; ++k)
    {
        slots[k] = source.named[k];
        // last is the highest slot any item reads: named {0, 2} gives last 2.
        last = std::max(last, slots[k]);
    }
}

SourceView FindSource(const SourceTable& sources, const std::string& reference, unsigned width)
{
    const auto s = sources.byId.find(reference);
    // An unknown id gives a default-constructed view.
    return s == sources.byId.end() ? SourceView() : SourceView(s->second, width);
}

const DOMNode* ColladaArrays::Find(const std::string& id)
{
    // The index is built on the first lookup, over root's whole subtree. emplace keeps the first
    // float_array of each id.
    if (!indexed)
    {
        indexed = true;
        std::string arrayId;
        for (const DOMNode* node = root; node; node = NextInSubtree(node, root))
            if (IsElement(node, "float_array") && GetAttribute(node, "id", arrayId))
                byId.emplace(arrayId, node);
    }
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : found->second;
}

const std::vector<double>& ColladaArrays::Numbers(const DOMNode* array)
{
    // Each array node is parsed once, so sources that read one array share one vector.
    auto found = numbers.find(array);
    if (found == numbers.end())
        found = numbers.emplace(array, ReadColladaNumbers(GetText(array))).first;
    return found->second;
}

void ReadColladaSources(const DOMNode* mesh, ColladaReferences& references, ColladaArrays& arrays,
                        SourceTable& sources)
{
    std::map<std::string, const DOMNode*> meshArrays; // the sources' arrays by id, the first of an id
    std::string id;
    for (const DOMNode* s : ChildElements(mesh, "source"))
        if (const DOMNode* floats = FindChild(s, "float_array"))
            if (GetAttribute(floats, "id", id))
                meshArrays.emplace(id, floats);

    for (const DOMNode* s : ChildElements(mesh, "source"))
    {
        // The first source of an id wins, including one filed into the same table by an earlier
        // call.
        if (!GetAttribute(s, "id", id) || sources.byId.count(id))
            continue;
        const DOMNode* accessor = AccessorOf(s);
        const DOMNode* floats = ArrayRead(FindChild(s, "float_array"), accessor, meshArrays, arrays, references);
        if (!floats)
            continue;
        Source source;
        source.numbers = &arrays.Numbers(floats);
        // A source with no numbers or an invalid accessor is left out, so FindSource gives a
        // default view for it.
        if (!source.numbers->empty() && ReadAccessor(accessor, id, source))
            sources.byId.emplace(id, std::move(source));
    }
}

}}}} // namespace Orvelin::API::Plant::Loader
