#pragma once
// Files a reader opens beside the one it reads (texture images, package entries), released on
// every path, and the texture images of one load, decoded once however often they are named.
#include "assets/File.h"
#include "assets/Loader.h"
#include "plant/Texture.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

using FilePtr = std::unique_ptr<Assets::File>;

// The file named relative to parent; the Loader's errors pass through.
inline FilePtr OpenCompanion(Assets::Loader& loader, const std::string& name, const Assets::File& parent)
{
    FilePtr file(loader.Load(name.c_str(), &parent));
    if (!file)
        throw std::runtime_error("cannot open file: " + name);
    return file;
}

// How LoadTextureImage is asked to decode an image; part of what tells two requests apart.
struct ImageOptions
{
    bool premultiply;
    bool gammaCorrect;
    bool premultipliedChain;

    int Bits() const { return (premultiply ? 1 : 0) | (gammaCorrect ? 2 : 0) | (premultipliedChain ? 4 : 0); }
};

// Colour textures of the TXF and txfc readers; plain pixels for txfc normal maps.
constexpr ImageOptions kColourImage{true, true, true};
constexpr ImageOptions kPlainImage{false, false, false};

// What one load has opened and decoded, shared by the runs of its reader (a format read once per
// variant reads every name twice). A request is answered from the share when the same options met
// the same image before: the same name, exactly as the Loader receives it, from the same place
// (the scope), or a file the Loader itself found at the same path. Two spellings of one file
// ("a.png" and "./a.png", "\" and "/") are only known to be one image once the Loader has opened
// both by path: the host's file filter sees the name as written and may answer differently.
class ImageShare
{
public:
    ImageShare() = default;
    ImageShare(const ImageShare&) = delete;
    ImageShare& operator=(const ImageShare&) = delete;

private:
    friend class CompanionImages;
    using Name = std::pair<std::string, std::string>;      // scope, name
    using Key = std::tuple<std::string, std::string, int>; // scope, name, options
    using Place = std::pair<std::string, int>;             // path the Loader found, options

    std::map<Key, boost::shared_ptr<Texture>> byName;
    std::map<Place, boost::shared_ptr<Texture>> byPlace;
    std::set<Key> undecodable; // requests that may fail, remembered as failed
    std::set<Name> opened;     // names known to open
};

// The images one reader run names, resolved relative to parent through loader and kept in the
// load's share. The scope names parent within the load: "" for the file the load began with, the
// entry name for a package entry the listing reader opened (each run opens it anew).
class CompanionImages
{
public:
    CompanionImages(ImageShare& share, Assets::Loader& loader, const Assets::File& parent, std::string scope);

    // Fails with the Loader's error when name does not open; opens it only the first time the
    // load asks about it.
    void RequireOpens(const std::string& name);
    // The texture name decodes to with these options, opened and decoded on the first request
    // only; the Loader's and the decoder's errors pass through.
    boost::shared_ptr<Texture> Decode(const std::string& name, ImageOptions options);
    // As Decode, but null when the image does not open or decode; a failure is remembered, so
    // the image is tried once per load.
    boost::shared_ptr<Texture> TryDecode(const std::string& name, ImageOptions options);

private:
    ImageShare::Key KeyOf(const std::string& name, ImageOptions options) const;
    boost::shared_ptr<Texture> DecodeOpened(Assets::File& image, ImageShare::Key key, ImageOptions options);

    ImageShare& share;
    Assets::Loader& loader;
    const Assets::File& parent;
    std::string scope;
};

}}}} // namespace Orvelin::API::Plant::Loader
