#pragma once
#include "assets/Source.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// Bytes from malloc, released with free: a buffer grown with realloc can be taken over.
struct FreeBytes
{
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<unsigned char[], FreeBytes>;

// Gives bytes a new size, keeping what fits. realloc moves a large block by remapping its pages, so
// growing never holds the old and the new block at once. Throws std::bad_alloc.
void Reallocate(MallocBytes& bytes, std::size_t size);

// An owned copy of bytes, read from memory. Reads and seeks beyond the data throw
// std::out_of_range "file size exceeded" and change nothing.
class Memory : public Source
{
public:
    Memory(const unsigned char* data, unsigned length);
    // Takes the bytes over without a copy.
    Memory(MallocBytes bytes, unsigned length);

    void Read(unsigned position, unsigned char* buffer, unsigned length) const override;
    void Read(unsigned char* buffer, unsigned length) override;
    unsigned GetLength() const override;
    void Seek(unsigned position) override;
    unsigned GetPosition() const override;

private:
    void CheckRange(unsigned position, unsigned length) const;

    const MallocBytes bytes;
    const unsigned size;
    unsigned position = 0; // never beyond size
};

}}}} // namespace Orvelin::API::Assets::Sources
