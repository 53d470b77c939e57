#pragma once
// Texture images named inside model files, decoded by DevIL in whatever format it recognises.
#include "plant/Texture.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>

namespace Orvelin { namespace API {
namespace Assets { class File; }
namespace Plant {

namespace Loader {

// Reads the whole file from its current position and decodes it; gamma-corrects images that are
// not PNG with 1/2.2 when gammaCorrect is set (PNG and SGI images are left as DevIL decodes
// them, SGI turned upright); scales to power-of-two sides (never smaller) with ILU's Mitchell
// filter; multiplies colour by alpha when premultiply is set; builds the mipmap chain in the
// premultiplied or the plain pixel kind. The texture takes its id from ObjectIdCounter and its
// gamma from the PNG gAMA chunk (1.0 without one), 1.9 for every other format.
// Throws std::runtime_error "cannot decode texture image" for bytes DevIL cannot decode (an empty
// file too) and "texture image too large" when the power-of-two image would not fit DevIL's sizes.
boost::shared_ptr<Texture> LoadTextureImage(Assets::File& file, bool premultiply, bool gammaCorrect,
                                            bool premultipliedChain);

// The gamma of a PNG's first gAMA chunk (value x 0.00001), 1.0 without one or for other bytes.
// The chunk walk stays inside the bytes and ends at a chunk header that is cut off.
float ReadPngGamma(const std::uint8_t* bytes, std::size_t size);

// Smallest power of two not below v; 0 stays 0.
std::uint64_t NextPowerOfTwo(std::uint64_t v);

// The texture size for a decoded image: both sides raised to powers of two. Throws
// std::runtime_error "cannot decode texture image" for a side below 1 and "texture image too
// large" when the result needs more than 2^32 bytes (DevIL counts image bytes in 32 bits).
MipmapSize PowerOfTwoSize(std::int64_t width, std::int64_t height);

}}}} // namespace Orvelin::API::Plant::Loader
