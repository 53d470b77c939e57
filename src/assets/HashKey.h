#pragma once
// Hash tables over what a file names (package entry names, index triples of a mesh) are keyed by
// words drawn from the system's random source once per process: a file cannot know the hash, so
// it cannot choose keys that all fall into one bucket and make filling the table cost the square
// of its keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Orvelin { namespace API { namespace Assets {

// Fills words with fresh random words (std::random_device); throws where there is no random source.
void DrawHashKey(std::uint64_t* words, std::size_t count);

// SipHash-1-3 of bytes under a key drawn once per process.
std::uint64_t KeyedHash(std::string_view bytes);

}}} // namespace Orvelin::API::Assets
