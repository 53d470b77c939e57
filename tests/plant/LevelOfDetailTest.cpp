#include "plant/Dispatcher.h"
#include "plant/Handles.h"
#include "plant/LevelOfDetail.h"
#include "plant/Model.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;

namespace {

// The model the reader makes: levels copies of one mesh spanning z = 0 ... 2, and a lodBase.
int levels = 0;
std::int32_t base = 0;

bool Accept(Assets::File&) { return true; }
void Read(const ReaderCall& c)
{
    const boost::shared_ptr<Mesh> mesh = PlantTest::MeshAt({{0, 0, 0}, {0, 0, 2}});
    for (int i = 0; i < levels; ++i)
        c.variant.push_back({mesh});
    *c.lodBase = base;
}

class LevelOfDetailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateView(&view);
        float values[13] = {};
        values[12] = 600.0f; // viewport height
        SetViewParameters(&view, values);
    }
    void TearDown() override
    {
        if (instance)
            DestroyInstance(instance);
        if (model)
            DestroyModel(model);
        DestroyView(&view);
    }

    void Load(int levelCount, std::int32_t lodBase)
    {
        levels = levelCount;
        base = lodBase;
        auto file = PlantTest::BytesFile({0});
        model = PlantTest::LoadWithReaders(&view, *file, {{"lod", Accept, Read, false}});
        const float origin[3] = {0, 0, 0};
        instance = CreateInstanceAt(model, origin, 0.0f, 1.0f);
    }

    float At(float eyeZ, float factor)
    {
        view->parameters.eye[2] = eyeZ;
        return GetInstanceLodLevel(instance, factor);
    }

    View* view = nullptr;
    ModelHandle model = nullptr;
    InstanceHandle instance = nullptr;
};

} // namespace

TEST(InvLn2, IsTheSinglePrecisionQuotient)
{
    EXPECT_EQ(InvLn2, 1.0f / static_cast<float>(std::log(2.0)));
    EXPECT_FLOAT_EQ(InvLn2, 1.442695f);
}

TEST_F(LevelOfDetailTest, DescribedExample)
{
    // Eye 1200 units above the model's top (z 2): d = 1200, so the factor no longer counts,
    // h = 2 x 600 / 1200 = 1 and the value is log2(2 x 100 / 1).
    Load(10, 100);
    const float maxZ = GetBoundingBoxMax(model, 2);
    const float value = At(1200.0f + maxZ, 1.0f);
    EXPECT_NEAR(value, std::log2(200.0), 1e-5);
    EXPECT_EQ(value, 0x1.e934fp+2f) << std::hexfloat << value; // 7.64385..., pinned bit for bit
    EXPECT_EQ(At(1200.0f + maxZ, 5.0f), value);
}

TEST_F(LevelOfDetailTest, ClampsAndShortCuts)
{
    struct Case
    {
        const char* what;
        int levels;
        std::int32_t lodBase;
        float eyeZ, factor, expected;
    };
    const Case cases[] = {
        {"one level, near", 1, 100, 3.0f, 1.0f, 0.0f},
        {"one level, far", 1, 100, 1e6f, 1.0f, 0.0f},
        {"near clamps to 0", 10, 100, 2.5f, 1.0f, 0.0f},
        {"far clamps to the last level", 10, 100, 1e7f, 1.0f, 9.0f},
        {"two levels never above 1", 2, 100, 1e7f, 1.0f, 1.0f},
        {"lodBase 0 gives level 0", 10, 0, 1e7f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Load(c.levels, c.lodBase);
        EXPECT_EQ(At(c.eyeZ, c.factor), c.expected) << c.what;
        DestroyInstance(instance);
        DestroyModel(model);
        instance = nullptr;
        model = nullptr;
    }
}

TEST_F(LevelOfDetailTest, EyeInsideTheModelHeightUsesTheSmallestDistance)
{
    Load(40, 1000000);
    // Both eyes are less than 0.01 above the model's top: d = 0.01 for both.
    const float inside = At(1.0f, 1.0f);
    EXPECT_EQ(At(2.005f, 1.0f), inside);
    EXPECT_GT(inside, 0.0f);
    EXPECT_GT(At(3.0f, 1.0f), inside) << "farther away, coarser";
}

TEST_F(LevelOfDetailTest, FactorFadesOutWithDistance)
{
    Load(30, 1000);
    // Near the eye the factor scales the size: twice the factor, one level finer.
    EXPECT_NEAR(At(12.0f, 1.0f) - At(12.0f, 2.0f), 0.99, 0.02);
    // A negative factor near the eye makes the size negative: the logarithm is NaN.
    EXPECT_TRUE(std::isnan(At(12.0f, -1.0f)));
    // From 1000 units on only the size on screen counts.
    EXPECT_EQ(At(5000.0f, -1.0f), At(5000.0f, 3.0f));
    EXPECT_FALSE(std::isnan(At(5000.0f, -1.0f)));
}

TEST_F(LevelOfDetailTest, ModelWithoutLevelsGivesNaN)
{
    Load(0, 100);
    EXPECT_TRUE(std::isnan(At(10.0f, 1.0f)));
    EXPECT_TRUE(std::isnan((*model)->GetLodLevel(0, 1.0f)));
    EXPECT_THROW((*model)->GetLodLevel(1, 1.0f), std::out_of_range);
}

namespace {

std::uint32_t BitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Equal bit patterns, or both NaN.
::testing::AssertionResult SameFloat(float expected, float actual)
{
    if (BitsOf(expected) == BitsOf(actual) || (std::isnan(expected) && std::isnan(actual)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected << ", got " << actual;
}

// Level-of-detail selection as described, written out plainly with the library's logarithm.
float ReferenceFromSize(float lodBase, float height, std::size_t levelCount, float size)
{
    const float a = 0.5f / lodBase;
    const float b = height * size;
    const float m = static_cast<float>(static_cast<std::uint32_t>(levelCount - 1));
    float x = -(static_cast<float>(std::log(static_cast<double>(a * b))) * InvLn2);
    if (x > m)
        x = m;
    if (0.0f > x)
        x = 0.0f;
    return x;
}

float Reference(const float eye[3], const float translation[3], float scale, float factor, float viewportHeight,
                float lodBase, float minZ, float maxZ, std::size_t levelCount)
{
    if (levelCount - 1 == 0)
        return 0.0f;
    const float dx = eye[0] - translation[0], dy = eye[1] - translation[1], dz = eye[2] - translation[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz) - maxZ;
    if (0.01f > d)
        d = 0.01f;
    float l = d * 0.001f;
    if (l > 1.0f)
        l = 1.0f;
    const float s = ((1.0f - l) * factor + l) * (viewportHeight / d) * scale;
    return ReferenceFromSize(lodBase, maxZ - minZ, levelCount, s);
}

} // namespace

TEST(LogOfFloat, IsTheLibraryLogarithmBitForBit)
{
    const auto check = [](float x) {
        const float expected = static_cast<float>(std::log(static_cast<double>(x)));
        const float actual = LogOfFloat(x);
        if (BitsOf(expected) == BitsOf(actual) || (std::isnan(expected) && std::isnan(actual)))
            return ::testing::AssertionSuccess();
        return SameFloat(expected, actual) << " at " << std::hexfloat << x;
    };
    // Every 997th bit pattern: all exponents, signs, subnormals, infinities and NaNs.
    for (std::uint64_t bits = 0; bits < (std::uint64_t(1) << 32); bits += 997)
        ASSERT_TRUE(check(FromBits(static_cast<std::uint32_t>(bits))));
    // Around 1, around the table's seams (multiples of 2^17 from 0x3f330000) and the ends.
    for (std::uint32_t centre : {0x3f800000u, 0x3f330000u, 0x3f350000u, 0x3f7e0000u, 0x3fb30000u, 0x00800000u,
                                 0x7f7fffffu, 0x00000001u})
        for (std::uint32_t bits = centre - std::min(centre, 300u); bits < centre + 300u; ++bits)
            ASSERT_TRUE(check(FromBits(bits)));
}

// The estimate's error stays within half its margin (the other half covers the library's error
// of at most a unit in the last place), measured against a logarithm of 64-bit precision at the
// ends and the middle of every table interval, where the reduced argument is largest and smallest.
TEST(LogOfFloat, EstimateStaysWellInsideItsMargin)
{
    for (const std::uint32_t exponent : {1u, 60u, 126u, 127u, 128u, 200u, 254u})
        for (std::uint32_t interval = 0; interval < 128; ++interval)
            for (std::uint32_t offset : {0u, 1u, 17u, 1u << 15, (1u << 16) - 3, (1u << 16) - 1})
            {
                const std::uint32_t mantissa = ((interval << 16) + offset) & 0x7fffffu;
                const float x = FromBits(exponent << 23 | mantissa);
                const LogEstimate estimate = EstimateLogOfFloat(x);
                const long double error = std::fabs(static_cast<long double>(estimate.value) -
                                                    std::log(static_cast<long double>(x)));
                ASSERT_LE(error, estimate.margin / 2) << std::hexfloat << x;
            }
}

TEST(LevelOfDetailField, ValuesMatchTheDescribedComputationBitForBit)
{
    View* view = nullptr;
    CreateView(&view);
    struct LoadedModel
    {
        ModelHandle handle;
        int levels;
        std::int32_t lodBase;
    };
    std::vector<LoadedModel> models;
    for (const auto& shape : {std::pair<int, std::int32_t>{1, 100}, {2, 100}, {4, 50}, {7, 256}, {40, 1000}, {5, 0}, {0, 100}})
    {
        levels = shape.first;
        base = shape.second;
        auto file = PlantTest::BytesFile({0});
        models.push_back({PlantTest::LoadWithReaders(&view, *file, {{"lod", Accept, Read, false}}), shape.first,
                          shape.second});
    }
    // Instances from the eye's feet to far beyond 1000 units, at scales that spread them over
    // every level and both clamped ends.
    std::uint64_t state = 7;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) / 16777216.0f; // [0, 1)
    };
    std::vector<InstanceHandle> instances;
    std::vector<const LoadedModel*> owners;
    for (int i = 0; i < 20000; ++i)
    {
        const LoadedModel& model = models[static_cast<std::size_t>(i) % models.size()];
        const float range = std::pow(10.0f, 4.0f * next() - 1.0f);
        const float position[3] = {range * (2 * next() - 1), range * (2 * next() - 1), range * (next() - 0.5f)};
        instances.push_back(CreateInstanceAt(model.handle, position, 6.28f * next(), std::pow(10.0f, 3 * next() - 1.5f)));
        owners.push_back(&model);
    }
    float parameters[13] = {3, -40, 25, 0, 1, 0, 0, 0, 1, 0.785f, 0.785f, 800, 600};
    SetViewParameters(&view, parameters);
    for (const float factor : {1.0f, 0.3f, 4.0f, -1.0f})
    {
        for (std::size_t i = 0; i < instances.size(); ++i)
        {
            const LoadedModel& model = *owners[i];
            float matrix[16];
            GetInstanceMatrix(instances[i], matrix);
            const float expected = Reference(parameters, matrix + 12, GetInstanceScale(instances[i]), factor,
                                             parameters[12], static_cast<float>(model.lodBase),
                                             GetBoundingBoxMin(model.handle, 2), GetBoundingBoxMax(model.handle, 2),
                                             static_cast<std::size_t>(model.levels));
            ASSERT_TRUE(SameFloat(expected, GetInstanceLodLevel(instances[i], factor))) << "instance " << i;
        }
    }
    // The model form over sizes at and around the ends that need no logarithm: 2 lodBase over the
    // projected height equal to 1 (-0 exactly there) and to 2^(levels), every power of two, and
    // the zero, negative, infinite and NaN sizes.
    for (const LoadedModel& model : models)
    {
        const float height = GetBoundingBoxMax(model.handle, 2) - GetBoundingBoxMin(model.handle, 2);
        std::vector<float> sizes = {0.0f, -0.0f, -1.0f, 1e-45f, std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), std::nanf("")};
        for (int e = -140; e <= 127; ++e)
        {
            const float power = std::ldexp(1.0f, e);
            for (const float size : {power, std::nextafter(power, 0.0f), std::nextafter(power, 1e30f)})
                sizes.push_back(size * static_cast<float>(model.lodBase));
        }
        for (const float size : sizes)
            ASSERT_TRUE(SameFloat(ReferenceFromSize(static_cast<float>(model.lodBase), height,
                                                    static_cast<std::size_t>(model.levels), size),
                                  (*model.handle)->GetLodLevel(0, size)))
                << "size " << std::hexfloat << size << ", " << model.levels << " levels";
    }
    // Where 0.5 / lodBase x height x size is exactly 1 the logarithm is 0 and the value -0.
    const LoadedModel& seven = models[3];
    const float inverseBase = 0.5f / static_cast<float>(seven.lodBase);
    const float height = GetBoundingBoxMax(seven.handle, 2) - GetBoundingBoxMin(seven.handle, 2);
    float unit = 1.0f / (inverseBase * height);
    for (int step = 0; step < 8 && inverseBase * (height * unit) != 1.0f; ++step)
        unit = std::nextafter(unit, inverseBase * (height * unit) < 1.0f ? 1e30f : 0.0f);
    ASSERT_EQ(1.0f, inverseBase * (height * unit));
    EXPECT_EQ(0x80000000u, BitsOf((*seven.handle)->GetLodLevel(0, unit)));
    for (InstanceHandle instance : instances)
        DestroyInstance(instance);
    for (const LoadedModel& model : models)
        DestroyModel(model.handle);
    DestroyView(&view);
}
