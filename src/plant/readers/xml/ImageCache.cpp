/*
 * Opens and decodes each named texture image at most once per cache, keeping either the texture or
 * the exception its first attempt threw, so repeated requests share that texture or rethrow that
 * failure. Decoded sizes, every mipmap level included, add up over the images that load and are
 * checked against maxBytes after each new one.
 */
#include "plant/readers/xml/ImageCache.h"

#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/TextureImage.h"

#include <memory>
#include <utility>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

ImageCache::ImageCache(Assets::Loader& loader, Assets::File& model, std::string errorPrefix,
                       std::uint64_t maxBytes)
    : loader(loader), model(model), errorPrefix(std::move(errorPrefix)), maxBytes(maxBytes)
{
}

std::uint64_t ImageCache::Bytes(const TextureData& texture)
{
    std::uint64_t total = 0;
    for (std::size_t level = 0; level < texture.GetNumLevels(); ++level)
        total += std::uint64_t(texture.GetLevel(level).pixels.size()) * sizeof(PixelRgba);
    return total;
}

boost::shared_ptr<Texture> ImageCache::Load(const std::string& name)
{
    const auto known = entries.find(name);
    if (known != entries.end())
    {
        if (known->second.failure)
            std::rethrow_exception(known->second.failure);
        return known->second.texture;
    }

    // The entry is made before loading so that a failure can be stored under the name and rethrown
    // by later requests rather than tried again.
    Entry& entry = entries[name];
    try
    {
        const std::unique_ptr<Assets::File> image(loader.Load(name.c_str(), &model));
        if (!image)
            throw std::runtime_error("cannot open texture image " + name);
        entry.texture = LoadTextureImage(*image, true, true, true);
    }
    catch (...)
    {
        entry.failure = std::current_exception();
        throw;
    }

    // Only images that loaded are counted, and the check comes after the addition, so the request
    // whose image takes the total past maxBytes is the one that throws.
    bytes += Bytes(entry.texture->GetData());
    if (bytes > maxBytes)
        throw ImageBudgetExceeded(errorPrefix + "texture images take more than " + std::to_string(maxBytes) +
                                  " bytes!");
    return entry.texture;
}

}}}} // namespace Orvelin::API::Plant::Loader
