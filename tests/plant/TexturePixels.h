/*
 * Test helpers that read an image fixture from disk into bytes, pass those bytes to the plant
 * loader to build a texture, and unpack the texture's level-0 mipmap into Rgba values. Calls
 * usually run in that order: ImageBytes, then TextureFromBytes, then Level0.
 */
#pragma once
// Texture images for the tests: fixture bytes, textures loaded from bytes, level-0 pixels.
#include "plant/Texture.h"
#include "plant/TextureImage.h"

#include "PlantTestFiles.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace PlantTest {

struct Rgba
{
    // Channels are ints, so operator<< prints them as numbers.
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Rgba& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& p)
{
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

inline std::string ImageFixture(const std::string& name)
{
    return std::string(ARBOR_FIXTURES) + "/images/" + name;
}

inline std::vector<unsigned char> ImageBytes(const std::string& name)
{
    std::ifstream in(ImageFixture(name), std::ios::binary);
    // A missing fixture throws with its name.
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    // istreambuf_iterator copies every raw byte, whitespace included.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline boost::shared_ptr<Orvelin::API::Plant::Texture> TextureFromBytes(const std::vector<unsigned char>& bytes,
                                                                       bool premultiply = false,
                                                                       bool gammaCorrect = false)
{
    const auto file = BytesFile(bytes);
    // premultiply and gammaCorrect are passed through unchanged.
    return Orvelin::API::Plant::Loader::LoadTextureImage(*file, premultiply, gammaCorrect, false);
}

inline std::vector<Rgba> Level0(const Orvelin::API::Plant::Texture& texture)
{
    const std::uint8_t* p = nullptr;
    std::size_t count = 0;
    // GetMipmap sets p and count.
    texture.GetMipmap(0, p, count);
    std::vector<Rgba> pixels;
    // count is taken as a pixel count of four bytes each; for example, count 2 reads bytes 0 to 7,
    // and count 0 gives an empty vector.
    for (std::size_t i = 0; i < count; ++i)
        pixels.push_back({p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]});
    return pixels;
}

} // namespace PlantTest
