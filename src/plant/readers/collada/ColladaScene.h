#pragma once
// The scene graph of a COLLADA document flattened into geometry instances: every geometry with
// the world transforms under which the instanced visual scene places it, plus the material
// bindings of the instances.
#include "plant/readers/collada/ColladaSkipped.h"

#include <xercesc/dom/DOMNode.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

class ColladaReferences;

// 4 x 4 doubles by row and column; points are column vectors, translations sit in column 3.
struct ColladaMatrix
{
    std::array<std::array<double, 4>, 4> m;

    ColladaMatrix(); // the identity
    double& operator()(int row, int column) { return m[row][column]; }
    double operator()(int row, int column) const { return m[row][column]; }
};

ColladaMatrix operator*(const ColladaMatrix& a, const ColladaMatrix& b);

// The material bindings of one placement: symbol -> material target as written ("#..."); of two
// bindings of one symbol the first stays.
using MaterialBindings = std::map<std::string, std::string>;

// The distinct material bindings of the document's placements, numbered. A placement refers to
// its bindings by number, so that placements that bind alike are known to share their meshes.
class MaterialBindingTable
{
public:
    // The number of the bindings of a placement that binds no symbol: its primitives take the
    // default material.
    static constexpr std::size_t kUnbound = 0;

    MaterialBindingTable();
    MaterialBindingTable(const MaterialBindingTable&) = delete;
    MaterialBindingTable& operator=(const MaterialBindingTable&) = delete;

    // The bindings of an "instance_geometry" (its "instance_material" elements, three levels
    // below it), numbered. Also remembers them, symbol by symbol, for the geometry's build where
    // the scene places nothing at all.
    std::size_t Collect(const xercesc::DOMNode* instance, const std::string& geometryId);

    const MaterialBindings& operator[](std::size_t number) const { return *sets[number]; }

    // The bindings a geometry is built with where the scene places nothing: each symbol bound as
    // the first instance of the geometry met in the libraries binds it.
    std::size_t Unplaced(const std::string& geometryId);

private:
    std::size_t Number(const MaterialBindings& bindings);

    std::map<MaterialBindings, std::size_t> numbers;
    std::vector<const MaterialBindings*> sets; // keys of numbers, by number
    std::map<std::string, MaterialBindings> unplaced;
};

// One placement: a transform and the number of its material bindings.
struct ColladaPlacement
{
    ColladaMatrix transform;
    std::size_t bindings = MaterialBindingTable::kUnbound;
};

// A geometry placed inside a node: its local transform is the product of the transforms from the
// node down to the element that holds the instance.
struct NodeGeometry
{
    std::string geometryId;
    ColladaMatrix local;
    std::size_t bindings = MaterialBindingTable::kUnbound;
};

// node id -> its geometry placements in document order. Every node with an id has an entry, also
// one that places no geometry (a group, a light, a camera), so that a reference to it is known to
// find it. Of two nodes with one id the first in document order is filed.
using NodeGeometryTable = std::map<std::string, std::vector<NodeGeometry>>;
// node id -> (child node id, local transform: the transforms from the node down to the element
// that holds the child, the child's own excluded). The children are the nodes with ids nested in
// the node and the nodes its "instance_node"s name; filed from the visual scenes and from
// "library_nodes" alike, so that a reference places the whole subtree of the node it names.
using NodeChildTable = std::map<std::string, std::vector<std::pair<std::string, ColladaMatrix>>>;
// geometry id -> placements, in the order the walk meets them.
using InstanceTable = std::map<std::string, std::vector<ColladaPlacement>>;

// Budgets that keep a small hostile document from expanding without bound. References to nodes
// multiply: ten "instance_node"s of a node that holds ten of the next one stand for 10^k paths,
// with or without geometry at their ends. So the walk counts the geometry instances it records and
// every node it reaches through a reference, and refuses the document past either budget; real
// scenes stay far below both. Node walks and node references also may not nest deeper than
// kMaxColladaNesting.
constexpr std::size_t kMaxColladaInstances = 100000;
constexpr std::size_t kMaxColladaNodeVisits = 1000000;
constexpr std::size_t kMaxColladaNesting = 1000;

// Multiplies matrix by the "rotate", "translate", "scale" and "matrix" children of element, in
// document order (the first one outermost). A child with the wrong number of values is reported
// and skipped.
void ApplyColladaTransforms(const xercesc::DOMNode* element, ColladaMatrix& matrix);

// Files what the identified nodes under element (a "library_visual_scenes", whose "visual_scene"s
// hold the nodes, or a "library_nodes") hold, each entry with the transforms from the identified
// node down to the element that holds it, and numbers the material bindings of every
// "instance_geometry" among them (also of those outside any identified node). Only what places
// geometry is followed: nodes, "instance_geometry" and "instance_node"; an "extra" and the
// techniques of other profiles are not looked into. A reference of a node to itself, or from a
// node without an id inside it, is not filed: the node's geometry is placed once. Counts the
// "instance_controller" elements, which are not read, into skipped. Throws std::runtime_error
// when the nodes nest deeper than kMaxColladaNesting.
void CollectColladaNodes(const xercesc::DOMNode* element, MaterialBindingTable& bindings,
                         NodeGeometryTable& geometries, NodeChildTable& children, const std::string& parentId,
                         ColladaReferences& references, ColladaSkippedElements& skipped);

// Records the geometry placements under element (a "visual_scene") with their world transforms
// and bindings: every "instance_geometry" and "instance_node" of every node, in document order,
// each under the transform of the node that holds it, and the child nodes of every node. As the
// tables, the walk follows only nodes and the two instance elements; like them, it does not
// follow a node's reference to itself. An "instance_node" that names no node is reported.
// Throws std::runtime_error for a cycle of node references, more than kMaxColladaInstances
// instances, more than kMaxColladaNodeVisits visits of referenced nodes, or nesting deeper than
// kMaxColladaNesting.
void CollectColladaInstances(const xercesc::DOMNode* element, const NodeGeometryTable& geometries,
                             const NodeChildTable& children, MaterialBindingTable& bindings,
                             ColladaReferences& references, InstanceTable& instances, const ColladaMatrix& matrix);

// Records the placements a reference to nodeId stands for under matrix and answers how many it
// recorded; an unknown node yields 0. Errors as CollectColladaInstances.
std::size_t ResolveColladaNode(const std::string& nodeId, const NodeGeometryTable& geometries,
                               const NodeChildTable& children, InstanceTable& instances, const ColladaMatrix& matrix);

}}}} // namespace Orvelin::API::Plant::Loader
