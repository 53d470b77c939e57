/*
 * Wraps a DevIL image name used to write textures. The sizing constructor generates an RGBA byte
 * image and owns it, so the destructor deletes it; the wrapping constructor leaves deletion to the
 * caller. SetPixels and SaveTiff each bind the image first, because DevIL works on whichever image
 * is bound.
 */
#include "Base/Renderman/IlImage.h"

#include "Base/Renderman/Error.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace Orvelin::Base::Renderman {

void InitImageLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    ilInit();
    iluInit();
  });
  // Runs on every call, not only the first, so each new image saves over existing files.
  ilEnable(IL_FILE_OVERWRITE);
}

IlImage::IlImage(int width, int height) : width_(width), height_(height), owned_(true) {
  InitImageLibrary();
  ILuint name = 0;
  ilGenImages(1, &name);
  name_ = name;
  ilBindImage(name_);
  if (width <= 0 || height <= 0 ||
      !ilTexImage(static_cast<ILuint>(width), static_cast<ILuint>(height), 1, 4, IL_RGBA,
                  IL_UNSIGNED_BYTE, nullptr)) {
    // The destructor does not run for a constructor that throws, so the generated name is deleted
    // here.
    ilDeleteImages(1, &name);
    ORV_RENDERMAN_THROW("Could not create texture image");
  }
}

IlImage::IlImage(unsigned name, int width, int height)
    : name_(name), width_(width), height_(height), owned_(false) {}

IlImage::~IlImage() {
  // A wrapped image belongs to its creator and is left alone.
  if (!owned_) return;
  ILuint name = name_;
  ilDeleteImages(1, &name);
}

void IlImage::SetPixels(const uint8_t* pixels, float gamma) {
  ilBindImage(name_);
  ILubyte* data = ilGetData();
  if (data == nullptr) throw std::invalid_argument("destImg");
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  for (int row = 0; row < height_; ++row) {
    // Flips the rows: with a height of 3, source row 0 goes to image row 2 and source row 2 to
    // image row 0.
    std::memcpy(data + static_cast<size_t>(height_ - 1 - row) * rowBytes,
                pixels + static_cast<size_t>(row) * rowBytes, rowBytes);
  }
  // A gamma of 2.2 applies a correction of about 0.4545.
  iluGammaCorrect(1.0f / gamma);
}

bool IlImage::SaveTiff(const std::filesystem::path& path) {
  ilBindImage(name_);
  return ilSave(IL_TIF, path.c_str()) == IL_TRUE;
}

}  // namespace Orvelin::Base::Renderman
