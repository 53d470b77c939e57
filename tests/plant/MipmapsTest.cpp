/*
 * Tests the mipmap builder: the Mitchell–Netravali filter, the per-axis weight tables, the axis
 * resampler and the level chains that TextureData holds once built. The weight tables come from a
 * power-of-two builder and a general one that must agree, and the resampler has a vectorised form
 * and a reference form. Pixels are four bytes compared with memcmp. Images have straight or
 * premultiplied alpha, and premultiplied chains must keep colour at or below alpha. Most checks
 * compare the fast paths against the reference arithmetic byte for byte on random images made from
 * fixed seeds.
 */
#include "plant/Mipmaps.h"
#include "plant/Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

using namespace Orvelin::API::Plant;

namespace {

std::vector<PixelRgba> Filled(std::uint32_t w, std::uint32_t h, PixelRgba p)
{
    return std::vector<PixelRgba>(std::size_t(w) * h, p);
}

TextureData MakeTexture(std::vector<PixelRgba> pixels, std::uint32_t w, std::uint32_t h, bool premultiplied)
{
    // Id 7, both 0.0f arguments zero and gamma 1; only the pixels, the size and the alpha kind
    // vary.
    return TextureData(std::move(pixels), {w, h}, 7, 0.0f, 0.0f, premultiplied, 1.0f);
}

std::vector<std::int32_t> WeightsOf(const AxisWeights& weights, std::size_t k)
{
    const AxisWeights::Output& o = weights.outputs[k];
    // Output k's integer weights are the slice of the shared weight list that starts at its
    // weightOffset and is count long.
    return {weights.weights.begin() + o.weightOffset, weights.weights.begin() + o.weightOffset + o.count};
}

bool operator==(const PixelRgba& a, const PixelRgba& b)
{
    // Compares all four channel bytes at once.
    return std::memcmp(&a, &b, 4) == 0;
}

} // namespace

TEST(TextureFilter, MitchellNetravaliValues)
{
    const TextureFilter filter;
    // Single precision with cancellation in the polynomials: a few units of 1e-7.
    EXPECT_NEAR(filter.Evaluate(0.0f), 8.0 / 9.0, 1e-6);
    EXPECT_NEAR(filter.Evaluate(0.5f), 77.0 / 144.0, 1e-6);
    EXPECT_NEAR(filter.Evaluate(-0.5f), 77.0 / 144.0, 1e-6);
    EXPECT_NEAR(filter.Evaluate(1.0f), 1.0 / 18.0, 1e-6);
    EXPECT_NEAR(filter.Evaluate(1.5f), -5.0 / 144.0, 1e-6);
    // The support is 2, so the filter is zero from |x| = 2 on, and it is even: -0.5 gives the same
    // value as 0.5.
    EXPECT_EQ(filter.Evaluate(2.0f), 0.0f);
    EXPECT_EQ(filter.GetSupport(), 2.0f);
}

TEST(AxisWeights, HalvingTableAndBorderWindow)
{
    const TextureFilter filter;
    const AxisWeights weights = AxisWeightsPowerOfTwo(16, 8, filter);
    ASSERT_EQ(weights.outputs.size(), 8u);
    // Interior output K reads source pixels 2K - 3 ... 2K + 4.
    EXPECT_EQ(weights.outputs[3].first, 3u);
    // The interior weights are symmetric about the two source pixels 2K and 2K + 1, here 6 and 7.
    EXPECT_EQ(WeightsOf(weights, 3), (std::vector<std::int32_t>{-4, -6, 65, 199, 199, 65, -6, -4}));
    // At K = 0 the window is cut to pixels 0 ... 4; at the last output to 11 ... 15.
    EXPECT_EQ(weights.outputs[0].first, 0u);
    // At a border the window loses the pixels outside the image and keeps the remaining weights as
    // they are. Output 0 drops the leading -4, -6 and 65, which fall on pixels -3 to -1.
    EXPECT_EQ(WeightsOf(weights, 0), (std::vector<std::int32_t>{199, 199, 65, -6, -4}));
    EXPECT_EQ(weights.outputs[7].first, 11u);
    EXPECT_EQ(WeightsOf(weights, 7), (std::vector<std::int32_t>{-4, -6, 65, 199, 199}));
}

TEST(AxisWeights, PowerOfTwoAndGeneralFormsAgree)
{
    const TextureFilter filter;
    // Every power-of-two length up to 4096, against every smaller power-of-two target down to 1,
    // must give the same windows and weights from both builders.
    for (std::uint32_t length = 2; length <= 4096; length *= 2)
        for (std::uint32_t newLength = 1; newLength < length; newLength *= 2)
        {
            SCOPED_TRACE(std::to_string(length) + " -> " + std::to_string(newLength));
            const AxisWeights table = AxisWeightsPowerOfTwo(length, newLength, filter);
            const AxisWeights general = AxisWeightsGeneral(length, newLength, filter);
            ASSERT_EQ(table.outputs.size(), general.outputs.size());
            for (std::size_t k = 0; k < table.outputs.size(); ++k)
            {
                ASSERT_EQ(table.outputs[k].first, general.outputs[k].first) << k;
                ASSERT_EQ(WeightsOf(table, k), WeightsOf(general, k)) << k;
            }
        }
}

TEST(Mipmaps, LevelSizes)
{
    struct Case
    {
        std::uint32_t w, h;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    };
    // Each level halves both sides, rounding down but never below 1, until 1×1: 5×3 gives 2×1,
    // then 1×1. A 1×1 source still gets one more 1×1 level, so every chain has at least two
    // levels, whatever the alpha kind.
    const Case cases[] = {
        {1, 1, {{1, 1}, {1, 1}}},
        {2, 2, {{2, 2}, {1, 1}}},
        {4, 1, {{4, 1}, {2, 1}, {1, 1}}},
        {1, 4, {{1, 4}, {1, 2}, {1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {1024, 512, {{1024, 512}, {512, 256}, {256, 128}, {128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4},
                     {4, 2}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases)
        for (bool premultiplied : {false, true})
        {
            const TextureData texture = MakeTexture(Filled(c.w, c.h, {9, 9, 9, 9}), c.w, c.h, premultiplied);
            ASSERT_EQ(texture.GetNumLevels(), c.sizes.size()) << c.w << "x" << c.h;
            for (std::size_t i = 0; i < c.sizes.size(); ++i)
            {
                const MipmapLevel& level = texture.GetLevel(i);
                EXPECT_EQ(level.width, c.sizes[i].first) << c.w << "x" << c.h << " level " << i;
                EXPECT_EQ(level.height, c.sizes[i].second) << c.w << "x" << c.h << " level " << i;
                EXPECT_EQ(level.pixels.size(), std::size_t(level.width) * level.height);
            }
        }
}

TEST(Mipmaps, OnePixelTextureGetsACopyOfItsPixel)
{
    const PixelRgba p{10, 20, 30, 40};
    // Level 1 of a one-pixel texture holds the same four bytes.
    const TextureData texture = MakeTexture({p}, 1, 1, true);
    ASSERT_EQ(texture.GetNumLevels(), 2u);
    EXPECT_TRUE(texture.GetLevel(1).pixels[0] == p);
}

TEST(Mipmaps, HalvingAStepInBothKinds)
{
    std::vector<PixelRgba> row;
    for (std::uint8_t v : {0, 0, 0, 0, 255, 255, 255, 255})
        row.push_back({v, v, v, v});
    for (bool premultiplied : {false, true})
    {
        const TextureData texture = MakeTexture(row, 8, 1, premultiplied);
        const MipmapLevel& half = texture.GetLevel(1);
        ASSERT_EQ(half.width, 4u);
        // The step from 0 to 255 halves to 0, 27, 228, 255, and the middle values mirror each
        // other (27 + 228 = 255). With colour equal to alpha in every pixel, both alpha kinds give
        // the same bytes.
        const std::uint8_t expected[] = {0, 27, 228, 255};
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(half.pixels[k] == (PixelRgba{expected[k], expected[k], expected[k], expected[k]}))
                << "premultiplied " << premultiplied << " output " << k << ": " << int(half.pixels[k].r);
    }
}

TEST(Mipmaps, ConstantImagesStayConstantAtEveryLevel)
{
    struct Case
    {
        std::uint32_t w, h;
        PixelRgba pixel;
        bool premultiplied;
    };
    // The cases include odd sizes (7×5, 3×9, 33×1), which use the general weights, and
    // straight-alpha pixels whose colour exceeds alpha. A constant image must come back exactly at
    // every level, with no drift of even one unit.
    const Case cases[] = {
        {16, 8, {200, 100, 50, 220}, true}, {7, 5, {200, 100, 50, 220}, true}, {3, 9, {255, 255, 255, 255}, true},
        {16, 8, {10, 250, 128, 3}, false},  {7, 5, {10, 250, 128, 3}, false},  {33, 1, {0, 255, 0, 255}, false},
    };
    for (const Case& c : cases)
    {
        const TextureData texture = MakeTexture(Filled(c.w, c.h, c.pixel), c.w, c.h, c.premultiplied);
        for (std::size_t i = 0; i < texture.GetNumLevels(); ++i)
            for (const PixelRgba& p : texture.GetLevel(i).pixels)
                ASSERT_TRUE(p == c.pixel) << c.w << "x" << c.h << " level " << i;
    }
}

TEST(Mipmaps, PremultipliedColourNeverExceedsAlpha)
{
    // Constant colour with alpha stepping between 255 and just the colour value: the negative
    // lobes pull alpha below the colour next to every edge unless the colour is lowered too.
    const std::uint32_t w = 64, h = 48;
    std::mt19937 random(5);
    std::vector<PixelRgba> pixels(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
        {
            // Makes a checkerboard of 3×5 cells: solid cells have alpha 255 and the others 100 to
            // 109, just at or above the colour's 100.
            const bool solid = ((x / 3) + (y / 5)) % 2 == 0;
            const std::uint8_t a = solid ? 255 : std::uint8_t(100 + random() % 10);
            pixels[y * w + x] = {100, 50, 100, a};
        }
    const TextureData plain = MakeTexture(pixels, w, h, false);
    const TextureData premultiplied = MakeTexture(pixels, w, h, true);
    bool plainOvershoots = false;
    for (std::size_t i = 0; i < plain.GetNumLevels(); ++i)
        for (const PixelRgba& p : plain.GetLevel(i).pixels)
            plainOvershoots = plainOvershoots || p.r > p.a || p.b > p.a;
    // Checks that the straight-alpha chain does overshoot on this image, so the premultiplied
    // check below means something.
    EXPECT_TRUE(plainOvershoots) << "the fixture does not exercise the overshoot";
    for (std::size_t i = 0; i < premultiplied.GetNumLevels(); ++i)
        for (const PixelRgba& p : premultiplied.GetLevel(i).pixels)
            ASSERT_TRUE(p.r <= p.a && p.g <= p.a && p.b <= p.a) << "level " << i;
}

TEST(ResampleImage, OnePixelSourceFillsAndOtherSizesAreRefused)
{
    const PixelRgba p{1, 2, 3, 4};
    const TextureFilter filter;
    // A view over the single pixel p, one wide and one high.
    const PixelView one{reinterpret_cast<const std::uint8_t*>(&p), 1, 1};
    const std::vector<PixelRgba> filled = ResampleImage(one, {1, 1}, filter, false);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_TRUE(filled[0] == p);
    // A one-pixel source may only be resized to 1×1; a 2×1 target, or one of zero width, throws
    // invalid_argument.
    EXPECT_THROW(ResampleImage(one, {2, 1}, filter, false), std::invalid_argument);
    EXPECT_THROW(ResampleImage(one, {0, 1}, filter, false), std::invalid_argument);
}

TEST(TextureData, RefusesBadSizesAndLevels)
{
    std::vector<PixelRgba> pixels(6);
    // The pixel count must match width × height: six pixels fail as 2×2 and as 0×6.
    EXPECT_THROW(MakeTexture(pixels, 2, 2, false), std::invalid_argument);
    EXPECT_THROW(MakeTexture(pixels, 0, 6, false), std::invalid_argument);
    std::vector<PixelRgba> taken(4, PixelRgba{1, 1, 1, 1});
    Texture texture(std::make_unique<TextureData>(std::move(taken), MipmapSize{2, 2}, 3, 0.0f, 0.0f, false, 1.5f));
    // The pixel vector is moved into TextureData, leaving the caller's vector empty.
    EXPECT_TRUE(taken.empty());
    // A 2×2 texture has levels 2×2 and 1×1, so index 2 is out of range for both getters.
    // GetMipmap's count is in pixels, giving 1 for the 1×1 level.
    EXPECT_EQ(texture.GetNumMipmapLevels(), 2u);
    EXPECT_EQ(texture.GetId(), 3);
    EXPECT_EQ(texture.GetGamma(), 1.5f);
    const std::uint8_t* first = nullptr;
    std::size_t count = 0;
    texture.GetMipmap(1, first, count);
    EXPECT_EQ(count, 1u);
    EXPECT_NE(first, nullptr);
    std::uint32_t w = 0, h = 0;
    EXPECT_THROW(texture.GetMipmap(2, first, count), std::out_of_range);
    EXPECT_THROW(texture.GetMipmapSize(2, w, h), std::out_of_range);
}

TEST(ResampleAxis, VectorisedAndReferenceArithmeticAgree)
{
    std::mt19937 random(11);
    const TextureFilter filter;
    const std::uint32_t sides[][2] = {{64, 32}, {37, 18}, {5, 2}, {3, 1}, {2, 1}, {16, 4}, {7, 3}};
    for (const auto& side : sides)
        for (int axis : {0, 1})
            for (bool premultiplied : {false, true})
            {
                const std::uint32_t length = side[0], newLength = side[1], other = 9;
                const std::uint32_t w = axis == 0 ? length : other, h = axis == 0 ? other : length;
                std::vector<PixelRgba> pixels(std::size_t(w) * h);
                for (PixelRgba& p : pixels)
                {
                    // One pixel in three is fully transparent. Premultiplied pixels keep red at or
                    // below alpha, while straight ones get random red and green, blue 255 and
                    // alpha 0.
                    const std::uint8_t a = random() % 3 == 0 ? 0 : std::uint8_t(random());
                    p = premultiplied ? PixelRgba{std::uint8_t(a ? random() % (a + 1u) : 0), 0, a, a}
                                      : PixelRgba{std::uint8_t(random()), std::uint8_t(random()), 255, 0};
                }
                // The table builder is used only when both lengths are powers of two, the same
                // choice the chain reference below makes.
                const AxisWeights weights = IsPowerOfTwo(length) && IsPowerOfTwo(newLength)
                                                ? AxisWeightsPowerOfTwo(length, newLength, filter)
                                                : AxisWeightsGeneral(length, newLength, filter);
                const std::size_t count = std::size_t(newLength) * other;
                std::vector<PixelRgba> fast(count), reference(count);
                const PixelView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), w, h};
                // Both resamplers write newLength × other pixels along the chosen axis, and every
                // byte must match.
                ResampleAxis(view, axis, weights, premultiplied, reinterpret_cast<std::uint8_t*>(fast.data()));
                ResampleAxisReference(view, axis, weights, premultiplied,
                                      reinterpret_cast<std::uint8_t*>(reference.data()));
                for (std::size_t i = 0; i < count; ++i)
                    ASSERT_TRUE(fast[i] == reference[i]) << length << "->" << newLength << " axis " << axis
                                                         << " premultiplied " << premultiplied << " pixel " << i;
            }
}

// Whole chains of images with every channel random (colour at or below alpha for the
// premultiplied kind), against chains made plainly: each level the previous one resampled by
// the reference arithmetic, x first, then y.
TEST(Mipmaps, ChainsMatchTheReferenceArithmetic)
{
    std::mt19937 random(23);
    const TextureFilter filter;
    // Rebuilds one level from the previous one. A 1×1 source is copied into every target pixel;
    // otherwise x is resampled, then y, skipping any axis whose length stays the same. For
    // example, 1×37 to 1×18 resamples only y.
    const auto reference = [&filter](const MipmapLevel& level, MipmapSize size, bool premultiplied) {
        std::vector<PixelRgba> pixels = level.pixels;
        std::uint32_t w = level.width, h = level.height;
        if (w == 1 && h == 1)
            return std::vector<PixelRgba>(std::size_t(size.width) * size.height, pixels[0]);
        for (int axis : {0, 1})
        {
            const std::uint32_t length = axis == 0 ? w : h, newLength = axis == 0 ? size.width : size.height;
            if (newLength == length)
                continue;
            const AxisWeights weights = IsPowerOfTwo(length) && IsPowerOfTwo(newLength)
                                            ? AxisWeightsPowerOfTwo(length, newLength, filter)
                                            : AxisWeightsGeneral(length, newLength, filter);
            std::vector<PixelRgba> next(std::size_t(axis == 0 ? newLength : w) * (axis == 0 ? h : newLength));
            ResampleAxisReference({reinterpret_cast<const std::uint8_t*>(pixels.data()), w, h}, axis, weights,
                                  premultiplied, reinterpret_cast<std::uint8_t*>(next.data()));
            // The second pass must see the size the first pass produced, so the result replaces
            // pixels and w or h is updated at once.
            pixels.swap(next);
            (axis == 0 ? w : h) = newLength;
        }
        return pixels;
    };
    const std::uint32_t sizes[][2] = {{128, 64}, {67, 45}, {1, 37}, {256, 3}};
    for (const auto& size : sizes)
        for (bool premultiplied : {false, true})
        {
            std::vector<PixelRgba> pixels(std::size_t(size[0]) * size[1]);
            for (PixelRgba& p : pixels)
            {
                const std::uint8_t a = random() % 4 == 0 ? 0 : std::uint8_t(random());
                // Premultiplied colour is drawn from 0 to alpha, so it never exceeds it.
                const auto colour = [&] { return std::uint8_t(premultiplied ? random() % (a + 1u) : random()); };
                p = PixelRgba{colour(), colour(), colour(), a};
            }
            const TextureData texture(std::vector<PixelRgba>(pixels), {size[0], size[1]}, 1, 0.0f, 0.0f,
                                      premultiplied, 1.0f);
            for (std::size_t level = 1; level < texture.GetNumLevels(); ++level)
            {
                const MipmapLevel& previous = texture.GetLevel(level - 1);
                const MipmapLevel& actual = texture.GetLevel(level);
                const std::vector<PixelRgba> expected = reference(previous, {actual.width, actual.height}, premultiplied);
                ASSERT_EQ(expected.size(), actual.pixels.size());
                // Each level must equal the reference bytes exactly, not just closely.
                ASSERT_EQ(0, std::memcmp(expected.data(), actual.pixels.data(), 4 * expected.size()))
                    << size[0] << " x " << size[1] << " premultiplied " << premultiplied << " level " << level;
            }
        }
}

TEST(ResampleImage, WorkingImagesOfEitherKind)
{
    using Orvelin::Base::Image::ImageLinear;
    using Orvelin::Base::Image::PixelRgbaPremultiplied;
    // Alpha steps from 255 to 100 under a constant colour of 100: only the premultiplied kind
    // keeps colour at or below alpha next to the step.
    ImageLinear<PixelRgbaPremultiplied, 2> premultiplied(8, 2);
    ImageLinear<PixelRgba, 2> plain(8, 2);
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 8; ++x)
        {
            const std::uint8_t a = x < 4 ? 255 : 100;
            premultiplied.At(x, y) = PixelRgbaPremultiplied(100, 100, 100, a);
            plain.At(x, y) = PixelRgba{100, 100, 100, a};
        }
    const TextureFilter filter;
    // Each ImageLinear overload returns an image of the same pixel kind as its source and leaves
    // the source as it was.
    const auto p = ResampleImage(premultiplied, {4, 1}, filter);
    const auto q = ResampleImage(plain, {4, 1}, filter);
    ASSERT_EQ(p.GetWidth(), 4u);
    ASSERT_EQ(p.GetHeight(), 1u);
    EXPECT_EQ(premultiplied.GetWidth(), 8u) << "the source changed";
    bool plainAboveAlpha = false;
    for (unsigned x = 0; x < 4; ++x)
    {
        EXPECT_LE(p.At(x, 0).channels[0], p.At(x, 0).GetAlpha()) << x;
        // Alpha is filtered alike in both kinds, so the two results agree on it pixel for pixel.
        EXPECT_EQ(p.At(x, 0).GetAlpha(), q.At(x, 0).a) << x;
        plainAboveAlpha = plainAboveAlpha || q.At(x, 0).r > q.At(x, 0).a;
    }
    EXPECT_TRUE(plainAboveAlpha);
}
