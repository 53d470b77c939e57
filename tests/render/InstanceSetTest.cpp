// The scene's instance list keeps each model's instances in one run, newest first.
#include "TestModels.h"

#include "render/InstanceSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Orvelin::API;
using namespace RenderTest;

// Both models come from one recipe, yet their handles differ, so Order can tell their instances
// apart by model.
class InstanceSetTest : public ::testing::Test
{
protected:
    InstanceSetTest()
    {
        ModelRecipe recipe = PowerOfTwoLevels(1);
        a = MakeModel(view.handle(), recipe);
        b = MakeModel(view.handle(), recipe);
    }
    // The set is reset before the models are destroyed, so it no longer holds their instances when
    // they go.
    ~InstanceSetTest() override
    {
        set.reset();
        Plant::DestroyModel(a);
        Plant::DestroyModel(b);
    }

    // Adds an instance of model whose x translation is its tag.
    Plant::InstanceHandle Add(ModelHandle model, float tag)
    {
        // Column-major matrix: elements 12 to 14 are the translation, so the tag lands in x and
        // Order reads it back from matrix[12].
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tag, 0, 0, 1};
        Plant::InstanceHandle instance = Plant::CreateInstance(model, matrix);
        set->Add(instance);
        return instance;
    }

    // "A2 A1 B1": model letter and tag of every element in order.
    std::string Order() const
    {
        std::string text;
        for (Plant::InstanceHandle instance : *set)
        {
            float matrix[16];
            Plant::GetInstanceMatrix(instance, matrix);
            if (!text.empty())
                text += ' ';
            // Any instance not of a prints as B; the tests only add instances of the two fixture
            // models.
            text += Plant::GetInstanceModel(instance) == a ? 'A' : 'B';
            text += std::to_string(static_cast<int>(matrix[12]));
        }
        return text;
    }

    TestView view;
    ModelHandle a = nullptr;
    ModelHandle b = nullptr;
    std::unique_ptr<Render::InstanceSet> set = std::make_unique<Render::InstanceSet>();
};

TEST_F(InstanceSetTest, InstancesOfOneModelStayTogetherNewestFirst)
{
    Add(a, 1);
    EXPECT_EQ("A1", Order());
    Add(b, 1);
    Add(a, 2);
    Add(b, 2);
    // b's instances were added between a's, yet a's run stays whole and ahead of b's, each run
    // newest first.
    EXPECT_EQ("A2 A1 B2 B1", Order());
    Add(a, 3);
    EXPECT_EQ("A3 A2 A1 B2 B1", Order());
}

TEST_F(InstanceSetTest, EraseReturnsThePositionOfTheFollowingElement)
{
    Add(a, 1);
    Add(b, 1);
    Add(a, 2);
    // Erasing A1 leaves "A2 B1", and the returned iterator points at B1, the element that followed
    // A1.
    auto next = set->Erase(set->begin() + 1); // A1
    EXPECT_EQ("A2 B1", Order());
    ASSERT_NE(set->end(), next);
    EXPECT_EQ(b, Plant::GetInstanceModel(*next));
    EXPECT_EQ(set->end(), set->Erase(set->begin() + 1)); // the last one
    EXPECT_EQ("A2", Order());
    // Erasing at end() removes nothing and returns end().
    EXPECT_EQ(set->end(), set->Erase(set->end()));
    EXPECT_EQ(1u, set->size());
}

TEST_F(InstanceSetTest, RemovingEveryElementButTheFirstLikeTheMinusKey)
{
    for (int i = 1; i <= 50; ++i)
        Add(a, static_cast<float>(i));
    const Plant::InstanceHandle first = *set->begin();
    auto position = set->begin() + 1;
    int removed = 0;
    // Erasing at one fixed position and taking its result each time walks through all 49 elements
    // after the first. The cap of 100 ends the loop even if Erase never shrank the set.
    while (removed < 100 && set->size() > 1)
    {
        position = set->Erase(position);
        ++removed;
    }
    EXPECT_EQ(49, removed);
    ASSERT_EQ(1u, set->size());
    EXPECT_EQ(first, *set->begin());
}

} // namespace
