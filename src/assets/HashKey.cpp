#include "assets/HashKey.h"

#include <cryptopp/siphash.h>

#include <array>
#include <cstring>
#include <random>

namespace Orvelin { namespace API { namespace Assets {

void DrawHashKey(std::uint64_t* words, std::size_t count)
{
    std::random_device random;
    for (std::size_t i = 0; i < count; ++i)
        words[i] = std::uint64_t(random()) << 32 | random();
}

std::uint64_t KeyedHash(std::string_view bytes)
{
    // SipHash-1-3, the rounds hash tables use it with: a keyed function whose output a file cannot
    // steer without the key.
    using SipHash13 = CryptoPP::SipHash<1, 3, false>;
    static const std::array<std::uint64_t, 2> key = [] {
        std::array<std::uint64_t, 2> words;
        DrawHashKey(words.data(), words.size());
        return words;
    }();
    thread_local SipHash13 hash(reinterpret_cast<const unsigned char*>(key.data()), sizeof key);
    unsigned char digest[SipHash13::DIGESTSIZE];
    hash.CalculateDigest(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::uint64_t value;
    std::memcpy(&value, digest, sizeof value);
    return value;
}

}}} // namespace Orvelin::API::Assets
