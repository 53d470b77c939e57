#pragma once
// GSPT level-of-detail model files shown as one level of plant meshes; the loaded GSPT model stays
// with the plant model for the extension functions that hand it out.
#include "gspt/IModel.h"
#include "plant/Model.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace Orvelin { namespace API { namespace Plant {

// The loaded GSPT model, owned by the plant model's format-data slot.
class GsptModelData : public FileFormatSpecificModelData
{
public:
    explicit GsptModelData(std::unique_ptr<::Orvelin::Gspt::Data::IModel> model) : model(std::move(model)) {}
    ::Orvelin::Gspt::Data::IModel* GetModel() const { return model.get(); }

private:
    std::unique_ptr<::Orvelin::Gspt::Data::IModel> model;
};

namespace Loader {

// A binary or a text GSPT archive. Leaves the file wherever the probes stop.
bool IsGsptFile(Assets::File& file);

// Loads the archive, stores it in *formatData (replacing what was there) and copies its meshes
// into one level of variant. Surface, texture and mesh ids come from ObjectIdCounter.
// Archive errors pass through; a mesh without a texture is std::runtime_error.
void LoadGspt(ModelVariant& variant, Assets::File& file, bool* hasBillboardCloudLod,
              std::unique_ptr<FileFormatSpecificModelData>* formatData);

// A GSPT shininess in [0, 1) as a shininess exponent: (1 / (1 - s) - 1) x 100, the largest finite
// float from 0.9999999 up.
float GsptShininess(float s);

// The texture of a GSPT image, whose pixels are premultiplied by alpha: the mipmap chain is
// filtered in that form, then every level's colours are divided by alpha again
// (boost::numeric::positive_overflow when one exceeds a byte, 0 where alpha is 0).
boost::shared_ptr<Texture> MakeGsptTexture(const Base::Image::ImageRgbaPremultiplied& image, std::int32_t id);

} // namespace Loader

}}} // namespace Orvelin::API::Plant
