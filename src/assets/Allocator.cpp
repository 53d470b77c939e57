/*
 * Gives Allocator-derived objects memory from malloc and returns it with free, so both happen in
 * this library whichever side calls new or delete. The throwing forms retry through the
 * new-handler the way global operator new does. The nothrow forms make one attempt and return null
 * on failure.
 */
#include "assets/Allocator.h"

#include <cstdlib>

namespace Orvelin { namespace API { namespace Assets {

namespace {

// malloc until it succeeds, calling the installed new-handler in between; none installed: bad_alloc.
void* AllocateOrThrow(std::size_t size)
{
    for (;;) {
        // A zero-byte request asks for one byte, so success always yields a non-null pointer that
        // this test cannot mistake for failure.
        if (void* p = std::malloc(size == 0 ? 1 : size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        // The handler may free memory and return for another try, or throw to end the loop.
        handler();
    }
}

} // namespace

void* Allocator::operator new(std::size_t size) { return AllocateOrThrow(size); }
void* Allocator::operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* Allocator::operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* Allocator::operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void Allocator::operator delete(void* p) noexcept { std::free(p); }
void Allocator::operator delete[](void* p) noexcept { std::free(p); }
void Allocator::operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void Allocator::operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

Allocator& Allocator::operator=(const Allocator&) { return *this; }

}}} // namespace Orvelin::API::Assets
