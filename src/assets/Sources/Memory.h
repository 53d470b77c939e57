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

// Bytes that several sources read at once, each a File of its own; released with the last. A
// load's package directory hands an entry's bytes out so, never copied.
using SharedBytes = std::shared_ptr<const unsigned char>;

// Shares bytes taken over (an empty pointer stays empty).
SharedBytes Share(MallocBytes bytes);

// Gives bytes a new size, keeping what fits. realloc moves a large block by remapping its pages, so
// growing never holds the old and the new block at once. Throws std::bad_alloc.
void Reallocate(MallocBytes& bytes, std::size_t size);

// Bytes read from memory: an owned copy, bytes taken over, or the first bytes of shared ones. Reads
// and seeks beyond the data throw std::out_of_range "file size exceeded" and change nothing.
class Memory : public Source
{
public:
    Memory(const unsigned char* data, unsigned length);
    // Takes the bytes over without a copy.
    Memory(MallocBytes bytes, unsigned length);
    // Reads the first `length` of the shared bytes, without a copy.
    Memory(SharedBytes bytes, unsigned length);

    void Read(unsigned position, unsigned char* buffer, unsigned length) const override;
    void Read(unsigned char* buffer, unsigned length) override;
    unsigned GetLength() const override;
    void Seek(unsigned position) override;
    unsigned GetPosition() const override;

    // The bytes themselves, GetLength() of them, for a reader that takes them whole without a
    // copy; valid while the source lives.
    const unsigned char* Data() const { return bytes.get(); }

private:
    void CheckRange(unsigned position, unsigned length) const;

    const SharedBytes bytes;
    const unsigned size;
    unsigned position = 0; // never beyond size
};

}}}} // namespace Orvelin::API::Assets::Sources
