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

// SipHash-1-3 of a corner key under a key drawn once per process: the indices of a file cannot
// be chosen so that its corners share a bucket of a hash map, which would make merging them cost
// the square of their number.
class CornerKeyHash
{
public:
    CornerKeyHash();

    std::size_t operator()(const CornerKey& k) const
    {
        std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                              k1 ^ 0x7465646279746573ull};
        // The 12 bytes as two little-endian words, the second with the length in its top byte.
        const std::uint64_t words[2] = {k.position | std::uint64_t(k.normal) << 32,
                                        k.texCoord | std::uint64_t(12) << 56};
        for (const std::uint64_t m : words)
        {
            v[3] ^= m;
            Round(v);
            v[0] ^= m;
        }
        v[2] ^= 0xff;
        for (int i = 0; i < 3; ++i)
            Round(v);
        return static_cast<std::size_t>(v[0] ^ v[1] ^ v[2] ^ v[3]);
    }

private:
    static std::uint64_t Rotate(std::uint64_t x, int bits) { return x << bits | x >> (64 - bits); }

    static void Round(std::uint64_t (&v)[4])
    {
        v[0] += v[1];
        v[1] = Rotate(v[1], 13) ^ v[0];
        v[0] = Rotate(v[0], 32);
        v[2] += v[3];
        v[3] = Rotate(v[3], 16) ^ v[2];
        v[0] += v[3];
        v[3] = Rotate(v[3], 21) ^ v[0];
        v[2] += v[1];
        v[1] = Rotate(v[1], 17) ^ v[2];
        v[2] = Rotate(v[2], 32);
    }

    std::uint64_t k0, k1;
};

}}}} // namespace Orvelin::API::Plant::Loader
