/*
 * Runs the viewer's process-wide application: a lazily created instance deleted at exit, its
 * start-up chain, and per-frame drawing. Init opens the window before any GL or GLEW call, then
 * sets up the renderer, fixed GL state and the scene. InitScene needs no GL, so tests can call it
 * after SetWindow and SetFileDialogs. Display takes the orbit camera's eye and the view values
 * kept by ReshapeView, passes them to the plant view, then draws a ground square and every
 * instance. Dialogs are created only when first needed.
 */
#include "Gui/ViewerApplication.h"

#include "assets/File.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace Orvelin { namespace Viewer {

using namespace API;

namespace {

// The catalogue endpoint; the viewer itself never calls the catalogue.
const char* const kServiceUrl = "https://catalog.example.invalid/Service.asmx";

ViewerApplication* application = nullptr;

void DestroyApplication()
{
    // Deleting through the pointer runs the destructor, which releases models and the view.
    delete application;
    application = nullptr;
}

// Registered before the entry point runs, so the application is deleted at exit.
const bool cleanupRegistered = (std::atexit(&DestroyApplication), true);

} // namespace

ModelBox GetModelBox(Plant::ModelHandle model)
{
    ModelBox box;
    bool empty = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        box.min[axis] = Plant::GetBoundingBoxMin(model, axis);
        box.max[axis] = Plant::GetBoundingBoxMax(model, axis);
        // The negated test also marks an axis whose bounds are NaN as empty.
        empty = empty || !(box.min[axis] <= box.max[axis]);
    }
    // The empty box (+FLT_MAX, -FLT_MAX) would give infinite distances and a NaN camera.
    if (empty)
        box = ModelBox{{-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}};
    return box;
}

ViewerApplication& ViewerApplication::Instance()
{
    (void)cleanupRegistered;
    if (!application)
        application = new ViewerApplication;
    return *application;
}

ViewerApplication::ViewerApplication()
    : instances(std::make_unique<Render::InstanceSet>()),
      renderer(std::make_unique<Render::Renderer>()),
      stopwatch(std::make_unique<Base::Time::Stopwatch>()),
      exportCommand(MakeSceneExportCommand())
{
    // The view is created first and destroyed last; models are loaded into it.
    Plant::CreateView(&viewCell);
}

ViewerApplication::~ViewerApplication()
{
    // GLUT has destroyed the GL context by the time the exit clean-up runs: nothing below may
    // call GL.
    glewSetContext(nullptr);
    // The extra models and the main model are released by handle; the instances and the renderer
    // are reset in between, and the view goes last.
    for (Plant::ModelHandle extra : extraModels)
        Plant::DestroyModel(extra);
    extraModels.clear();
    exportCommand.reset();
    stopwatch.reset();
    renderer.reset();
    instances.reset();
    if (model)
        Plant::DestroyModel(model);
    Plant::DestroyView(&viewCell);
}

void ViewerApplication::SetWindow(std::unique_ptr<ViewerWindow> newWindow)
{
    window = std::move(newWindow);
}

void ViewerApplication::SetFileDialogs(std::unique_ptr<FileDialogs> newDialogs)
{
    dialogs = std::move(newDialogs);
}

FileDialogs& ViewerApplication::Dialogs()
{
    // Created lazily, so dialogs set by tests win and GTK is started only when a dialog is shown.
    if (!dialogs)
        dialogs = MakeFileDialogs();
    return *dialogs;
}

void ViewerApplication::Redisplay()
{
    // Without a window, for example in tests, nothing is posted.
    if (window)
        window->PostRedisplay();
}

void ViewerApplication::Init(int argc, char** argv)
{
    InitWindow(&argc, argv);
    InitRenderer();
    InitGlState();
    InitScene(argc, argv);
}

void ViewerApplication::InitWindow(int* argc, char** argv)
{
    window = OpenGlutWindow(argc, argv);
    glewContext.MakeCurrent();
    // Its result is not checked here; InitRenderer repeats the call and throws if it fails.
    glewContextInit(glewContext.Get());
    RegisterGlutCallbacks();
}

void ViewerApplication::InitRenderer()
{
    glewContext.MakeCurrent();
    if (glewContextInit(glewContext.Get()) != GLEW_OK)
        throw std::runtime_error("cannot initialize GLew");
    renderer->Init();
    renderer->ResetRenderMode();
}

void ViewerApplication::InitGlState()
{
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.6f, 0.7f, 0.8f, 1.0f);
}

void ViewerApplication::InitScene(int argc, char** argv)
{
    loader.SetServiceURL(kServiceUrl);
    // Without a path argument the open dialog is shown; cancelling it throws, and start-up fails.
    const std::string path = argc < 2 ? ChooseModelFile() : std::string(argv[1]);
    model = OpenModel(path);

    // Centred on the origin, standing on height 0.
    const ModelBox box = GetModelBox(model);
    // Column-major, with the translation in elements 12 to 14. A box from (-1, 2, 0.5) to (3, 4,
    // 2.5) is moved by (-1, -3, -0.5), which centres it and puts its base on z = 0.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix[12] = -(box.min[0] + box.max[0]) * 0.5f;
    matrix[13] = -(box.min[1] + box.max[1]) * 0.5f;
    matrix[14] = -box.min[2];
    instances->Add(Plant::CreateInstance(model, matrix));

    instanceCount = 1;
    instanceLimit = 500000;
    // Starts the ground half-size and the camera distance at the model's view size, so a
    // 2-unit-tall tree is seen from 2 units away.
    halfSize = camera.distance = box.ViewSize();
    camera.zOffset = 0.0f;
    // Both fields of view start at 45 degrees in radians; ReshapeView later recomputes the
    // horizontal one from the window size.
    viewValues[9] = viewValues[10] = 0.7853982f;
}


Plant::ModelHandle ViewerApplication::OpenModel(const std::string& name)
{
    // The loaded file is owned here and freed as soon as LoadModel returns.
    std::unique_ptr<Assets::File> file(loader.Load(name.c_str(), nullptr));
    return Plant::LoadModel(&viewCell, loader, *file);
}

std::string ViewerApplication::ChooseModelFile()
{
    const std::optional<std::string> chosen = Dialogs().Open(ModelFilters(), kAllPlantsFilter);
    if (!chosen)
        throw std::runtime_error("cannot open file '" + std::string() + "'");
    return *chosen;
}

void ViewerApplication::Display()
{
    stopwatch->Start();
    glewContext.MakeCurrent();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The vertical field of view in viewValues[10] is converted from radians to degrees; the
    // aspect ratio is width over height from viewValues[11] and [12].
    gluPerspective(viewValues[10] * 57.29578f, viewValues[11] / viewValues[12], 0.1, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    float eye[3];
    camera.Eye(eye);
    // The eye position goes into the first three view values, so the plant view sees the same
    // camera as GL.
    for (int i = 0; i < 3; ++i)
        viewValues[i] = eye[i];
    Plant::SetViewParameters(&viewCell, viewValues);
    gluLookAt(eye[0], eye[1], eye[2], 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    // The shift is applied after the look-at, so dragging with button 1 moves the scene up or down
    // under a camera that stays fixed.
    glTranslatef(0.0f, 0.0f, camera.zOffset);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const float k = 1.0f / std::sqrt(3.0f);
    const GLfloat position[4] = {k, k, k, 0.0f};
    const GLfloat diffuse[4] = {0.9f, 0.85f, 0.8f, 1.0f};
    const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    // The position is set after the camera transform, so it is a fixed world direction along the
    // normalised (1, 1, 1) diagonal; w = 0 makes the light directional.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);

    const GLfloat white[3] = {1.0f, 1.0f, 1.0f};
    glColor3fv(white);
    // The ground is a square from -halfSize to +halfSize on z = 0, which grows when '+' spreads
    // the plants.
    const float h = halfSize;
    glBegin(GL_QUADS);
    glVertex3f(-h, -h, 0.0f);
    glVertex3f(h, -h, 0.0f);
    glVertex3f(h, h, 0.0f);
    glVertex3f(-h, h, 0.0f);
    glEnd();

    renderer->DrawInstances(*instances, lodFactor, globalScale);

    if (window)
        window->SwapBuffers();
    stopwatch->Stop();
    // Reads and clears the pending GL error flag without acting on it.
    glGetError();
    // The stopwatch ticks are scaled by 1e-7 to give the seconds that FrameTimes keeps.
    frameTimes.Add(static_cast<double>(stopwatch->GetTotal().GetTicks()) * 1e-7);
}

void ViewerApplication::UpdateTitle()
{
    if (window)
        window->SetTitle(TitleText(instanceCount, frameTimes.Rate()));
}

void ViewerApplication::ReshapeView(int width, int height)
{
    viewValues[11] = static_cast<float>(width);
    viewValues[12] = static_cast<float>(height);
    // For a square window the horizontal field equals the vertical one.
    viewValues[9] = HorizontalFieldOfView(viewValues[10], width, height);
}

void ViewerApplication::Reshape(int width, int height)
{
    glViewport(0, 0, width, height);
    ReshapeView(width, height);
}

}} // namespace Orvelin::Viewer
