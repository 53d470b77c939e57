#include "plant/TextureImage.h"

#include "assets/File.h"
#include "assets/LoaderImpl.h"
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/image/ByteOrder.h"
#include "plant/image/ImageDecoding.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

const float NonPngGamma = 1.9f;
const float GammaCorrection = 0.45454544f; // 1 / 2.2 in single precision

// DevIL's BMP decoder leaves the pixels that run-length data skips (ends of lines, jumps, an early
// end) as it finds them in fresh memory; allocated zeroed, they take the palette's first colour,
// as the format means, instead of whatever the heap held.
void* ZeroedAllocation(const ILsizei size)
{
    return std::calloc(1, size);
}

void FreeAllocation(const void* pointer)
{
    std::free(const_cast<void*>(pointer));
}

void InitialiseDevil()
{
    static const bool initialised = [] {
        ilSetMemory(ZeroedAllocation, FreeAllocation);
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

struct ScaledImage
{
    std::vector<PixelRgba> pixels;
    MipmapSize size;
    std::int32_t id;
    float gamma;
};

// DevIL's part of the load: decode, gamma-correct, turn SGI images upright, scale and copy the
// pixels out. The DevIL image is gone on return, before the mipmap chain doubles the memory.
ScaledImage DecodeAndScale(ImageFormat format, const std::uint8_t* bytes, std::size_t length, bool gammaCorrect)
{
    InitialiseDevil();
    BoundImage image;
    DecodeIntoBoundImage(format, bytes, length);

    const bool isPng = format == ImageFormat::Png;
    if (gammaCorrect && !isPng)
        iluGammaCorrect(GammaCorrection);
    float gamma = NonPngGamma;
    if (isPng)
        gamma = ReadPngGamma(bytes, length);
    else if (format == ImageFormat::Sgi)
    {
        iluFlipImage();
        iluMirror();
    }

    const std::int32_t id = ObjectIdCounter::Next();
    const MipmapSize size = PowerOfTwoSize(ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT));
    // ILU's filtered scaling takes only 8-bit channels of an image without a palette (grey and
    // RGB scale as they are, with the same result as RGBA).
    if ((ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX || ilGetInteger(IL_IMAGE_TYPE) != IL_UNSIGNED_BYTE) &&
        !ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE))
        ThrowUndecodable();
    iluImageParameter(ILU_FILTER, ILU_SCALE_MITCHELL);
    if (!iluScale(size.width, size.height, 1))
        ThrowUndecodable();
    std::vector<PixelRgba> pixels(std::size_t(size.width) * size.height);
    if (!ilCopyPixels(0, 0, 0, size.width, size.height, 1, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data()))
        ThrowUndecodable();
    return {std::move(pixels), size, id, gamma};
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
        ThrowUndecodable();
    const std::uint64_t w = NextPowerOfTwo(static_cast<std::uint64_t>(width));
    const std::uint64_t h = NextPowerOfTwo(static_cast<std::uint64_t>(height));
    // Sides are tested first, so the product below is at most 2^52 and does not wrap.
    if (w > TexturePixelBudget || h > TexturePixelBudget || w * h > TexturePixelBudget)
        throw std::runtime_error("texture image too large");
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

float ReadPngGamma(const std::uint8_t* bytes, std::size_t size)
{
    if (!HasPngSignature(bytes, size))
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

bool StartsLikeTextureImage(const Assets::File& file)
{
    static_assert(kTextureImageHeadBytes == kIdentifyingBytes, "the head is what identifies an image");
    std::uint8_t head[kTextureImageHeadBytes];
    const unsigned length = std::min<unsigned>(file.GetLength(), kTextureImageHeadBytes);
    file.Read(0, head, length);
    return IsImageStart(head, length);
}

boost::shared_ptr<Texture> LoadTextureImage(Assets::File& file, bool premultiply, bool gammaCorrect,
                                            bool premultipliedChain)
{
    // One buffer: the file's own bytes where it is in memory, else one read of it, and that only
    // once its first bytes are an image's.
    const unsigned length = file.GetLength();
    const std::uint8_t* bytes = Assets::LoaderImpl::BytesOf(file);
    std::vector<std::uint8_t> read;
    if (!bytes) {
        if (!StartsLikeTextureImage(file))
            ThrowUndecodable();
        read.resize(length);
        if (length > 0)
            file.Read(0, read.data(), length);
        bytes = read.data();
    }
    const ImageFormat format = IdentifyImage(bytes, length);
    ScaledImage image = DecodeAndScale(format, bytes, length, gammaCorrect);
    read = std::vector<std::uint8_t>();
    if (premultiply)
        Premultiply(image.pixels);
    return boost::shared_ptr<Texture>(new Texture(std::make_unique<TextureData>(
        std::move(image.pixels), image.size, image.id, 0.0f, 0.0f, premultipliedChain, image.gamma)));
}

}}}} // namespace Orvelin::API::Plant::Loader
