#include "plant/readers/Companion.h"

#include "assets/LoaderImpl.h"
#include "plant/TextureImage.h"

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// The Loader and the host's filter receive names as C strings: text after a NUL is never seen.
std::string AsReceived(const std::string& name)
{
    return std::string(name.c_str());
}

} // namespace

CompanionImages::CompanionImages(ImageShare& share, Assets::Loader& loader, const Assets::File& parent,
                                 std::string scope)
    : share(share), loader(loader), parent(parent), scope(std::move(scope))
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
    OpenCompanion(loader, name, parent);
    share.opened.insert(std::move(known));
}

boost::shared_ptr<Texture> CompanionImages::Decode(const std::string& name, ImageOptions options)
{
    ImageShare::Key key = KeyOf(name, options);
    const auto named = share.byName.find(key);
    if (named != share.byName.end())
        return named->second;
    const FilePtr image = OpenCompanion(loader, name, parent);
    share.opened.emplace(scope, std::get<1>(key));
    return DecodeOpened(*image, std::move(key), options);
}

boost::shared_ptr<Texture> CompanionImages::DecodeOpened(Assets::File& image, ImageShare::Key key,
                                                         ImageOptions options)
{
    // Where the Loader found the file itself, another spelling may already have brought it.
    const Assets::Location* where = Assets::LoaderImpl::LocationOf(&image);
    const ImageShare::Place place(where ? where->path : std::string(), options.Bits());
    if (where)
    {
        const auto found = share.byPlace.find(place);
        if (found != share.byPlace.end())
            return share.byName[std::move(key)] = found->second;
    }
    boost::shared_ptr<Texture> texture =
        LoadTextureImage(image, options.premultiply, options.gammaCorrect, options.premultipliedChain);
    share.byName.emplace(std::move(key), texture);
    if (where)
        share.byPlace.emplace(place, texture);
    return texture;
}

boost::shared_ptr<Texture> CompanionImages::TryDecode(const std::string& name, ImageOptions options)
{
    if (share.undecodable.count(KeyOf(name, options)) > 0)
        return nullptr;
    try
    {
        return Decode(name, options);
    }
    catch (const std::exception&)
    {
        share.undecodable.insert(KeyOf(name, options));
        return nullptr;
    }
}

}}}} // namespace Orvelin::API::Plant::Loader
