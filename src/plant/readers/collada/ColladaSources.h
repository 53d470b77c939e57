#pragma once
// The numeric sources of a COLLADA mesh: each "source" element's numbers and the accessor that
// lays them out in items, and the views through which a primitive's inputs read those items.
// Also the count attribute reader that sources and primitive elements share.
#include <xercesc/dom/DOMNode.hpp>

#include <cassert>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

class ColladaReferences;

// A whole-number attribute as atoi reads it, but refused (false) when missing, not a number, or
// outside 0..max.
bool ReadCount(const xercesc::DOMNode* node, const char* name, std::int64_t max, std::int64_t& value);

// A source's numbers and the way its accessor lays them out. Without an accessor the items are
// read three numbers apart from the first (two for texture coordinates).
struct Source
{
    const std::vector<double>* numbers = nullptr; // the array the source reads, in its SourceTable
    bool accessor = false;
    std::uint64_t stride = 1, offset = 0;
    std::uint64_t count = std::numeric_limits<std::uint64_t>::max(); // no count: as many as fit
    std::vector<std::uint32_t> named; // where in an item the named params stand, in order
};

// The sources of one mesh by id (of two sources of one id the first counts), and the numbers of
// the arrays they read, each array read once however many sources read it.
struct SourceTable
{
    SourceTable() = default;
    SourceTable(const SourceTable&) = delete; // the sources point into the arrays
    SourceTable& operator=(const SourceTable&) = delete;

    std::map<std::string, Source> byId;
    std::map<const xercesc::DOMNode*, std::vector<double>> arrays;
};

// How an input reads the items of its source: item i's k-th value is the number at
// offset + i * stride + slots[k]; the values beyond width (a position without Z) read 0.
class SourceView
{
public:
    static constexpr unsigned kMaxWidth = 3;

    SourceView() = default;

    // The first width values of every item of the source.
    SourceView(const Source& source, unsigned width);

    explicit operator bool() const { return numbers != nullptr; }

    // Whether the source has an item of this index, and all its values.
    bool Contains(std::uint32_t index) const
    {
        // Below 2^64: stride, offset and last are below 2^32, and so is index.
        return index < count && (width == 0 || offset + index * stride + last < numbers->size());
    }

    void Read(std::uint32_t index, double (&values)[kMaxWidth]) const
    {
        assert(Contains(index));
        const double* item = numbers->data() + offset + index * stride;
        for (unsigned k = 0; k < kMaxWidth; ++k)
            values[k] = k < width ? item[slots[k]] : 0.0;
    }

private:
    const std::vector<double>* numbers = nullptr;
    std::uint64_t stride = 0, offset = 0, count = 0;
    std::uint32_t slots[kMaxWidth] = {};
    std::uint32_t last = 0; // the largest slot read
    unsigned width = 0;
};

// The first width values of each item of the source a reference names; none where no source has
// that id.
SourceView FindSource(const SourceTable& sources, const std::string& reference, unsigned width);

// Every "source" of the mesh element that has an id and numbers, read through its accessor. The
// accessor's source attribute names the "float_array" it reads: the source's own, or one of
// another source of the mesh, so that one array can hold several sources (positions and texture
// coordinates interleaved, say); a source may then have no array of its own. Without an accessor,
// or without that attribute, a source reads its own array. A source whose accessor names no array
// of the mesh, or an array in another document (named through references), or whose accessor is
// broken (reported), is left out: inputs that name it find no source.
void ReadColladaSources(const xercesc::DOMNode* mesh, ColladaReferences& references, SourceTable& sources);

}}}} // namespace Orvelin::API::Plant::Loader
