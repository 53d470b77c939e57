#pragma once
// Files a reader opens beside the one it reads (texture images, package entries), released on
// every path, and the texture images of one load, decoded once however often they are named and
// together held to a budget.
#include "assets/File.h"
#include "assets/Loader.h"
#include "assets/PackageSession.h"
#include "plant/Texture.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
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

// Thrown when the images of one load pass their budget. It ends the load, whereas a reader may
// pass over a single image that cannot be opened or decoded.
class ImageBudgetExceeded : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What one load has opened and decoded, shared by the runs of its reader (a format read once per
// variant reads every name twice): the packages whose entries it opens (`packages`, let go with
// the share when the load ends) and its texture images. A request is answered from the share when
// the same options met the same image before: the same name, exactly as the Loader receives it,
// from the same place (the scope), or a file the Loader itself found at the same path. Two
// spellings of one file ("a.png" and "./a.png", "\" and "/") are only known to be one image once
// the Loader has opened both by path: the host's file filter sees the name as written and may
// answer differently. A request that failed fails again with the same error, without opening the
// file again. The decoded images of one load together, mipmap chains included, may take at most
// maxBytes.
class ImageShare
{
public:
    // Real plant models need a small fraction of it.
    static constexpr std::uint64_t kMaxBytes = std::uint64_t(1) << 30;

    explicit ImageShare(std::uint64_t maxBytes = kMaxBytes) : maxBytes(maxBytes) {}
    ImageShare(const ImageShare&) = delete;
    ImageShare& operator=(const ImageShare&) = delete;

    // Bytes of all mipmap levels of a texture.
    static std::uint64_t Bytes(const TextureData& texture);

    // A file that RequireOpens opened is kept for the first decoding of its name, so that the name
    // is opened once: the file itself where its bytes are in memory (a package entry's shared with
    // the load's package session), else a copy of its bytes (no open file), while those of all kept
    // files together stay within this; a file beyond it is opened again for its decoding. A few
    // textures' worth (a 2048 x 2048 RGBA image stored uncompressed is 16 MiB).
    static constexpr std::uint64_t kMaxHeldBytes = std::uint64_t(64) << 20;

    // The load's package session: companion files open through it.
    Assets::PackageSession packages;

private:
    friend class CompanionImages;
    using Name = std::pair<std::string, std::string>;      // scope, name
    using Key = std::tuple<std::string, std::string, int>; // scope, name, options
    using Place = std::pair<std::string, int>;             // path the Loader found, options

    // A decoded texture, or the error the request ended in.
    struct Outcome
    {
        boost::shared_ptr<Texture> texture;
        std::exception_ptr failure;
    };

    std::map<Key, Outcome> byName;
    std::map<Place, Outcome> byPlace;
    std::set<Name> opened; // names known to open
    std::map<Name, FilePtr> held; // opened by RequireOpens, not decoded yet
    std::uint64_t heldBytes = 0; // never above kMaxHeldBytes
    const std::uint64_t maxBytes;
    std::uint64_t bytes = 0; // of the textures kept; never above maxBytes
};

// The images one reader run names, resolved relative to parent through loader and kept in the
// load's share. The scope names parent within the load: "" for the file the load began with, the
// entry name for a package entry the listing reader opened (each run opens it anew). The budget
// error's text starts with errorPrefix, the reader's own ("COLLADA Error: "; none for the TXF and
// txfc readers, whose errors carry none).
class CompanionImages
{
public:
    CompanionImages(ImageShare& share, Assets::Loader& loader, const Assets::File& parent, std::string scope,
                    std::string errorPrefix = std::string());

    // Fails with the Loader's error when name does not open; opens it only the first time the
    // load asks about it, and the first decoding of the name takes the file opened here.
    void RequireOpens(const std::string& name);
    // The texture name decodes to with these options, opened and decoded on the first request
    // only. The Loader's and the decoder's errors pass through, on every request for the name;
    // ImageBudgetExceeded when the new texture would take the load's images past the budget.
    boost::shared_ptr<Texture> Decode(const std::string& name, ImageOptions options);
    // As Decode, but null when the image does not open or decode; ImageBudgetExceeded passes.
    boost::shared_ptr<Texture> TryDecode(const std::string& name, ImageOptions options);

private:
    ImageShare::Key KeyOf(const std::string& name, ImageOptions options) const;
    void Hold(ImageShare::Name name, FilePtr file);
    FilePtr OpenImage(const std::string& name);
    FilePtr OpenImageAt(const std::string& path);
    ImageShare::Outcome Attempt(const std::string& name, ImageOptions options);
    ImageShare::Outcome DecodeOpened(Assets::File& image, ImageOptions options);
    ImageShare::Outcome DecodeNew(Assets::File& image, ImageOptions options);
    void Charge(const Texture& texture);

    ImageShare& share;
    Assets::Loader& loader;
    const Assets::File& parent;
    std::string scope;
    std::string errorPrefix;
};

}}}} // namespace Orvelin::API::Plant::Loader
