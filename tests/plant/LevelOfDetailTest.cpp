#include "plant/Dispatcher.h"
#include "plant/Handles.h"
#include "plant/LevelOfDetail.h"
#include "plant/Model.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
