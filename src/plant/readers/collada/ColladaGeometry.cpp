#include "plant/readers/collada/ColladaGeometry.h"

#include "plant/readers/collada/ColladaBudget.h"
#include "plant/readers/collada/ColladaMaterials.h"
#include "plant/readers/collada/ColladaPrimitives.h"
#include "plant/readers/collada/ColladaReferences.h"
#include "plant/readers/collada/ColladaSources.h"
#include "plant/readers/xml/XmlDocument.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <list>
#include <queue>
#include <set>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

namespace {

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

// A "triangles" or "polylist" element of a mesh with a sound count, read when the first placement
// that draws it needs it. Its reading depends on nothing but the element and the mesh's sources,
// so every placement gets the same result from it, whichever read it.
struct PrimitiveElement
{
    PrimitiveElement(const DOMNode* node, std::size_t symbol, std::int64_t count)
        : node(node), symbol(symbol), count(count)
    {
    }

    const DOMNode* node;
    std::size_t symbol; // into the mesh's symbols; one past them for an element that names none
    std::int64_t count;
    bool read = false;
    PrimitiveResult result = PrimitiveResult::Skipped;
    PrimitiveGeometry geometry;
};

// The elements of one material symbol (or of none), as far as placements have read them. A
// placement that binds the symbol walks all of them in document order until it meets an element
// that ends the mesh's reading, so those read always come first.
struct SymbolElements
{
    std::vector<std::size_t> elements; // into PreparedMesh::elements, in document order
    std::size_t unread = 0;            // elements[unread..] are not read yet
    // Of the elements read, those a placement still has to walk: each that gave triangles, the
    // first read whole (it makes its material's group, even without triangles), and one that ends
    // the mesh's reading, which is the last walked. The others give nothing to any placement, so
    // that placements in many materials do not walk them again.
    std::vector<std::size_t> kept;
    bool grouped = false; // an element read whole is kept
    bool ended = false;   // the last one kept ends the mesh's reading
    // A material that a binding of the symbol names and that is not there is named once for the
    // whole load, however many elements and placements would make its group.
    bool missingNamed = false;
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
    std::vector<std::string> symbols;                 // the material symbols its elements name, each once
    std::map<std::string, std::size_t> symbolNumbers; // symbol -> its index in symbols
    std::vector<SymbolElements> bySymbol;             // one past the symbols: the elements without one
    // Symbols not yet named as left out by some placement's bindings, by their first element: each
    // is named once for the whole load.
    std::set<std::size_t> unreported;
    std::vector<std::size_t> boundBy; // symbol -> the last walk whose bindings bind it
    std::size_t walks = 0;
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

// Reads one "mesh" element into a PreparedMesh and draws its primitives with the materials a
// placement's bindings give them, reporting what is broken.
class MeshReader
{
public:
    MeshReader(MaterialResolver& materials, ColladaReferences& references, MaterialGroupTable& groups,
               const OutputBudget& budget, ColladaSkippedElements& skipped, PreparedMesh& mesh)
        : materials(materials), references(references), groups(groups), skipped(skipped), mesh(mesh),
          primitives(mesh.node, mesh.sources, references, budget)
    {
    }

    // Reads the sources and finds the primitive elements; counts the elements that are not read,
    // and names those whose count is broken, which no placement draws.
    void Prepare(ColladaArrays& arrays)
    {
        // Every source is read once, whatever number of placements the mesh has.
        ReadColladaSources(mesh.node, references, arrays, mesh.sources);
        for (const DOMNode* element : ChildElements(mesh.node))
        {
            if (!TextEquals(element->getNodeName(), "triangles") && !TextEquals(element->getNodeName(), "polylist"))
            {
                skipped.Count(element, ColladaSkippedElements::Place::Mesh);
                continue;
            }
            std::int64_t count = 0;
            if (!ReadCount(element, "count", std::numeric_limits<std::uint32_t>::max(), count))
            {
                std::cerr << "COLLADA Error: invalid primitive count!" << std::endl;
                continue;
            }
            // COLLADA leaves a primitive that names no material to the application.
            std::string symbol;
            std::size_t number = kNoSymbol;
            if (GetAttribute(element, "material", symbol) && !symbol.empty())
            {
                number = mesh.symbolNumbers.emplace(symbol, mesh.symbols.size()).first->second;
                if (number == mesh.symbols.size())
                    mesh.symbols.push_back(symbol);
            }
            mesh.elements.emplace_back(element, number, count);
        }
        const std::size_t none = mesh.symbols.size();
        mesh.bySymbol.resize(none + 1);
        for (std::size_t i = 0; i < mesh.elements.size(); ++i)
        {
            PrimitiveElement& element = mesh.elements[i];
            if (element.symbol == kNoSymbol)
                element.symbol = none;
            mesh.bySymbol[element.symbol].elements.push_back(i);
        }
        // Symbols are numbered in the order of their first elements, and so are kept here.
        for (std::size_t s = 0; s < none; ++s)
            mesh.unreported.insert(mesh.unreported.end(), s);
        mesh.boundBy.assign(none, 0);
    }

    // The primitives of the mesh with the materials that bindings give them, in document order,
    // into placed: the elements of each symbol they bind (bindings without any bind every symbol
    // to the default material) and those without a symbol, up to the first that ends the mesh's
    // reading. The work is bounded by those elements and the bindings: the elements of a symbol the
    // bindings leave out are not walked, and the symbol is named once for the whole load.
    void Bind(const std::string& geometryId, const MaterialBindings& bindings, PlacedMesh& placed)
    {
        const std::size_t walk = ++mesh.walks;
        const bool bindsAll = bindings.empty();
        std::vector<Lane> lanes;
        const std::size_t none = mesh.symbols.size();
        lanes.emplace_back(&mesh.bySymbol[none], kDefaultMaterialId, true);
        if (bindsAll)
            for (std::size_t s = 0; s < none; ++s)
                lanes.emplace_back(&mesh.bySymbol[s], kDefaultMaterialId, true);
        else
            for (const auto& binding : bindings)
            {
                const auto symbol = mesh.symbolNumbers.find(binding.first);
                if (symbol == mesh.symbolNumbers.end())
                    continue;
                mesh.boundBy[symbol->second] = walk;
                Lane lane(&mesh.bySymbol[symbol->second], std::string(), false);
                lane.unbound = !MaterialOf(binding.second, lane.materialId);
                lanes.push_back(std::move(lane));
            }

        // The lanes merged into document order: (element, lane), the smallest element first.
        using Step = std::pair<std::size_t, std::size_t>;
        std::priority_queue<Step, std::vector<Step>, std::greater<Step>> steps;
        std::size_t element = 0;
        for (std::size_t lane = 0; lane < lanes.size(); ++lane)
            if (Next(lanes[lane], element))
                steps.emplace(element, lane);
        auto unreported = mesh.unreported.begin();
        while (!steps.empty())
        {
            const Step step = steps.top();
            steps.pop();
            if (!bindsAll)
                NameLeftOut(geometryId, walk, step.first, unreported);
            Lane& lane = lanes[step.second];
            if (!Draw(lane, step.first, placed))
                return;
            if (Next(lane, element))
                steps.emplace(element, step.second);
        }
        if (!bindsAll)
            NameLeftOut(geometryId, walk, mesh.elements.size(), unreported);
    }

private:
    static constexpr std::size_t kNoSymbol = static_cast<std::size_t>(-1);

    // The elements of one symbol as one placement's bindings draw them.
    struct Lane
    {
        Lane(SymbolElements* elements, std::string materialId, bool unbound)
            : elements(elements), materialId(std::move(materialId)), unbound(unbound)
        {
        }

        SymbolElements* elements;
        std::string materialId; // the group key
        bool unbound;           // the default material's
        std::size_t position = 0; // into elements->kept; at its end, the first element not read
        std::shared_ptr<MyMesh> group; // once it is in the table
    };

    // The element a lane walks next; false at its end.
    static bool Next(const Lane& lane, std::size_t& element)
    {
        const SymbolElements& symbol = *lane.elements;
        if (lane.position < symbol.kept.size())
            element = symbol.kept[lane.position];
        else if (symbol.ended || symbol.unread == symbol.elements.size())
            return false;
        else
            element = symbol.elements[symbol.unread];
        return true;
    }

    // The group key of a bound material: its id, or the default material's where the binding's
    // target is in another document (named). Answers whether the material is one of this document.
    bool MaterialOf(const std::string& target, std::string& materialId)
    {
        if (references.Resolve(target, materialId) == ColladaReferences::Url::Here)
            return true;
        materialId = kDefaultMaterialId;
        return false;
    }

    // Names the symbols whose first element comes before element, that the walk's bindings leave
    // out and that no walk named before. from walks the unreported symbols once per walk.
    void NameLeftOut(const std::string& geometryId, std::size_t walk, std::size_t element,
                     std::set<std::size_t>::iterator& from)
    {
        while (from != mesh.unreported.end() && mesh.bySymbol[*from].elements.front() < element)
        {
            if (mesh.boundBy[*from] == walk)
            {
                ++from;
                continue;
            }
            std::cerr << "COLLADA Error: Material Binding not found (" << mesh.symbols[*from] << geometryId << ")!"
                      << std::endl;
            from = mesh.unreported.erase(from);
        }
    }

    // Draws the lane's next element in the lane's material, reading it first when no placement
    // has; false when it ends the mesh's reading.
    bool Draw(Lane& lane, std::size_t index, PlacedMesh& placed)
    {
        PrimitiveElement& element = mesh.elements[index];
        SymbolElements& symbol = *lane.elements;
        if (element.read)
        {
            assert(lane.position < symbol.kept.size() && symbol.kept[lane.position] == index);
            ++lane.position;
            if (element.result == PrimitiveResult::EndMesh)
                return false;
        }
        // A new group joins the table with its first element read whole; until then each element
        // of its material makes one.
        std::shared_ptr<MyMesh> made;
        if (!lane.group)
        {
            const auto existing = groups.find(lane.materialId);
            if (existing != groups.end())
                lane.group = existing->second;
            else
            {
                made = std::make_shared<MyMesh>();
                if (lane.unbound)
                    materials.ResolveDefault(*made);
                else if (!materials.Resolve(lane.materialId, *made) && !symbol.missingNamed)
                {
                    symbol.missingNamed = true;
                    std::cerr << "COLLADA Error: Material not found!" << std::endl;
                }
            }
        }
        if (!element.read)
        {
            Read(symbol);
            lane.position = symbol.kept.size();
            if (element.result == PrimitiveResult::EndMesh)
                return false;
        }
        if (element.result != PrimitiveResult::Done)
            return true;
        if (!lane.group)
            lane.group = groups.emplace(lane.materialId, std::move(made)).first->second;
        if (!element.geometry.corners.empty())
        {
            placed.vertices += element.geometry.vertices.size();
            placed.triangles += element.geometry.corners.size() / 3;
            placed.primitives.push_back(BoundPrimitive{lane.group, &element.geometry});
        }
        return true;
    }

    // Reads the symbol's first element not read, and keeps it when a placement still has to walk it.
    void Read(SymbolElements& symbol)
    {
        assert(!symbol.ended && symbol.unread < symbol.elements.size());
        const std::size_t index = symbol.elements[symbol.unread++];
        PrimitiveElement& element = mesh.elements[index];
        element.read = true;
        element.result = primitives.Read(element.node, element.count, element.geometry);
        bool keep = false;
        if (element.result == PrimitiveResult::EndMesh)
            keep = symbol.ended = true;
        else if (element.result == PrimitiveResult::Done)
        {
            keep = !element.geometry.corners.empty() || !symbol.grouped;
            symbol.grouped = true;
        }
        if (keep)
            symbol.kept.push_back(index);
    }

    MaterialResolver& materials;
    ColladaReferences& references;
    MaterialGroupTable& groups;
    ColladaSkippedElements& skipped;
    PreparedMesh& mesh;
    PrimitiveReader primitives;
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
    ColladaArrays arrays(Root(mesh));
    OutputBudget budget(groups);
    PreparedMesh prepared(mesh);
    MeshReader reader(materials, references, groups, budget, skipped, prepared);
    reader.Prepare(arrays);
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
    ColladaArrays arrays(root); // the sources of every mesh read into it
    OutputBudget budget(groups);
    std::list<PreparedMesh> meshes;
    std::list<PlacedMesh> placed;
    std::list<std::vector<ColladaPlacement>> unplaced; // the one placement of each geometry, where the scene has none
    std::set<std::string> built; // of the geometry ids placed: the first geometry of each is built
    for (const DOMNode* library : FindChildren(root, "library_geometries"))
        for (const DOMNode* geometry : ChildElements(library, "geometry"))
        {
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
                for (const DOMNode* c : ChildElements(geometry))
                    skipped.Count(c, ColladaSkippedElements::Place::Geometry);
                continue;
            }
            PreparedMesh& prepared = meshes.emplace_back(mesh);
            MeshReader reader(materials, references, groups, budget, skipped, prepared);
            reader.Prepare(arrays);
            PlaceMesh(placed, reader, budget, bindings, id, *placements);
        }
    BuildMeshes(placed, upAxisY, scale);
}

}}}} // namespace Orvelin::API::Plant::Loader
