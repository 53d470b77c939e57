#include "plant/readers/collada/ColladaScene.h"

#include "plant/readers/collada/ColladaNumberCursor.h"
#include "plant/readers/collada/ColladaReferences.h"
#include "plant/readers/xml/XmlDocument.h"

#include <cassert>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using xercesc::DOMNode;

ColladaMatrix::ColladaMatrix() : m{}
{
    for (int i = 0; i < 4; ++i)
        m[i][i] = 1.0;
}

ColladaMatrix operator*(const ColladaMatrix& a, const ColladaMatrix& b)
{
    ColladaMatrix product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a(r, k) * b(k, c);
            product(r, c) = sum;
        }
    return product;
}

namespace {

ColladaMatrix TransformOf(const std::vector<double>& v, const DOMNode* child, bool& known)
{
    ColladaMatrix t;
    known = true;
    const auto countError = [&](const char* kind) {
        std::cerr << "COLLADA Error: " << kind << " unexpected element count (" << v.size() << ")!" << std::endl;
        known = false;
    };
    if (TextEquals(child->getNodeName(), "matrix"))
    {
        if (v.size() != 16)
            countError("Matrix");
        else
            for (int k = 0; k < 16; ++k)
                t(k / 4, k % 4) = v[k];
    }
    else if (TextEquals(child->getNodeName(), "translate"))
    {
        if (v.size() != 3)
            countError("Translate");
        else
            for (int r = 0; r < 3; ++r)
                t(r, 3) = v[r];
    }
    else if (TextEquals(child->getNodeName(), "scale"))
    {
        if (v.size() != 3)
            countError("Scale");
        else
            for (int r = 0; r < 3; ++r)
                t(r, r) = v[r];
    }
    else // rotate
    {
        if (v.size() != 4)
        {
            countError("Rotate");
            return t;
        }
        double x = v[0], y = v[1], z = v[2];
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length > 0.0)
        {
            x /= length;
            y /= length;
            z /= length;
        }
        const double angle = v[3] * 3.14159265358979323846 / 180.0;
        const double c = std::cos(angle), s = std::sin(angle), d = 1.0 - c;
        t(0, 0) = c + x * x * d;     t(0, 1) = x * y * d - z * s; t(0, 2) = x * z * d + y * s;
        t(1, 0) = x * y * d + z * s; t(1, 1) = c + y * y * d;     t(1, 2) = y * z * d - x * s;
        t(2, 0) = x * z * d - y * s; t(2, 1) = y * z * d + x * s; t(2, 2) = c + z * z * d;
    }
    return t;
}

void CheckNesting(std::size_t depth)
{
    if (depth > kMaxColladaNesting)
        throw std::runtime_error("COLLADA Error: scene graph nested too deeply!");
}

// Whether element, a child of a node (or of a visual scene), can hold placements of geometry: only
// a node can. An "extra", and the techniques of other applications' profiles in it, are theirs to
// read, whatever elements they hold.
bool PlacesGeometry(const DOMNode* element)
{
    return IsElement(element, "node");
}

// A node's id; false for a node without one, or with an empty one (no reference can name it).
bool GetNodeId(const DOMNode* node, std::string& id)
{
    return GetAttribute(node, "id", id) && !id.empty();
}

// The node tables numbered for one walk: every node id, filed or only referenced, gets a number
// and child references become numbers, so that a visit neither looks up nor copies an id.
class NodeGraph
{
public:
    struct Node
    {
        const std::string* id;
        // Null for an id that is only referenced: no node has it.
        const std::vector<NodeGeometry>* geometries;
        std::vector<std::pair<std::size_t, const ColladaMatrix*>> children;
    };

    NodeGraph(const NodeGeometryTable& geometries, const NodeChildTable& children)
    {
        for (const auto& entry : geometries)
            nodes[Number(entry.first)].geometries = &entry.second;
        for (const auto& entry : children)
        {
            const std::size_t parent = Number(entry.first);
            for (const auto& child : entry.second)
            {
                const std::size_t number = Number(child.first);
                nodes[parent].children.emplace_back(number, &child.second);
            }
        }
    }

    // The number of a node id; false for an id that is neither filed nor referenced.
    bool Find(const std::string& id, std::size_t& number) const
    {
        const auto found = numbers.find(id);
        if (found == numbers.end())
            return false;
        number = found->second;
        return true;
    }

    std::vector<Node> nodes;

private:
    std::size_t Number(const std::string& id)
    {
        const auto entry = numbers.emplace(id, nodes.size());
        if (entry.second)
            nodes.push_back(Node{&entry.first->first, nullptr, {}});
        return entry.first->second;
    }

    std::map<std::string, std::size_t> numbers;
};

// One instance walk: the numbered tables, the running counts against their budgets and the nodes
// on the current reference path (a reference back into it is a cycle).
class InstanceWalk
{
public:
    InstanceWalk(const NodeGeometryTable& geometries, const NodeChildTable& children, MaterialBindingTable& bindings,
                 ColladaReferences& references, InstanceTable& instances)
        : geometries(geometries), children(children), bindings(bindings), references(references),
          instances(instances), total(CountInstances(instances))
    {
    }

    std::size_t Resolve(const std::string& nodeId, const ColladaMatrix& matrix)
    {
        std::size_t node = 0;
        if (!Graph().Find(nodeId, node))
        {
            Visit();
            return 0;
        }
        return Resolve(node, matrix);
    }

    // Records the placements that element's children stand for; matrix is element's own world
    // transform and nodeId the id of the nearest node around element that has one (empty where
    // there is none). Every child is looked at in document order: each "instance_geometry" and
    // "instance_node" counts under matrix, every child node is walked under its own transform.
    void Walk(const DOMNode* element, const ColladaMatrix& matrix, const std::string& nodeId, std::size_t depth)
    {
        CheckNesting(depth);
        for (const DOMNode* c : ChildElements(element))
        {
            const XMLCh* name = c->getNodeName();
            std::string reference;
            if (TextEquals(name, "instance_node"))
            {
                if (references.Get(c, reference) == ColladaReferences::Url::Elsewhere)
                    continue;
                // A node's reference to itself stands for the geometry it places already.
                if (!nodeId.empty() && reference == nodeId)
                    continue;
                Resolve(reference, matrix);
                if (!Defined(reference))
                    std::cerr << "COLLADA Error: geometry for instance " << reference << " not found !" << std::endl;
                continue;
            }
            if (TextEquals(name, "instance_geometry"))
            {
                if (references.Get(c, reference) == ColladaReferences::Url::Here)
                    Record(reference, ColladaPlacement{matrix, bindings.Collect(c, reference)});
                continue;
            }
            if (!PlacesGeometry(c))
                continue;
            std::string id;
            ColladaMatrix transform = matrix;
            ApplyColladaTransforms(c, transform);
            Walk(c, transform, GetNodeId(c, id) ? id : nodeId, depth + 1);
        }
    }

private:
    static std::size_t CountInstances(const InstanceTable& instances)
    {
        std::size_t count = 0;
        for (const auto& entry : instances)
            count += entry.second.size();
        return count;
    }

    // Whether a node has this id, whatever it holds.
    bool Defined(const std::string& nodeId) const { return geometries.count(nodeId) != 0; }

    // Every node reached through a reference counts, whether or not anything lies below it: a
    // fan-out of references without geometry must end as surely as one with.
    void Visit()
    {
        if (++visits > kMaxColladaNodeVisits)
            throw std::runtime_error("COLLADA Error: too many node visits (more than " +
                                     std::to_string(kMaxColladaNodeVisits) + ")!");
    }

    void Record(const std::string& geometryId, const ColladaPlacement& placement)
    {
        if (++total > kMaxColladaInstances)
            throw std::runtime_error("COLLADA Error: too many geometry instances (more than " +
                                     std::to_string(kMaxColladaInstances) + ")!");
        instances[geometryId].push_back(placement);
    }

    // The tables numbered when the first reference is met: a scene without one needs no numbers.
    const NodeGraph& Graph()
    {
        if (!graph)
        {
            graph.emplace(geometries, children);
            onPath.assign(graph->nodes.size(), false);
        }
        return *graph;
    }

    std::size_t Resolve(std::size_t node, const ColladaMatrix& matrix)
    {
        Visit();
        CheckNesting(depth);
        const NodeGraph::Node& entry = graph->nodes[node];
        if (onPath[node])
            throw std::runtime_error("COLLADA Error: instance_node cycle through node " + *entry.id + "!");
        onPath[node] = true;
        ++depth;
        std::size_t count = 0;
        if (entry.geometries)
            for (const NodeGeometry& geometry : *entry.geometries)
            {
                Record(geometry.geometryId, ColladaPlacement{matrix * geometry.local, geometry.bindings});
                ++count;
            }
        for (const auto& child : entry.children)
            count += Resolve(child.first, matrix * *child.second);
        --depth;
        onPath[node] = false;
        return count;
    }

    const NodeGeometryTable& geometries;
    const NodeChildTable& children;
    MaterialBindingTable& bindings;
    ColladaReferences& references;
    std::optional<NodeGraph> graph;
    InstanceTable& instances;
    std::size_t total;
    std::size_t visits = 0;
    std::size_t depth = 0;
    std::vector<bool> onPath;
};

// One element of the node walk with its local transform: the transforms from the nearest enclosing
// node that has an id (or from the library) down to the element, made once when an entry needs it.
class NodeFrame
{
public:
    // outer: the frame of the enclosing element, null where element is a node with an id of its own.
    NodeFrame(const DOMNode* element, const NodeFrame* outer) : element(element), outer(outer) {}

    const ColladaMatrix& Local() const
    {
        if (!made)
        {
            local = outer ? outer->Local() : ColladaMatrix();
            ApplyColladaTransforms(element, local);
            made = true;
        }
        return local;
    }

private:
    const DOMNode* element;
    const NodeFrame* outer;
    mutable bool made = false;
    mutable ColladaMatrix local;
};

// The walk of one library: the tables it fills and the count of what it does not read.
struct NodeTables
{
    MaterialBindingTable& bindings;
    NodeGeometryTable& geometries;
    NodeChildTable& children;
    ColladaReferences& references;
    ColladaSkippedElements& skipped;
};

// depth 0 is the library itself, whose "visual_scene"s (of "library_visual_scenes") hold nodes.
void CollectNodes(const NodeFrame& frame, const DOMNode* element, NodeTables& tables, const std::string& parentId,
                  std::size_t depth)
{
    CheckNesting(depth);
    for (const DOMNode* c : ChildElements(element))
    {
        const XMLCh* name = c->getNodeName();
        if (TextEquals(name, "instance_geometry"))
        {
            std::string geometryId;
            if (tables.references.Get(c, geometryId) != ColladaReferences::Url::Here)
                continue;
            // The bindings count wherever the instance stands: a scene's top node often has no id.
            const std::size_t bindings = tables.bindings.Collect(c, geometryId);
            if (!parentId.empty())
                tables.geometries[parentId].push_back(NodeGeometry{geometryId, frame.Local(), bindings});
            continue;
        }
        if (TextEquals(name, "instance_node"))
        {
            std::string reference;
            if (tables.references.Get(c, reference) == ColladaReferences::Url::Here && !parentId.empty() &&
                reference != parentId)
                tables.children[parentId].emplace_back(reference, frame.Local());
            continue;
        }
        if (tables.skipped.Count(c, ColladaSkippedElements::Place::Scene))
            continue;
        std::string childId = parentId;
        if (PlacesGeometry(c))
        {
            // Of two nodes with one id the first is filed; no reference can name the second, which
            // files what it holds like a node without an id.
            std::string id;
            if (GetNodeId(c, id) && tables.geometries.emplace(id, std::vector<NodeGeometry>()).second)
                childId = id;
        }
        else if (depth != 0 || !TextEquals(name, "visual_scene"))
            continue;
        if (!parentId.empty() && childId != parentId)
            tables.children[parentId].emplace_back(childId, frame.Local());
        // A node with an id starts its own transforms; an element without one adds to its parent's.
        const NodeFrame inner(c, childId != parentId ? nullptr : &frame);
        CollectNodes(inner, c, tables, childId, depth + 1);
    }
}

} // namespace

void ApplyColladaTransforms(const DOMNode* element, ColladaMatrix& matrix)
{
    for (const DOMNode* child : ChildElements(element))
    {
        const XMLCh* name = child->getNodeName();
        if (!TextEquals(name, "rotate") && !TextEquals(name, "translate") && !TextEquals(name, "matrix") &&
            !TextEquals(name, "scale"))
            continue;
        bool known = false;
        const ColladaMatrix t = TransformOf(ReadColladaNumbers(GetText(child)), child, known);
        if (known)
            matrix = matrix * t;
    }
}

MaterialBindingTable::MaterialBindingTable()
{
    const std::size_t none = Number(MaterialBindings());
    assert(none == kUnbound);
    (void)none;
}

std::size_t MaterialBindingTable::Number(const MaterialBindings& bindings)
{
    const auto entry = numbers.emplace(bindings, sets.size());
    if (entry.second)
        sets.push_back(&entry.first->first);
    return entry.first->second;
}

std::size_t MaterialBindingTable::Collect(const DOMNode* instance, const std::string& geometryId)
{
    MaterialBindings bindings;
    for (const DOMNode* a : ChildElements(instance))
        for (const DOMNode* b : ChildElements(a))
            for (const DOMNode* c : ChildElements(b, "instance_material"))
            {
                std::string symbol, target;
                if (GetAttribute(c, "symbol", symbol) && GetAttribute(c, "target", target))
                    bindings.emplace(symbol, target);
            }
    if (!bindings.empty())
    {
        MaterialBindings& first = unplaced[geometryId];
        for (const auto& binding : bindings)
            first.insert(binding);
    }
    return Number(bindings);
}

std::size_t MaterialBindingTable::Unplaced(const std::string& geometryId)
{
    const auto found = unplaced.find(geometryId);
    return found == unplaced.end() ? kUnbound : Number(found->second);
}

void CollectColladaNodes(const DOMNode* element, MaterialBindingTable& bindings, NodeGeometryTable& geometries,
                         NodeChildTable& children, const std::string& parentId, ColladaReferences& references,
                         ColladaSkippedElements& skipped)
{
    NodeTables tables{bindings, geometries, children, references, skipped};
    CollectNodes(NodeFrame(element, nullptr), element, tables, parentId, 0);
}

void CollectColladaInstances(const DOMNode* element, const NodeGeometryTable& geometries,
                             const NodeChildTable& children, MaterialBindingTable& bindings,
                             ColladaReferences& references, InstanceTable& instances, const ColladaMatrix& matrix)
{
    InstanceWalk walk(geometries, children, bindings, references, instances);
    walk.Walk(element, matrix, std::string(), 0);
}

std::size_t ResolveColladaNode(const std::string& nodeId, const NodeGeometryTable& geometries,
                               const NodeChildTable& children, InstanceTable& instances, const ColladaMatrix& matrix)
{
    // Resolving walks only the tables: it neither reads a binding nor a url.
    MaterialBindingTable bindings;
    ColladaReferences references;
    InstanceWalk walk(geometries, children, bindings, references, instances);
    return walk.Resolve(nodeId, matrix);
}

}}}} // namespace Orvelin::API::Plant::Loader
