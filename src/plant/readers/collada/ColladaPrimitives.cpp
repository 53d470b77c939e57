#include "plant/readers/collada/ColladaPrimitives.h"

#include "plant/readers/collada/ColladaBudget.h"
#include "plant/readers/collada/ColladaNumberCursor.h"
#include "plant/readers/collada/ColladaReferences.h"
#include "plant/readers/xml/XmlDocument.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

// An index read as a double and truncated, when it names an item of the source.
bool ToIndex(double value, const SourceView& source, std::uint32_t& index)
{
    if (!(value >= 0.0 && value < 4294967296.0))
        return false;
    index = static_cast<std::uint32_t>(value);
    return source.Contains(index);
}

// The source an input's reference names; none for a reference into another document.
SourceView InputSource(const SourceTable& sources, ColladaReferences::Url url, const std::string& reference,
                       unsigned width)
{
    return url == ColladaReferences::Url::Here ? FindSource(sources, reference, width) : SourceView();
}

} // namespace

PrimitiveReader::PrimitiveReader(const DOMNode* mesh, const SourceTable& sources, ColladaReferences& references,
                                 const OutputBudget& budget)
    : mesh(mesh), sources(sources), references(references), budget(budget)
{
}

// Whether a same-document reference of a VERTEX input names the mesh's "vertices".
bool PrimitiveReader::NamesVertices(const std::string& id)
{
    if (!verticesFound)
    {
        verticesFound = true;
        verticesNode = FindChild(mesh, "vertices");
        if (verticesNode && !GetAttribute(verticesNode, "id", verticesId))
            verticesNode = nullptr; // no reference names it
    }
    return verticesNode && id == verticesId;
}

// The position and normal inputs of the mesh's "vertices", looked up (and those into other
// documents named) the first time a VERTEX input names it.
const PrimitiveReader::VertexSources& PrimitiveReader::Vertices()
{
    using Url = ColladaReferences::Url;
    assert(verticesNode);
    if (verticesResolved)
        return vertexSources;
    verticesResolved = true;
    for (const DOMNode* v : ChildElements(verticesNode, "input"))
    {
        std::string semantic, url, reference;
        if (!GetAttribute(v, "semantic", semantic) ||
            !GetAttribute(v, "source", url) || (semantic != "POSITION" && semantic != "NORMAL"))
            continue;
        const Url where = references.Resolve(url, reference);
        if (semantic == "POSITION")
        {
            vertexSources.position = true;
            vertexSources.positions = InputSource(sources, where, reference, 3);
        }
        else
        {
            vertexSources.normal = true;
            vertexSources.normals = InputSource(sources, where, reference, 3);
        }
    }
    return vertexSources;
}

// The inputs of a primitive element; false (reported) when an offset is negative or not a number.
bool PrimitiveReader::ReadInputs(const DOMNode* primitive, PrimitiveInputs& in)
{
    using Url = ColladaReferences::Url;
    constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
    for (const DOMNode* input : ChildElements(primitive, "input"))
    {
        std::string semantic, url, reference, offsetText;
        if (!GetAttribute(input, "offset", offsetText))
            continue;
        std::int64_t offset = 0;
        if (!ReadCount(input, "offset", kMaxOffset, offset))
        {
            std::cerr << "COLLADA Error: invalid input offset (" << offsetText << ")!" << std::endl;
            return false;
        }
        in.stride = std::max(in.stride, offset + 1);
        if (!GetAttribute(input, "semantic", semantic) || !GetAttribute(input, "source", url))
            continue;
        if (semantic != "VERTEX" && semantic != "NORMAL" && semantic != "TEXCOORD")
        {
            std::cerr << "COLLADA Warning: Unknown Semantic (" << semantic << ")!" << std::endl;
            continue;
        }
        // Only the sources the reader follows are looked up, and named where they are elsewhere.
        const Url where = references.Resolve(url, reference);
        if (semantic == "VERTEX")
        {
            if (where != Url::Here || !NamesVertices(reference))
                continue;
            const VertexSources& v = Vertices();
            if (v.position)
            {
                in.positions = v.positions;
                in.positionOffset = offset;
            }
            if (v.normal)
            {
                in.normals = v.normals;
                in.normalOffset = offset;
            }
        }
        else if (semantic == "NORMAL")
        {
            in.normals = InputSource(sources, where, reference, 3);
            in.normalOffset = offset;
        }
        else
        {
            in.texCoords = InputSource(sources, where, reference, 2);
            in.texCoordOffset = offset;
        }
    }
    return true;
}

PrimitiveResult PrimitiveReader::Read(const DOMNode* element, std::int64_t count, PrimitiveGeometry& primitive)
{
    PrimitiveInputs& in = primitive.in;
    if (!ReadInputs(element, in))
        return PrimitiveResult::Skipped;
    if (!in.positions)
    {
        std::cerr << "COLLADA Error: Vertices Source not found!" << std::endl;
        return PrimitiveResult::EndMesh;
    }

    std::vector<std::uint32_t> sizes;
    if (const DOMNode* vcount = FindChild(element, "vcount"))
    {
        const std::string sizeText = GetText(vcount);
        NumberCursor numbers(sizeText);
        double value;
        while (numbers.Next(value) && value >= 0.0 && value < 4294967296.0)
            sizes.push_back(static_cast<std::uint32_t>(value));
        if (static_cast<std::int64_t>(sizes.size()) != count)
        {
            std::cerr << "COLLADA Error: unexpected vcount size!" << std::endl;
            return PrimitiveResult::EndMesh;
        }
    }
    else if (IsElement(element, "polylist"))
    {
        std::cerr << "COLLADA Error: polylist primitive missing vcount tag!" << std::endl;
        return PrimitiveResult::EndMesh;
    }

    const DOMNode* p = FindChild(element, "p");
    if (!p)
    {
        std::cerr << "COLLADA Error: No Triangle vertex index list found!" << std::endl;
        return PrimitiveResult::Skipped;
    }
    const std::string indexText = GetText(p);
    NumberCursor indices(indexText);

    const std::int64_t stride = in.stride;
    assert(in.positionOffset < stride && (!in.normals || in.normalOffset < stride) &&
           (!in.texCoords || in.texCoordOffset < stride));

    shared.clear();
    std::vector<double> values;     // the numbers of one corner
    std::vector<CornerKey> polygon; // the corners of one polygon
    for (std::int64_t k = 0; k < count; ++k)
    {
        const std::uint64_t n = sizes.empty() ? 3 : sizes[static_cast<std::size_t>(k)];
        polygon.clear();
        // Corners are read one at a time, so a polygon size larger than the index list only
        // reads what is there.
        for (std::uint64_t c = 0; c < n; ++c)
        {
            values.clear();
            double value;
            for (std::int64_t i = 0; i < stride; ++i)
            {
                if (!indices.Next(value))
                {
                    std::cerr << "COLLADA Error: face vertex index list read error!" << std::endl;
                    return PrimitiveResult::Done;
                }
                values.push_back(value);
            }
            CornerKey key;
            if (!Corner(in, values.data(), key))
            {
                std::cerr << "COLLADA Error: face vertex index out of range!" << std::endl;
                return PrimitiveResult::Done;
            }
            polygon.push_back(key);
        }
        // A polygon of more than three corners is cut into a fan from its first corner.
        for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
        {
            budget.Check(vertices + 3, triangles + 1, 1);
            for (const CornerKey& key : {polygon[0], polygon[i], polygon[i + 1]})
                primitive.corners.push_back(VertexFor(primitive, key));
            ++triangles;
        }
    }
    return PrimitiveResult::Done;
}

// The corner's indices: false when one does not name an item of its source.
bool PrimitiveReader::Corner(const PrimitiveInputs& in, const double* values, CornerKey& key)
{
    key = CornerKey{0, 0, 0};
    if (!ToIndex(values[in.positionOffset], in.positions, key.position))
        return false;
    if (in.normals && !ToIndex(values[in.normalOffset], in.normals, key.normal))
        return false;
    if (in.texCoords && !ToIndex(values[in.texCoordOffset], in.texCoords, key.texCoord))
        return false;
    return true;
}

// With normals, corners of one element that name the same triple share a vertex; without,
// every corner is a vertex of its own (it takes its triangle's face normal).
std::uint32_t PrimitiveReader::VertexFor(PrimitiveGeometry& primitive, const CornerKey& key)
{
    const auto index = static_cast<std::uint32_t>(primitive.vertices.size());
    if (primitive.in.normals)
    {
        const auto entry = shared.try_emplace(key, index);
        if (!entry.second)
            return entry.first->second;
    }
    primitive.vertices.push_back(key);
    ++vertices;
    return index;
}

}}}} // namespace Orvelin::API::Plant::Loader
