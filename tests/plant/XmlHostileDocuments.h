#pragma once
// Small COLLADA and LIPF documents of the shapes a broken exporter or an attacker can make: node
// references that multiply, geometry repeated by instances, cycles, deep nesting, numbers that do
// not fit the data, entity expansion and references to files outside the document. Shared by the
// hostile-input tests and the benchmarks.
#include <cstddef>
#include <string>
#include <vector>

namespace HostileXml {

// A COLLADA document in metres, Z up, with one material "m" bound for every geometry instance.
// scene holds the visual scene's nodes, library the "library_nodes" content (none when empty),
// doctype an internal subset or external reference placed before the root.
std::string Collada(const std::string& scene, const std::string& geometries, const std::string& library = "",
                    const std::string& doctype = "");

// A geometry of three positions and `triangles` triangles over them (the same corners again and
// again), without normals; with normals it also shares vertices.
std::string Geometry(const std::string& id, int triangles, bool normals = false);

// An "instance_geometry" of the geometry id with the material binding.
std::string Placed(const std::string& geometryId);

// Library nodes n1..n<levels>, each holding fanOut "instance_node"s of the next; the last one
// holds `bottom` (a placed geometry, or nothing).
std::string FanOut(int levels, int fanOut, const std::string& bottom);

// The scene node that references n1.
std::string ReferenceToFirst();

// Issue shapes: a fan-out of 30 levels of ten without any geometry (10^30 paths), and one
// 1,000-triangle geometry under five levels of ten (10^5 instances).
std::string FanOutWithoutGeometry();
std::string GeometryTimesInstances();

// One triangle behind `empty` primitive elements that give nothing (no index list), placed
// `placements` times, each placement in a material of its own (none of them in the library).
std::string PlacementsInManyMaterials(int placements, int empty);

// One geometry of n one-triangle elements, each in a material symbol of its own, placed n times,
// each placement binding one of the symbols (all to the one material): every placement's bindings
// leave out all symbols but one.
std::string BindingsLeavingSymbolsOut(int n);

// The "billion laughs" internal subset: entity lN stands for ten of l(N-1), l0 for "lol".
std::string EntityBomb(const std::string& root, int levels);

// A LIPF document with one material and the given "root" element.
std::string Lipf(const std::string& root, const std::string& doctype = "", const std::string& materials = "");

// A LIPF root whose internodes nest `depth` deep (internode, node, internode, ...).
std::string LipfChain(int depth);

// Meshes, materials and images whose parts a reader could look up again for every part that uses
// them, each beside a control of about the same size whose parts stand in an order, or behind
// padding, that needs no repeated lookup. A load's work follows the size of the document, so each
// loads within twice the time of its control. Padding is "extra" elements, which no reader reads.
//
// A "vertices" of n inputs, read by n one-triangle elements (control: n - 1 of its inputs in an
// "extra" of the mesh). n triangles.
std::string VerticesOfManyInputs(int n, bool control);
// One triangle element of n VERTEX inputs over a "vertices" of n inputs (control: n - 1 of the
// vertices' inputs in an "extra"). 1 triangle.
std::string VertexInputsOverManyInputs(int n, bool control);
// n sources before the "vertices", then n one-triangle elements, the usual order of a mesh
// (control: the "vertices" first). n triangles.
std::string SourcesBeforeVertices(int n, bool control);
// n one-triangle elements before the "vertices" (control: the "vertices" first). n triangles.
std::string ElementsBeforeVertices(int n, bool control);
// n elements without indices and one triangle, all bound to one material that has 8n children
// before its "instance_effect" (control: the children after it). 1 triangle.
std::string MaterialOfManyChildren(int n, bool control);
// n one-triangle elements in n materials, whose n effects texture one image that has 8n children
// before its "init_from", a file that is not there (control: the children after it). n triangles.
std::string EffectsTexturingOneImage(int n, bool control);
// One effect of n surfaces of one sid, all naming that image (control: the children after its
// "init_from"). 1 triangle.
std::string SurfacesOfOneSid(int n, bool control);
// One element whose corners, with normals and texture coordinates read at stride 0 from a count
// of 2^32 - 1, are n distinct index triples that a fixed hash (the one the reader used to merge
// corners with) sends into one bucket of a standard unordered map (control: ordinary indices of
// as many digits). n / 3 triangles.
std::string CollidingCornerKeys(int n, bool control);

// The XML parser's budgets: the toolkit keeps every name in one table of fixed size, searches an
// element's attributes for each one added, and expands entities, parameter entities and default
// attribute values as often as a document asks.

// count elements "<u000/><u001/>..." of distinct names, or "<u000/><u000/>..." of one.
std::string UnknownElements(int count, bool distinct);

// count elements of the given names in turn, each name once before any repeats.
std::string ElementsNamed(const std::vector<std::string>& names, int count);

// count distinct names the toolkit's name table puts in one chain (its own hash of the name, modulo
// its 257 chains, is 0), shortest first.
std::vector<std::string> NamesInOneChain(int count);

// One element "<u a0="" a1="" .../>" of count attributes; or, as a control of about the same size,
// count elements "<u a=""/>" of one attribute each.
std::string AttributesOnOneElement(int count, bool onOneElement = true);

// count elements "<u a0=""/><u a1=""/>..." of one attribute each, every attribute named anew.
std::string DistinctAttributeNames(int count);

// The COLLADA document with one placed triangle and `inside` in its asset; doctype goes before the
// root.
std::string ColladaWith(const std::string& inside, const std::string& doctype = "");

// The LIPF document of one internode with `inside` in its plant, beside the root.
std::string LipfWith(const std::string& inside, const std::string& doctype = "");

// An internal subset declaring entity "big" of `length` characters; references "&big;" count times.
std::string BigEntity(const std::string& root, std::size_t length);
std::string References(const std::string& entity, int count);

// A parameter entity "bomb": pN stands for ten references to p(N-1), written as character
// references, p0 for a comment.
std::string ParameterEntityBomb(const std::string& root, int levels);

// A parameter entity of `length` spaces, referenced count times between the declarations.
std::string RepeatedParameterEntity(const std::string& root, std::size_t length, int count);

// A default value of `length` characters for attribute x of element u, which count elements "<u/>"
// then take.
std::string DefaultAttributeValue(const std::string& root, std::size_t length);

// count declarations of attributes of element u, one attribute list each.
std::string DeclaredAttributes(const std::string& root, int count);

// Attribute lists that make the toolkit rebuild an element's defaults, which it does for every list
// declared: `defaults` attributes a0, a1, ... of element u with the default "v" in one list, then
// `redeclarations` lists that declare a0 again.
std::string RedeclaredAttributeLists(const std::string& root, int defaults, int redeclarations);
// `elements` elements e0, e1, ..., each given `lists` attributes with the default "v" one list at
// a time.
std::string OneAttributeLists(const std::string& root, int elements, int lists);

// A comment of `length` characters, in place of an internal subset of that length in a control.
std::string Comment(std::size_t length);

// count entity declarations of empty entities.
std::string DeclaredEntities(const std::string& root, int count);

} // namespace HostileXml
