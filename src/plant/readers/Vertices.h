#pragma once
// Plant vertices made from the float triples and pairs that file records store.
#include "plant/Mesh.h"

#include <algorithm>
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

inline MeshVertex MakeVertex(const float* position, const float* normal, const float* texCoord,
                             std::uint8_t colour = 255)
{
    MeshVertex v;
    std::copy(position, position + 3, v.position);
    std::copy(normal, normal + 3, v.normal);
    std::copy(texCoord, texCoord + 2, v.texCoord);
    std::fill(v.colour, v.colour + 4, colour);
    return v;
}

}}}} // namespace Orvelin::API::Plant::Loader
