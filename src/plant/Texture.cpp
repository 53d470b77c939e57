/*
 * Builds and serves mipmap chains. The pixel constructor checks level 0 and derives the rest
 * through BuildMipmapChain, while the chain constructor takes levels as given and checks only
 * level 0. Every level access goes through GetLevel's bounds check, which GetMipmapData,
 * Texture::GetMipmap and GetMipmapSize rely on. Texture refuses a null TextureData, so its
 * accessors dereference it without checks.
 */
#include "plant/Texture.h"

#include "plant/Mipmaps.h"

#include <cassert>
#include <stdexcept>
#include <utility>

namespace Orvelin { namespace API { namespace Plant {

TextureData::TextureData(std::vector<PixelRgba>&& pixels, MipmapSize size, std::int32_t id, float reserved0,
                         float reserved1, bool premultiplied, float gamma)
    : id(id), reserved0(reserved0), reserved1(reserved1), gamma(gamma)
{
    // Take the pixels first so that they are released on every failure path, as callers expect.
    MipmapLevel level0{std::move(pixels), size.width, size.height};
    // A moved-from vector is only valid, not surely empty; assigning a new one makes it empty.
    pixels = std::vector<PixelRgba>();
    // A bad level 0 throws before anything is stored, and the local level0 then frees the pixels.
    CheckLevel(level0);
    AddLevel(std::move(level0));
    // BuildMipmaps reads level 0 through GetLevel(0), so AddLevel must come first.
    BuildMipmaps(premultiplied);
}

TextureData::TextureData(std::vector<MipmapLevel>&& chain, std::int32_t id, float reserved0, float reserved1,
                         float gamma)
    : levels(std::move(chain)), id(id), reserved0(reserved0), reserved1(reserved1), gamma(gamma)
{
    // Checked before front(), which is undefined on an empty vector.
    if (levels.empty())
        throw std::invalid_argument("texture without levels");
    CheckLevel(levels.front());
    // An assert only, and only on the last level; release builds check no level past 0.
    assert(levels.back().width == 1 && levels.back().height == 1);
}

void TextureData::CheckLevel(const MipmapLevel& level)
{
    if (level.width == 0 || level.height == 0)
        throw std::invalid_argument("texture side of length 0");
    // Widening to size_t before multiplying keeps 65536 x 65536 from wrapping to 0 in 32 bits.
    if (level.pixels.size() != std::size_t(level.width) * level.height)
        throw std::invalid_argument("texture pixel count differs from width x height");
}

void TextureData::AddLevel(MipmapLevel level)
{
    levels.push_back(std::move(level));
}

void TextureData::BuildMipmaps(bool premultiplied)
{
    std::vector<MipmapLevel> chain = BuildMipmapChain(GetLevel(0), premultiplied);
    // Example: a 256 x 256 level 0 gives a chain of 8 levels, 128 down to 1, so levels grows to 9.
    levels.reserve(levels.size() + chain.size());
    for (MipmapLevel& level : chain)
        AddLevel(std::move(level));
}

const MipmapLevel& TextureData::GetLevel(std::size_t level) const
{
    if (level >= levels.size())
        throw std::out_of_range("invalid mipmap level");
    return levels[level];
}

void TextureData::GetMipmapData(std::size_t level, const PixelRgba*& first, std::size_t& count) const
{
    const MipmapLevel& mipmap = GetLevel(level);
    first = mipmap.pixels.data();
    count = mipmap.pixels.size();
}

Texture::Texture(std::unique_ptr<TextureData> data) : data(std::move(data))
{
    if (!this->data)
        throw std::invalid_argument("texture without data");
}

void Texture::GetMipmap(std::size_t level, const std::uint8_t*& first, std::size_t& pixelCount) const
{
    const PixelRgba* pixels = nullptr;
    data->GetMipmapData(level, pixels, pixelCount);
    // Each PixelRgba is 4 bytes, so the byte span is pixelCount x 4.
    first = reinterpret_cast<const std::uint8_t*>(pixels);
}

void Texture::GetMipmapSize(std::size_t level, std::uint32_t& width, std::uint32_t& height) const
{
    // Past the last level GetLevel throws and width and height are left untouched.
    const MipmapLevel& mipmap = data->GetLevel(level);
    width = mipmap.width;
    height = mipmap.height;
}

}}} // namespace Orvelin::API::Plant
