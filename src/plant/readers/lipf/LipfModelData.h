#pragma once
// What a model loaded from a LIPF document keeps beyond its meshes: the plant skeleton and the
// document's materials, for clients that generate their own geometry.
#include "plant/Model.h"
#include "skel/Skeleton.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

struct LipfMaterial
{
    std::array<float, 3> diffuse{{0.8f, 0.8f, 0.8f}};
    std::array<float, 3> specular{{0.0f, 0.0f, 0.0f}};
    float shine = 0.0f;
    // Image file name, opened relative to the LIPF file; empty for none.
    std::string texture;
};

class LipfModelData : public FileFormatSpecificModelData
{
public:
    // The first record stored under an id stays; later ones with the same id are dropped.
    void AddMaterial(std::int32_t id, const LipfMaterial& material);
    // std::runtime_error "material not found" for an id that was never added.
    const LipfMaterial& GetMaterial(std::int32_t id) const;
    // Ascending by id.
    const std::map<std::int32_t, LipfMaterial>& GetMaterials() const { return materials; }

    // Has no root until the reader sets one; owns the whole tree.
    skel::Skeleton skeleton;

private:
    std::map<std::int32_t, LipfMaterial> materials;
};

}}}} // namespace Orvelin::API::Plant::Loader
