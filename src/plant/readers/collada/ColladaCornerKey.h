#pragma once
// The corners of a COLLADA primitive element, as the index triples that tell which of them are
// one vertex, and the hash they are merged by.
#include <cstddef>
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// A triangle corner's indices into its element's position, normal and texture coordinate sources.
struct CornerKey
{
    std::uint32_t position, normal, texCoord;
    bool operator==(const CornerKey& o) const
    {
        return position == o.position && normal == o.normal && texCoord == o.texCoord;
    }
};

// A hash of corner keys drawn at random once per process (vector multiply-shift): for any two
// different keys, the chance that their hashes are equal is 2^-32 over the draw, whatever indices
// a file chooses. A file therefore cannot put its corners into one bucket of a hash map, which
// would make merging them cost the square of their number; and hashing costs a few
// multiplications, as a fixed hash would.
class CornerKeyHash
{
public:
    CornerKeyHash();

    std::size_t operator()(const CornerKey& k) const
    {
        // The high 32 bits of a sum taken modulo 2^64: the bits every multiplier reaches.
        return static_cast<std::size_t>((a[0] + a[1] * k.position + a[2] * k.normal + a[3] * k.texCoord) >> 32);
    }

private:
    std::uint64_t a[4];
};

}}}} // namespace Orvelin::API::Plant::Loader
