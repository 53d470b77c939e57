#include "plant/readers/Companion.h"

#include "assets/LoaderImpl.h"
#include "assets/Sources/Memory.h"
#include "plant/TextureImage.h"

#include <cassert>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// The Loader and the host's filter receive names as C strings: text after a NUL is never seen.
std::string AsReceived(const std::string& name)
{
    return std::string(name.c_str());
}

} // namespace

std::uint64_t ImageShare::Bytes(const TextureData& texture)
{
    std::uint64_t total = 0;
    for (std::size_t level = 0; level < texture.GetNumLevels(); ++level)
        total += std::uint64_t(texture.GetLevel(level).pixels.size()) * sizeof(PixelRgba);
    return total;
}

CompanionImages::CompanionImages(ImageShare& share, Assets::Loader& loader, const Assets::File& parent,
                                 std::string scope, std::string errorPrefix)
    : share(share), loader(loader), parent(parent), scope(std::move(scope)), errorPrefix(std::move(errorPrefix))
{
}

ImageShare::Key CompanionImages::KeyOf(const std::string& name, ImageOptions options) const
{
    return ImageShare::Key(scope, AsReceived(name), options.Bits());
}

void CompanionImages::RequireOpens(const std::string& name)
{
    ImageShare::Name known(scope, AsReceived(name));
    if (share.opened.count(known) > 0)
        return;
    const FilePtr file = OpenCompanion(share.packages, loader, name, parent);
    share.opened.insert(known);
    Hold(std::move(known), *file);
}

// Keeps a copy of the file's bytes, and where the Loader found it, for the first decoding of the
// name; a file that does not fit, or that fails to read, is left to be opened again.
void CompanionImages::Hold(ImageShare::Name name, Assets::File& file)
{
    const unsigned length = file.GetLength();
    if (length > ImageShare::kMaxHeldBytes - share.heldBytes)
        return;
    Assets::Sources::MallocBytes bytes;
    Assets::Sources::Reallocate(bytes, length > 0 ? length : 1);
    try
    {
        file.Read(0, bytes.get(), length);
    }
    catch (const std::exception&)
    {
        return;
    }
    const Assets::Location* where = Assets::LoaderImpl::LocationOf(&file);
    FilePtr copy(Assets::LoaderImpl::MakeFile(new Assets::Sources::Memory(std::move(bytes), length),
                                              where ? *where : Assets::Location()));
    share.held.emplace(std::move(name), std::move(copy));
    share.heldBytes += length;
}

// The file of a name: the one RequireOpens opened, where it is held, else opened now.
FilePtr CompanionImages::Open(const std::string& name)
{
    const auto held = share.held.find(ImageShare::Name(scope, AsReceived(name)));
    if (held == share.held.end())
        return OpenCompanion(share.packages, loader, name, parent);
    FilePtr file = std::move(held->second);
    share.heldBytes -= file->GetLength();
    share.held.erase(held);
    return file;
}

boost::shared_ptr<Texture> CompanionImages::Decode(const std::string& name, ImageOptions options)
{
    ImageShare::Key key = KeyOf(name, options);
    auto known = share.byName.find(key);
    if (known == share.byName.end())
        known = share.byName.emplace(std::move(key), Attempt(name, options)).first;
    if (known->second.failure)
        std::rethrow_exception(known->second.failure);
    return known->second.texture;
}

boost::shared_ptr<Texture> CompanionImages::TryDecode(const std::string& name, ImageOptions options)
{
    try
    {
        return Decode(name, options);
    }
    catch (const ImageBudgetExceeded&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

ImageShare::Outcome CompanionImages::Attempt(const std::string& name, ImageOptions options)
{
    FilePtr image;
    try
    {
        image = Open(name);
    }
    catch (...)
    {
        return {nullptr, std::current_exception()};
    }
    share.opened.emplace(scope, AsReceived(name));
    return DecodeOpened(*image, options);
}

ImageShare::Outcome CompanionImages::DecodeOpened(Assets::File& image, ImageOptions options)
{
    // Where the Loader found the file itself, another spelling may already have brought it.
    const Assets::Location* where = Assets::LoaderImpl::LocationOf(&image);
    if (!where)
        return DecodeNew(image, options);
    const ImageShare::Place place(where->path, options.Bits());
    auto found = share.byPlace.find(place);
    if (found == share.byPlace.end())
        found = share.byPlace.emplace(place, DecodeNew(image, options)).first;
    return found->second;
}

ImageShare::Outcome CompanionImages::DecodeNew(Assets::File& image, ImageOptions options)
{
    try
    {
        const boost::shared_ptr<Texture> texture =
            LoadTextureImage(image, options.premultiply, options.gammaCorrect, options.premultipliedChain);
        Charge(*texture);
        return {texture, nullptr};
    }
    catch (...)
    {
        return {nullptr, std::current_exception()};
    }
}

// The texture is kept only within the budget; one past it is let go at once.
void CompanionImages::Charge(const Texture& texture)
{
    assert(share.bytes <= share.maxBytes);
    const std::uint64_t bytes = ImageShare::Bytes(texture.GetData());
    if (bytes > share.maxBytes - share.bytes)
        throw ImageBudgetExceeded(errorPrefix + "texture images take more than " + std::to_string(share.maxBytes) +
                                  " bytes!");
    share.bytes += bytes;
}

}}}} // namespace Orvelin::API::Plant::Loader
