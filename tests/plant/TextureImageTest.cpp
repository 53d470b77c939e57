/*
 * Tests the texture image loader: LoadTextureImage decodes fixture files of several formats into
 * 8-bit RGBA textures with power-of-two sides, a gamma value and optional premultiplication, and
 * ReadPngGamma, NextPowerOfTwo and PowerOfTwoSize are checked on hand-built inputs. Load opens a
 * fixture and passes the loader flags straight through, and ErrorOf turns a failed load into its
 * message. Texture ids come from the process-wide ObjectIdCounter, so the id test resets it before
 * expecting exact numbers.
 */
#include "plant/ObjectIdCounter.h"
#include "plant/Texture.h"
#include "plant/TextureImage.h"

#include "TexturePixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API::Plant;
using Orvelin::API::Plant::Loader::LoadTextureImage;
using Orvelin::API::Plant::Loader::NextPowerOfTwo;
using Orvelin::API::Plant::Loader::ObjectIdCounter;
using Orvelin::API::Plant::Loader::ReadPngGamma;
using PlantTest::Level0;
using PlantTest::Rgba;

namespace {

// The flags keep their order in LoadTextureImage, so a call like Load(name, false, true) turns on
// only gamma correction.
boost::shared_ptr<Texture> Load(const std::string& name, bool premultiply = false, bool gammaCorrect = false,
                                bool premultipliedChain = false)
{
    auto file = PlantTest::OpenFile(PlantTest::ImageFixture(name));
    return LoadTextureImage(*file, premultiply, gammaCorrect, premultipliedChain);
}

// Returns the message of the std::runtime_error a load throws, or an empty string when the load
// succeeds; other exception types are not caught here.
std::string ErrorOf(const std::string& name)
{
    try
    {
        Load(name);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};

} // namespace

// What DevIL makes of each format, pinned: rows from the top for PNG and TGA, from the bottom
// for BMP; SGI comes bottom-up and is then flipped and mirrored.
TEST(LoadTextureImage, RowOrderAndGammaPerFormat)
{
    // The same corner holds alpha 127 in PNG, TGA and BMP but 128 in SGI, so the SGI case needs
    // its own value.
    const Rgba halfWhite{255, 255, 255, 127}, opaqueWhite{255, 255, 255, 255}, sgiWhite{255, 255, 255, 128};
    struct Case
    {
        const char* file;
        std::vector<Rgba> pixels;
        // PNG files report their gAMA chunk scaled by 0.00001, or 1.0 without one, while TGA, BMP
        // and SGI all report 1.9 here.
        float gamma;
    };
    const Case cases[] = {
        {"corners.png", {red, green, blue, halfWhite}, 45455 * 0.00001f},
        {"corners-nogama.png", {red, green, blue, halfWhite}, 1.0f},
        {"corners-gamma100.png", {red, green, blue, halfWhite}, 1.0f},
        {"corners.tga", {red, green, blue, halfWhite}, 1.9f},
        {"corners.bmp", {blue, opaqueWhite, red, green}, 1.9f},
        {"corners.sgi", {green, red, sgiWhite, blue}, 1.9f},
    };
    for (const Case& c : cases)
    {
        const boost::shared_ptr<Texture> texture = Load(c.file);
        std::uint32_t w = 0, h = 0;
        texture->GetMipmapSize(0, w, h);
        EXPECT_EQ(w, 2u) << c.file;
        EXPECT_EQ(h, 2u) << c.file;
        EXPECT_EQ(Level0(*texture), c.pixels) << c.file;
        EXPECT_EQ(texture->GetGamma(), c.gamma) << c.file;
    }
}

TEST(LoadTextureImage, PixelLayoutsBecomeEightBitRgba)
{
    struct Case
    {
        const char* file;
        Rgba pixel;
    };
    const Case cases[] = {
        {"palette.png", {128, 64, 200, 255}},
        {"grey.png", {100, 100, 100, 255}},
        {"grey-alpha.png", {127, 127, 127, 64}},
        {"rgba16.png", {128, 64, 204, 127}}, // the high byte of each 16-bit sample
        {"rgb16-high-bytes.png", {0, 127, 255, 255}}, // 0x00FF, 0x7F80, 0xFF00: not the nearest values
    };
    for (const Case& c : cases)
        EXPECT_EQ(Level0(*Load(c.file)), std::vector<Rgba>(2, c.pixel)) << c.file;
}

TEST(LoadTextureImage, SidesGrowToPowersOfTwo)
{
    struct Case
    {
        const char* file;
        std::uint32_t w, h;
        std::size_t levels;
    };
    // Each side grows on its own: 640x480 becomes 1024x512, with 11 levels from halving the longer
    // side 1024 down to 1, and 3x1 becomes 4x1 with levels 4, 2 and 1.
    const Case cases[] = {{"640x480.png", 1024, 512, 11}, {"3x1.png", 4, 1, 3}, {"grey128.png", 4, 4, 3}};
    for (const Case& c : cases)
    {
        const boost::shared_ptr<Texture> texture = Load(c.file);
        std::uint32_t w = 0, h = 0;
        texture->GetMipmapSize(0, w, h);
        EXPECT_EQ(w, c.w) << c.file;
        EXPECT_EQ(h, c.h) << c.file;
        EXPECT_EQ(texture->GetNumMipmapLevels(), c.levels) << c.file;
    }
    // A constant image stays constant through the scaling.
    for (const Rgba& p : Level0(*Load("3x1.png")))
        EXPECT_EQ(p, (Rgba{90, 90, 90, 255}));
}

TEST(LoadTextureImage, GammaCorrectionSkipsPng)
{
    // DevIL hands PNG samples over as stored, whatever the gAMA chunk says; the value only
    // becomes the texture's gamma.
    for (const char* name : {"grey128.png", "grey128-gamma100.png"})
        for (bool gammaCorrect : {false, true})
            EXPECT_EQ(Level0(*Load(name, false, gammaCorrect))[0], (Rgba{128, 128, 128, 255})) << name;
    // Without correction the 128 sample stays exact, and with it only the red channel is checked
    // against the curve while alpha must stay 255.
    EXPECT_EQ(Load("grey128-gamma100.png")->GetGamma(), 1.0f);
    const Rgba tgaPlain = Level0(*Load("grey128.tga", false, false))[0];
    const Rgba tgaCorrected = Level0(*Load("grey128.tga", false, true))[0];
    EXPECT_EQ(tgaPlain, (Rgba{128, 128, 128, 255}));
    // 255 * (128 / 255)^2.2
    EXPECT_NEAR(tgaCorrected.r, 56, 1);
    EXPECT_EQ(tgaCorrected.a, 255);
    const Rgba jpegPlain = Level0(*Load("grey128.jpg", false, false))[0];
    const Rgba jpegCorrected = Level0(*Load("grey128.jpg", false, true))[0];
    // JPEG decoding is lossy, so both values get a tolerance of one.
    EXPECT_NEAR(jpegPlain.r, 128, 1);
    EXPECT_NEAR(jpegCorrected.r, 56, 1);
}

TEST(LoadTextureImage, JpegRowsStartAtTheTop)
{
    // The fixture is red on one half and blue on the other; a red first pixel and a blue last one
    // show the rows were not flipped.
    const std::vector<Rgba> pixels = Level0(*Load("halves.jpg"));
    ASSERT_EQ(pixels.size(), 256u);
    EXPECT_GT(pixels[0].r, 200);
    EXPECT_LT(pixels[0].b, 50);
    EXPECT_GT(pixels[255].b, 200);
    EXPECT_LT(pixels[255].r, 50);
}

TEST(LoadTextureImage, PremultipliesInSinglePrecision)
{
    // Results match truncation: 7 * 128 / 255 is about 3.51 and gives 3, and 255 * 127 / 255 gives
    // 127. A fully transparent pixel becomes all zero, and an opaque one is unchanged.
    EXPECT_EQ(Level0(*Load("premultiply.png", true)),
              (std::vector<Rgba>{{128, 64, 3, 128}, {0, 0, 0, 0}, {1, 2, 3, 255}, {127, 127, 127, 127}}));
    EXPECT_EQ(Level0(*Load("premultiply.png", false)),
              (std::vector<Rgba>{{255, 128, 7, 128}, {10, 20, 30, 0}, {1, 2, 3, 255}, {255, 255, 255, 127}}));
}

TEST(LoadTextureImage, IdsComeFromTheSharedCounter)
{
    // The counter is shared by every loader, so it is reset first and each expected id depends on
    // the calls before it.
    ObjectIdCounter::Reset();
    EXPECT_EQ(Load("corners.png")->GetId(), 1);
    EXPECT_EQ(ObjectIdCounter::Next(), 2); // a reader taking an id in between
    EXPECT_EQ(Load("corners.tga")->GetId(), 3);
    // A failed decode takes no id, which is why the next successful load gets 4 right after 3.
    EXPECT_EQ(ErrorOf("truncated.png"), "cannot decode texture image");
    EXPECT_EQ(Load("corners.bmp")->GetId(), 4);
}

TEST(LoadTextureImage, UndecodableFilesAreRefused)
{
    // Covers a cut-off file, an empty one and a non-image text file; all three fail with the same
    // message.
    for (const char* name : {"truncated.png", "empty.png", "make-images.sh"})
        EXPECT_EQ(ErrorOf(name), "cannot decode texture image") << name;
}

TEST(ReadPngGamma, WalksChunksWithinTheBytes)
{
    const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Builds a chunk as a big-endian 4-byte length, the 4-character type, the data and four zero
    // CRC bytes, since the reader ignores the CRC.
    auto chunk = [](const char* type, std::vector<std::uint8_t> data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        std::vector<std::uint8_t> bytes{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                        std::uint8_t(n)};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(type[i]));
        for (std::uint8_t b : data)
            bytes.push_back(b);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(0); // CRC, not checked
        return bytes;
    };
    // Prefixes the chunks with the eight-byte signature to form a whole file.
    auto png = [&](std::vector<std::vector<std::uint8_t>> chunks) {
        std::vector<std::uint8_t> bytes = signature;
        for (const auto& c : chunks)
            bytes.insert(bytes.end(), c.begin(), c.end());
        return bytes;
    };
    const std::vector<std::uint8_t> gama45455{0, 0, 0xB1, 0x8F};
    const std::vector<std::uint8_t> gama200000{0, 3, 0x0D, 0x40};
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        float gamma;
    };
    std::vector<std::uint8_t> cutHeader = png({chunk("IHDR", std::vector<std::uint8_t>(13))});
    // The length promises four bytes but only two bytes of the chunk type follow, so the reader
    // must stop at the end of the buffer.
    cutHeader.insert(cutHeader.end(), {0, 0, 0, 4, 'g', 'A'});
    std::vector<std::uint8_t> cutValue = png({chunk("IHDR", std::vector<std::uint8_t>(13))});
    // Here the type is complete but only two of the four gamma bytes exist, so the value must not
    // be read.
    cutValue.insert(cutValue.end(), {0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 0});
    // Every case that finds no complete gAMA, or has a bad or short signature, expects the default
    // 1.0.
    const Case cases[] = {
        {"gAMA after other chunks", png({chunk("IHDR", std::vector<std::uint8_t>(13)), chunk("tEXt", {1, 2, 3}),
                                         chunk("gAMA", gama45455)}),
         45455 * 0.00001f},
        {"first gAMA wins", png({chunk("gAMA", gama200000), chunk("gAMA", gama45455)}), 200000 * 0.00001f},
        {"no gAMA", png({chunk("IHDR", std::vector<std::uint8_t>(13)), chunk("IEND", {})}), 1.0f},
        {"chunk header cut off", cutHeader, 1.0f},
        {"gAMA value cut off", cutValue, 1.0f},
        {"length far past the end", png({{0xFF, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T'}, chunk("gAMA", gama45455)}),
         1.0f},
        {"signature only", signature, 1.0f},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, 1.0f},
        {"shorter than a signature", {0x89, 'P'}, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadPngGamma(c.bytes.data(), c.bytes.size()), c.gamma) << c.what;
}

TEST(NextPowerOfTwo, Table)
{
    // Zero maps to zero and exact powers stay put; 0x80000001 must reach 2^32, which only fits
    // because the result is 64-bit.
    const std::uint64_t cases[][2] = {{0, 0},       {1, 1},       {2, 2},    {3, 4},
                                      {640, 1024},  {1024, 1024}, {1025, 2048},
                                      {0x80000000u, 0x80000000u}, {0x80000001u, 0x100000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(PowerOfTwoSize, GrowsSidesAndRefusesMoreThanTheBudget)
{
    using Orvelin::API::Plant::Loader::PowerOfTwoSize;
    struct Case
    {
        std::int64_t w, h;
        std::uint32_t pw, ph;
        const char* error;
    };
    // The budget is 2^26 pixels, 8192 x 8192, checked after rounding: 8192x8193 becomes
    // 8192x16384, which is 2^27, and 1 x 0x4000001 grows to 2^27 on one side. A side of zero or
    // below counts as an undecodable image, not an oversized one.
    const Case cases[] = {
        {640, 480, 1024, 512, ""},
        {1, 1, 1, 1, ""},
        {8192, 8192, 8192, 8192, ""}, // exactly the budget, 2^26 pixels
        {5000, 7000, 8192, 8192, ""},
        {1, 0x4000000, 1, 0x4000000, ""},
        {8192, 8193, 0, 0, "texture image too large"}, // 8192 x 16384
        {1, 0x4000001, 0, 0, "texture image too large"},
        {16384, 16384, 0, 0, "texture image too large"},
        {65535, 65535, 0, 0, "texture image too large"},
        {0x80000000LL, 0x80000000LL, 0, 0, "texture image too large"}, // 2^62 pixels: must not wrap to 0
        {0x7FFFFFFFFFFFFFFFLL, 1, 0, 0, "texture image too large"},
        {0, 5, 0, 0, "cannot decode texture image"},
        {5, -1, 0, 0, "cannot decode texture image"},
    };
    for (const Case& c : cases)
    {
        try
        {
            // A case with an error string expects this call to throw; if it returns instead, the
            // empty-string check below fails.
            const MipmapSize size = PowerOfTwoSize(c.w, c.h);
            EXPECT_STREQ(c.error, "") << c.w << "x" << c.h;
            EXPECT_EQ(size.width, c.pw);
            EXPECT_EQ(size.height, c.ph);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.error) << c.w << "x" << c.h;
        }
    }
}
