#pragma once
#include "assets/Source.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace Orvelin { namespace API { namespace Assets { namespace Sources {

// Bytes owned by one holder: from malloc where small, otherwise pages mapped for them alone (see
// Allocate). The deleter knows which.
struct ReleaseBytes
{
    std::size_t mapped = 0; // the length of the mapping, 0 for bytes from malloc

    void operator()(unsigned char* bytes) const;
};
using OwnedBytes = std::unique_ptr<unsigned char[], ReleaseBytes>;

// Bytes that several sources read at once, each a File of its own; released with the last. A
// load's package directory hands an entry's bytes out so, never copied.
using SharedBytes = std::shared_ptr<const unsigned char>;

// Shares bytes taken over (an empty pointer stays empty).
SharedBytes Share(OwnedBytes bytes);

// Room for `size` bytes, none of them written: from malloc below kMappedBytes, else pages mapped
// for them at an address aligned to large pages, so that the system can back each whole 2 MiB of
// them with one page. Fresh memory is most of what placing a large entry costs: a fault for every
// 4 KiB page where a large page takes one. A mapping never reaches past the bytes' last page, so no
// large page is taken for a part of one. Throws std::bad_alloc.
OwnedBytes Allocate(std::size_t size);

// Gives bytes a new size, keeping what fits (empty bytes are allocated). Mapped bytes are never
// copied: their pages move to the new place, so growing never holds the old and the new block at
// once and costs no time in proportion to what is held; bytes from malloc that grow to
// kMappedBytes or more are copied once into pages mapped for them. Throws std::bad_alloc.
void Reallocate(OwnedBytes& bytes, std::size_t size);

// From this size on, bytes are mapped pages: a large page.
constexpr std::size_t kMappedBytes = std::size_t(2) << 20;

// Bytes read from memory: an owned copy, bytes taken over, or the first bytes of shared ones. Reads
// and seeks beyond the data throw std::out_of_range "file size exceeded" and change nothing.
class Memory : public Source
{
public:
    Memory(const unsigned char* data, unsigned length);
    // Takes the bytes over without a copy.
    Memory(OwnedBytes bytes, unsigned length);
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
