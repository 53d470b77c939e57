#pragma once
// The .xz streams that libtiff's LZMA codec hands to liblzma, read from their headers without
// decoding anything. liblzma reserves the LZMA2 dictionary a block's header declares, whole, as soon
// as it reaches that header and whatever the block holds, so that a few bytes can make it reserve
// up to 4 GiB; and it reserves again at every block whose dictionary size or filter chain differs
// from the block before, in that stream or in the one it decoded before.
#include <cstddef>
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// What liblzma's stream decoder reserves on its way through a stream into an output of wanted
// bytes: each block it reaches is known by its reservation, the filter chain and the dictionary
// its header declares (0 for none), as liblzma keeps a dictionary from one block to the next where
// both are the same.
struct XzBlocksReached
{
    std::uint64_t largest = 0; // the largest dictionary, in bytes
    std::uint64_t first = 0;   // the reservation of the first block reached; 0 where none is
    std::uint64_t last = 0;    // of the last
    std::uint32_t changes = 0; // of reservation from one block reached to the next
    std::uint64_t blocks = 0;  // reached
};

// Where a walk may stop: once it has seen more changes of reservation, or reached more blocks.
struct XzWalkLimits
{
    std::uint32_t changes;
    std::uint64_t blocks;
};

// Walks the headers of the stream (size bytes at stream, each byte's bits reversed where
// reversedBits) as far as the decoder goes into an output of wanted bytes, or until it has passed
// one of the limits. The bytes are read as the walk reaches them.
XzBlocksReached WalkXzStream(const std::uint8_t* stream, std::size_t size, std::uint64_t wanted, bool reversedBits,
                             const XzWalkLimits& limits);

}}}} // namespace Orvelin::API::Plant::Loader
