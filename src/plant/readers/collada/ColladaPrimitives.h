#pragma once
// The "triangles" and "polylist" elements of a COLLADA mesh: each element's inputs found through
// the mesh's sources and its "vertices", and its polygons read as triangles over the corners of
// the vertices they make.
#include "plant/readers/collada/ColladaCornerKey.h"
#include "plant/readers/collada/ColladaSources.h"

#include <xercesc/dom/DOMNode.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

class ColladaReferences;
class OutputBudget;

struct PrimitiveInputs
{
    SourceView positions, normals, texCoords;
    std::int64_t positionOffset = 0, normalOffset = 1, texCoordOffset = 2;
    // Indices per corner: every input has its own index, whatever its semantic, so this is one more
    // than the largest offset of all inputs, also of those not read.
    std::int64_t stride = 0;
};

// Done: read (triangles or not); Skipped: nothing read, the mesh goes on; EndMesh: nothing read,
// and the mesh's reading ends here.
enum class PrimitiveResult { Done, Skipped, EndMesh };

// One primitive element's geometry, read once for every placement that draws it: its inputs, and
// its triangles as corners of the vertices that one placement adds. Each placement then only
// transforms and appends, so its work is bounded by what it adds.
struct PrimitiveGeometry
{
    PrimitiveInputs in;                 // views into the mesh's sources
    std::vector<CornerKey> vertices;    // index triples of the new vertices, in first-use order
    std::vector<std::uint32_t> corners; // three per triangle, into vertices
};

// Reads the primitive elements of one "mesh" element, reporting what is broken. The mesh's
// "vertices" and the sources its inputs name are found once, when the first VERTEX input names
// them, and serve every VERTEX input of every element: reading an element costs in proportion to
// the element, whatever the mesh holds before its "vertices" or how many inputs that has. What
// the elements add together, each counted once, stays within the budget.
class PrimitiveReader
{
public:
    PrimitiveReader(const xercesc::DOMNode* mesh, const SourceTable& sources, ColladaReferences& references,
                    const OutputBudget& budget);

    // Reads an element of count polygons (count fits 32 bits).
    PrimitiveResult Read(const xercesc::DOMNode* element, std::int64_t count, PrimitiveGeometry& primitive);

private:
    // The inputs of the mesh's "vertices": of each semantic the last one counts, as it would if
    // they were read one after the other.
    struct VertexSources
    {
        bool position = false, normal = false; // an input of that semantic is there
        SourceView positions, normals;
    };

    bool NamesVertices(const std::string& id);
    const VertexSources& Vertices();
    bool ReadInputs(const xercesc::DOMNode* primitive, PrimitiveInputs& in);
    static bool Corner(const PrimitiveInputs& in, const double* values, CornerKey& key);
    std::uint32_t VertexFor(PrimitiveGeometry& primitive, const CornerKey& key);

    const xercesc::DOMNode* mesh;
    const SourceTable& sources;
    ColladaReferences& references;
    const OutputBudget& budget;
    const xercesc::DOMNode* verticesNode = nullptr; // the mesh's first "vertices" where it has an id
    bool verticesFound = false;                     // looked for
    bool verticesResolved = false;                  // its inputs looked up
    std::string verticesId;
    VertexSources vertexSources;
    std::uint64_t vertices = 0; // of the elements read, added per placement at least once
    std::uint64_t triangles = 0;
    std::unordered_map<CornerKey, std::uint32_t, CornerKeyHash> shared; // of the element being read
};

}}}} // namespace Orvelin::API::Plant::Loader
