#include "assets/Sources/Memory.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

MallocBytes Copy(const unsigned char* data, unsigned length)
{
    MallocBytes copy(static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1)));
    if (!copy)
        throw std::bad_alloc();
    if (length > 0)
        std::memcpy(copy.get(), data, length);
    return copy;
}

} // namespace

SharedBytes Share(MallocBytes bytes)
{
    // Where the shared pointer's own block cannot be had, it frees the bytes itself.
    return SharedBytes(bytes.release(), FreeBytes());
}

void Reallocate(MallocBytes& bytes, std::size_t size)
{
    void* moved = std::realloc(bytes.get(), size);
    if (!moved)
        throw std::bad_alloc();
    bytes.release();
    bytes.reset(static_cast<unsigned char*>(moved));
}

Memory::Memory(const unsigned char* data, unsigned length) : bytes(Share(Copy(data, length))), size(length) {}

Memory::Memory(MallocBytes bytes, unsigned length) : bytes(Share(std::move(bytes))), size(length) {}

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
