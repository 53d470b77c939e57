#include "plant/readers/collada/ColladaGeometry.h"

#include "plant/readers/collada/ColladaMaterials.h"
#include "plant/readers/collada/ColladaSources.h"
#include "plant/readers/xml/XmlDocument.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <list>
#include <set>
#include <stdexcept>
#include <unordered_map>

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

struct CornerKey
{
    std::uint32_t position, normal, texCoord;
    bool operator==(const CornerKey& o) const
    {
        return position == o.position && normal == o.normal && texCoord == o.texCoord;
    }
};

struct CornerKeyHash
{
    std::size_t operator()(const CornerKey& k) const
    {
        std::uint64_t h = k.position;
        h = h * 0x9E3779B97F4A7C15ull ^ k.normal;
        h = h * 0x9E3779B97F4A7C15ull ^ k.texCoord;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

const DOMNode* Root(const DOMNode* node)
{
    const xercesc::DOMDocument* document = node->getOwnerDocument();
    return document ? document->getDocumentElement() : node;
}

// Normals go through the inverse-transpose of the upper 3 x 3 block; its cofactor matrix has the
// same direction up to the sign of the determinant, and normals are renormalised anyway.
ColladaMatrix NormalMatrix(const ColladaMatrix& t)
{
    ColladaMatrix n;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            n(r, c) = t(r1, c1) * t(r2, c2) - t(r1, c2) * t(r2, c1);
        }
    const double det = t(0, 0) * n(0, 0) + t(0, 1) * n(0, 1) + t(0, 2) * n(0, 2);
    if (det < 0.0)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                n(r, c) = -n(r, c);
    return n;
}

void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

struct PrimitiveInputs
{
    SourceView positions, normals, texCoords;
    std::int64_t positionOffset = 0, normalOffset = 1, texCoordOffset = 2;
    // Indices per corner: every input has its own index, whatever its semantic, so this is one more
    // than the largest offset of all inputs, also of those not read.
    std::int64_t stride = 0;
};

std::string Reference(const std::string& url)
{
    return url.empty() ? url : url.substr(1);
}

// The inputs of a primitive element; false (reported) when an offset is negative or not a number.
bool ReadInputs(const DOMNode* mesh, const DOMNode* primitive, const SourceTable& sources, PrimitiveInputs& in)
{
    constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
    for (const DOMNode* input = primitive->getFirstChild(); input; input = input->getNextSibling())
    {
        std::string semantic, source, offsetText;
        if (!TextEquals(input->getNodeName(), "input") || !GetAttribute(input, "offset", offsetText))
            continue;
        std::int64_t offset = 0;
        if (!ReadCount(input, "offset", kMaxOffset, offset))
        {
            std::cerr << "COLLADA Error: invalid input offset (" << offsetText << ")!" << std::endl;
            return false;
        }
        in.stride = std::max(in.stride, offset + 1);
        if (!GetAttribute(input, "semantic", semantic) || !GetAttribute(input, "source", source))
            continue;
        const std::string reference = Reference(source);
        if (semantic == "VERTEX")
        {
            const DOMNode* vertices = FindChild(mesh, "vertices");
            std::string id;
            if (!vertices || !GetAttribute(vertices, "id", id) || id != reference)
                continue;
            for (const DOMNode* v = vertices->getFirstChild(); v; v = v->getNextSibling())
            {
                std::string vSemantic, vSource;
                if (!TextEquals(v->getNodeName(), "input") || !GetAttribute(v, "semantic", vSemantic) ||
                    !GetAttribute(v, "source", vSource))
                    continue;
                if (vSemantic == "POSITION")
                {
                    in.positions = FindSource(sources, Reference(vSource), 3);
                    in.positionOffset = offset;
                }
                else if (vSemantic == "NORMAL")
                {
                    in.normals = FindSource(sources, Reference(vSource), 3);
                    in.normalOffset = offset;
                }
            }
        }
        else if (semantic == "NORMAL")
        {
            in.normals = FindSource(sources, reference, 3);
            in.normalOffset = offset;
        }
        else if (semantic == "TEXCOORD")
        {
            in.texCoords = FindSource(sources, reference, 2);
            in.texCoordOffset = offset;
        }
        else
            std::cerr << "COLLADA Warning: Unknown Semantic (" << semantic << ")!" << std::endl;
    }
    return true;
}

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

// A "triangles" or "polylist" element of a mesh, read when the first placement needs it.
struct PrimitiveElement
{
    PrimitiveElement(const DOMNode* node, std::size_t symbol) : node(node), symbol(symbol) {}

    const DOMNode* node;
    std::size_t symbol; // into the mesh's symbols; one past them for an element that names none
    bool countRead = false;
    bool countValid = false;
    std::int64_t count = 0;
    bool read = false;
    PrimitiveResult result = PrimitiveResult::Skipped;
    PrimitiveGeometry geometry;
};

// A "mesh" element, read as far as its placements need it: its sources at once, each primitive
// element once, when the first placement that binds its material needs it. Messages about the
// mesh's content so come once, whatever the number of placements.
struct PreparedMesh
{
    explicit PreparedMesh(const DOMNode* node) : node(node) {}
    PreparedMesh(const PreparedMesh&) = delete; // the primitives point into sources
    PreparedMesh& operator=(const PreparedMesh&) = delete;

    const DOMNode* node;
    SourceTable sources;
    std::vector<PrimitiveElement> elements;
    std::vector<std::string> symbols; // the material symbols its elements name, each once
    // The elements a placement may still draw, in document order: those not read yet and those
    // read whole. An element whose count is broken, one that gave nothing, and one that only makes
    // a group its symbol's first element makes anyway are left out once read, so that placements
    // in many materials do not walk them again.
    std::vector<std::size_t> live;
    std::uint64_t vertices = 0;  // of the elements read, added per placement at least once
    std::uint64_t triangles = 0;
};

// A primitive drawn with the material of a placement's bindings.
struct BoundPrimitive
{
    std::shared_ptr<MyMesh> group;
    const PrimitiveGeometry* geometry;
};

// The primitives of one geometry under the placements that bind it alike.
struct PlacedMesh
{
    std::vector<BoundPrimitive> primitives;
    std::vector<const ColladaMatrix*> transforms;
    std::uint64_t vertices = 0; // added per placement
    std::uint64_t triangles = 0;
};

// The vertices and triangles the groups hold plus what is about to be added, against the budgets;
// checked before the memory is taken.
class OutputBudget
{
public:
    explicit OutputBudget(const MaterialGroupTable& groups)
    {
        for (const auto& entry : groups)
        {
            vertices += entry.second->vertices.size();
            triangles += entry.second->triangles.size();
        }
    }

    // Throws when adding count times the given amounts would pass a budget.
    void Check(std::uint64_t moreVertices, std::uint64_t moreTriangles, std::uint64_t count) const
    {
        if (Exceeds(vertices, moreVertices, count, kMaxColladaVertices))
            throw std::runtime_error("COLLADA Error: the instances expand to more than " +
                                     std::to_string(kMaxColladaVertices) + " vertices!");
        if (Exceeds(triangles, moreTriangles, count, kMaxColladaTriangles))
            throw std::runtime_error("COLLADA Error: the instances expand to more than " +
                                     std::to_string(kMaxColladaTriangles) + " triangles!");
    }

    void Add(std::uint64_t moreVertices, std::uint64_t moreTriangles, std::uint64_t count)
    {
        Check(moreVertices, moreTriangles, count);
        vertices += moreVertices * count;
        triangles += moreTriangles * count;
    }

private:
    // Whether have + more * count passes max, without overflowing.
    static bool Exceeds(std::uint64_t have, std::uint64_t more, std::uint64_t count, std::uint64_t max)
    {
        return have > max || (count != 0 && more > (max - have) / count);
    }

    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};

// Reads one "mesh" element into a PreparedMesh and draws its primitives with the materials a
// placement's bindings give them, reporting what is broken.
class MeshReader
{
public:
    MeshReader(MaterialResolver& materials, MaterialGroupTable& groups, const OutputBudget& budget,
               ColladaSkippedElements& skipped, PreparedMesh& mesh)
        : materials(materials), groups(groups), budget(budget), skipped(skipped), mesh(mesh)
    {
    }

    // Reads the sources and finds the primitive elements; counts the elements that are not read.
    void Prepare()
    {
        // Every source is read once, whatever number of placements the mesh has.
        ReadColladaSources(mesh.node, mesh.sources);
        std::map<std::string, std::size_t> symbols;
        for (const DOMNode* element = mesh.node->getFirstChild(); element; element = element->getNextSibling())
        {
            if (!TextEquals(element->getNodeName(), "triangles") && !TextEquals(element->getNodeName(), "polylist"))
            {
                skipped.Count(element, ColladaSkippedElements::Place::Mesh);
                continue;
            }
            // COLLADA leaves a primitive that names no material to the application.
            std::string symbol;
            std::size_t number = kNoSymbol;
            if (GetAttribute(element, "material", symbol) && !symbol.empty())
            {
                number = symbols.emplace(symbol, symbols.size()).first->second;
                if (number == mesh.symbols.size())
                    mesh.symbols.push_back(symbol);
            }
            mesh.elements.emplace_back(element, number);
        }
        for (PrimitiveElement& element : mesh.elements)
            if (element.symbol == kNoSymbol)
                element.symbol = mesh.symbols.size();
        mesh.live.resize(mesh.elements.size());
        for (std::size_t i = 0; i < mesh.live.size(); ++i)
            mesh.live[i] = i;
    }

    // The primitives of the mesh with the materials that bindings give them, in document order,
    // into placed. Its work is a few steps an element: each symbol is looked up once.
    void Bind(const std::string& geometryId, const MaterialBindings& bindings, PlacedMesh& placed)
    {
        if (BindLive(geometryId, bindings, placed))
            Prune();
    }

private:
    static constexpr std::size_t kNoSymbol = static_cast<std::size_t>(-1);

    // What one placement's bindings make of a material symbol.
    struct SymbolChoice
    {
        bool looked = false;
        bool bound = false;  // false: the bindings leave the symbol out
        bool unbound = false; // the default material's
        std::string materialId;
        std::shared_ptr<MyMesh> group; // once it is in the table
    };

    // Answers whether it looked at an element for the first time.
    bool BindLive(const std::string& geometryId, const MaterialBindings& bindings, PlacedMesh& placed)
    {
        std::vector<SymbolChoice> choices(mesh.symbols.size() + 1);
        bool first = false;
        for (const std::size_t live : mesh.live)
        {
            PrimitiveElement& element = mesh.elements[live];
            if (!element.countRead)
            {
                first = true;
                element.countRead = true;
                element.countValid =
                    ReadCount(element.node, "count", std::numeric_limits<std::uint32_t>::max(), element.count);
                if (!element.countValid)
                    std::cerr << "COLLADA Error: invalid primitive count!" << std::endl;
            }
            if (!element.countValid)
                continue;
            SymbolChoice& choice = choices[element.symbol];
            if (!choice.looked)
            {
                choice.looked = true;
                const std::string* symbol = element.symbol < mesh.symbols.size() ? &mesh.symbols[element.symbol] : nullptr;
                choice.bound = MaterialOf(symbol, geometryId, bindings, choice.materialId, choice.unbound);
            }
            if (!choice.bound)
                continue;
            // An element read before, for other bindings, that gave nothing still gives nothing.
            if (element.read && element.result != PrimitiveResult::Done)
            {
                if (element.result == PrimitiveResult::EndMesh)
                    return first;
                continue;
            }
            // A new group joins the table with its first element read whole; until then each
            // element of its material makes one.
            std::shared_ptr<MyMesh> made;
            if (!choice.group)
            {
                const auto existing = groups.find(choice.materialId);
                if (existing != groups.end())
                    choice.group = existing->second;
                else
                {
                    made = std::make_shared<MyMesh>();
                    if (choice.unbound)
                        materials.ResolveDefault(*made);
                    else
                        materials.Resolve(choice.materialId, *made);
                }
            }
            if (!element.read)
            {
                first = true;
                element.read = true;
                element.result = ReadPrimitive(element.node, element.count, element.geometry);
            }
            if (element.result == PrimitiveResult::EndMesh)
                return first;
            if (element.result != PrimitiveResult::Done)
                continue;
            if (!choice.group)
                choice.group = groups.emplace(choice.materialId, std::move(made)).first->second;
            if (element.geometry.corners.empty())
                continue;
            placed.vertices += element.geometry.vertices.size();
            placed.triangles += element.geometry.corners.size() / 3;
            placed.primitives.push_back(BoundPrimitive{choice.group, &element.geometry});
        }
        return first;
    }

    // Leaves out of the live elements those that no later placement draws or needs.
    void Prune()
    {
        std::vector<bool> grouped(mesh.symbols.size() + 1); // a symbol with an element read whole
        std::size_t kept = 0;
        for (const std::size_t live : mesh.live)
        {
            const PrimitiveElement& element = mesh.elements[live];
            bool keep = !element.read;
            if (element.read && element.result == PrimitiveResult::EndMesh)
            {
                mesh.live[kept++] = live; // ends every placement's walk: nothing after it counts
                break;
            }
            if (element.read && element.result == PrimitiveResult::Done)
            {
                keep = !element.geometry.corners.empty() || !grouped[element.symbol];
                grouped[element.symbol] = true;
            }
            if (keep && (!element.countRead || element.countValid))
                mesh.live[kept++] = live;
        }
        mesh.live.resize(kept);
    }

    // The group key of a material symbol: the bound material's id, or, with unbound set, the
    // default material's when there is no symbol or the placement binds none (COLLADA leaves such
    // primitives to the application). False (reported) for a symbol that the placement's bindings
    // leave out.
    static bool MaterialOf(const std::string* symbol, const std::string& geometryId, const MaterialBindings& bindings,
                           std::string& materialId, bool& unbound)
    {
        unbound = !symbol || bindings.empty();
        if (unbound)
        {
            materialId = kDefaultMaterialId;
            return true;
        }
        const auto binding = bindings.find(*symbol);
        if (binding == bindings.end())
        {
            std::cerr << "COLLADA Error: Material Binding not found (" << *symbol << geometryId << ")!" << std::endl;
            return false;
        }
        materialId = Reference(binding->second);
        return true;
    }

    PrimitiveResult ReadPrimitive(const DOMNode* element, std::int64_t count, PrimitiveGeometry& primitive)
    {
        PrimitiveInputs& in = primitive.in;
        if (!ReadInputs(mesh.node, element, mesh.sources, in))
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
        else if (TextEquals(element->getNodeName(), "polylist"))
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
                budget.Check(mesh.vertices + 3, mesh.triangles + 1, 1);
                for (const CornerKey& key : {polygon[0], polygon[i], polygon[i + 1]})
                    primitive.corners.push_back(VertexFor(primitive, key));
                ++mesh.triangles;
            }
        }
        return PrimitiveResult::Done;
    }

    // The corner's indices: false when one does not name an item of its source.
    static bool Corner(const PrimitiveInputs& in, const double* values, CornerKey& key)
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
    std::uint32_t VertexFor(PrimitiveGeometry& primitive, const CornerKey& key)
    {
        if (primitive.in.normals)
        {
            const auto found = shared.find(key);
            if (found != shared.end())
                return found->second;
        }
        const auto index = static_cast<std::uint32_t>(primitive.vertices.size());
        primitive.vertices.push_back(key);
        ++mesh.vertices;
        if (primitive.in.normals)
            shared.emplace(key, index);
        return index;
    }

    MaterialResolver& materials;
    MaterialGroupTable& groups;
    const OutputBudget& budget;
    ColladaSkippedElements& skipped;
    PreparedMesh& mesh;
    std::unordered_map<CornerKey, std::uint32_t, CornerKeyHash> shared; // of the element being read
};

// Appends one placement of a geometry's primitives to their groups.
class InstanceBuilder
{
public:
    InstanceBuilder(const ColladaMatrix& transform, bool upAxisY, double scale)
        : transform(transform), normalMatrix(NormalMatrix(transform)), upAxisY(upAxisY), scale(scale)
    {
    }

    void Build(const BoundPrimitive& bound) const
    {
        MyMesh& group = *bound.group;
        const PrimitiveGeometry& primitive = *bound.geometry;
        // The budgets keep every group's vertex count far inside the 32-bit indices.
        const auto base = static_cast<std::uint32_t>(group.vertices.size());
        for (const CornerKey& key : primitive.vertices)
            group.vertices.push_back(MakeVertex(primitive.in, key));
        for (std::size_t t = 0; t + 2 < primitive.corners.size(); t += 3)
        {
            Plant::Triangle triangle;
            for (std::size_t i = 0; i < 3; ++i)
                triangle.index[i] = base + primitive.corners[t + i];
            if (!primitive.in.normals)
                SetFaceNormal(group, triangle);
            group.triangles.push_back(triangle);
        }
    }

    MeshVertex MakeVertex(const PrimitiveInputs& in, const CornerKey& key) const
    {
        MeshVertex vertex{};
        double p[SourceView::kMaxWidth];
        in.positions.Read(key.position, p);
        double q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = transform(r, 0) * p[0] + transform(r, 1) * p[1] + transform(r, 2) * p[2] + transform(r, 3);
        StoreAxes(q, scale, vertex.position);
        if (in.texCoords)
        {
            // COLLADA's t runs up the image, ours down its rows.
            double t[SourceView::kMaxWidth];
            in.texCoords.Read(key.texCoord, t);
            vertex.texCoord[0] = static_cast<float>(t[0]);
            vertex.texCoord[1] = static_cast<float>(1.0 - t[1]);
        }
        if (in.normals)
        {
            double n[SourceView::kMaxWidth];
            in.normals.Read(key.normal, n);
            double m[3];
            for (int r = 0; r < 3; ++r)
                m[r] = normalMatrix(r, 0) * n[0] + normalMatrix(r, 1) * n[1] + normalMatrix(r, 2) * n[2];
            StoreAxes(m, 1.0, vertex.normal);
            Normalise(vertex.normal);
        }
        for (auto& byte : vertex.colour)
            byte = 255;
        return vertex;
    }

    // The triangle's own normal, from its stored (placed) corners, for its three vertices.
    static void SetFaceNormal(MyMesh& group, const Plant::Triangle& triangle)
    {
        const MeshVertex& a = group.vertices[triangle.index[0]];
        const MeshVertex& b = group.vertices[triangle.index[1]];
        const MeshVertex& c = group.vertices[triangle.index[2]];
        float u[3], v[3], n[3];
        for (int i = 0; i < 3; ++i)
        {
            u[i] = b.position[i] - a.position[i];
            v[i] = c.position[i] - a.position[i];
        }
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        Normalise(n);
        for (int k = 0; k < 3; ++k)
            std::copy(n, n + 3, group.vertices[triangle.index[k]].normal);
    }

    // A document that is Y-up is turned Z-up: (x, y, z) -> (x, -z, y).
    void StoreAxes(const double v[3], double factor, float out[3]) const
    {
        if (upAxisY)
        {
            out[0] = static_cast<float>(v[0] * factor);
            out[1] = static_cast<float>(-(v[2] * factor));
            out[2] = static_cast<float>(v[1] * factor);
        }
        else
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<float>(v[i] * factor);
    }

    const ColladaMatrix& transform;
    const ColladaMatrix normalMatrix;
    const bool upAxisY;
    const double scale;
};

// Each geometry's placements, split by their bindings, in order of their first placement: each
// binding gets the geometry's primitives with its own materials. Placements that bind alike share
// them, so a document whose placements all bind alike builds one PlacedMesh per geometry.
void PlaceMesh(std::list<PlacedMesh>& placed, MeshReader& reader, OutputBudget& budget,
               const MaterialBindingTable& bindings, const std::string& geometryId,
               const std::vector<ColladaPlacement>& placements)
{
    std::vector<std::pair<std::size_t, std::vector<const ColladaMatrix*>>> byBindings;
    std::map<std::size_t, std::size_t> order; // bindings -> their entry in byBindings
    for (const ColladaPlacement& placement : placements)
    {
        const auto entry = order.emplace(placement.bindings, byBindings.size());
        if (entry.second)
            byBindings.emplace_back(placement.bindings, std::vector<const ColladaMatrix*>());
        byBindings[entry.first->second].second.push_back(&placement.transform);
    }
    for (auto& entry : byBindings)
    {
        PlacedMesh& part = placed.emplace_back();
        part.transforms = std::move(entry.second);
        reader.Bind(geometryId, bindings[entry.first], part);
        // What all its placements will add, before any vertex is made.
        budget.Add(part.vertices, part.triangles, part.transforms.size());
    }
}

// Builds every placed mesh under each of its transforms, in order, into lists sized once for all.
void BuildMeshes(const std::list<PlacedMesh>& placed, bool upAxisY, double scale)
{
    std::map<MyMesh*, std::pair<std::size_t, std::size_t>> growth;
    for (const PlacedMesh& entry : placed)
        for (const BoundPrimitive& primitive : entry.primitives)
        {
            auto& more = growth[primitive.group.get()];
            more.first += primitive.geometry->vertices.size() * entry.transforms.size();
            more.second += primitive.geometry->corners.size() / 3 * entry.transforms.size();
        }
    for (const auto& more : growth)
    {
        more.first->vertices.reserve(more.first->vertices.size() + more.second.first);
        more.first->triangles.reserve(more.first->triangles.size() + more.second.second);
    }
    for (const PlacedMesh& entry : placed)
        for (const ColladaMatrix* transform : entry.transforms)
        {
            const InstanceBuilder builder(*transform, upAxisY, scale);
            for (const BoundPrimitive& primitive : entry.primitives)
                builder.Build(primitive);
        }
}

} // namespace

void BuildColladaMesh(CompanionImages& images, ColladaReferences& references, MaterialGroupTable& groups,
                      bool upAxisY, const DOMNode* mesh, const MaterialBindings& bindings,
                      const ColladaMatrix& transform, const std::string& geometryId, double scale,
                      ColladaSkippedElements& skipped)
{
    MaterialResolver materials(images, references, Root(mesh));
    OutputBudget budget(groups);
    PreparedMesh prepared(mesh);
    MeshReader reader(materials, groups, budget, skipped, prepared);
    reader.Prepare();
    std::list<PlacedMesh> placed;
    PlacedMesh& part = placed.emplace_back();
    part.transforms.push_back(&transform);
    reader.Bind(geometryId, bindings, part);
    budget.Add(part.vertices, part.triangles, 1);
    BuildMeshes(placed, upAxisY, scale);
}

void BuildColladaGeometries(CompanionImages& images, MaterialBindingTable& bindings, ColladaReferences& references,
                            MaterialGroupTable& groups, bool upAxisY, const DOMNode* element,
                            const InstanceTable& instances, double scale, ColladaSkippedElements& skipped)
{
    const DOMNode* root = Root(element);
    MaterialResolver materials(images, references, root);
    OutputBudget budget(groups);
    std::list<PreparedMesh> meshes;
    std::list<PlacedMesh> placed;
    std::list<std::vector<ColladaPlacement>> unplaced; // the one placement of each geometry, where the scene has none
    std::set<std::string> built; // of the geometry ids placed: the first geometry of each is built
    for (const DOMNode* library : FindChildren(root, "library_geometries"))
        for (const DOMNode* geometry = library->getFirstChild(); geometry; geometry = geometry->getNextSibling())
        {
            if (!TextEquals(geometry->getNodeName(), "geometry"))
                continue;
            const DOMNode* mesh = FindChild(geometry, "mesh");
            std::string id;
            GetAttribute(geometry, "id", id);
            const std::vector<ColladaPlacement>* placements = nullptr;
            if (instances.empty())
                placements = &unplaced.emplace_back(1, ColladaPlacement{ColladaMatrix(), bindings.Unplaced(id)});
            else
            {
                const auto found = instances.find(id);
                if (found == instances.end() || !built.insert(id).second)
                {
                    if (mesh)
                        std::cerr << "COLLADA Warning: Unused geometry found (" << id << ")!" << std::endl;
                    continue;
                }
                placements = &found->second;
            }
            if (!mesh)
            {
                // What a placed geometry holds instead of a mesh is named, not built.
                for (const DOMNode* c = geometry->getFirstChild(); c; c = c->getNextSibling())
                    skipped.Count(c, ColladaSkippedElements::Place::Geometry);
                continue;
            }
            PreparedMesh& prepared = meshes.emplace_back(mesh);
            MeshReader reader(materials, groups, budget, skipped, prepared);
            reader.Prepare();
            PlaceMesh(placed, reader, budget, bindings, id, *placements);
        }
    BuildMeshes(placed, upAxisY, scale);
}

}}}} // namespace Orvelin::API::Plant::Loader
