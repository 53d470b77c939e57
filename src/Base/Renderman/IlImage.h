#pragma once
// A DevIL image used to write texture images. The image library keeps one bound image per
// process, so every operation binds its image first.
#include <cstdint>
#include <filesystem>

namespace Orvelin::Base::Renderman {

// Initialises DevIL and ILU once per process and lets saves replace existing files.
void InitImageLibrary();

class IlImage {
 public:
  // Generates a DevIL image of that size (4 bytes per pixel, RGBA) and owns it.
  IlImage(int width, int height);
  // Wraps an existing image without owning it.
  IlImage(unsigned name, int width, int height);
  IlImage(const IlImage&) = delete;
  IlImage& operator=(const IlImage&) = delete;
  ~IlImage();

  // Copies width x height RGBA pixels so that the first source row becomes the last image row,
  // then applies a gamma correction of 1 / gamma.
  void SetPixels(const uint8_t* pixels, float gamma);
  // Saves as TIFF; false when the image library could not write the file.
  bool SaveTiff(const std::filesystem::path& path);

  unsigned GetName() const { return name_; }

 private:
  unsigned name_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool owned_ = false;
};

}  // namespace Orvelin::Base::Renderman
