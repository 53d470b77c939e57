#pragma once
// Elements of a COLLADA document that hold geometry the reader does not build. They are counted
// while the document is read and named once at the end of the load, so that a model that comes
// out empty or incomplete says why.
#include <xercesc/dom/DOMNode.hpp>

#include <array>
#include <cstddef>
#include <ostream>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

class ColladaSkippedElements
{
public:
    // Where an element stands decides which of its names count.
    enum class Place
    {
        Mesh,     // children of a "mesh" other than "triangles" and "polylist"
        Geometry, // what a "geometry" holds in place of a "mesh"
        Scene,    // instances in the scene graph that are not geometry instances
    };

    // Counts element when, at that place, it is one of the kinds not read; answers whether it was.
    bool Count(const xercesc::DOMNode* element, Place place);

    // One line per kind met, in a fixed order: "COLLADA Warning: polygons not read (2 elements)!".
    void Report(std::ostream& out) const;

private:
    static constexpr std::size_t kKindCount = 9;
    std::array<std::size_t, kKindCount> counts{};
};

}}}} // namespace Orvelin::API::Plant::Loader
