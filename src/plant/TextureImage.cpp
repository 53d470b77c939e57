#include "plant/TextureImage.h"

#include "assets/File.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

const float NonPngGamma = 1.9f;
const float GammaCorrection = 0.45454544f; // 1 / 2.2 in single precision

void InitialiseDevil()
{
    static const bool initialised = [] {
        ilInit();
        iluInit();
        return true;
    }();
    (void)initialised;
}

// One DevIL image name, bound for the lifetime of the object.
class BoundImage
{
public:
    BoundImage()
    {
        ilGenImages(1, &name);
        ilBindImage(name);
    }
    ~BoundImage() { ilDeleteImages(1, &name); }
    BoundImage(const BoundImage&) = delete;
    BoundImage& operator=(const BoundImage&) = delete;

private:
    ILuint name = 0;
};

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void Premultiply(std::vector<PixelRgba>& pixels)
{
    const float inverse255 = 1.0f / 255.0f;
    for (PixelRgba& p : pixels)
    {
        const float a = static_cast<float>(p.a) * inverse255;
        p.r = static_cast<std::uint8_t>(std::floor(static_cast<float>(p.r) * a));
        p.g = static_cast<std::uint8_t>(std::floor(static_cast<float>(p.g) * a));
        p.b = static_cast<std::uint8_t>(std::floor(static_cast<float>(p.b) * a));
    }
}

} // namespace

std::uint64_t NextPowerOfTwo(std::uint64_t v)
{
    v -= 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    return v + 1;
}

MipmapSize PowerOfTwoSize(std::int64_t width, std::int64_t height)
{
    if (width < 1 || height < 1)
        throw std::runtime_error("cannot decode texture image");
    const std::uint64_t w = NextPowerOfTwo(static_cast<std::uint64_t>(width));
    const std::uint64_t h = NextPowerOfTwo(static_cast<std::uint64_t>(height));
    // Sides are tested first, so the product below is at most 2^62 and does not wrap.
    if (w > (std::uint64_t(1) << 31) || h > (std::uint64_t(1) << 31) ||
        w * h > std::numeric_limits<ILuint>::max() / 4)
        throw std::runtime_error("texture image too large");
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

float ReadPngGamma(const std::uint8_t* bytes, std::size_t size)
{
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0)
        return 1.0f;
    // 64-bit positions: a chunk length cannot wrap the walk around, and every step moves on.
    std::uint64_t p = 8;
    while (p + 8 <= size)
    {
        if (std::memcmp(bytes + p + 4, "gAMA", 4) == 0)
        {
            if (p + 12 > size)
                break;
            return static_cast<float>(BigEndian32(bytes + p + 8)) * 0.00001f;
        }
        p += std::uint64_t(BigEndian32(bytes + p)) + 12;
    }
    return 1.0f;
}

boost::shared_ptr<Texture> LoadTextureImage(Assets::File& file, bool premultiply, bool gammaCorrect,
                                            bool premultipliedChain)
{
    const unsigned length = file.GetLength();
    std::vector<std::uint8_t> bytes(length);
    if (length > 0)
        file.Read(bytes.data(), length);

    InitialiseDevil();
    BoundImage image;
    // A failed decode leaves some image bound; taking it would make a texture of garbage.
    if (length == 0 || !ilLoadL(IL_TYPE_UNKNOWN, bytes.data(), length))
        throw std::runtime_error("cannot decode texture image");

    const bool isPng = ilIsValidL(IL_PNG, bytes.data(), length);
    if (gammaCorrect && !isPng)
        iluGammaCorrect(GammaCorrection);
    float gamma = NonPngGamma;
    if (isPng)
        gamma = ReadPngGamma(bytes.data(), bytes.size());
    else if (ilIsValidL(IL_SGI, bytes.data(), length))
    {
        iluFlipImage();
        iluMirror();
    }

    const std::int32_t id = ObjectIdCounter::Next();
    const MipmapSize size = PowerOfTwoSize(ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT));
    iluImageParameter(ILU_FILTER, ILU_SCALE_MITCHELL);
    if (!iluScale(size.width, size.height, 1))
        throw std::runtime_error("cannot decode texture image");
    std::vector<PixelRgba> pixels(std::size_t(size.width) * size.height);
    if (!ilCopyPixels(0, 0, 0, size.width, size.height, 1, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data()))
        throw std::runtime_error("cannot decode texture image");

    if (premultiply)
        Premultiply(pixels);
    bytes = std::vector<std::uint8_t>();
    return boost::shared_ptr<Texture>(new Texture(
        std::make_unique<TextureData>(std::move(pixels), size, id, 0.0f, 0.0f, premultipliedChain, gamma)));
}

}}}} // namespace Orvelin::API::Plant::Loader
