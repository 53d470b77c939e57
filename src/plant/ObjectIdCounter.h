#pragma once
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// The one source of mesh, surface and texture ids for every reader and the texture image loader.
// Zero at start; each id is taken after incrementing, so the first is 1. Single-threaded.
class ObjectIdCounter
{
public:
    static std::int32_t Next();
    // Back to zero, for tests that pin ids.
    static void Reset();
};

}}}} // namespace Orvelin::API::Plant::Loader
