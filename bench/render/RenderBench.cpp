// DrawInstances + glFinish for fields of 1k to 500k instances of (a) a one-level 2-triangle model
// and (b) a plant with billboard-cloud levels at distances that spread its levels, against the
// floor: the same number of identical minimal draw calls. A third run draws a model whose meshes
// are in no pass, which leaves the CPU-side batch building alone.
#include "TestModels.h"

#include "Base/OpenGL/GlewContext.h"
#include "Base/OpenGL/Program.h"
#include "render/InstanceSet.h"
#include "render/Renderer.h"

#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using namespace Orvelin::API;
using namespace RenderTest;

struct Window
{
    Window()
    {
        int argc = 1;
        char name[] = "bench_render";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
        glutInitWindowSize(256, 256);
        if (glutCreateWindow("bench_render") == 0)
            throw std::runtime_error("cannot create window");
        if (record.Init() != GLEW_OK)
            throw std::runtime_error("cannot initialize GLew");
        renderer.Init();
    }
    // At exit the GL objects are left to the process end.
    ~Window() { glewSetContext(nullptr); }
    Orvelin::Base::OpenGL::ContextRecord record;
    Render::Renderer renderer;
    TestView view;
};

Window& TheWindow()
{
    static Window window;
    return window;
}

void Camera()
{
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 0.1, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, -20, 30, 0, 0, 0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// (b): a plant of 200 triangles at level 0 and billboard clouds of 8, 4 and 2 triangles.
ModelRecipe CloudPlant(std::uint8_t pass)
{
    ModelRecipe recipe;
    const int triangles[] = {200, 8, 4, 2};
    for (int k = 0; k < 4; ++k)
    {
        MeshSpec mesh;
        mesh.triangles = triangles[k];
        mesh.pass = pass;
        mesh.billboard = k > 0;
        recipe.levels.push_back({MakeMesh(mesh)});
    }
    recipe.levels[0].push_back(HeightMarker(1.0f));
    recipe.billboardCloud = true;
    return recipe;
}

ModelRecipe TwoTriangles(std::uint8_t pass)
{
    ModelRecipe recipe;
    MeshSpec mesh;
    mesh.pass = pass;
    recipe.levels = {{MakeMesh(mesh), HeightMarker(1.0f)}};
    return recipe;
}

// Instances on a spiral: distances from the eye at the origin grow from 1 to about 2^5, which
// spreads the cloud plant over lod 0 to 3 (view height 512, lodBase 256: lod = log2(d - 1)).
void Fill(Render::InstanceSet& set, ModelHandle model, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        const float distance = 1.5f + std::exp2(5.0f * t);
        const float angle = static_cast<float>(i) * 2.399963f;
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, distance * std::cos(angle), distance * std::sin(angle), 0, 1};
        set.Add(Plant::CreateInstance(model, m));
    }
}

enum Kind { kTwoTriangles, kCloudPlant, kBatchBuildingOnly, kCloudBatchBuildingOnly };

void DrawField(benchmark::State& state, Kind kind)
{
    Window& w = TheWindow();
    w.view.SetEye(0, 0, 0);
    const int count = static_cast<int>(state.range(0));
    // Pass 2 matches neither of the renderer's passes: nothing is drawn, everything else is done.
    ModelHandle model = MakeModel(w.view.handle(), kind == kCloudPlant               ? CloudPlant(1)
                                                    : kind == kCloudBatchBuildingOnly ? CloudPlant(2)
                                                    : TwoTriangles(kind == kBatchBuildingOnly ? 2 : 0));
    {
        Render::InstanceSet set;
        Fill(set, model, count);
        Camera();
        w.renderer.DrawInstances(set, 1.0f, 1.0f); // uploads
        glFinish();
        for (auto _ : state)
        {
            w.renderer.DrawInstances(set, 1.0f, 1.0f);
            glFinish();
        }
        state.counters["draw calls"] = static_cast<double>(w.renderer.GetStatistics().drawCalls);
        state.counters["ns/instance"] =
            benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    Plant::DestroyModel(model);
}

// The floor: count identical draws of a bound 2-triangle buffer through a minimal program, each
// with its own matrix in texture coordinates as the renderer sends it.
void Floor(benchmark::State& state)
{
    TheWindow();
    using Orvelin::Base::OpenGL::Program;
    using Orvelin::Base::OpenGL::Shader;
    Program program;
    program.AttachShader(std::make_unique<Shader>(
        icu::UnicodeString("void main() { gl_Position = gl_ModelViewProjectionMatrix * "
                           "(mat4(gl_MultiTexCoord2, gl_MultiTexCoord3, gl_MultiTexCoord4, gl_MultiTexCoord5) * gl_Vertex); }"),
        Shader::Vertex));
    program.AttachShader(std::make_unique<Shader>(icu::UnicodeString("void main() { gl_FragColor = vec4(1.0); }"),
                                                  Shader::Fragment));
    program.Link();
    program.Use();
    const int count = static_cast<int>(state.range(0));
    const float vertices[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const unsigned indices[] = {0, 1, 2, 0, 2, 3};
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    Camera();
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
        {
            glMultiTexCoord4fv(GL_TEXTURE2, matrix);
            glMultiTexCoord4fv(GL_TEXTURE3, matrix + 4);
            glMultiTexCoord4fv(GL_TEXTURE4, matrix + 8);
            glMultiTexCoord4fv(GL_TEXTURE5, matrix + 12);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    }
    glUseProgram(0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    state.counters["draw calls"] = count;
    state.counters["ns/instance"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void TwoTriangleField(benchmark::State& state) { DrawField(state, kTwoTriangles); }
void CloudPlantField(benchmark::State& state) { DrawField(state, kCloudPlant); }
void BatchBuilding(benchmark::State& state) { DrawField(state, kBatchBuildingOnly); }
void CloudBatchBuilding(benchmark::State& state) { DrawField(state, kCloudBatchBuildingOnly); }

#define FIELD_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(Floor) FIELD_SIZES;
BENCHMARK(TwoTriangleField) FIELD_SIZES;
BENCHMARK(CloudPlantField) FIELD_SIZES;
BENCHMARK(BatchBuilding) FIELD_SIZES;
BENCHMARK(CloudBatchBuilding) FIELD_SIZES;

} // namespace

BENCHMARK_MAIN();
