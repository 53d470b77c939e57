#include "plant/readers/collada/ColladaCornerKey.h"

#include <algorithm>
#include <array>
#include <random>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// Drawn once per process, so that every map of corner keys hashes alike and no file can know how.
const std::array<std::uint64_t, 4>& ProcessMultipliers()
{
    static const std::array<std::uint64_t, 4> drawn = [] {
        std::random_device random;
        std::array<std::uint64_t, 4> words{};
        for (std::uint64_t& word : words)
            word = std::uint64_t(random()) << 32 | random();
        return words;
    }();
    return drawn;
}

} // namespace

CornerKeyHash::CornerKeyHash()
{
    std::copy(ProcessMultipliers().begin(), ProcessMultipliers().end(), a);
}

}}}} // namespace Orvelin::API::Plant::Loader
