#include "plant/readers/collada/ColladaCornerKey.h"

#include "assets/HashKey.h"

#include <algorithm>
#include <array>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// Drawn once per process, so that every map of corner keys hashes alike and no file can know how.
const std::array<std::uint64_t, 4>& ProcessMultipliers()
{
    static const std::array<std::uint64_t, 4> drawn = [] {
        std::array<std::uint64_t, 4> words{};
        Assets::DrawHashKey(words.data(), words.size());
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
