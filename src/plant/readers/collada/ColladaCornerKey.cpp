#include "plant/readers/collada/ColladaCornerKey.h"

#include <array>
#include <random>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// Drawn once per process, so that every map of corner keys hashes alike and no file can know how.
const std::array<std::uint64_t, 2>& ProcessKey()
{
    static const std::array<std::uint64_t, 2> key = [] {
        std::random_device random;
        std::array<std::uint64_t, 2> drawn{};
        for (std::uint64_t& word : drawn)
            word = std::uint64_t(random()) << 32 | random();
        return drawn;
    }();
    return key;
}

} // namespace

CornerKeyHash::CornerKeyHash() : k0(ProcessKey()[0]), k1(ProcessKey()[1])
{
}

}}}} // namespace Orvelin::API::Plant::Loader
