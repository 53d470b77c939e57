#include "plant/readers/collada/ColladaSources.h"

#include "plant/readers/collada/ColladaScene.h"
#include "plant/readers/xml/XmlDocument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

// A source's accessor ("technique_common/accessor"): its stride, offset and count, and where in an
// item its named params stand (a param without a name is passed over, but takes its place). False
// (reported) where stride, offset or count is not a whole number that fits 32 bits.
bool ReadAccessor(const DOMNode* sourceNode, const std::string& id, Source& source)
{
    const DOMNode* common = FindChild(sourceNode, "technique_common");
    const DOMNode* accessor = common ? FindChild(common, "accessor") : nullptr;
    if (!accessor)
        return true;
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
    if (GetAttribute(accessor, "count", text))
        source.count = static_cast<std::uint64_t>(count);
    std::uint32_t slot = 0;
    for (const DOMNode* param = accessor->getFirstChild(); param && slot < kMax; param = param->getNextSibling())
    {
        if (!TextEquals(param->getNodeName(), "param"))
            continue;
        if (GetAttribute(param, "name", text) && !text.empty() && source.named.size() < SourceView::kMaxWidth)
            source.named.push_back(slot);
        ++slot;
    }
    return true;
}

} // namespace

bool ReadCount(const DOMNode* node, const char* name, std::int64_t max, std::int64_t& value)
{
    std::string text;
    if (!GetAttribute(node, name, text))
        return false;
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (*p == '+')
        ++p;
    const auto result = std::from_chars(p, text.c_str() + text.size(), value);
    return result.ec == std::errc() && value >= 0 && value <= max;
}

SourceView::SourceView(const Source& source, unsigned width) : numbers(&source.numbers)
{
    assert(width <= kMaxWidth);
    if (!source.accessor)
    {
        stride = width;
        count = source.numbers.size() / width;
        this->width = width;
        for (unsigned k = 0; k < width; ++k)
            slots[k] = k;
        last = width - 1;
        return;
    }
    stride = source.stride;
    offset = source.offset;
    count = source.count;
    this->width = static_cast<unsigned>(std::min<std::size_t>(width, source.named.size()));
    for (unsigned k = 0; k < this->width; ++k)
    {
        slots[k] = source.named[k];
        last = std::max(last, slots[k]);
    }
}

SourceView FindSource(const SourceTable& sources, const std::string& reference, unsigned width)
{
    const auto s = sources.find(reference);
    return s == sources.end() ? SourceView() : SourceView(s->second, width);
}

void ReadColladaSources(const DOMNode* mesh, SourceTable& sources)
{
    for (const DOMNode* s = mesh->getFirstChild(); s; s = s->getNextSibling())
    {
        std::string id;
        const DOMNode* floats = TextEquals(s->getNodeName(), "source") ? FindChild(s, "float_array") : nullptr;
        if (!floats || !GetAttribute(s, "id", id) || sources.count(id))
            continue;
        Source source;
        source.numbers = ReadColladaNumbers(GetText(floats));
        if (!source.numbers.empty() && ReadAccessor(s, id, source))
            sources.emplace(id, std::move(source));
    }
}

}}}} // namespace Orvelin::API::Plant::Loader
