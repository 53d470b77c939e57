// Construction of a tree model end to end with the fake evaluator: calibration, levels of detail,
// maximum model error and keys, then the saved model loaded back with the same levels and keys.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gspt/LineTree.h"
#include "gspt/Model.h"
#include "gspt/ModelFile.h"
#include "gspt/PointTree.h"
#include "support/SyntheticPlant.h"

namespace Orvelin { namespace Gspt { namespace Data { namespace {

using Testing::FakeConstructionEvaluator;
using Testing::CapturedOutput;
using EllipsoidTree = PointTree<PointPrimitives::Ellipsoid>;

constexpr int LineCount = 24;
constexpr unsigned LeafCount = 48;

LineTree& LinesOf(Model& model) { return dynamic_cast<LineTree&>(ModelTestAccess::Trees(model)[0]); }
EllipsoidTree& LeavesOf(Model& model) { return dynamic_cast<EllipsoidTree&>(ModelTestAccess::Trees(model)[1]); }

std::string TmpPath(const std::string& name)
{
    return std::string(ARBOR_TEST_TMP) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           name;
}
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

float BoxHeight(const IModel& model)
{
    const auto box = model.GetBoundingBox();
    return box.GetMax()[2].GetValue() - box.GetMin()[2].GetValue();
}

// Keys run from the highest resolution down; their levels never fall.
void ExpectKeyOrder(const LodKeys& keys)
{
    for (std::size_t i = 1; i < keys.size(); ++i)
    {
        EXPECT_LT(keys[i].resolution.GetValue(), keys[i - 1].resolution.GetValue()) << i;
        EXPECT_GE(keys[i].level, keys[i - 1].level) << i;
    }
}

void ExpectSameKeys(const LodKeys& expected, const LodKeys& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].resolution.GetValue(), actual[i].resolution.GetValue()) << i;
        EXPECT_EQ(expected[i].level, actual[i].level) << i;
    }
}

// After the analysis a line node is shown from levelLow up to levelHigh (as pixel sizes): the
// nodes a merge replaced end where the merged node begins, and no interval runs backwards.
void CheckLineLevels(const LineLodNode& node, std::vector<std::string>& faults)
{
    if (node.GetLevelHigh() >= 0.0f && node.GetLevelLow() > node.GetLevelHigh())
        faults.push_back("line interval runs backwards: " + std::to_string(node.GetLevelLow()) + " > " +
                         std::to_string(node.GetLevelHigh()));
    for (const LineLodNode& child : node.GetChildren())
    {
        if (child.GetLevelHigh() != node.GetLevelLow())
            faults.push_back("replaced line ends at " + std::to_string(child.GetLevelHigh()) +
                             ", its merged line begins at " + std::to_string(node.GetLevelLow()));
        CheckLineLevels(child, faults);
    }
    if (node.GetBranches())
        for (const LineLodNode& branch : *node.GetBranches())
            CheckLineLevels(branch, faults);
}

std::vector<std::string> LineLevelFaults(const LineTree& tree)
{
    std::vector<std::string> faults;
    for (const LineLodNode& node : *tree.GetRoot()->GetBranches())
        CheckLineLevels(node, faults);
    return faults;
}

// The cluster levels of the leaves follow one another without gap or overlap: each level's nodes
// are shown from their error up to their levelLow, where the next level's nodes begin; the
// coarsest level stays open (levelLow -1).
std::vector<std::string> LeafLevelFaults(const EllipsoidTree& tree)
{
    std::map<float, std::set<float>> endsByStart;
    for (const auto& node : tree.GetNodes())
        endsByStart[node.GetError()].insert(node.GetLevelLow());
    std::vector<std::string> faults;
    for (auto level = endsByStart.begin(); level != endsByStart.end(); ++level)
    {
        const auto next = std::next(level);
        const float expectedEnd = next == endsByStart.end() ? -1.0f : next->first;
        if (level->second != std::set<float>{expectedEnd})
            faults.push_back("cluster level from " + std::to_string(level->first) + " does not end at " +
                             std::to_string(expectedEnd));
    }
    return faults;
}

// Every step of the construction, checked as it leaves the model.
TEST(EndToEnd, ConstructionStepsLeaveCalibratedLevelsAndKeys)
{
    CapturedOutput quiet;
    FakeConstructionEvaluator evaluator;
    auto model = Testing::MakeSyntheticModel(LineCount, LeafCount);
    ASSERT_EQ(model->CountNodes(), unsigned(LineCount) + LeafCount);

    model->CalibratePrimitives();
    // Lines: the scale of the grid 3^(i/50) nearest the fake minimum, 3^(10/50).
    for (const LineLodNode* node : LinesOf(*model).GetActiveNodes())
        EXPECT_NEAR(node->GetLine().GetShapeScale(), std::pow(3.0f, 0.2f), 1e-4f);
    // Leaves: extents are the fitted ones times the scale the search chose, close to the minimum.
    for (const auto& node : LeavesOf(*model).GetNodes())
    {
        const auto& e = node.GetPrimitive();
        const float scale = e.GetExtents()[0].GetValue() / e.GetInitialExtents()[0].GetValue();
        EXPECT_NEAR(scale, Testing::BestShapeScale, 0.05f);
        EXPECT_EQ(e.GetSamples(), nullptr);
    }

    model->BuildLod();
    // 48 leaves cluster into 48, 12, 3 and 1 clusters: levels 1, 4, 16 and 48.
    const LodKeys& leafKeys = LeavesOf(*model).GetLodKeys();
    ASSERT_EQ(leafKeys.size(), 5u);
    EXPECT_EQ(leafKeys.back().level, 48.0f);
    EXPECT_GT(LinesOf(*model).GetLodKeys().size(), 1u);
    EXPECT_GE(model->GetMaxLevel(), 48.0f);
    EXPECT_EQ(model->CountNodes(), unsigned(LineCount) + LeafCount);
    const std::vector<float> built = model->GetLevels();
    EXPECT_TRUE(std::is_sorted(built.begin(), built.end()));
    EXPECT_EQ(built.back(), model->GetMaxLevel());
    EXPECT_EQ(LeafLevelFaults(LeavesOf(*model)), std::vector<std::string>());

    model->SetMaxModelErrorForHeight(200.0f);
    // The fake metric at level 0: resolution x ErrorPerResolution.
    EXPECT_FLOAT_EQ(model->GetMaxModelError(), 200.0f / BoxHeight(*model) * Testing::ErrorPerResolution);
    const LodKeys& keys = model->GetLodKeys();
    ASSERT_GT(keys.size(), 2u);
    EXPECT_EQ(keys.front().level, 0.0f);
    ExpectKeyOrder(keys);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_FLOAT_EQ(keys[i].level, 1.0f / keys[i].resolution.GetValue());
    // Levels are pixel sizes now: the highest is the largest converted level.
    const std::vector<float> converted = model->GetLevels();
    EXPECT_TRUE(std::is_sorted(converted.begin(), converted.end()));
    EXPECT_EQ(converted.back(), model->GetMaxLevel());
    EXPECT_LT(model->GetMaxLevel(), 48.0f);
    EXPECT_EQ(LineLevelFaults(LinesOf(*model)), std::vector<std::string>());
    EXPECT_EQ(LeafLevelFaults(LeavesOf(*model)), std::vector<std::string>());
}

// Slot 10 on a built model: a new error re-runs the analysis on the same levels.
TEST(EndToEnd, NewMaximumModelErrorKeepsLevelsAndKeys)
{
    auto model = Testing::BuildSyntheticModel();
    const std::vector<float> levels = model->GetLevels();
    const LodKeys keys = model->GetLodKeys();
    const float maxLevel = model->GetMaxLevel();
    {
        CapturedOutput quiet;
        FakeConstructionEvaluator evaluator;
        model->SetMaxModelError(0.125f);
    }
    EXPECT_EQ(model->GetMaxModelError(), 0.125f);
    EXPECT_EQ(model->GetLevels(), levels);
    ExpectSameKeys(keys, model->GetLodKeys());
    EXPECT_EQ(model->GetMaxLevel(), maxLevel);
}

// The constructed model survives both archive kinds unchanged.
TEST(EndToEnd, SavedModelLoadsWithTheSameLevelsAndKeys)
{
    auto model = Testing::BuildSyntheticModel();
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = TmpPath(binary ? "model.gspt" : "model-text.gspt");
        SaveModel(model.get(), Wide(path), binary);
        bool isBinary = !binary;
        ASSERT_TRUE(IsModelFile(Wide(path), isBinary));
        EXPECT_EQ(isBinary, binary);

        const std::unique_ptr<IModel> loadedModel = LoadModelFile(Wide(path));
        auto* loaded = dynamic_cast<Model*>(loadedModel.get());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetLevels(), model->GetLevels());
        ExpectSameKeys(model->GetLodKeys(), loaded->GetLodKeys());
        EXPECT_EQ(loaded->GetMaxLevel(), model->GetMaxLevel());
        EXPECT_EQ(loaded->GetMaxModelError(), model->GetMaxModelError());
        EXPECT_EQ(loaded->CountNodes(), model->CountNodes());
        ASSERT_EQ(loaded->GetTrees().size(), 2u);
        ExpectSameKeys(LinesOf(*model).GetLodKeys(), LinesOf(*loaded).GetLodKeys());
        ExpectSameKeys(LeavesOf(*model).GetLodKeys(), LeavesOf(*loaded).GetLodKeys());
        EXPECT_EQ(LeavesOf(*loaded).GetNodes().size(), LeavesOf(*model).GetNodes().size());
        EXPECT_EQ(loaded->GetMeshesEnd() - loaded->GetMeshesBegin(), 3);
        EXPECT_EQ(loaded->GetActiveTrees().size(), 2u);
        EXPECT_EQ(loaded->GetBoundingBox().GetMin(), model->GetBoundingBox().GetMin());
        EXPECT_EQ(loaded->GetBoundingBox().GetMax(), model->GetBoundingBox().GetMax());
        for (float r : {1000.0f, 50.0f, 3.0f, 0.5f})
            EXPECT_EQ(loaded->GetLevel(r), model->GetLevel(r)) << r;
    }
}

// The analysis turns the tree levels into pixel sizes once per model, also across files: a model
// saved after its analysis keeps its levels when analysed again after loading, and one saved
// before its first analysis is converted when it is analysed after loading.
TEST(EndToEnd, AnalysisConvertsTheLevelsOncePerModelAcrossSaving)
{
    struct Analysed
    {
        std::vector<float> levels;
        LodKeys keys;
        float maxLevel;
    };
    const auto state = [](const Model& m) { return Analysed{m.GetLevels(), m.GetLodKeys(), m.GetMaxLevel()}; };
    const auto expectSame = [](const Analysed& expected, const Model& m) {
        EXPECT_EQ(m.GetLevels(), expected.levels);
        ExpectSameKeys(expected.keys, m.GetLodKeys());
        EXPECT_EQ(m.GetMaxLevel(), expected.maxLevel);
    };
    const auto saveAndLoad = [](Model& m, const std::string& name, bool binary) {
        const std::string path = TmpPath(name);
        SaveModel(&m, Wide(path), binary);
        std::unique_ptr<IModel> loaded = LoadModelFile(Wide(path));
        auto* model = dynamic_cast<Model*>(loaded.get());
        EXPECT_NE(model, nullptr);
        loaded.release();
        return std::unique_ptr<Model>(model);
    };
    const auto analyse = [](Model& m) {
        CapturedOutput quiet;
        FakeConstructionEvaluator evaluator;
        m.SetMaxModelErrorForHeight(200.0f);
    };

    // Built and analysed, then saved.
    auto built = Testing::BuildSyntheticModel();
    const Analysed once = state(*built);
    // Built, saved before the first analysis, analysed in memory.
    std::unique_ptr<Model> unanalysed;
    {
        CapturedOutput quiet;
        FakeConstructionEvaluator evaluator;
        unanalysed = Testing::MakeSyntheticModel();
        unanalysed->CalibratePrimitives();
        unanalysed->BuildLod();
    }
    ASSERT_TRUE(unanalysed->GetLodKeys().empty());
    std::vector<Analysed> fromFiles;

    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        auto loaded = saveAndLoad(*built, binary ? "analysed.gspt" : "analysed-text.gspt", binary);
        ASSERT_NE(loaded, nullptr);
        analyse(*loaded);
        expectSame(once, *loaded);
        auto again = saveAndLoad(*loaded, binary ? "reanalysed.gspt" : "reanalysed-text.gspt", binary);
        ASSERT_NE(again, nullptr);
        expectSame(once, *again);

        auto loadedFirst = saveAndLoad(*unanalysed, binary ? "unanalysed.gspt" : "unanalysed-text.gspt", binary);
        ASSERT_NE(loadedFirst, nullptr);
        analyse(*loadedFirst);
        EXPECT_LT(loadedFirst->GetMaxLevel(), 48.0f) << "the levels are pixel sizes now";
        analyse(*loadedFirst);
        auto reloaded = saveAndLoad(*loadedFirst, binary ? "unanalysed-then.gspt" : "unanalysed-then-text.gspt", binary);
        ASSERT_NE(reloaded, nullptr);
        const Analysed converted = state(*reloaded);
        analyse(*reloaded);
        expectSame(converted, *reloaded);
        expectSame(converted, *loadedFirst);
        fromFiles.push_back(converted);
    }
    // Analysed in memory instead, the model ends where the loaded ones did.
    analyse(*unanalysed);
    for (const Analysed& loaded : fromFiles)
        expectSame(loaded, *unanalysed);
}

}}}} // namespace Orvelin::Gspt::Data
