#pragma once
// The meshes of a COLLADA document: every instanced geometry's primitive elements read once and
// placed by each of its instance transforms, with the materials each placement binds, gathered
// into one group per material. The sources the primitives read are in ColladaSources.h, the
// reading of a primitive element in ColladaPrimitives.h, the materials' look in
// ColladaMaterials.h, the budgets on what the placements expand to in ColladaBudget.h.
#include "plant/readers/collada/ColladaBudget.h"
#include "plant/readers/collada/ColladaMaterials.h"
#include "plant/readers/collada/ColladaScene.h"

#include <string>

namespace Orvelin { namespace API {
namespace Plant { namespace Loader {

class CompanionImages;

// Builds every geometry of the document that element belongs to (of every "library_geometries",
// in document order; of two geometries with one id the first), once per placement (or once
// untransformed when the scene placed no instance at all, with the bindings its instances in the
// libraries give it), into groups. Each placement draws the geometry with the materials of its own
// bindings, whatever the order of the placements; placements that bind alike share what they draw,
// and the work of each binding grows with what it draws, not with the geometry. A geometry is read
// once for all its placements: document problems are reported on standard error once per geometry
// (also a symbol that placements' bindings leave out) and skip what they concern. Sources are read
// through their accessors. Texture images come from the load's share, each decoded once. All
// geometries are read before any is built: throws std::runtime_error "COLLADA Error: ..." before
// making a vertex when the placements together would pass kMaxColladaVertices or
// kMaxColladaTriangles, and ImageBudgetExceeded when the load's images pass their budget.
// Primitive elements that name no material, or whose placement binds none, go to the group of
// kDefaultMaterialId. What a placed geometry holds that is not built (primitive elements other
// than "triangles" and "polylist", a geometry without a mesh) is counted into skipped.
void BuildColladaGeometries(CompanionImages& images, MaterialBindingTable& bindings, ColladaReferences& references,
                            MaterialGroupTable& groups, bool upAxisY, const xercesc::DOMNode* element,
                            const InstanceTable& instances, double scale, ColladaSkippedElements& skipped);

// Builds one "mesh" element under one placement, with its bindings, into the groups.
void BuildColladaMesh(CompanionImages& images, ColladaReferences& references, MaterialGroupTable& groups,
                      bool upAxisY, const xercesc::DOMNode* mesh, const MaterialBindings& bindings,
                      const ColladaMatrix& transform, const std::string& geometryId, double scale,
                      ColladaSkippedElements& skipped);

}}}} // namespace Orvelin::API::Plant::Loader
