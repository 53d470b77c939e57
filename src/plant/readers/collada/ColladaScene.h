#pragma once
// The scene graph of a COLLADA document flattened into geometry instances: every geometry with
// the world transforms under which the instanced visual scene places it, plus the material
// bindings of the instances.
#include "plant/readers/collada/ColladaSkipped.h"

#include <xercesc/dom/DOMNode.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// 4 x 4 doubles by row and column; points are column vectors, translations sit in column 3.
struct ColladaMatrix
{
    std::array<std::array<double, 4>, 4> m;

    ColladaMatrix(); // the identity
    double& operator()(int row, int column) { return m[row][column]; }
    double operator()(int row, int column) const { return m[row][column]; }
};

ColladaMatrix operator*(const ColladaMatrix& a, const ColladaMatrix& b);

// The material bindings of every geometry instance, wherever it stands.
struct MaterialBindingTable
{
    // (geometry id, symbol) -> material target as written ("#..."); the first binding of a key
    // stays. The two names stay apart: joined, symbol "a" of geometry "bc" would be symbol "ab" of
    // geometry "c".
    std::map<std::pair<std::string, std::string>, std::string> targets;
    // The geometries that bind at least one symbol. A symbol of any other geometry is not bound at
    // all and takes the default material; a symbol missing from a geometry that binds others is a
    // broken binding.
    std::set<std::string> boundGeometries;
};
// node id -> (geometry id, local transform) in document order. The local transform is the
// product of the transforms from the node down to the element that holds the instance.
using NodeGeometryTable = std::map<std::string, std::vector<std::pair<std::string, ColladaMatrix>>>;
// node id -> (child node id, local transform: the transforms from the node down to the element
// that holds the child, the child's own excluded). The children are the nodes with ids nested in
// the node and the nodes its "instance_node"s name; filed from the visual scenes and from
// "library_nodes" alike, so that a reference places the whole subtree of the node it names.
using NodeChildTable = std::map<std::string, std::vector<std::pair<std::string, ColladaMatrix>>>;
// geometry id -> world transforms, one per instance, in the order the walk meets them.
using InstanceTable = std::map<std::string, std::vector<ColladaMatrix>>;

// Budgets that keep a small hostile document from expanding without bound. References to nodes
// multiply: ten "instance_node"s of a node that holds ten of the next one stand for 10^k paths,
// with or without geometry at their ends. So the walk counts the geometry instances it records and
// every node it reaches through a reference, and refuses the document past either budget; real
// scenes stay far below both. Node walks and node references also may not nest deeper than
// kMaxColladaNesting.
constexpr std::size_t kMaxColladaInstances = 100000;
constexpr std::size_t kMaxColladaNodeVisits = 1000000;
constexpr std::size_t kMaxColladaNesting = 1000;

// Reads the numbers of a text the way stream extraction of doubles does: white-space separated,
// up to the end or the first item that is not a number. Independent of the process locale.
std::vector<double> ReadColladaNumbers(const std::string& text);

// Multiplies matrix by the "rotate", "translate", "scale" and "matrix" children of element, in
// document order (the first one outermost). A child with the wrong number of values is reported
// and skipped.
void ApplyColladaTransforms(const xercesc::DOMNode* element, ColladaMatrix& matrix);

// Files what the identified nodes under element (a "library_visual_scenes", whose "visual_scene"s
// hold the nodes, or a "library_nodes") hold, each entry with the transforms from the identified
// node down to the element that holds it, and collects the material bindings of every
// "instance_geometry" among them (also of those outside any identified node). Only what places
// geometry is followed: nodes, "instance_geometry" and "instance_node"; an "extra" and the
// techniques of other profiles are not looked into. Counts the "instance_controller" elements,
// which are not read, into skipped. Throws std::runtime_error when the nodes nest deeper than
// kMaxColladaNesting.
void CollectColladaNodes(const xercesc::DOMNode* element, MaterialBindingTable& bindings,
                         NodeGeometryTable& geometries, NodeChildTable& children, const std::string& parentId,
                         ColladaSkippedElements& skipped);

// Records the geometry instances under element (a "visual_scene") with their world transforms:
// every "instance_geometry" and "instance_node" of every node, in document order, each under the
// transform of the node that holds it, and the child nodes of every node. As the tables, the walk
// follows only nodes and the two instance elements.
// Throws std::runtime_error for a cycle of node references, more than kMaxColladaInstances
// instances, more than kMaxColladaNodeVisits visits of referenced nodes, or nesting deeper than
// kMaxColladaNesting.
void CollectColladaInstances(const xercesc::DOMNode* element, const NodeGeometryTable& geometries,
                             const NodeChildTable& children, InstanceTable& instances, const ColladaMatrix& matrix);

// Records the instances a reference to nodeId stands for under matrix and answers how many it
// recorded; an unknown node yields 0. Errors as CollectColladaInstances.
std::size_t ResolveColladaNode(const std::string& nodeId, const NodeGeometryTable& geometries,
                               const NodeChildTable& children, InstanceTable& instances, const ColladaMatrix& matrix);

}}}} // namespace Orvelin::API::Plant::Loader
