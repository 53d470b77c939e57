/*
 * Tests model loading, model queries, views and instances through their handle functions. Fake
 * readers append to the shared `calls` log, so each test can check which readers were tried, in
 * what order, at which file position and with which variant flag. One reader fails on purpose
 * after building meshes and format data, so a test can check that a failed load frees them. Other
 * tests cover the level-0 bounding box, index checks on models and variants, view parameters and
 * instance matrices. `ModelTest` clears the log and creates a fresh view before each test.
 */
#include "plant/Dispatcher.h"
#include "plant/Handles.h"
#include "plant/Instance.h"
#include "plant/Model.h"
#include "plant/Texture.h"

#include "PlantTestFiles.h"

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant;
using PlantTest::BytesFile;
using PlantTest::LoadWithReaders;
using PlantTest::MeshAt;

namespace {

// What the fake readers saw, in call order.
std::vector<std::string> calls;

// Logs the position before reading one byte and leaves the file moved. A later log entry still
// showing "at 0" therefore proves the loader rewound the file between steps.
bool Accepts(Assets::File& file, const char* name, bool answer)
{
    calls.push_back(std::string("test ") + name + " at " + std::to_string(file.GetPosition()));
    unsigned char byte;
    file.Read(&byte, 1); // a test that reads and leaves the position moved
    return answer;
}

// Reads the whole file, so a later read that logs position 0 proves the loader rewound the file
// again.
void ReadAll(const ReaderCall& call, const char* name)
{
    calls.push_back(std::string("read ") + name + " at " + std::to_string(call.file.GetPosition()) + " flag " +
                    std::to_string(call.variantFlag));
    std::vector<unsigned char> bytes(call.file.GetLength());
    call.file.Read(bytes.data(), call.file.GetLength());
}

bool RejectA(Assets::File& f) { return Accepts(f, "A", false); }
bool AcceptB(Assets::File& f) { return Accepts(f, "B", true); }
bool AcceptC(Assets::File& f) { return Accepts(f, "C", true); }
void ReadB(const ReaderCall& c)
{
    ReadAll(c, "B");
    // Gives the variant one level holding one mesh.
    c.variant.push_back({MeshAt({{0, 0, 0}, {1, 1, 2}})});
}
void ReadC(const ReaderCall& c) { ReadAll(c, "C"); }

// Counts its live instances.
class Data : public FileFormatSpecificModelData
{
public:
    // `live` goes up on construction and down on destruction, so a value of 0 after a failed load
    // shows the reader's format data was freed.
    Data() { ++live; }
    ~Data() override { --live; }
    static int live;
};
int Data::live = 0;

// What a failing reader made, to watch it go.
boost::weak_ptr<Mesh> meshOfFailedRead;

// Builds a mesh and format data before throwing, so the test can check that the failed load freed
// both.
void ReadAndFail(const ReaderCall& c)
{
    c.variant.push_back({MeshAt({{0, 0, 0}})});
    // Keeps only a weak reference, so this log alone never keeps the mesh alive.
    meshOfFailedRead = c.variant.back().back();
    c.formatData->reset(new Data);
    throw std::runtime_error("reader failed");
}

class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is global, so it would carry entries from the previous test without this clear.
        calls.clear();
        CreateView(&view);
    }
    void TearDown() override { DestroyView(&view); }

    View* view = nullptr;
};

} // namespace

TEST_F(ModelTest, ReadersAreAskedInOrderFromPositionZero)
{
    auto file = BytesFile({1, 2, 3, 4});
    const ModelHandle model = LoadWithReaders(&view, *file, {{"A", RejectA, ReadC, false}, {"B", AcceptB, ReadB, false},
                                                            {"C", AcceptC, ReadC, false}});
    // A is tested and refuses. B accepts and reads at position 0 with flag 1. C is never tested,
    // because the first reader that accepts wins. With the fourth field false, only one variant is
    // read.
    EXPECT_EQ(calls, (std::vector<std::string>{"test A at 0", "test B at 0", "read B at 0 flag 1"}));
    EXPECT_EQ((*model)->GetVariants().size(), 1u);
    EXPECT_EQ(GetMaxLodLevel(model), 0);
    DestroyModel(model);
}

TEST_F(ModelTest, BothVariantsAreReadFromTheStart)
{
    auto file = BytesFile({1, 2, 3, 4});
    const ModelHandle model = LoadWithReaders(&view, *file, {{"B", AcceptB, ReadB, true}});
    // With the fourth field true, the reader runs a second time with flag 0. Both reads start at
    // 0, even though the first read consumed all four bytes.
    EXPECT_EQ(calls, (std::vector<std::string>{"test B at 0", "read B at 0 flag 1", "read B at 0 flag 0"}));
    EXPECT_EQ((*model)->GetVariants().size(), 2u);
    EXPECT_EQ((*model)->GetVariants()[1].size(), 1u);
    DestroyModel(model);
}

TEST_F(ModelTest, AReaderErrorPassesUnchangedAndLeavesNothingBehind)
{
    auto file = BytesFile({1, 2});
    try
    {
        LoadWithReaders(&view, *file, {{"F", AcceptB, ReadAndFail, true}});
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "reader failed");
    }
    // The reader's format data and meshes went with the model that failed to load.
    EXPECT_EQ(Data::live, 0);
    // The weak pointer expiring shows that nothing still holds the mesh the reader built.
    EXPECT_TRUE(meshOfFailedRead.expired());
}

TEST_F(ModelTest, SystemReadersRefuseUnknownBytesAndAcceptA3dsChunkId)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        bool loads;
    };
    // A single 'M', 'M' followed by 'X', and an empty file are all refused. Any file starting with
    // 'M','M' loads, whatever bytes follow.
    const Case cases[] = {{{'M'}, false}, {{'M', 'X', 0, 0}, false}, {{}, false}, {{'M', 'M'}, true},
                          {{'M', 'M', 0x10, 0, 0, 0}, true}};
    for (const Case& c : cases)
    {
        auto file = BytesFile(c.bytes);
        if (!c.loads)
        {
            try
            {
                LoadModel(&view, PlantTest::TestLoader(), *file);
                ADD_FAILURE() << c.bytes.size() << " bytes loaded";
            }
            catch (const std::invalid_argument& e)
            {
                EXPECT_STREQ(e.what(), "unknown file format");
            }
            continue;
        }
        const ModelHandle model = LoadModel(&view, PlantTest::TestLoader(), *file);
        // A loaded model with no levels reports -1. Its box stays at the empty start values, with
        // min at FLT_MAX and max at -FLT_MAX.
        EXPECT_EQ(GetMaxLodLevel(model), -1);
        EXPECT_EQ((*model)->GetVariants().size(), 1u);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_EQ(GetBoundingBoxMin(model, axis), FLT_MAX);
            EXPECT_EQ(GetBoundingBoxMax(model, axis), -FLT_MAX);
        }
        EXPECT_THROW(GetNumMeshes(model, 0), std::out_of_range);
        DestroyModel(model);
    }
}

namespace {

std::vector<std::vector<float>> boxPoints;

void ReadBoxPoints(const ReaderCall& c)
{
    c.variant.push_back({MeshAt(boxPoints)});
    // This far point sits at level 1, so the box must ignore it.
    c.variant.push_back({MeshAt({{1000, 1000, 1000}})}); // level 1 does not count
}

} // namespace

TEST_F(ModelTest, BoundingBoxOfLevelZeroIsHalfOpen)
{
    const float denormal = std::nextafter(0.0f, 1.0f);
    struct Case
    {
        std::vector<std::vector<float>> points;
        float min[3], max[3];
    };
    // Max is the next float above the largest coordinate. Example: points (-2,5,0) and (3,-1,0)
    // give min (-2,-1,0) and max (nextafter(3), nextafter(5), smallest denormal). NaN is skipped,
    // so an axis holding only NaN keeps its empty start values. Infinity stays infinite.
    const Case cases[] = {
        {{{1, 0, 0}}, {1, 0, 0}, {std::nextafter(1.0f, 2.0f), denormal, denormal}},
        {{{-2, 5, 0}, {3, -1, 0}}, {-2, -1, 0}, {std::nextafter(3.0f, 4.0f), std::nextafter(5.0f, 6.0f), denormal}},
        {{{-2, -3, -0.0f}}, {-2, -3, -0.0f}, {std::nextafter(-2.0f, 0.0f), std::nextafter(-3.0f, 0.0f), denormal}},
        {{{NAN, 1, INFINITY}}, {FLT_MAX, 1, FLT_MAX}, {-FLT_MAX, std::nextafter(1.0f, 2.0f), INFINITY}},
    };
    for (const Case& c : cases)
    {
        boxPoints = c.points;
        auto file = BytesFile({0});
        const ModelHandle model = LoadWithReaders(&view, *file, {{"B", AcceptB, ReadBoxPoints, false}});
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_EQ(GetBoundingBoxMin(model, axis), c.min[axis]) << axis;
            EXPECT_EQ(GetBoundingBoxMax(model, axis), c.max[axis]) << axis;
        }
        // Only axes 0 to 2 are valid.
        EXPECT_THROW(GetBoundingBoxMin(model, 3), std::out_of_range);
        DestroyModel(model);
    }
}

namespace {

boost::shared_ptr<Texture> sharedTexture;

void ReadTexturedLevels(const ReaderCall& c)
{
    std::vector<PixelRgba> pixel(1, PixelRgba{1, 2, 3, 4});
    // The global also holds the texture, so it outlives the model.
    sharedTexture.reset(
        new Texture(std::make_unique<TextureData>(std::move(pixel), MipmapSize{1, 1}, 9, 0.0f, 0.0f, false, 1.0f)));
    const boost::shared_ptr<Mesh> textured(new Mesh(std::make_unique<MeshData>(
        std::vector<MeshVertex>(1), std::vector<MorphVertex>(), std::vector<Triangle>(), 2, 0, nullptr, nullptr,
        sharedTexture, nullptr, nullptr)));
    const boost::shared_ptr<Mesh> plain = MeshAt({{0, 0, 1}});
    // `plain` is shared by level 0 and level 1.
    c.variant.push_back({textured, plain});
    c.variant.push_back({plain});
}

} // namespace

TEST_F(ModelTest, HandlesAnswerForTheFirstVariantAndCheckIndices)
{
    auto file = BytesFile({0});
    // The file yields two variants, but every handle query below answers for variant 0.
    const ModelHandle model = LoadWithReaders(&view, *file, {{"T", AcceptB, ReadTexturedLevels, true}});
    boost::weak_ptr<Texture> texture = sharedTexture;
    EXPECT_EQ(GetMaxLodLevel(model), 1);
    EXPECT_EQ(GetNumMeshes(model, 0), 2u);
    EXPECT_EQ(GetNumMeshes(model, 1), 1u);
    EXPECT_EQ(GetMesh(model, 0, 0)->GetId(), 2);
    EXPECT_EQ(GetMesh(model, 0, 1), GetMesh(model, 1, 0)) << "one mesh shared by two levels";
    // Level 0 holds {textured, plain} and level 1 holds {plain}. `GetMeshes` lists each distinct
    // mesh once, in order of first appearance.
    EXPECT_EQ((*model)->GetMeshes(0), (std::vector<const Mesh*>{GetMesh(model, 0, 0), GetMesh(model, 1, 0)}));
    EXPECT_THROW(GetNumMeshes(model, 2), std::out_of_range);
    EXPECT_THROW(GetNumMeshes(model, -1), std::out_of_range);
    EXPECT_THROW(GetMesh(model, 1, 1), std::out_of_range);
    EXPECT_THROW(GetMesh(model, 0, 2), std::out_of_range);
    // The variant count and names are global, not per model.
    EXPECT_EQ(GetNumVariants(), 2);
    EXPECT_STREQ(GetVariantName(0), "default");
    EXPECT_STREQ(GetVariantName(1), "leafless");
    EXPECT_THROW(GetVariantName(2), std::out_of_range);
    EXPECT_THROW(GetVariantName(-1), std::out_of_range);

    // Destroying the model leaves a texture that is still held elsewhere alive.
    DestroyModel(model);
    // The model's reference is gone, but the global still holds the texture. Resetting the global
    // then frees it.
    EXPECT_FALSE(texture.expired());
    sharedTexture.reset();
    EXPECT_TRUE(texture.expired());
}

TEST_F(ModelTest, ViewsAndInstances)
{
    // A view has 13 parameters, and each starts at 0.
    float values[13];
    GetViewParameters(&view, values);
    for (float v : values)
        EXPECT_EQ(v, 0.0f);
    for (int i = 0; i < 13; ++i)
        values[i] = float(i) + 0.5f;
    SetViewParameters(&view, values);
    // Index 12 is the viewport height, so it gets 12 + 0.5.
    EXPECT_EQ(view->parameters.viewportHeight, 12.5f);
    // `SetViewParameters` points `cell` back at the view pointer itself.
    EXPECT_EQ(view->cell, &view);
    float back[13];
    GetViewParameters(&view, back);
    EXPECT_EQ(back[9], 9.5f);

    auto file = BytesFile({'M', 'M'});
    const ModelHandle model = LoadModel(&view, PlantTest::TestLoader(), *file);
    const float position[3] = {1, 2, 3};
    // Places the instance at (1,2,3) with rotation 0 and scale 2. So matrix[12], the x
    // translation, is 1, and matrix[0] is 2.
    const InstanceHandle placed = CreateInstanceAt(model, position, 0.0f, 2.0f);
    float matrix[16];
    GetInstanceMatrix(placed, matrix);
    EXPECT_EQ(matrix[12], 1.0f);
    EXPECT_EQ(matrix[0], 2.0f);
    EXPECT_EQ(GetInstanceScale(placed), 2.0f);
    EXPECT_EQ(GetInstanceModel(placed), model);
    matrix[0] = matrix[5] = matrix[10] = -4.0f;
    SetInstanceMatrix(placed, matrix);
    // A diagonal of -4 reads back as scale 4, since the scale is a magnitude.
    EXPECT_FLOAT_EQ(GetInstanceScale(placed), 4.0f);
    const InstanceHandle copied = CreateInstance(model, matrix);
    EXPECT_EQ(GetInstanceModel(copied), model);
    // An instance can return its own handle.
    EXPECT_EQ((*copied)->GetHandle(), copied);
    DestroyInstance(placed);
    DestroyInstance(copied);
    DestroyModel(model);
}
