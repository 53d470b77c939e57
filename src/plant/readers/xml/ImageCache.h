#pragma once
// The texture images of one model load by the XML-based readers. Materials name image files, and
// any number of materials may name the same one: each name is opened and decoded once per load,
// and every later request for it shares that texture (or meets the same failure again). The
// decoded images of one load together may take at most kMaxBytes; a document cannot multiply
// them by spelling one file in many ways either.
#include "plant/Texture.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

namespace Orvelin { namespace API {
namespace Assets { class File; class Loader; }
namespace Plant { namespace Loader {

// Thrown when the images of one load exceed their budget; it ends the load, whereas readers may
// pass over a single image that cannot be loaded.
class ImageBudgetExceeded : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ImageCache
{
public:
    // Mipmap chains included; real plant models need a small fraction of it.
    static constexpr std::uint64_t kMaxBytes = std::uint64_t(1) << 30;

    // Names are opened through loader relative to model; both must outlive the cache. The budget
    // error's text starts with errorPrefix ("COLLADA Error: ").
    ImageCache(Assets::Loader& loader, Assets::File& model, std::string errorPrefix,
               std::uint64_t maxBytes = kMaxBytes);

    // The texture of the image file name, decoded with premultiplied alpha, gamma correction and
    // a premultiplied mipmap chain on its first request. A name that cannot be opened or decoded
    // throws what Loader::Load or LoadTextureImage threw, on every request for it. Throws
    // ImageBudgetExceeded when the new image takes the load's images past maxBytes.
    boost::shared_ptr<Texture> Load(const std::string& name);

    // Bytes of all mipmap levels of a texture.
    static std::uint64_t Bytes(const TextureData& texture);

private:
    struct Entry
    {
        boost::shared_ptr<Texture> texture;
        std::exception_ptr failure;
    };

    Assets::Loader& loader;
    Assets::File& model;
    const std::string errorPrefix;
    const std::uint64_t maxBytes;
    std::map<std::string, Entry> entries;
    std::uint64_t bytes = 0;
};

}}}} // namespace Orvelin::API::Plant::Loader
