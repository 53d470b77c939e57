#pragma once
// The viewer: one window with a field of plant instances on a ground square, an orbit camera,
// the frame-rate title, keys and mouse drags. One application exists per process.
#include "Base/OpenGL/GlewContext.h"
#include "Base/Time/Stopwatch.h"
#include "Gui/FileDialogs.h"
#include "Gui/SceneExportCommand.h"
#include "Gui/ViewerMath.h"
#include "Gui/ViewerWindow.h"
#include "assets/Loader.h"
#include "plant/Handles.h"
#include "render/InstanceSet.h"
#include "render/Renderer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Orvelin { namespace Viewer {

// A model's bounding box; a model without any level (the empty box) reads as a unit box.
struct ModelBox
{
    float min[3];
    float max[3];
    float Height() const { return max[2] - min[2]; }
    // The size the camera distance and the ground follow: the model's height. A flat model (a
    // leaf card lying on the ground, a 3dm sheet) would put the camera into the origin and shrink
    // the ground to nothing, so it falls back to its largest extent, and to 1 when it has none.
    float ViewSize() const
    {
        if (Height() > 0.0f)
            return Height();
        const float extent = std::max(max[0] - min[0], max[1] - min[1]);
        return extent > 0.0f ? extent : 1.0f;
    }
};
ModelBox GetModelBox(API::Plant::ModelHandle model);

class ViewerApplication
{
public:
    // The process's application, created on the first call and deleted at exit.
    static ViewerApplication& Instance();

    ViewerApplication();
    ~ViewerApplication();
    ViewerApplication(const ViewerApplication&) = delete;
    ViewerApplication& operator=(const ViewerApplication&) = delete;

    // Window, GL set-up, then the scene; any failure throws.
    void Init(int argc, char** argv);
    // The scene alone: the model from argv[1] (or the open dialog when argc < 2) with its first
    // instance, the camera and the limits. Tests run it with a window and dialogs of their own.
    void InitScene(int argc, char** argv);
    void SetWindow(std::unique_ptr<ViewerWindow> window);
    void SetFileDialogs(std::unique_ptr<FileDialogs> dialogs);

    void Display();
    void Reshape(int width, int height);
    // The view values of a new window size (Reshape without GL).
    void ReshapeView(int width, int height);
    void UpdateTitle();

    void Keyboard(unsigned char key);
    // F5 to F8 as 5 to 8.
    void FunctionKey(int key);
    void Mouse(int button, bool down, int x, int y);
    void MouseMotion(int x, int y);

    API::Plant::ModelHandle OpenModel(const std::string& name);
    std::string ChooseModelFile();
    void AddModel();

    // Read by tests.
    const API::Render::InstanceSet& GetInstances() const { return *instances; }
    int GetInstanceCount() const { return instanceCount; }
    int GetInstanceLimit() const { return instanceLimit; }
    void SetInstanceLimit(int limit) { instanceLimit = limit; }
    float GetHalfSize() const { return halfSize; }
    float GetGlobalScale() const { return globalScale; }
    float GetLodFactor() const { return lodFactor; }
    const OrbitCamera& GetCamera() const { return camera; }
    const float* GetViewValues() const { return viewValues; }
    API::Plant::ModelHandle GetModel() const { return model; }
    const std::vector<API::Plant::ModelHandle>& GetExtraModels() const { return extraModels; }
    FrameTimes& GetFrameTimes() { return frameTimes; }

private:
    void InitWindow(int* argc, char** argv);
    void InitRenderer();
    void InitGlState();
    void AddPlants(API::Plant::ModelHandle plantModel, int count);
    void RemovePlants();
    FileDialogs& Dialogs();
    void Redisplay();

    Base::OpenGL::ContextRecord glewContext;
    OrbitCamera camera;
    float halfSize = 0.0f;
    float globalScale = 1.0f;
    float lodFactor = 1.0f;
    int instanceLimit = 0;
    int instanceCount = 0;
    int mouseButton = -1;
    int mouseX = 0;
    int mouseY = 0;
    FrameTimes frameTimes;
    API::Assets::Loader loader;
    float viewValues[13] = {};
    API::Plant::View* viewCell = nullptr;
    API::Plant::ModelHandle model = nullptr;
    std::unique_ptr<API::Render::InstanceSet> instances;
    std::unique_ptr<API::Render::Renderer> renderer;
    std::unique_ptr<Base::Time::Stopwatch> stopwatch;
    std::unique_ptr<SceneExportCommand> exportCommand;
    std::vector<API::Plant::ModelHandle> extraModels;
    Rand15 random;
    std::unique_ptr<ViewerWindow> window;
    std::unique_ptr<FileDialogs> dialogs;
};

// GLUT's side of the window: callbacks and the loop (which does not return).
void RegisterGlutCallbacks();
void RunGlutLoop();

}} // namespace Orvelin::Viewer
