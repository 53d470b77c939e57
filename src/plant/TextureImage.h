#pragma once
// Texture images named inside model files: PNG, JPEG, TIFF, BMP, TGA and SGI, recognised by their
// signature (TGA by its header), decoded by libpng, libjpeg, libtiff or DevIL, scaled and
// gamma-corrected by DevIL's ILU.
#include "plant/Texture.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>

namespace Orvelin { namespace API {
namespace Assets { class File; }
namespace Plant {

namespace Loader {

// At most this many pixels in a texture's level 0 (its sides raised to powers of two): 8192 x 8192,
// 256 MiB of RGBA pixels. An image at the budget takes seconds to scale and filter, so fuzz builds
// set a smaller one, lest such images pass for hangs.
#ifdef ARBOR_FUZZ_TEXTURE_PIXEL_BUDGET
const std::uint64_t TexturePixelBudget = ARBOR_FUZZ_TEXTURE_PIXEL_BUDGET;
#else
const std::uint64_t TexturePixelBudget = std::uint64_t(1) << 26;
#endif

// Decodes the whole file, from one buffer: the File's own bytes where the library holds them in
// memory (package entries, memory buffers), else read once, after its first bytes told its kind
// (StartsLikeTextureImage); gamma-corrects images that are
// not PNG with 1/2.2 when gammaCorrect is set (PNG samples are taken as stored, SGI images turned
// upright); turns colour-index and 16-bit images into 8-bit RGBA; scales to power-of-two sides
// (never smaller) with ILU's Mitchell filter; multiplies colour by alpha when premultiply is set;
// builds the mipmap chain in the premultiplied or the plain pixel kind. The texture takes its id
// from ObjectIdCounter and its gamma from the PNG gAMA chunk (1.0 without one), 1.9 for every
// other format.
// Throws std::runtime_error "cannot decode texture image" for bytes of another format or broken
// ones (an empty file too), and "texture image too large" for an image over TexturePixelBudget,
// found from its header before any pixel is decoded; no id is taken then.
boost::shared_ptr<Texture> LoadTextureImage(Assets::File& file, bool premultiply, bool gammaCorrect,
                                            bool premultipliedChain);

// The most of a file's first bytes that tell whether it is a texture image of a kind decoded here.
constexpr unsigned kTextureImageHeadBytes = 18;

// Whether a file's first bytes (at most kTextureImageHeadBytes) are those of a kind of texture image
// decoded here; nothing else of the file is read. A file that starts otherwise fails to decode.
bool StartsLikeTextureImage(const Assets::File& file);

// The gamma of a PNG's first gAMA chunk (value x 0.00001), 1.0 without one or for other bytes.
// The chunk walk stays inside the bytes and ends at a chunk header that is cut off.
float ReadPngGamma(const std::uint8_t* bytes, std::size_t size);

// Smallest power of two not below v; 0 stays 0.
std::uint64_t NextPowerOfTwo(std::uint64_t v);

// The texture size for an image: both sides raised to powers of two. Throws std::runtime_error
// "cannot decode texture image" for a side below 1 and "texture image too large" for more pixels
// than TexturePixelBudget.
MipmapSize PowerOfTwoSize(std::int64_t width, std::int64_t height);

}}}} // namespace Orvelin::API::Plant::Loader
