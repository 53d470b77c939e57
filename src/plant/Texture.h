#pragma once
// RGBA textures with their whole mipmap chain, shared between meshes through boost::shared_ptr.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvelin { namespace API { namespace Plant {

// The plain pixel kind: four independent bytes, used for normal maps and other data.
struct PixelRgba
{
    std::uint8_t r, g, b, a;
};
static_assert(sizeof(PixelRgba) == 4, "texture pixels are 4 bytes, R, G, B, A");

struct MipmapSize
{
    std::uint32_t width;
    std::uint32_t height;
};

// One level of a chain: width x height pixels row by row, x fastest, bytes R, G, B, A.
struct MipmapLevel
{
    std::vector<PixelRgba> pixels;
    std::uint32_t width;
    std::uint32_t height;
};

class TextureData
{
public:
    // Takes over the level-0 pixels (the caller's vector is left empty) and builds every further
    // level down to 1 x 1. premultiplied selects the filter's pixel kind: colour channels that
    // stay at or below alpha, or four independent channels. Throws std::invalid_argument when a
    // side is 0 or the pixel count is not width x height.
    TextureData(std::vector<PixelRgba>&& pixels, MipmapSize size, std::int32_t id, float reserved0,
                float reserved1, bool premultiplied, float gamma);
    // Takes over a whole chain the caller built: level 0 first, each further level the previous
    // one halved down to 1 x 1. Throws std::invalid_argument as above for a bad level 0.
    TextureData(std::vector<MipmapLevel>&& levels, std::int32_t id, float reserved0, float reserved1, float gamma);

    // std::invalid_argument when a side is 0 or the pixel count is not width x height.
    static void CheckLevel(const MipmapLevel& level);

    void AddLevel(MipmapLevel level);
    // Levels 1 onwards from level 0, in the pixel kind the constructor was given.
    void BuildMipmaps(bool premultiplied);

    std::size_t GetNumLevels() const { return levels.size(); }
    // Level 0 is the full image; std::out_of_range "invalid mipmap level" past the last one.
    const MipmapLevel& GetLevel(std::size_t level) const;
    void GetMipmapData(std::size_t level, const PixelRgba*& first, std::size_t& count) const;
    std::int32_t GetId() const { return id; }
    float GetGamma() const { return gamma; }
    float GetReserved0() const { return reserved0; }
    float GetReserved1() const { return reserved1; }

private:
    std::vector<MipmapLevel> levels;
    std::int32_t id;
    float reserved0;
    float reserved1;
    float gamma;
};

// Handle over one TextureData.
class Texture
{
public:
    explicit Texture(std::unique_ptr<TextureData> data);

    const TextureData& GetData() const { return *data; }

    // The level's first pixel byte and its size in 4-byte pixels; std::out_of_range past the last level.
    void GetMipmap(std::size_t level, const std::uint8_t*& first, std::size_t& pixelCount) const;
    void GetMipmapSize(std::size_t level, std::uint32_t& width, std::uint32_t& height) const;
    std::size_t GetNumMipmapLevels() const { return data->GetNumLevels(); }
    std::int32_t GetId() const { return data->GetId(); }
    float GetGamma() const { return data->GetGamma(); }

private:
    std::unique_ptr<TextureData> data;
};

}}} // namespace Orvelin::API::Plant
