#include "plant/readers/Companion.h"

#include "assets/LoaderImpl.h"
#include "assets/Sources/Memory.h"
#include "plant/TextureImage.h"

#include <cassert>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

const std::uint64_t kHeadRead = 64 << 10;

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
    FilePtr file = OpenImage(name);
    share.opened.insert(known);
    Hold(std::move(known), std::move(file));
}

// Keeps the file for the first decoding of the name, where the Loader found it: as it is where its
// bytes are in memory (a package entry's are shared with the load's package session), else a copy of
// its bytes, so that no file stays open. A file that does not fit, or that fails to read, is left
// to be opened again.
void CompanionImages::Hold(ImageShare::Name name, FilePtr file)
{
    const unsigned length = file->GetLength();
    if (length > ImageShare::kMaxHeldBytes - share.heldBytes)
        return;
    if (!Assets::LoaderImpl::BytesOf(*file))
    {
        Assets::Sources::OwnedBytes bytes = Assets::Sources::Allocate(length > 0 ? length : 1);
        try
        {
            file->Read(0, bytes.get(), length);
        }
        catch (const std::exception&)
        {
            return;
        }
        const Assets::Location* where = Assets::LoaderImpl::LocationOf(file.get());
        file.reset(Assets::LoaderImpl::MakeFile(new Assets::Sources::Memory(std::move(bytes), length),
                                                where ? *where : Assets::Location()));
    }
    share.held.emplace(std::move(name), std::move(file));
    share.heldBytes += length;
}

// The file of an image name: the host's where its file filter serves the name, else what the Loader
// finds through the load's session. A package entry is decoded as far as its first bytes first, and
// whole only where they are an image's; an entry that is no image stands for itself by those bytes,
// which fail to decode, once the whole entry has been checked to open as it would be loaded.
FilePtr CompanionImages::OpenImage(const std::string& name)
{
    Assets::PackageSession::Request request = share.packages.Ask(loader, name, &parent);
    if (request.served)
        return std::move(request.served);
    return OpenImageAt(request.path);
}

FilePtr CompanionImages::OpenImageAt(const std::string& path)
{
    // libarchive hands an entry out 64 KiB of decoded data at a time (most methods): a head that long
    // costs what one of kTextureImageHeadBytes does, and most textures come whole in one open.
    static_assert(kTextureImageHeadBytes <= kHeadRead, "the head holds what identifies an image");
    Assets::PackageSession::Opened head = share.packages.Open(path, kHeadRead);
    if (head.whole)
        return std::move(head.file);
    if (StartsLikeTextureImage(*head.file))
        return std::move(share.packages.Open(path).file);
    share.packages.Check(path);
    return std::move(head.file);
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

// The name's image: the file RequireOpens held for it, the outcome of its place where the Loader
// found it before (under another spelling: no need to open it again), else the file opened now.
ImageShare::Outcome CompanionImages::Attempt(const std::string& name, ImageOptions options)
{
    FilePtr image;
    const auto held = share.held.find(ImageShare::Name(scope, AsReceived(name)));
    try
    {
        if (held != share.held.end())
        {
            image = std::move(held->second);
            share.heldBytes -= image->GetLength();
            share.held.erase(held);
        }
        else
        {
            Assets::PackageSession::Request request = share.packages.Ask(loader, name, &parent);
            image = std::move(request.served);
            if (!image)
            {
                const auto found = share.byPlace.find(ImageShare::Place(request.path, options.Bits()));
                if (found != share.byPlace.end())
                {
                    share.opened.emplace(scope, AsReceived(name));
                    return found->second;
                }
                image = OpenImageAt(request.path);
            }
        }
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
