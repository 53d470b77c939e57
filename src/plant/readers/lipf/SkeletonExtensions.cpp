// Extension functions that hand a client the skeleton and materials a LIPF model keeps.
#include "plant/Extensions.h"

#include "plant/Model.h"
#include "plant/readers/lipf/LipfModelData.h"

#include <stdexcept>

namespace Orvelin { namespace API { namespace Plant {

namespace {

// Null when the model's format data is not LIPF data, or when there is none, since dynamic_cast of
// a null pointer gives null.
Loader::LipfModelData* FindLipfData(ModelHandle model)
{
    return dynamic_cast<Loader::LipfModelData*>((*model)->GetFormatData());
}

const Loader::LipfMaterial& GetMaterial(ModelHandle model, std::int32_t material)
{
    const Loader::LipfModelData* data = FindLipfData(model);
    // Unlike Orv_GetSkeleton, the material getters throw std::runtime_error for a model without
    // LIPF data.
    if (!data)
        throw std::runtime_error("no lipf model data found");
    return data->GetMaterial(material);
}

} // namespace

skel::Skeleton* Orv_GetSkeleton(ModelHandle model)
{
    Loader::LipfModelData* data = FindLipfData(model);
    // The pointer refers into the model's LIPF data and is valid only while that data exists.
    return data ? &data->skeleton : nullptr;
}

std::array<float, 3> Orv_GetSkeletonDiffuse(ModelHandle model, std::int32_t material)
{
    // The four getters return copies of one field of the material record that
    // LipfModelData::GetMaterial finds for the id.
    return GetMaterial(model, material).diffuse;
}

std::array<float, 3> Orv_GetSkeletonSpecular(ModelHandle model, std::int32_t material)
{
    return GetMaterial(model, material).specular;
}

float Orv_GetSkeletonShine(ModelHandle model, std::int32_t material)
{
    return GetMaterial(model, material).shine;
}

std::string Orv_GetSkeletonTexture(ModelHandle model, std::int32_t material)
{
    return GetMaterial(model, material).texture;
}

}}} // namespace Orvelin::API::Plant
