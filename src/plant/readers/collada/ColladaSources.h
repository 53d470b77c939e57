#pragma once
// The numeric sources of a COLLADA mesh: each "source" element's numbers, read from the
// "float_array" its accessor names wherever it stands in the document, and the accessor that lays
// them out in items; and the views through which a primitive's inputs read those items. Also the
// count attribute reader that sources and primitive elements share.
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
    const std::vector<double>* numbers = nullptr; // the array the source reads, in ColladaArrays
    bool accessor = false;
    std::uint64_t stride = 1, offset = 0;
    std::uint64_t count = std::numeric_limits<std::uint64_t>::max(); // no count: as many as fit
    std::vector<std::uint32_t> named; // where in an item the named params stand, in order
};

// The "float_array" elements of one document and their numbers: each array read once for the
// whole load, however many sources of however many meshes read it. The arrays are found by id
// only when an accessor names one that its mesh does not hold, by one walk of the document.
class ColladaArrays
{
public:
    // root: the document element.
    explicit ColladaArrays(const xercesc::DOMNode* root) : root(root) {}
    ColladaArrays(const ColladaArrays&) = delete; // sources point into the numbers
    ColladaArrays& operator=(const ColladaArrays&) = delete;

    // The first array of the document, in document order, that has the id; null where none has.
    const xercesc::DOMNode* Find(const std::string& id);

    // The numbers of an array of the document.
    const std::vector<double>& Numbers(const xercesc::DOMNode* array);

private:
    const xercesc::DOMNode* root;
    bool indexed = false;
    std::map<std::string, const xercesc::DOMNode*> byId;
    std::map<const xercesc::DOMNode*, std::vector<double>> numbers;
};

// The sources of one mesh by id; of two sources of one id the first counts.
struct SourceTable
{
    std::map<std::string, Source> byId;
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
// accessor's source attribute names the "float_array" it reads: the source's own, one of another
// source of the mesh, or one anywhere else in the document (of another geometry, say), so that
// one array can hold several sources (positions and texture coordinates interleaved, say); a
// source may then have no array of its own. Of arrays of one id, the source's own counts first,
// then the first of the mesh's sources, then the first of the document. Without an accessor, or
// without that attribute, a source reads its own array. A source whose accessor names no array of
// the document, or an array in another document (named through references), or whose accessor is
// broken (reported), is left out: inputs that name it find no source. The numbers stay in arrays.
void ReadColladaSources(const xercesc::DOMNode* mesh, ColladaReferences& references, ColladaArrays& arrays,
                        SourceTable& sources);

}}}} // namespace Orvelin::API::Plant::Loader
