// The viewer's arithmetic, title, dialogs and its key and mouse handling, driven through a
// recording window and scripted dialogs (no GL needed).
#include "Gui/FileDialogs.h"
#include "Gui/ViewerApplication.h"
#include "Gui/ViewerMath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

using namespace Orvelin;
using namespace Orvelin::Viewer;

// ---- arithmetic -------------------------------------------------------------------------------

TEST(ViewerMath, FifteenBitGeneratorOfTheClassicRunTime)
{
    // The first five outputs are pinned so that scattered placements repeat from run to run; the
    // loop then checks that each of 100,000 further outputs stays within 0 to 32767.
    Rand15 random;
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(value, random.Next());
    for (int i = 0; i < 100000; ++i)
    {
        const int r = random.Next();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST(ViewerMath, PlacementsStayInsideTheGroundSquare)
{
    // The draws checked are 0, 32767 and the two values either side of its midpoint; 50.0001
    // leaves room for float rounding at the top draw, and an angle may reach the full turn.
    for (int r : {0, 1, 16383, 16384, 32767})
    {
        const float x = RandomCoordinate(r, 50.0f);
        EXPECT_GE(x, -50.0f);
        EXPECT_LE(x, 50.0001f);
        EXPECT_GE(RandomAngle(r), 0.0f);
        EXPECT_LE(RandomAngle(r), 6.2832f);
    }
    EXPECT_FLOAT_EQ(-50.0f, RandomCoordinate(0, 50.0f));
    float m[16];
    // Expects a 4x4 matrix in column-major order: the translation (3, 4) in elements 12 and 13, z
    // unchanged, and the cosine and sine of 0.5 in the upper 2x2 block.
    PlacementMatrix(3.0f, 4.0f, 0.5f, m);
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const float expected[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(expected[i], m[i]) << i;
}

TEST(ViewerMath, CameraDrags)
{
    struct Case
    {
        const char* name;
        int button, dx, dy;
        float distance, zOffset, azimuth, elevation;
    };
    // Every case starts from a fresh camera at distance 3 with no offset, azimuth or elevation.
    // Traced from the expected values: a right drag of 100 down gives 3 * 1.1 = 3.3, and an
    // extreme upward drag stops at 0.03; a middle drag of 10 gives an offset of -1; a left drag of
    // 100 gives an azimuth of 1; -700 gives -7, and fmod keeps the sign of (-7 + 6.28318), giving
    // -0.71682.
    const Case cases[] = {
        {"right 100 down: 1.1 times as far", 2, 0, 100, 3.3f, 0, 0, 0},
        {"right far up: stays in front", 2, 0, -5000, 0.03f, 0, 0, 0},
        {"middle 10 down lowers the scene", 1, 0, 10, 3.0f, -1.0f, 0, 0},
        {"left 100 right turns by 1", 0, 100, 0, 3.0f, 0, 1.0f, 0},
        {"left below zero keeps the sign", 0, -700, 0, 3.0f, 0, static_cast<float>(std::fmod(-7.0 + 6.28318f, 6.28318f)), 0},
        {"left far down: elevation clamped", 0, 0, 100000, 3.0f, 0, 0, 1.4922553f},
        {"left far up: elevation clamped", 0, 0, -100000, 3.0f, 0, 0, -1.4922553f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OrbitCamera camera;
        camera.Drag(c.button, c.dx, c.dy);
        EXPECT_NEAR(c.distance, camera.distance, 1e-5);
        EXPECT_FLOAT_EQ(c.zOffset, camera.zOffset);
        EXPECT_NEAR(c.azimuth, camera.azimuth, 1e-5);
        EXPECT_FLOAT_EQ(c.elevation, camera.elevation);
        float eye[3];
        camera.Eye(eye);
        // Even at the clamped elevations and the smallest distance, the eye position must contain
        // no NaN or infinity.
        for (float e : eye)
            EXPECT_TRUE(std::isfinite(e));
    }
    OrbitCamera camera;
    float eye[3];
    camera.Eye(eye);
    // With no azimuth or elevation, the default eye lies on the y axis at the default distance of
    // 3.
    EXPECT_FLOAT_EQ(0.0f, eye[0]);
    EXPECT_FLOAT_EQ(3.0f, eye[1]);
    EXPECT_FLOAT_EQ(0.0f, eye[2]);
}

TEST(ViewerMath, FieldOfViewFollowsTheWindowShape)
{
    // The horizontal angle is 2 * atan(tan(vertical / 2) * width / height), so a 400x300 window
    // widens it by 4/3; a square window returns the vertical angle unchanged.
    EXPECT_FLOAT_EQ(static_cast<float>(2.0 * std::atan(std::tan(0.7853982f * 0.5) * 4.0 / 3.0)),
                    HorizontalFieldOfView(0.7853982f, 400, 300));
    EXPECT_FLOAT_EQ(0.7853982f, HorizontalFieldOfView(0.7853982f, 300, 300));
}

TEST(ViewerMath, FrameRateOverTheLastSixtyFrames)
{
    FrameTimes times;
    // With no frames recorded the rate is infinite, and the title prints it as "inf".
    EXPECT_TRUE(std::isinf(times.Rate()));
    EXPECT_THAT(TitleText(1, times.Rate()), ::testing::HasSubstr("[inf fps]"));
    times.Add(0.5);
    // The rate is 60 divided by the sum of the kept times, and slots not yet filled count as zero:
    // 60 / 0.5 = 120.
    EXPECT_DOUBLE_EQ(120.0, times.Rate()); // 60 entries, one of 0.5 s
    for (int i = 0; i < 59; ++i)
        times.Add(0.01);
    // 60 / (0.5 + 0.59) = 60 / 1.09, about 55.05 fps.
    EXPECT_NEAR(60.0 / (0.5 + 59 * 0.01), times.Rate(), 1e-9);
    times.Add(0.01); // the 61st frame pushes out the 0.5 s one
    // Sixty frames of 0.01 s now remain: 60 / 0.6 = 100.
    EXPECT_NEAR(100.0, times.Rate(), 1e-9);
    EXPECT_EQ("Greenwarden 2266    [101 instance(s)]   [100 fps]    Use +/- to add or remove plants",
              TitleText(101, times.Rate()));
}

TEST(ViewerMath, CameraDistanceFollowsTheModelHeightOrItsExtentWhenFlat)
{
    struct Case { const char* what; ModelBox box; float size; };
    // The view size is the z extent when it is non-zero (5 - 2 = 3); for a flat box it is the
    // larger of the x and y extents (4); a single point gives 1.
    const Case cases[] = {
        {"standing plant", {{-1, -1, 2}, {1, 1, 5}}, 3.0f},
        {"flat sheet, wider in y", {{-1, -2, 0}, {1, 2, 0}}, 4.0f},
        {"one point", {{0, 0, 0}, {0, 0, 0}}, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.size, c.box.ViewSize()) << c.what;
}

// ---- dialogs ----------------------------------------------------------------------------------

TEST(FileDialogs, FiltersMatchIgnoringCase)
{
    const std::vector<FileFilter>& filters = ModelFilters();
    // The test looks filters up by description, so only the count and the "All Plants" slot are
    // fixed.
    ASSERT_EQ(7u, filters.size());
    EXPECT_EQ("All Plants", filters[kAllPlantsFilter].description);
    struct Case
    {
        const char* path;
        const char* filter;
        bool matches;
    };
    // Matching compares the extension without regard to case. "Txfc" also accepts ".TXFC2" but not
    // ".txf"; in "/x.txf/tree" the dot sits in a folder, so the file has no extension.
    const Case cases[] = {
        {"/x/tree.txfc", "Txfc", true},     {"/x/tree.TXFC2", "Txfc", true},
        {"/x/tree.Txfc2", "All Plants", true}, {"/x/tree.lipf", "All Plants", true},
        {"/x/tree.dae", "DAE", true},       {"/x/tree.gsptb", "GSPT", true},
        {"/x/tree.txf", "Txfc", false},     {"/x.txf/tree", "Txf", false},
        {"/x/tree.rib", "All Plants", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const FileFilter* filter = nullptr;
        for (const FileFilter& f : filters)
            if (f.description == c.filter)
                filter = &f;
        ASSERT_NE(nullptr, filter);
        EXPECT_EQ(c.matches, MatchesFilter(c.path, *filter));
    }
    EXPECT_TRUE(MatchesFilter("scene.RIB", RibFilter()));
}

TEST(FileDialogs, SaveAppendsTheDefaultExtensionOnlyWithoutOne)
{
    // Answers are used one per dialog call, in order; "cancel" stands for the user dismissing the
    // dialog.
    auto dialogs = MakeScriptedFileDialogs(std::vector<std::string>{"/tmp/scene", "/tmp/scene.rib", "/tmp/a.b/scene", "cancel"});
    EXPECT_EQ("/tmp/scene.rib", dialogs->Save(RibFilter(), "rib").value());
    EXPECT_EQ("/tmp/scene.rib", dialogs->Save(RibFilter(), "rib").value());
    // A dot in a folder name does not count as an extension, so ".rib" is still appended.
    EXPECT_EQ("/tmp/a.b/scene.rib", dialogs->Save(RibFilter(), "rib").value());
    EXPECT_FALSE(dialogs->Save(RibFilter(), "rib").has_value());
    EXPECT_FALSE(dialogs->Open(ModelFilters(), kAllPlantsFilter).has_value()); // past the script
}

// ---- the application with a recording window --------------------------------------------------

struct RecordingWindow : ViewerWindow
{
    // The log is owned by the fixture and shared with the window through a reference, so the test
    // can inspect calls after it hands the window over to the application.
    struct Log
    {
        std::vector<std::string> titles;
        int redisplays = 0;
        std::vector<std::pair<int, int>> sizes;
        int fullScreens = 0;
    };
    explicit RecordingWindow(Log& log) : log(log) {}
    void SetTitle(const std::string& title) override { log.titles.push_back(title); }
    void PostRedisplay() override { ++log.redisplays; }
    void Resize(int width, int height) override { log.sizes.emplace_back(width, height); }
    void FullScreen() override { ++log.fullScreens; }
    void SwapBuffers() override {}
    Log& log;
};

// A file the format dispatcher takes for a model without any level (the viewer then works with
// a unit box).
std::string EmptyModelFile(const std::string& name)
{
    const std::string path = std::string(ARBOR_TEST_TMP) + "/" + name;
    // The string is built with an explicit length of 4 because the literal contains NUL bytes;
    // converting the bare literal would stop at the first NUL and write only two bytes.
    std::ofstream(path, std::ios::binary) << std::string("MM\0\0", 4);
    return path;
}

class ViewerApplicationTest : public ::testing::Test
{
protected:
    // With withPath false, argc is 1 and the model path in argv is not passed; the application
    // must then ask the scripted Open dialog for a model.
    void Start(std::vector<std::string> answers = {}, bool withPath = true)
    {
        app.SetWindow(std::make_unique<RecordingWindow>(log));
        app.SetFileDialogs(MakeScriptedFileDialogs(std::move(answers)));
        std::string program = "arborview", model = EmptyModelFile("main.3ds");
        char* argv[] = {program.data(), model.data(), nullptr};
        app.InitScene(withPath ? 2 : 1, argv);
    }

    // Counts the instances whose model equals the given handle; each comparison adds 1 or 0.
    int RunOfModel(API::Plant::ModelHandle model) const
    {
        int count = 0;
        for (auto instance : app.GetInstances())
            count += API::Plant::GetInstanceModel(instance) == model;
        return count;
    }

    ViewerApplication app;
    RecordingWindow::Log log;
};

TEST_F(ViewerApplicationTest, StartsWithOneInstanceOnTheGround)
{
    Start();
    EXPECT_EQ(1, app.GetInstanceCount());
    EXPECT_EQ(500000, app.GetInstanceLimit());
    EXPECT_FLOAT_EQ(1.0f, app.GetHalfSize()); // the unit box's height
    EXPECT_FLOAT_EQ(1.0f, app.GetCamera().distance);
    // Index 9 holds the horizontal angle, which follows the window shape after ReshapeView; index
    // 10 stays at the vertical angle; indices 11 and 12 hold the window size.
    EXPECT_FLOAT_EQ(0.7853982f, app.GetViewValues()[9]);
    EXPECT_FLOAT_EQ(0.7853982f, app.GetViewValues()[10]);
    app.ReshapeView(400, 300);
    EXPECT_FLOAT_EQ(400.0f, app.GetViewValues()[11]);
    EXPECT_FLOAT_EQ(300.0f, app.GetViewValues()[12]);
    EXPECT_FLOAT_EQ(HorizontalFieldOfView(0.7853982f, 400, 300), app.GetViewValues()[9]);
    app.UpdateTitle();
    ASSERT_EQ(1u, log.titles.size());
    EXPECT_THAT(log.titles[0], ::testing::HasSubstr("Greenwarden 2266"));
    EXPECT_THAT(log.titles[0], ::testing::HasSubstr("[1 instance(s)]"));
}

TEST_F(ViewerApplicationTest, PlusAddsAHundredInsideTheGroundSquareUpToTheLimit)
{
    Start();
    app.Keyboard('+');
    EXPECT_EQ(101, app.GetInstanceCount());
    EXPECT_EQ(101u, app.GetInstances().size());
    // Adding instances widens the scene to the 50-unit ground square; each placement stays inside
    // it, on the z = 0 plane.
    EXPECT_FLOAT_EQ(50.0f, app.GetHalfSize());
    for (auto instance : app.GetInstances())
    {
        float m[16];
        API::Plant::GetInstanceMatrix(instance, m);
        ASSERT_LE(std::fabs(m[12]), 50.0f);
        ASSERT_LE(std::fabs(m[13]), 50.0f);
        ASSERT_EQ(0.0f, m[14]);
    }
    EXPECT_EQ(1, log.redisplays);
    app.SetInstanceLimit(101);
    app.Keyboard('+');
    EXPECT_EQ(101, app.GetInstanceCount());
    // At the limit, '+' neither adds instances nor asks for a redraw.
    EXPECT_EQ(1, log.redisplays);
    app.SetInstanceLimit(102); // tested once before adding: the count may pass the limit
    app.Keyboard('+');
    EXPECT_EQ(201, app.GetInstanceCount());
}

TEST_F(ViewerApplicationTest, MinusRemovesAHundredButNeverTheFirst)
{
    Start();
    app.Keyboard('+');
    app.Keyboard('+');
    // New instances go in front of their model's run: the set's first element is the newest.
    const auto first = *app.GetInstances().begin();
    app.Keyboard('-');
    EXPECT_EQ(101, app.GetInstanceCount());
    EXPECT_FLOAT_EQ(50.0f, app.GetHalfSize());
    app.Keyboard('-');
    EXPECT_EQ(1, app.GetInstanceCount());
    EXPECT_EQ(1u, app.GetInstances().size());
    EXPECT_FLOAT_EQ(1.0f, app.GetHalfSize());
    app.Keyboard('-');
    EXPECT_EQ(1, app.GetInstanceCount());
    // Five redraws: one for each '+' and one for each '-', including the last '-', which finds
    // only the first instance left.
    EXPECT_EQ(5, log.redisplays);
    EXPECT_EQ(first, *app.GetInstances().begin());
}

TEST_F(ViewerApplicationTest, ScaleAndFactorKeys)
{
    Start();
    for (char key : std::string("qqa"))
        app.Keyboard(static_cast<unsigned char>(key));
    EXPECT_FLOAT_EQ(1.1f, app.GetGlobalScale());
    for (char key : std::string("sss"))
        app.Keyboard(static_cast<unsigned char>(key));
    // Three presses of 's' lower the level-of-detail factor to 0.7.
    EXPECT_NEAR(0.7f, app.GetLodFactor(), 1e-6);
    app.Keyboard('x'); // ignored, nothing redrawn
    EXPECT_EQ(6, log.redisplays);
}

TEST_F(ViewerApplicationTest, LoadingAFurtherModelAndCancellingIt)
{
    Start({"cancel", EmptyModelFile("extra.3ds"), "/nonexistent/file.3ds"});
    ::testing::internal::CaptureStdout();
    app.Keyboard('l');
    // A cancelled Open reports an error for an empty name and leaves the scene as it was.
    EXPECT_EQ("An error occured: cannot open file ''\n", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(1, app.GetInstanceCount());

    app.Keyboard('l');
    ASSERT_EQ(1u, app.GetExtraModels().size());
    EXPECT_EQ(2, app.GetInstanceCount());
    EXPECT_EQ(1, RunOfModel(app.GetExtraModels()[0]));
    for (auto instance : app.GetInstances())
    {
        float m[16];
        API::Plant::GetInstanceMatrix(instance, m);
        // An extra model gets a single unrotated instance placed within the current half size.
        EXPECT_EQ(1.0f, m[0]); // not rotated
        EXPECT_LE(std::fabs(m[12]), app.GetHalfSize());
    }
    ::testing::internal::CaptureStdout();
    app.Keyboard('l');
    // A path that cannot be opened is reported with a capitalised message, unlike the cancelled
    // case, and adds no instance.
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::StartsWith("An error occured: Cannot open file "));
    EXPECT_EQ(2, app.GetInstanceCount());

    // "+" now adds 100 of each model, each model's instances in one run.
    app.Keyboard('+');
    EXPECT_EQ(202, app.GetInstanceCount());
    EXPECT_EQ(101, RunOfModel(app.GetModel()));
    EXPECT_EQ(101, RunOfModel(app.GetExtraModels()[0]));
}

TEST_F(ViewerApplicationTest, StartWithoutPathAsksAndACancelIsAnError)
{
    try
    {
        Start({"cancel"}, false);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        // Without a path, the cancelled dialog becomes an exception out of InitScene whose message
        // names an empty file.
        EXPECT_STREQ("cannot open file ''", e.what());
    }
}

TEST_F(ViewerApplicationTest, FunctionKeysAndDrags)
{
    Start();
    for (int key : {5, 6, 7, 8, 9})
        app.FunctionKey(key);
    // Keys 5 to 7 set three fixed window sizes and one of keys 8 and 9 switches to full screen;
    // none of them asks for a redraw.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{200, 150}, {400, 300}, {800, 600}}), log.sizes);
    EXPECT_EQ(1, log.fullScreens);
    EXPECT_EQ(0, log.redisplays);
    app.Mouse(2, true, 10, 10);
    app.MouseMotion(10, 110);
    // The right-button drag of 100 pixels down multiplies the starting distance of 1 by 1.1.
    EXPECT_FLOAT_EQ(1.1f, app.GetCamera().distance);
    app.Mouse(2, false, 10, 110);
    // With the button released, motion of 100 to the right turns the azimuth by 1, as a left drag
    // does.
    app.MouseMotion(110, 110); // no button: orbits
    EXPECT_FLOAT_EQ(1.0f, app.GetCamera().azimuth);
    EXPECT_EQ(2, log.redisplays);
}

TEST_F(ViewerApplicationTest, ExportKeyWritesTheSceneNextToItsResources)
{
    // The resources are found from the source tree.
    setenv("RESOURCE_PATH", ARBOR_SOURCE_DIR, 1);
    const std::string folder = std::string(ARBOR_TEST_TMP) + "/export";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Start({"cancel", folder + "/scene"});
    ::testing::internal::CaptureStdout();
    // Cancelling the Save dialog must leave the folder empty and print nothing.
    app.Keyboard('r'); // cancelled: nothing written, nothing printed
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    ::testing::internal::CaptureStdout();
    app.Keyboard('r');
    // The ".rib" extension is appended to the answered name, and the two resource files are copied
    // beside the scene file.
    EXPECT_EQ("Scene export to RenderMan... " + folder + "/scene.rib      Done!\n",
              ::testing::internal::GetCapturedStdout());
    for (const char* name : {"scene.rib", "orvelin.sl", "forest.tiff"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name)) << name;
    EXPECT_EQ(0, log.redisplays);
}

} // namespace
