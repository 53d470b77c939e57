#include "assets/Sources/Memory.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

namespace {

std::vector<unsigned char>&& CheckedSize(std::vector<unsigned char>&& bytes)
{
    if (bytes.size() > UINT32_MAX)
        throw std::length_error("file size exceeded");
    return std::move(bytes);
}

} // namespace

Memory::Memory(const unsigned char* data, unsigned length) : bytes(data, data + length) {}

Memory::Memory(std::vector<unsigned char>&& bytes) : bytes(CheckedSize(std::move(bytes))) {}

void Memory::CheckRange(unsigned position, unsigned length) const
{
    // 64-bit sum: a position and length that wrap around 32 bits are beyond the data.
    if (std::uint64_t(position) + length > bytes.size())
        throw std::out_of_range("file size exceeded");
}

void Memory::Read(unsigned position, unsigned char* buffer, unsigned length) const
{
    CheckRange(position, length);
    if (length > 0)
        std::memcpy(buffer, bytes.data() + position, length);
}

void Memory::Read(unsigned char* buffer, unsigned length)
{
    Read(position, buffer, length);
    position += length;
    assert(position <= bytes.size());
}

unsigned Memory::GetLength() const
{
    return static_cast<unsigned>(bytes.size());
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
