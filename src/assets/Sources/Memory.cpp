#include "assets/Sources/Memory.h"

#include <sys/mman.h>
#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

const std::size_t kPageBytes = 4096;

std::size_t RoundUp(std::size_t size, std::size_t step) { return (size + step - 1) / step * step; }

// A mapping of `length` bytes (whole pages) at an address aligned to large pages: a larger mapping,
// its ends cut off. Each whole large page inside it may be backed by one; the rest are small pages.
OwnedBytes Mapped(std::size_t length)
{
    assert(length % kPageBytes == 0);
    void* mapped = ::mmap(nullptr, length + kMappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    unsigned char* const start = static_cast<unsigned char*>(mapped);
    const std::size_t head =
        RoundUp(reinterpret_cast<std::uintptr_t>(start), kMappedBytes) - reinterpret_cast<std::uintptr_t>(start);
    if (head > 0)
        ::munmap(start, head);
    ::munmap(start + head + length, kMappedBytes - head);
    // A hint only: where the system keeps no large pages it maps small ones.
    ::madvise(start + head, length, MADV_HUGEPAGE);
    return OwnedBytes(start + head, ReleaseBytes{length});
}

// Mapped bytes at a new length, their pages moved where they do not fit in place: the system holds
// no second copy, and no more address space than the new length. (Linux places a length of whole
// large pages at an address aligned for them.)
void Remap(OwnedBytes& bytes, std::size_t length)
{
    assert(bytes.get_deleter().mapped > 0 && length % kPageBytes == 0);
    void* moved = ::mremap(bytes.get(), bytes.get_deleter().mapped, length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    bytes.release();
    bytes = OwnedBytes(static_cast<unsigned char*>(moved), ReleaseBytes{length});
}

OwnedBytes Copy(const unsigned char* data, unsigned length)
{
    OwnedBytes copy = Allocate(length > 0 ? length : 1);
    if (length > 0)
        std::memcpy(copy.get(), data, length);
    return copy;
}

} // namespace

void ReleaseBytes::operator()(unsigned char* bytes) const
{
    if (mapped > 0)
        ::munmap(bytes, mapped);
    else
        std::free(bytes);
}

SharedBytes Share(OwnedBytes bytes)
{
    // Where the shared pointer's own block cannot be had, it releases the bytes itself.
    const ReleaseBytes release = bytes.get_deleter();
    return SharedBytes(bytes.release(), release);
}

OwnedBytes Allocate(std::size_t size)
{
    if (size >= kMappedBytes)
        return Mapped(RoundUp(size, kPageBytes));
    OwnedBytes bytes(static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1)));
    if (!bytes)
        throw std::bad_alloc();
    return bytes;
}

void Reallocate(OwnedBytes& bytes, std::size_t size)
{
    if (!bytes) {
        bytes = Allocate(size);
    } else if (bytes.get_deleter().mapped > 0) {
        Remap(bytes, RoundUp(std::max<std::size_t>(size, 1), kPageBytes));
    } else if (size >= kMappedBytes) {
        OwnedBytes mapped = Allocate(size);
        std::memcpy(mapped.get(), bytes.get(), std::min(size, ::malloc_usable_size(bytes.get())));
        bytes = std::move(mapped);
    } else {
        void* moved = std::realloc(bytes.get(), size > 0 ? size : 1);
        if (!moved)
            throw std::bad_alloc();
        bytes.release();
        bytes.reset(static_cast<unsigned char*>(moved));
    }
}

Memory::Memory(const unsigned char* data, unsigned length) : bytes(Share(Copy(data, length))), size(length) {}

Memory::Memory(OwnedBytes bytes, unsigned length) : bytes(Share(std::move(bytes))), size(length) {}

Memory::Memory(SharedBytes bytes, unsigned length) : bytes(std::move(bytes)), size(length)
{
    assert(this->bytes || length == 0);
}

void Memory::CheckRange(unsigned position, unsigned length) const
{
    // 64-bit sum: a position and length that wrap around 32 bits are beyond the data.
    if (std::uint64_t(position) + length > size)
        throw std::out_of_range("file size exceeded");
}

void Memory::Read(unsigned position, unsigned char* buffer, unsigned length) const
{
    CheckRange(position, length);
    if (length > 0)
        std::memcpy(buffer, bytes.get() + position, length);
}

void Memory::Read(unsigned char* buffer, unsigned length)
{
    Read(position, buffer, length);
    position += length;
    assert(position <= size);
}

unsigned Memory::GetLength() const
{
    return size;
}

void Memory::Seek(unsigned newPosition)
{
    CheckRange(newPosition, 0);
    position = newPosition;
}

unsigned Memory::GetPosition() const
{
    return position;
}

}}}} // namespace Orvelin::API::Assets::Sources
