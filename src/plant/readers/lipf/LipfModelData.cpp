/*
 * Keeps LIPF materials in a map by id. Emplace leaves the first record of an id in place, and
 * looking up an absent id throws instead of inserting.
 */
#include "plant/readers/lipf/LipfModelData.h"

#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

void LipfModelData::AddMaterial(std::int32_t id, const LipfMaterial& material)
{
    materials.emplace(id, material);
}

const LipfMaterial& LipfModelData::GetMaterial(std::int32_t id) const
{
    const auto found = materials.find(id);
    if (found == materials.end())
        throw std::runtime_error("material not found");
    return found->second;
}

}}}} // namespace Orvelin::API::Plant::Loader
