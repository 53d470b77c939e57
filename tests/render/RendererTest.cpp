// The instance renderer against a real GL context (Mesa under Xvfb). The same cases run with the
// driver's full OpenGL (GLSL programs) and with OpenGL 1.5 (fixed-function pipeline).
#include "../Base/OpenGL/GlTestContext.h"
#include "TestModels.h"

#include "render/InstanceSet.h"
#include "render/Renderer.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using namespace Orvelin::API;
using namespace RenderTest;

#ifdef ARBOR_GL_VERSION
const char* const kVersion = ARBOR_GL_VERSION;
#else
const char* const kVersion = nullptr;
#endif

const bool registered = (GlTest::UseWindow(kVersion), true);

// Every piece of GL state the renderer touches, by name.
std::map<std::string, double> Snapshot()
{
    std::map<std::string, double> s;
    auto integer = [&](const char* name, GLenum e) {
        GLint v = 0;
        glGetIntegerv(e, &v);
        s[name] = v;
    };
    auto enabled = [&](const char* name, GLenum e) { s[name] = glIsEnabled(e); };
    if (GLEW_VERSION_2_0)
        integer("program", GL_CURRENT_PROGRAM);
    integer("array buffer", GL_ARRAY_BUFFER_BINDING);
    integer("element buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING);
    integer("active texture", GL_ACTIVE_TEXTURE);
    integer("client active texture", GL_CLIENT_ACTIVE_TEXTURE);
    enabled("alpha test", GL_ALPHA_TEST);
    enabled("blend", GL_BLEND);
    enabled("cull face", GL_CULL_FACE);
    enabled("colour material", GL_COLOR_MATERIAL);
    enabled("depth test", GL_DEPTH_TEST);
    enabled("vertex array", GL_VERTEX_ARRAY);
    enabled("normal array", GL_NORMAL_ARRAY);
    enabled("texcoord array", GL_TEXTURE_COORD_ARRAY);
    enabled("colour array", GL_COLOR_ARRAY);
    GLfloat ref = 0;
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    s["alpha ref"] = ref;
    integer("alpha func", GL_ALPHA_TEST_FUNC);
    integer("blend src", GL_BLEND_SRC);
    integer("matrix mode", GL_MATRIX_MODE);
    integer("modelview depth", GL_MODELVIEW_STACK_DEPTH);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    s["current red"] = colour[0];
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < 2; ++unit)
    {
        glActiveTexture(GL_TEXTURE0 + unit);
        const std::string u = " unit " + std::to_string(unit);
        s["texture 2d" + u] = glIsEnabled(GL_TEXTURE_2D);
        GLint binding = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
        s["texture binding" + u] = binding;
    }
    glActiveTexture(static_cast<GLenum>(active));
    if (GLEW_VERSION_2_0)
        for (GLuint index = 0; index < 8; ++index)
        {
            GLint on = 0;
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
            s["attribute array " + std::to_string(index)] = on;
        }
    GLfloat shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    s["shininess"] = shininess;
    return s;
}

// A caller's state far from what the renderer sets.
void UnusualState()
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glAlphaFunc(GL_LESS, 0.25f);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0.25f, 0.5f, 0.75f);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glMaterialf(GL_FRONT, GL_SHININESS, 7.0f);
}

void LookAtSquares()
{
    glViewport(0, 0, GlTest::kWindowSize, GlTest::kWindowSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -2.0f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LIGHT0);
}

std::array<std::uint8_t, 4> PixelAt(int x, int y)
{
    glFinish();
    std::array<std::uint8_t, 4> pixel{};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

std::array<std::uint8_t, 4> CentrePixel()
{
    return PixelAt(GlTest::kWindowSize / 2, GlTest::kWindowSize / 2);
}

// 'r' or 'g' for a pixel where that channel clearly dominates, '0' for an (almost) black one.
char Dominant(const std::array<std::uint8_t, 4>& pixel)
{
    if (pixel[0] > pixel[1] + 100)
        return 'r';
    if (pixel[1] > pixel[0] + 100)
        return 'g';
    return pixel[0] + pixel[1] + pixel[2] < 30 ? '0' : '?';
}

// Destroys the model when the test ends, after the instance sets declared later.
struct OwnedModel
{
    OwnedModel(ModelHandle h) : handle(h) {}
    ~OwnedModel() { Plant::DestroyModel(handle); }
    OwnedModel(const OwnedModel&) = delete;
    operator ModelHandle() const { return handle; }
    ModelHandle handle;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class RendererTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        renderer = new Render::Renderer;
        renderer->Init();
    }
    static void TearDownTestSuite()
    {
        delete renderer;
        renderer = nullptr;
    }

    void SetUp() override { LookAtSquares(); }

    // Primitives the GL generated while the set was drawn; the renderer's own count where the
    // driver has no such query (OpenGL below 3.0).
    std::size_t DrawAndCountTriangles(const Render::InstanceSet& set, float lodFactor = 1.0f, float globalScale = 1.0f)
    {
        if (!GLEW_VERSION_3_0)
        {
            renderer->DrawInstances(set, lodFactor, globalScale);
            return renderer->GetStatistics().triangles;
        }
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        renderer->DrawInstances(set, lodFactor, globalScale);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint primitives = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
        glDeleteQueries(1, &query);
        EXPECT_EQ(renderer->GetStatistics().triangles, primitives);
        return primitives;
    }

    void AddInstances(Render::InstanceSet& set, ModelHandle model, int count)
    {
        for (int i = 0; i < count; ++i)
            set.Add(Plant::CreateInstance(model, kIdentity));
    }

    static Render::Renderer* renderer;
    TestView view;
};

Render::Renderer* RendererTest::renderer = nullptr;

TEST_F(RendererTest, ProgramsExactlyWhenTheDriverHasOpenGl2)
{
    EXPECT_EQ(GLEW_VERSION_2_0 != 0, renderer->AreShadersEnabled());
    EXPECT_EQ(0, renderer->GetRenderMode());
}

TEST_F(RendererTest, EveryDrawLeavesTheCallersStateAsItWas)
{
    OwnedModel plain = MakeModel(view.handle(), PowerOfTwoLevels(2));
    MeshSpec broken;
    broken.reflectivity = false;
    ModelRecipe brokenSpec;
    brokenSpec.levels = {{MakeMesh(MeshSpec()), MakeMesh(broken)}};
    OwnedModel throwing = MakeModel(view.handle(), brokenSpec);
    view.SetEye(0, 0, EyeDistanceForLod(0.5f));

    struct Case
    {
        const char* name;
        ModelHandle model; // null: an empty set
        bool throws;
    };
    const Case cases[] = {{"empty set", nullptr, false}, {"normal set", plain.handle, false}, {"mesh that throws", throwing.handle, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UnusualState();
        const auto before = Snapshot();
        Render::InstanceSet set;
        if (c.model)
            AddInstances(set, c.model, 3);
        auto draw = [&] { renderer->DrawInstances(set, 1.0f, 1.0f); };
        if (c.throws)
        {
            try
            {
                draw();
                ADD_FAILURE() << "no exception";
            }
            catch (const std::logic_error& e)
            {
                EXPECT_STREQ("no reflectivity texture available", e.what());
            }
            EXPECT_EQ(before, Snapshot()) << "DrawModel";
            EXPECT_THROW(renderer->DrawModel(c.model, 0.0f), std::logic_error);
            EXPECT_EQ(before, Snapshot()) << "DrawInstance";
            EXPECT_THROW(renderer->DrawInstance(*set.begin(), 1.0f), std::logic_error);
        }
        else
        {
            draw();
            if (c.model)
            {
                renderer->DrawModel(c.model, 1.0f);
                renderer->DrawInstance(*set.begin(), 1.0f);
            }
        }
        EXPECT_EQ(before, Snapshot());
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

TEST_F(RendererTest, EachInstanceDrawsTheLevelItsDistanceSelects)
{
    OwnedModel model = MakeModel(view.handle(), PowerOfTwoLevels(4)); // levels 0..3
    struct Case
    {
        float lod;      // wanted by the eye distance
        int level;      // drawn
    };
    const Case cases[] = {{0.5f, 0}, {1.5f, 1}, {2.5f, 2}, {3.5f, 3}, {9.0f, 3}};
    Render::InstanceSet set;
    AddInstances(set, model, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lod);
        view.SetEye(EyeDistanceForLod(c.lod), 0, 0);
        EXPECT_EQ(std::size_t{1} << c.level, DrawAndCountTriangles(set));
        EXPECT_EQ(1u, renderer->GetStatistics().drawCalls);
    }
    // The LOD factor scales the size on screen: factor 2 is one level finer.
    view.SetEye(EyeDistanceForLod(2.5f), 0, 0);
    EXPECT_EQ(2u, DrawAndCountTriangles(set, 2.0f));
}

TEST_F(RendererTest, LongRunsAreDrawnInBatchesOf1024)
{
    OwnedModel model = MakeModel(view.handle(), PowerOfTwoLevels(3));
    view.SetEye(EyeDistanceForLod(2.5f), 0, 0);
    struct Case
    {
        int instances;
        std::size_t batches;
    };
    for (const Case& c : {Case{1, 1}, Case{1024, 1}, Case{1025, 2}, Case{2049, 3}})
    {
        SCOPED_TRACE(c.instances);
        Render::InstanceSet set;
        AddInstances(set, model, c.instances);
        EXPECT_EQ(4u * c.instances, DrawAndCountTriangles(set));
        EXPECT_EQ(c.batches, renderer->GetStatistics().batches);
        EXPECT_EQ(static_cast<std::size_t>(c.instances), renderer->GetStatistics().drawCalls);
    }
}

TEST_F(RendererTest, RunsOfSeveralModelsAndModelsWithoutLevels)
{
    OwnedModel a = MakeModel(view.handle(), PowerOfTwoLevels(1));
    OwnedModel b = MakeModel(view.handle(), PowerOfTwoLevels(2));
    OwnedModel empty = MakeModel(view.handle(), ModelRecipe());
    view.SetEye(EyeDistanceForLod(1.5f), 0, 0);
    Render::InstanceSet set;
    AddInstances(set, a, 2);
    AddInstances(set, empty, 3);
    AddInstances(set, b, 2);
    // a: one level of 1 triangle; b: level 1 of 2 triangles; the model without levels draws nothing.
    EXPECT_EQ(2u * 1 + 2u * 2, DrawAndCountTriangles(set));
    EXPECT_EQ(2u, renderer->GetStatistics().batches);
    EXPECT_EQ(3u, renderer->GetStatistics().instancesSkipped);
    renderer->DrawModel(empty, 0.0f);
    }

// Level 0 red full geometry, level 1 a green billboard cloud, both in the cross-fade pass.
ModelRecipe CrossFadeModel()
{
    MeshSpec geometry;
    geometry.triangles = 1;
    geometry.colour = {255, 0, 0, 255};
    geometry.pass = 1;
    MeshSpec cloud;
    cloud.triangles = 2;
    cloud.colour = {0, 255, 0, 255};
    cloud.pass = 1;
    cloud.billboard = true;
    ModelRecipe recipe;
    recipe.levels = {{MakeMesh(geometry), HeightMarker(1.0f)}, {MakeMesh(cloud)}};
    recipe.billboardCloud = true;
    return recipe;
}

TEST_F(RendererTest, BillboardCloudsCrossFadeWithTheFullGeometry)
{
    OwnedModel model = MakeModel(view.handle(), CrossFadeModel());
    Render::InstanceSet set;
    AddInstances(set, model, 1);
    const bool shaders = renderer->AreShadersEnabled();
    struct Case
    {
        float lod;
        std::size_t triangles;        // with programs
        std::size_t trianglesFixed;   // fixed-function: no clouds, one level per instance
        char colour;                  // dominant channel at the centre, with programs
    };
    const Case cases[] = {
        {0.3f, 1, 1, 'r'},  // geometry only
        {0.6f, 3, 1, 'r'},  // both drawn; the cloud still faint (reference 0.7 / 0.33)
        {0.9f, 3, 1, 'g'},  // both drawn; the geometry has faded out (reference 1.25)
        {1.2f, 2, 2, 'g'},  // cloud only
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lod);
        view.SetEye(0, 0, EyeDistanceForLod(c.lod));
        LookAtSquares();
        EXPECT_EQ(shaders ? c.triangles : c.trianglesFixed, DrawAndCountTriangles(set));
        const auto pixel = CentrePixel();
        const char expected = shaders ? c.colour : (c.lod < 1.0f ? 'r' : 'g');
        // The highlight adds some of every channel; the texture's channel dominates.
        const int on = expected == 'r' ? 0 : 1;
        EXPECT_GT(pixel[on], pixel[1 - on] + 100) << int(pixel[0]) << "," << int(pixel[1]);
    }
    // Drawn on its own, the model takes the same road: at 0.9 both levels, the cloud in front
    // (fixed-function: both levels plain, the later one over the first at equal depth).
    LookAtSquares();
    renderer->DrawModel(model, 0.9f);
    const auto pixel = CentrePixel();
    EXPECT_GT(pixel[1], pixel[0] + 100) << int(pixel[0]) << "," << int(pixel[1]);
}

// The alpha references of the cross-fade, seen through texel alphas on either side of them. The
// geometry (red) lies in front of the cloud (green), so the centre shows the geometry wherever
// it passes its test, else the cloud where it passes, else nothing. The mesh program's alpha is
// 1.5 texel alpha against 0.5 / (1 - max((lod - 0.75) 4, 0)), 1.25 at lod 0.9; the cloud's is
// the texel alpha against 0.7 / min((lod - 0.5) 3.3333333, 1).
TEST_F(RendererTest, CrossFadeAlphaReferences)
{
    if (!renderer->AreShadersEnabled())
        GTEST_SKIP() << "the cross-fade needs the programs";
    struct Case
    {
        float lod;
        std::uint8_t geometryAlpha, cloudAlpha;
        char centre;
    };
    const Case cases[] = {
        {0.6f, 255, 255, 'r'}, // geometry at 0.5; the cloud's reference 2.1 lets nothing through
        {0.6f, 0, 255, '0'},
        {0.75f, 76, 204, '0'}, // 1.5 x 0.298 below 0.5; 0.8 below 0.84
        {0.75f, 76, 230, 'g'}, // 0.902 above 0.84
        {0.8f, 102, 0, '0'},   // 1.5 x 0.4 = 0.6 below 0.625
        {0.8f, 115, 0, 'r'},   // 1.5 x 0.451 = 0.676 above 0.625
        {0.9f, 255, 255, 'g'}, // no texel reaches 1.25: the geometry is gone
        {0.9f, 255, 166, '0'}, // 0.651 below 0.7
        {0.9f, 255, 191, 'g'}, // 0.749 above 0.7
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "lod " << c.lod << ", alphas " << int(c.geometryAlpha) << " and "
                                          << int(c.cloudAlpha));
        MeshSpec geometry;
        geometry.colour = {c.geometryAlpha, 0, 0, c.geometryAlpha}; // premultiplied red
        geometry.pass = 1;
        MeshSpec cloud;
        cloud.colour = {0, c.cloudAlpha, 0, c.cloudAlpha};
        cloud.pass = 1;
        cloud.billboard = true;
        cloud.z = -0.2f; // behind the geometry
        ModelRecipe recipe;
        recipe.levels = {{MakeMesh(geometry), HeightMarker(1.0f)}, {MakeMesh(cloud)}};
        recipe.billboardCloud = true;
        OwnedModel model = MakeModel(view.handle(), recipe);
        Render::InstanceSet set;
        AddInstances(set, model, 1);
        view.SetEye(0, 0, EyeDistanceForLod(c.lod));
        LookAtSquares();
        renderer->DrawInstances(set, 1.0f, 1.0f);
        EXPECT_EQ(c.centre, Dominant(CentrePixel()));
    }
}

// Two cloud instances of one batch whose values differ by at most 1e-5 share the first one's
// "uLod"; further apart, each gets its own. The cloud morphs towards a target 10^5 units along x
// by t = 2 fract(uLod) - 1, so a change of d in uLod moves it by 2 10^5 d: the camera follows the
// first instance, and the second (drawn above it) stays in view only with the first one's uLod.
TEST_F(RendererTest, CloudsShareTheMorphOfAValueWithin1e5)
{
    if (!renderer->AreShadersEnabled())
        GTEST_SKIP() << "clouds need the programs";
    const float reach = 1e5f;
    MeshSpec cloud;
    cloud.colour = {0, 255, 0, 255};
    cloud.pass = 1;
    cloud.billboard = true;
    cloud.morphOffset[0] = reach;
    MeshSpec geometry;
    geometry.pass = 1;
    ModelRecipe recipe;
    // A third level keeps values around 1.75 from being clamped to the last level.
    recipe.levels = {{MakeMesh(geometry), HeightMarker(1.0f)}, {MakeMesh(cloud)}, {MakeMesh(cloud)}};
    recipe.billboardCloud = true;
    OwnedModel model = MakeModel(view.handle(), recipe);
    // The eye for the level of detail on the x axis; the instances at y = -0.6 and y = 0.6 + e,
    // where e sets the difference of their values (around 1.75: halfway through the morph).
    const float eyeX = std::sqrt(EyeDistanceForLod(1.75f) * EyeDistanceForLod(1.75f) - 0.36f);
    view.SetEye(eyeX, 0, 0);
    struct Case
    {
        float minDifference, maxDifference;
        bool shared;
    };
    // Within 1e-5 but far enough apart that a uLod of its own would move the second square
    // more than its width; beyond 1e-5 by a few times.
    for (const Case& c : {Case{6e-6f, 9.5e-6f, true}, Case{3e-5f, 1e-4f, false}})
    {
        SCOPED_TRACE(c.shared ? "within 1e-5" : "beyond 1e-5");
        Render::InstanceSet set;
        const float lower[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.6f, 0, 1};
        const Plant::InstanceHandle first = Plant::CreateInstance(model, lower);
        set.Add(first);
        // Search the offset that puts the second value the wanted distance above the first.
        const float firstLod = Plant::GetInstanceLodLevel(first, 1.0f);
        float offset = 0.0f, difference = 0.0f;
        Plant::InstanceHandle second = nullptr;
        for (float step = 1e-5f; step < 1.0f && !(difference > c.minDifference && difference < c.maxDifference);
             step *= 1.1f)
        {
            if (second)
                set.Erase(std::find(set.begin(), set.end(), second));
            offset = step;
            const float upper[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.6f + offset, 0, 1};
            second = Plant::CreateInstance(model, upper);
            set.Add(second);
            difference = Plant::GetInstanceLodLevel(second, 1.0f) - firstLod;
        }
        ASSERT_GT(difference, c.minDifference);
        ASSERT_LT(difference, c.maxDifference);
        ASSERT_GT(firstLod, 1.5f);
        ASSERT_LT(firstLod + difference, 2.0f);
        // Follow the first instance's morph with the camera.
        LookAtSquares();
        const float t = 2.0f * (firstLod - 1.0f) - 1.0f;
        glTranslatef(-t * reach, 0.0f, 0.0f);
        renderer->DrawInstances(set, 1.0f, 1.0f);
        const int column = GlTest::kWindowSize / 2;
        EXPECT_EQ('g', Dominant(PixelAt(column, GlTest::kWindowSize / 4))) << "the first instance";
        EXPECT_EQ(c.shared ? 'g' : '0', Dominant(PixelAt(column, 3 * GlTest::kWindowSize / 4))) << "the second";
    }
}

// All pass-1 meshes of a batch are drawn before its pass-0 meshes, whatever their levels: a
// pass-0 mesh of level 0 covers a pass-1 mesh of level 1 at the same depth (later draws win).
TEST_F(RendererTest, PassOneBeforePassZeroAcrossLevels)
{
    MeshSpec near;
    near.colour = {255, 0, 0, 255};
    near.pass = 0;
    MeshSpec far;
    far.colour = {0, 255, 0, 255};
    far.pass = 1;
    far.z = 1.5f; // the coarser instance stands 1.5 lower: both meshes lie in z = 0
    ModelRecipe recipe;
    recipe.levels = {{MakeMesh(near), HeightMarker(1.0f)}, {MakeMesh(far)}, {MakeMesh(far)}};
    OwnedModel model = MakeModel(view.handle(), recipe);
    view.SetEye(0, 0, EyeDistanceForLod(0.5f));
    Render::InstanceSet set;
    const float lowered[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1.5f, 1};
    const Plant::InstanceHandle fine = Plant::CreateInstance(model, kIdentity);
    const Plant::InstanceHandle coarse = Plant::CreateInstance(model, lowered);
    set.Add(fine);
    set.Add(coarse);
    ASSERT_LT(Plant::GetInstanceLodLevel(fine, 1.0f), 1.0f);
    ASSERT_GT(Plant::GetInstanceLodLevel(coarse, 1.0f), 1.0f);
    LookAtSquares();
    EXPECT_EQ(4u, DrawAndCountTriangles(set)); // two squares of two triangles
    EXPECT_EQ(1u, renderer->GetStatistics().batches);
    EXPECT_EQ('r', Dominant(CentrePixel()));
}

// Screen-space culling: an instance is dropped when the circle of radius instance scale x view
// scale x global scale x the model's largest extent, around its projected position, lies wholly
// outside the square widened to 1.01, or when the whole sphere lies behind the eye. The camera
// looks from z = 2 down at the origin with a 45 degree field of view; the model is 1 unit across.
TEST_F(RendererTest, CullingDropsInstancesOutsideTheView)
{
    OwnedModel model = MakeModel(view.handle(), PowerOfTwoLevels(1)); // one triangle
    view.SetEye(0, 0, 10);
    struct Culling
    {
        ~Culling() { renderer->SetCullingEnabled(false); }
    } restore;
    struct Case
    {
        const char* name;
        float x, y, z, scale, globalScale;
        bool visible;
    };
    const Case cases[] = {
        {"in front", 0, 0, 0, 1, 1, true},
        {"far in front", 0, 0, -50, 1, 1, true},
        {"circle just inside 1.01", 1.827f, 0, 0, 1, 1, true},
        {"circle just outside 1.01", 1.836f, 0, 0, 1, 1, false},
        {"left", -1.836f, 0, 0, 1, 1, false},
        {"above", 0, 1.836f, 0, 1, 1, false},
        {"below", 0, -1.836f, 0, 1, 1, false},
        {"farther out", 3, 0, 0, 1, 1, false},
        {"farther out, scaled up", 3, 0, 0, 3, 1, true},
        {"farther out, global scale", 3, 0, 0, 1, 3, true},
        {"behind the eye", 0, 0, 10, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Render::InstanceSet set;
        const float matrix[16] = {c.scale, 0, 0, 0, 0, c.scale, 0, 0, 0, 0, c.scale, 0, c.x, c.y, c.z, 1};
        set.Add(Plant::CreateInstance(model, matrix));
        renderer->SetCullingEnabled(true);
        EXPECT_TRUE(renderer->IsCullingEnabled());
        EXPECT_EQ(c.visible ? 1u : 0u, DrawAndCountTriangles(set, 1.0f, c.globalScale));
        EXPECT_EQ(c.visible ? 1u : 0u, renderer->GetStatistics().batches);
        EXPECT_EQ(c.visible ? 0u : 1u, renderer->GetStatistics().instancesSkipped);
        // A single instance is culled with the view alone, without the global scale.
        const std::size_t before = renderer->GetStatistics().drawCalls;
        renderer->DrawInstance(*set.begin(), 1.0f);
        const bool visibleAlone = c.visible && c.globalScale == 1.0f;
        EXPECT_EQ(before + (visibleAlone ? 1u : 0u), renderer->GetStatistics().drawCalls);
        // Without culling everything is drawn.
        renderer->SetCullingEnabled(false);
        EXPECT_EQ(1u, DrawAndCountTriangles(set, 1.0f, c.globalScale));
    }
}

TEST_F(RendererTest, MeshFirstDrawnPlainGetsItsMorphBufferWhenDrawnAsCloud)
{
    if (!renderer->AreShadersEnabled())
        GTEST_SKIP() << "clouds need the programs";
    ModelRecipe recipe = CrossFadeModel();
    // The cloud mesh of level 1 is also the one mesh of a model without cloud levels.
    ModelRecipe plainSpec;
    plainSpec.levels = {{recipe.levels[1][0], HeightMarker(1.0f)}};
    OwnedModel plain = MakeModel(view.handle(), plainSpec);
    OwnedModel cloud = MakeModel(view.handle(), recipe);
    Render::InstanceSet set;
    AddInstances(set, plain, 1);
    AddInstances(set, cloud, 1);
    view.SetEye(0, 0, EyeDistanceForLod(1.2f));
    LookAtSquares();
    EXPECT_EQ(4u, DrawAndCountTriangles(set));
    EXPECT_GT(CentrePixel()[1], 100);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RendererTest, ColourTexturesCarryTheOutputGammaOnlyWithoutPrograms)
{
    MeshSpec grey;
    grey.colour = {128, 128, 128, 255};
    grey.shininess = 0.0f; // no highlight on top of the texel
    ModelRecipe recipe;
    recipe.levels = {{MakeMesh(grey), HeightMarker(1.0f)}};
    OwnedModel model = MakeModel(view.handle(), recipe);
    Render::InstanceSet set;
    AddInstances(set, model, 1);
    view.SetEye(0, 0, 10);
    LookAtSquares();
    glDisable(GL_LIGHTING);
    renderer->DrawInstances(set, 1.0f, 1.0f);
    const auto pixel = CentrePixel();
    // Unlit fixed-function drawing shows the uploaded texel: 128 corrected to 186. The programs
    // take the texel unchanged and apply the power to their output, lit head-on by a white
    // light without ambient: (128 / 255)^(1/2.2) is 186 as well. Corrected twice would be 221.
    EXPECT_NEAR(186, pixel[0], 3);
}

TEST_F(RendererTest, OutOfRangeShininessIsClampedNotRefused)
{
    // GL refuses a shininess beyond 128 with GL_INVALID_VALUE and keeps the previous one.
    MeshSpec shiny;
    shiny.shininess = 1000.0f;
    ModelRecipe recipe;
    recipe.levels = {{MakeMesh(shiny), HeightMarker(1.0f)}};
    OwnedModel model = MakeModel(view.handle(), recipe);
    Render::InstanceSet set;
    AddInstances(set, model, 1);
    view.SetEye(0, 0, 10);
    while (glGetError() != GL_NO_ERROR)
    {
    }
    renderer->DrawInstances(set, 1.0f, 1.0f);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

} // namespace
