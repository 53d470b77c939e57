#include "plant/readers/collada/ColladaSkipped.h"

#include "plant/readers/xml/XmlDocument.h"

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

struct Kind
{
    const char* name;
    ColladaSkippedElements::Place place;
};

using Place = ColladaSkippedElements::Place;

// Only "triangles" and "polylist" are built. Polygons with holes, strips and fans of triangles
// are surfaces left out; lines have no surface; skinned and morphed meshes ("instance_controller")
// need their controllers; a "geometry" may hold a physics hull, a curve or a boundary
// representation instead of a mesh.
const Kind kKinds[] = {
    {"polygons", Place::Mesh},
    {"tristrips", Place::Mesh},
    {"trifans", Place::Mesh},
    {"lines", Place::Mesh},
    {"linestrips", Place::Mesh},
    {"convex_mesh", Place::Geometry},
    {"spline", Place::Geometry},
    {"brep", Place::Geometry},
    {"instance_controller", Place::Scene},
};

} // namespace

bool ColladaSkippedElements::Count(const xercesc::DOMNode* element, Place place)
{
    static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kKindCount, "one count per kind");
    if (element->getNodeType() != xercesc::DOMNode::ELEMENT_NODE)
        return false;
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (kKinds[k].place == place && TextEquals(element->getNodeName(), kKinds[k].name))
        {
            ++counts[k];
            return true;
        }
    return false;
}

void ColladaSkippedElements::Report(std::ostream& out) const
{
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] != 0)
            out << "COLLADA Warning: " << kKinds[k].name << " not read (" << counts[k]
                << (counts[k] == 1 ? " element" : " elements") << ")!" << std::endl;
}

}}}} // namespace Orvelin::API::Plant::Loader
