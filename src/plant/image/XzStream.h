#pragma once
// The .xz streams that libtiff's LZMA codec hands to liblzma, read from their headers without
// decoding anything. liblzma reserves the LZMA2 dictionary a block's header declares, whole, as soon
// as it reaches that header and whatever the block holds, so that a few bytes can make it reserve
// up to 4 GiB.
#include <cstddef>
#include <cstdint>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// The largest LZMA2 dictionary, in bytes, that the headers of the blocks liblzma's stream decoder
// reaches declare, when it decodes the stream (size bytes at stream) into an output of wanted
// bytes; 0 where it reaches no block.
std::uint64_t LargestDictionaryReached(const std::uint8_t* stream, std::size_t size, std::uint64_t wanted);

}}}} // namespace Orvelin::API::Plant::Loader
