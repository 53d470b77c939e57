// Texture images through the decoders of their format: layouts that must be converted before
// scaling against the same picture as 8-bit true colour, and every fixture against DevIL's own
// decoders, which loaded these images before.
#include "TexturePixels.h"

#include <IL/il.h>
#include <IL/ilu.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace PlantTest;

namespace {

struct Size
{
    std::uint32_t width, height;
};

Size SizeOf(const Orvelin::API::Plant::Texture& texture)
{
    Size size{0, 0};
    texture.GetMipmapSize(0, size.width, size.height);
    return size;
}

Rgba At(const std::vector<Rgba>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y)
{
    return pixels[std::size_t(y) * width + x];
}

std::vector<std::string> ImageFixtureNames()
{
    std::vector<std::string> names;
    DIR* folder = opendir((std::string(ARBOR_FIXTURES) + "/images").c_str());
    if (folder == nullptr)
        return names;
    while (const dirent* entry = readdir(folder))
    {
        const std::string name = entry->d_name;
        const std::size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        if (extension == "png" || extension == "jpg" || extension == "tga" || extension == "bmp" || extension == "sgi")
            names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// The texture pixels DevIL's own decoders make: the format guessed from the bytes, then the
// loader's gamma correction, SGI turn, scaling and copy. False where DevIL cannot decode or scale.
bool DevilTexture(std::vector<unsigned char> bytes, bool gammaCorrect, std::vector<Rgba>& pixels)
{
    ILuint name = 0;
    ilGenImages(1, &name);
    ilBindImage(name);
    bool decoded = ilLoadL(IL_TYPE_UNKNOWN, bytes.data(), static_cast<ILuint>(bytes.size()));
    if (decoded)
    {
        const bool png = ilIsValidL(IL_PNG, bytes.data(), static_cast<ILuint>(bytes.size()));
        if (gammaCorrect && !png)
            iluGammaCorrect(0.45454544f);
        if (!png && ilIsValidL(IL_SGI, bytes.data(), static_cast<ILuint>(bytes.size())))
        {
            iluFlipImage();
            iluMirror();
        }
        const ILuint w = static_cast<ILuint>(Orvelin::API::Plant::Loader::NextPowerOfTwo(ilGetInteger(IL_IMAGE_WIDTH)));
        const ILuint h = static_cast<ILuint>(Orvelin::API::Plant::Loader::NextPowerOfTwo(ilGetInteger(IL_IMAGE_HEIGHT)));
        iluImageParameter(ILU_FILTER, ILU_SCALE_MITCHELL);
        std::vector<ILubyte> rgba(std::size_t(w) * h * 4);
        decoded = iluScale(w, h, 1) && ilCopyPixels(0, 0, 0, w, h, 1, IL_RGBA, IL_UNSIGNED_BYTE, rgba.data());
        pixels.clear();
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
    }
    ilDeleteImages(1, &name);
    return decoded;
}

const Rgba red{204, 51, 51, 255}, green{51, 153, 51, 255}, blue{51, 51, 204, 255};

// Where a picture's rows and columns end up in the texture: DevIL keeps the rows of BMP and TGA
// files in the order the file stores them (from the bottom unless the file says otherwise); SGI
// images are turned upright and mirrored.
enum class Placement
{
    RowsFromTop,
    RowsFromBottom,
    Mirrored,
};

std::vector<Rgba> Placed(const std::vector<Rgba>& picture, std::uint32_t width, Placement placement)
{
    const std::size_t height = picture.size() / width;
    std::vector<Rgba> placed;
    for (std::size_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const std::size_t row = placement == Placement::RowsFromBottom ? height - 1 - y : y;
            const std::uint32_t column = placement == Placement::Mirrored ? width - 1 - x : x;
            placed.push_back(picture[row * width + column]);
        }
    return placed;
}

} // namespace

// Palette, grey, 16-bit and colour-indexed images at sizes that are not powers of two: each is the
// same picture as its 8-bit true-colour twin, so its texture must be too (a 24 x 10 image becomes
// 32 x 16). Before, ILU refused to scale palette and 16-bit images.
TEST(TextureImageLayouts, LoadLikeTheirTrueColourTwin)
{
    struct Case
    {
        const char* file;
        const char* twin;
    };
    const Case cases[] = {
        {"stripes-palette.png", "stripes.png"},   {"stripes-rgb16.png", "stripes.png"},
        {"stripes-interlaced.png", "stripes.png"}, {"stripes-palette.tga", "stripes.png"},
        {"stripes-palette-rle.tga", "stripes.png"}, {"stripes-palette.bmp", "stripes.png"},
        {"stripes-palette8.bmp", "stripes.png"},   {"stripes-rle8.bmp", "stripes.png"},
        {"stripes-os2.bmp", "stripes.png"},        {"stripes-alpha-palette.png", "stripes-alpha.png"},
        {"halves-1bit.bmp", "halves-bw.png"},      {"greys-grey.png", "greys.png"},
        {"greys-grey16.png", "greys.png"},         {"greys-grey.tga", "greys.png"},
    };
    for (const Case& c : cases)
    {
        const auto texture = TextureFromBytes(ImageBytes(c.file));
        const auto twin = TextureFromBytes(ImageBytes(c.twin));
        const Size size = SizeOf(*texture);
        EXPECT_EQ(size.width, 32u) << c.file;
        EXPECT_EQ(size.height, 16u) << c.file;
        EXPECT_EQ(Level0(*texture), Level0(*twin)) << c.file;
    }
}

// Layouts that ImageMagick, Pillow and netpbm write and DevIL misreads or does not know: BMP with
// the 12-, 108- and 124-byte info headers, run-length BMP of rows 1 and 2 pixels wide, 16-bit BMP
// behind the 40-byte header, grey-and-alpha and 16-bit true-colour TGA, TGA colour maps of 15- and
// 16-bit entries, TGA with a colour map its pixels do not use, 16-bit SGI, CMYK and YCCK JPEG. At
// power-of-two sizes nothing is scaled, so each texture holds exactly the pixels Pillow decodes from
// the file (pillow/*.tga, make-pillow-images.py), in the loader's row order: alpha from the bit
// fields, 5- and 6-bit fields widened as Pillow does, the high byte of 16-bit samples. Pillow's
// pixels are stored as 32-bit TGA, which DevIL reads itself, so gamma correction must agree too.
// JPEG colours come from a conversion of our own, within a few steps of Pillow's; gamma correction
// would magnify those steps in dark colours, so they are compared without it.
TEST(TextureImageLayouts, LoadWithThePixelsPillowDecodes)
{
    using P = Placement;
    struct Case
    {
        const char* file;
        Placement placement;
        int tolerance = 0; // per channel
    };
    const Case cases[] = {
        {"leaf-v5.bmp", P::RowsFromBottom},
        {"leaf-v4.bmp", P::RowsFromBottom},
        {"leaf-v5-alpha.bmp", P::RowsFromBottom},
        {"leaf-v4-alpha.bmp", P::RowsFromBottom},
        {"leaf-v5-alpha-topdown.bmp", P::RowsFromTop},
        {"leaf-v5-bgrx.bmp", P::RowsFromBottom},
        {"leaf-v5-rgb565.bmp", P::RowsFromBottom},
        {"leaf-v5-rgb555.bmp", P::RowsFromBottom},
        {"leaf-rgb565.bmp", P::RowsFromBottom},
        {"leaf-rgb555.bmp", P::RowsFromBottom},
        {"leaf-palette-v5.bmp", P::RowsFromBottom},
        {"leaf-palette-v4.bmp", P::RowsFromBottom},
        {"leaf-palette-v5-topdown.bmp", P::RowsFromTop},
        {"leaf-palette16-v5.bmp", P::RowsFromBottom},
        {"leaf-bilevel-v4.bmp", P::RowsFromBottom},
        {"leaf-rle8-v5.bmp", P::RowsFromBottom},
        {"leaf-rle8-v4.bmp", P::RowsFromBottom},
        {"ramp1-rle8-v5.bmp", P::RowsFromBottom},
        {"ramp2-rle8.bmp", P::RowsFromBottom},
        {"ramp1-rle4.bmp", P::RowsFromBottom},
        {"ramp2-rle4.bmp", P::RowsFromBottom},
        {"tiny-os2-1.bmp", P::RowsFromBottom},
        {"tiny-os2-2.bmp", P::RowsFromBottom},
        {"tiny-os2-4.bmp", P::RowsFromBottom},
        {"tiny-os2-1-netpbm.bmp", P::RowsFromBottom},
        {"tiny-os2-2-netpbm.bmp", P::RowsFromBottom},
        {"tiny-os2-4-netpbm.bmp", P::RowsFromBottom},
        {"tiny-os2-bilevel.bmp", P::RowsFromBottom},
        {"tiny-os2-bilevel-netpbm.bmp", P::RowsFromBottom},
        {"leaf-la.tga", P::RowsFromBottom},
        {"leaf-la-topleft.tga", P::RowsFromTop},
        {"leaf-la-rle.tga", P::RowsFromBottom},
        {"leaf-la-rle-topleft.tga", P::RowsFromTop},
        {"leaf-la-map.tga", P::RowsFromBottom},
        {"leaf-rgb-rle-map.tga", P::RowsFromBottom},
        {"leaf-rgb16.tga", P::RowsFromBottom},
        {"leaf-rgb16-rle.tga", P::RowsFromBottom},
        {"leaf-map16.tga", P::RowsFromBottom},
        {"leaf-map16-rle.tga", P::RowsFromBottom},
        {"leaf-map15.tga", P::RowsFromBottom},
        {"leaf-map24.tga", P::RowsFromBottom},
        {"leaf-map24-first.tga", P::RowsFromBottom},
        {"leaf16.sgi", P::Mirrored},
        {"leaf16-rle.sgi", P::Mirrored},
        {"leaf16-grey-rle.sgi", P::Mirrored},
        {"leaf-ycck.jpg", P::RowsFromTop, 3},
        {"leaf-cmyk.jpg", P::RowsFromTop, 3},
    };
    for (const Case& c : cases)
        for (const bool gammaCorrect : {false, true})
        {
            if (gammaCorrect && c.tolerance > 0)
                continue;
            boost::shared_ptr<Orvelin::API::Plant::Texture> texture;
            try
            {
                texture = TextureFromBytes(ImageBytes(c.file), false, gammaCorrect);
            }
            catch (const std::exception& e)
            {
                ADD_FAILURE() << c.file << ": " << e.what();
                continue;
            }
            const std::string pillowFile = std::string("pillow/") + c.file + ".tga";
            const auto pillow = TextureFromBytes(ImageBytes(pillowFile), false, gammaCorrect);
            const Size size = SizeOf(*texture), pillowSize = SizeOf(*pillow);
            ASSERT_EQ(size.width, pillowSize.width) << c.file;
            ASSERT_EQ(size.height, pillowSize.height) << c.file;
            const std::vector<Rgba> pixels = Level0(*texture);
            const std::vector<Rgba> expected = Placed(Level0(*pillow), size.width, c.placement);
            if (c.tolerance == 0)
            {
                EXPECT_EQ(pixels, expected) << c.file << " " << gammaCorrect;
                continue;
            }
            int worst = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i)
                worst = std::max({worst, std::abs(pixels[i].r - expected[i].r), std::abs(pixels[i].g - expected[i].g),
                                  std::abs(pixels[i].b - expected[i].b), std::abs(pixels[i].a - expected[i].a)});
            EXPECT_LE(worst, c.tolerance) << c.file;
        }
}

// BMP bit fields in the layouts Pillow does not read (bitfields/*.bmp, make-bitfield-images.py),
// behind the 40-byte header (masks after it, no alpha) and the 108- and 124-byte ones (masks and
// alpha inside): each field is taken by its mask and widened by v x 255 / (2^n - 1), truncating,
// whatever its width; bits outside every mask are not read. The expected pixels are worked out by
// hand from the field values the script packs, in the file's row order (2 x 2: nothing is scaled).
// DevIL shifted them instead (240 for full 4-bit intensity, 248 for 5 bits) and lost green under
// 10-10-10.
TEST(TextureImageLayouts, BmpBitFieldsWidenEachFieldByItsMask)
{
    struct Patch
    {
        std::size_t offset;
        std::uint32_t value;
    };
    struct Case
    {
        const char* what;
        const char* file;
        std::vector<Patch> patches;
        std::vector<Rgba> pixels;
    };
    const Rgba white{255, 255, 255, 255};
    // 10-bit 1023, 512, 341 and 682; 20-bit 2^19; 6-bit 32 and 31; 5-bit 16, 8 and 1; 4-bit 8.
    const Rgba redHalfGreen{255, 127, 0, 255}, blue{0, 0, 255, 255}, thirds{0, 85, 170, 255};
    const Rgba mid565{131, 129, 65, 255}, mid555{131, 65, 8, 255};
    const Case cases[] = {
        {"10-10-10 in 32 bits, top bits set", "rgb-10-10-10.bmp", {}, {redHalfGreen, white, blue, thirds}},
        {"2-10-10-10 with alpha", "argb-2-10-10-10-v5.bmp", {},
         {{255, 127, 0, 255}, {255, 255, 255, 170}, {0, 0, 255, 85}, {0, 85, 170, 0}}},
        {"a 20-bit field", "rgb-20-6-6.bmp", {}, {{255, 255, 0, 255}, {127, 129, 125, 255}, {0, 4, 4, 255}, blue}},
        {"5-6-5 with red and blue swapped", "bgr-5-6-5.bmp", {},
         {white, {255, 0, 0, 255}, mid565, {0, 255, 255, 255}}},
        {"swapped 5-6-5 in the version 5 header", "bgr-5-6-5-v5.bmp", {},
         {white, {255, 0, 0, 255}, mid565, {0, 255, 255, 255}}},
        {"4-4-4 as ffmpeg writes it, top bits set", "rgb-4-4-4.bmp", {},
         {white, {255, 136, 0, 255}, {17, 34, 51, 255}, blue}},
        {"4-4-4-4 with alpha", "argb-4-4-4-4-v4.bmp", {},
         {white, {255, 136, 0, 136}, {17, 34, 51, 17}, {0, 0, 255, 0}}},
        {"1-5-5-5 behind the 40-byte header: the top bit is not read", "rgb-1-5-5-5.bmp", {},
         {white, mid555, {0, 255, 0, 255}, {255, 0, 255, 255}}},
        {"1-5-5-5 with a 1-bit alpha", "argb-1-5-5-5-v5.bmp", {},
         {white, {131, 65, 8, 0}, {0, 255, 0, 255}, {255, 0, 255, 0}}},
        {"an alpha mask with no bit inside the 16-bit pixel", "argb-1-5-5-5-v5.bmp", {{66, 0xFF000000}},
         {white, mid555, {0, 255, 0, 255}, {255, 0, 255, 255}}},
        {"overlapping masks, red on green's bits", "bgr-5-6-5.bmp", {{54, 0x7E0}},
         {white, {0, 0, 0, 255}, {129, 129, 65, 255}, {255, 255, 255, 255}}},
        {"24-bit pixels, red in the low byte, rows padded", "rgb-8-8-8-24bit.bmp", {},
         {{255, 0, 0, 255}, {1, 2, 3, 255}, {0, 128, 255, 255}, {9, 9, 9, 255}}},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> bmp = ImageBytes(std::string("bitfields/") + c.file);
        for (const Patch& patch : c.patches)
            for (int i = 0; i < 4; ++i)
                bmp.at(patch.offset + i) = static_cast<unsigned char>(patch.value >> (8 * i));
        try
        {
            EXPECT_EQ(Level0(*TextureFromBytes(bmp)), c.pixels) << c.what;
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

// Run-length BMP codes of the kinds writers and hand-made files use, on images 1 to 4 pixels wide:
// a run stays in its row (what passes the row's end is dropped, also from an absolute run and
// from runs after a row is full), an end of line starts the next row, a delta moves right and up,
// pixels no code reaches take the palette's first colour, and the bytes may end once the last row
// is full. DevIL carried runs on into the next rows and so lost the last rows of narrow images.
TEST(TextureImageLayouts, RunLengthRowsKeepEveryRunInsideItsRow)
{
    struct Case
    {
        const char* what;
        std::uint32_t bits, width;
        std::vector<unsigned char> codes;
        std::vector<int> indices; // two rows, in the file's order
    };
    const Case cases[] = {
        {"padding runs past the end of each row", 8, 2, {2, 1, 2, 0, 0, 0, 2, 2, 2, 0, 0, 1}, {1, 1, 2, 2}},
        {"a run that fills the last row past its end", 8, 1, {1, 3, 0, 0, 9, 2, 0, 1}, {3, 2}},
        {"an absolute run past the end of its row", 8, 2, {0, 3, 1, 2, 3, 0, 0, 0, 1, 1, 0, 1}, {1, 2, 1, 0}},
        {"runs after a full row, before its end of line", 8, 2, {2, 1, 2, 2, 0, 0, 2, 3, 0, 1}, {1, 1, 3, 3}},
        {"a delta right and up", 8, 4, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 3}},
        {"the end of the bitmap at once", 8, 2, {1, 2, 0, 1}, {2, 0, 0, 0}},
        {"bytes that end with the last row", 8, 2, {2, 1, 0, 0, 2, 2}, {1, 1, 2, 2}},
        {"4-bit runs alternate their two indices", 4, 4, {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1},
         {1, 2, 1, 2, 3, 1, 2, 0}},
        {"a 4-bit padding run past the row", 4, 1, {8, 0x10, 0, 0, 1, 0x30, 7, 0, 0, 1}, {1, 3}},
    };
    const auto colour = [](int index) { return Rgba{index * 20 + 2, index * 20 + 1, index * 20, 255}; };
    for (const Case& c : cases)
    {
        const std::uint32_t colours = 16;
        std::vector<unsigned char> bmp(54 + 4 * colours);
        const auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        put32(10, static_cast<std::uint32_t>(bmp.size()));
        put32(14, 40);
        put32(18, c.width);
        put32(22, 2);
        bmp[26] = 1;
        bmp[28] = static_cast<unsigned char>(c.bits);
        put32(30, c.bits == 8 ? 1 : 2);
        put32(46, colours);
        for (std::uint32_t i = 0; i < colours; ++i)
        {
            const Rgba entry = colour(static_cast<int>(i));
            put32(54 + 4 * i, static_cast<std::uint32_t>(entry.b | entry.g << 8 | entry.r << 16));
        }
        bmp.insert(bmp.end(), c.codes.begin(), c.codes.end());
        std::vector<Rgba> expected;
        for (const int index : c.indices)
            expected.push_back(colour(index));
        EXPECT_EQ(Level0(*TextureFromBytes(bmp)), expected) << c.what;
    }
}

// The twins themselves are right: away from the stripes' edges the scaled texture holds the
// stripes' colours exactly (SGI images are turned upright and mirrored, so their stripes run the
// other way).
TEST(TextureImageLayouts, StripesKeepTheirColours)
{
    struct Case
    {
        const char* file;
        Rgba left, middle, right;
    };
    const Rgba clearGreen{51, 153, 51, 0};
    const Case cases[] = {
        {"stripes.png", red, green, blue},
        {"stripes-alpha.png", red, clearGreen, blue},
        {"stripes.sgi", blue, green, red},
    };
    for (const Case& c : cases)
    {
        const std::vector<Rgba> pixels = Level0(*TextureFromBytes(ImageBytes(c.file)));
        ASSERT_EQ(pixels.size(), 32u * 16u) << c.file;
        for (std::uint32_t y : {0u, 7u, 15u})
        {
            EXPECT_EQ(At(pixels, 32, 5, y), c.left) << c.file;
            EXPECT_EQ(At(pixels, 32, 16, y), c.middle) << c.file;
            EXPECT_EQ(At(pixels, 32, 26, y), c.right) << c.file;
        }
    }
    const std::vector<Rgba> greys = Level0(*TextureFromBytes(ImageBytes("greys-grey.sgi")));
    const std::vector<Rgba> twin = Level0(*TextureFromBytes(ImageBytes("greys.png")));
    for (std::uint32_t x : {5u, 16u, 26u})
        EXPECT_EQ(At(greys, 32, x, 3), At(twin, 32, 31 - x, 3)) << x;
}

// The example of the issue: most texture optimisers write palette PNGs.
TEST(TextureImageLayouts, TwelvePixelPalettePngBecomesSixteen)
{
    const auto texture = TextureFromBytes(ImageBytes("palette12.png"));
    const Size size = SizeOf(*texture);
    EXPECT_EQ(size.width, 16u);
    EXPECT_EQ(size.height, 16u);
    EXPECT_EQ(texture->GetNumMipmapLevels(), 5u);
    const std::vector<Rgba> pixels = Level0(*texture);
    for (std::uint32_t y = 0; y < 16; ++y)
    {
        EXPECT_EQ(At(pixels, 16, 0, y), red) << y;
        EXPECT_EQ(At(pixels, 16, 15, y), blue) << y;
    }
}

// DevIL's BMP decoder leaves the pixels that run-length data skips as it finds them in memory;
// they must come out as the palette's first colour, whatever the heap held before.
TEST(TextureImageLayouts, PixelsSkippedByRunLengthDataTakeTheFirstPaletteColour)
{
    std::vector<unsigned char> bmp = ImageBytes("stripes-rle8.bmp");
    bmp[46] = 4; // 4 palette colours
    bmp[47] = bmp[48] = bmp[49] = 0;
    const std::size_t data = bmp[10] | std::size_t(bmp[11]) << 8 | std::size_t(bmp[12]) << 16;
    bmp.resize(data);
    bmp.insert(bmp.end(), {0, 1}); // the end-of-bitmap code at once
    const Rgba first{bmp[56], bmp[55], bmp[54], 255};
    // A freed block of the image's size full of other indices, for the allocator to hand out next.
    volatile unsigned char* used = static_cast<unsigned char*>(std::malloc(24 * 10));
    for (std::size_t i = 0; i < 24 * 10; ++i)
        used[i] = 0xAB;
    std::free(const_cast<unsigned char*>(used));
    for (const Rgba& pixel : Level0(*TextureFromBytes(bmp)))
        ASSERT_EQ(pixel, first);
}

// A progressive JPEG holds the same coefficients as the baseline one, in several scans.
TEST(TextureImageLayouts, ProgressiveJpegDecodesLikeBaseline)
{
    EXPECT_EQ(Level0(*TextureFromBytes(ImageBytes("halves-progressive.jpg"))),
              Level0(*TextureFromBytes(ImageBytes("halves.jpg"))));
}

// PNG and JPEG are now decoded by libpng and libjpeg, BMP, TGA and SGI by DevIL behind checks;
// every fixture DevIL decoded and scaled on its own comes out with the same pixels, with and
// without gamma correction. Layouts DevIL misreads (those with Pillow's pixels beside them) are
// held to Pillow's pixels instead.
TEST(TextureImageDecoders, PixelsMatchDevilsOwnDecoders)
{
    std::size_t compared = 0;
    for (const std::string& name : ImageFixtureNames())
        for (const bool gammaCorrect : {false, true})
        {
            if (std::ifstream(ImageFixture("pillow/" + name + ".tga")))
                continue;
            const std::vector<unsigned char> bytes = ImageBytes(name);
            std::vector<Rgba> expected;
            if (!DevilTexture(bytes, gammaCorrect, expected))
                continue;
            EXPECT_EQ(Level0(*TextureFromBytes(bytes, false, gammaCorrect)), expected) << name << " " << gammaCorrect;
            ++compared;
        }
    // Every format, also 16-bit, palette, grey, interlaced and progressive files at power-of-two
    // sizes, and true colour and grey at other sizes.
    EXPECT_GE(compared, 2u * 26);
}
