#pragma once
#include "assets/Export.h"

#include <cstddef>
#include <new>

namespace Orvelin { namespace API { namespace Assets {

// Objects the library creates for a host and the host deletes (File, TemporaryFile) take their
// memory from here, so the library's heap serves both sides whatever run-time the host uses.
class ARBORPACK_API Allocator
{
public:
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new[](std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    static void operator delete[](void* p, const std::nothrow_t&) noexcept;

    // Out of line so that it is part of the library's exported boundary.
    Allocator& operator=(const Allocator&);
};

}}} // namespace Orvelin::API::Assets
