#include "plant/LevelOfDetail.h"

#include "plant/Instance.h"
#include "plant/Model.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

const float InvLn2 = 1.0f / static_cast<float>(std::log(2.0));

namespace {

inline float Log2(float x)
{
    return static_cast<float>(std::log(static_cast<double>(x))) * InvLn2;
}

} // namespace

// A variant without levels wraps to 2^32 - 1, as unsigned arithmetic does.
inline float LastLevel(std::size_t levels)
{
    return static_cast<float>(static_cast<std::uint32_t>(levels - 1));
}

// log2(2 lodBase / projected height), clamped to [0, lastLevel]. Every comparison is written so
// that a NaN passes through unchanged.
inline float Model::LodLevelFromSize(float lastLevel, float size) const
{
    float x = -Log2(lod.inverseBase * (lod.height * size));
    if (x > lastLevel)
        x = lastLevel;
    if (0.0f > x)
        x = 0.0f;
    return x;
}

float Model::GetLodLevel(std::size_t variant, float size) const
{
    if (variant >= variants.size())
        throw std::out_of_range("invalid variant index");
    return LodLevelFromSize(LastLevel(variants[variant].size()), size);
}

// Runs for every instance in every frame: float32 throughout, no allocation.
float Instance::GetLodLevel(float factor) const
{
    const Model::LodInputs& lod = model->lod;
    if (lod.levels - 1 == 0)
        return 0.0f;
    const ViewParameters& view = model->view->parameters;
    const float dx = view.eye[0] - matrix[12];
    const float dy = view.eye[1] - matrix[13];
    const float dz = view.eye[2] - matrix[14];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz) - lod.top;
    if (0.01f > d)
        d = 0.01f;
    // The factor acts fully near the eye and fades out until 1000 units from the model's top.
    float l = d * 0.001f;
    if (l > 1.0f)
        l = 1.0f;
    const float size = ((1.0f - l) * factor + l) * (view.viewportHeight / d) * scale;
    return model->LodLevelFromSize(LastLevel(lod.levels), size);
}

float GetInstanceLodLevel(InstanceHandle instance, float factor)
{
    return (*instance)->GetLodLevel(factor);
}

}}} // namespace Orvelin::API::Plant
