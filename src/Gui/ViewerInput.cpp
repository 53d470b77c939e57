// Keys and mouse drags of the viewer.
#include "Gui/ViewerApplication.h"

#include <iostream>
#include <stdexcept>

namespace Orvelin { namespace Viewer {

using namespace API;

void ViewerApplication::AddPlants(Plant::ModelHandle plantModel, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Three random draws per plant: x, y and rotation, in that order, so the sequence of
        // placements depends on the generator's state.
        const float x = RandomCoordinate(random.Next(), halfSize);
        const float y = RandomCoordinate(random.Next(), halfSize);
        const float angle = RandomAngle(random.Next());
        float matrix[16];
        PlacementMatrix(x, y, angle, matrix);
        // Every instance increments instanceCount; RemovePlants relies on that count.
        instances->Add(Plant::CreateInstance(plantModel, matrix));
        ++instanceCount;
    }
}

void ViewerApplication::RemovePlants()
{
    // The first instance, the main model placed by InitScene, is never removed.
    if (instanceCount >= 2)
    {
        // Everything but the first instance, up to 100 at a time.
        auto position = instances->begin() + 1;
        // Each erase returns the next position, so up to 100 consecutive instances after the first
        // are removed, extra models' instances included.
        for (int removed = 0; removed < 100 && instances->size() > 1; ++removed)
        {
            position = instances->Erase(position);
            --instanceCount;
        }
    }
    // Once only the first plant remains, the ground shrinks back to the model's own size.
    if (instanceCount == 1)
        halfSize = GetModelBox(model).ViewSize();
}

void ViewerApplication::Keyboard(unsigned char key)
{
    switch (key)
    {
    case '+':
        // The limit is tested only before the press, so one press can go past it by up to 100
        // instances for each loaded model.
        if (instanceCount >= instanceLimit)
            return;
        // The plants are spread over a square whose half-size is 50 times the model's view size; a
        // 2-unit tree gives a half-size of 100.
        halfSize = static_cast<float>(static_cast<double>(GetModelBox(model).ViewSize()) * 50.0);
        AddPlants(model, 100);
        for (Plant::ModelHandle extra : extraModels)
            AddPlants(extra, 100);
        break;
    case '-':
        RemovePlants();
        break;
    case 'a':
        // No bounds are applied, so repeated presses can make the scale or the LOD factor zero or
        // negative.
        globalScale = static_cast<float>(globalScale - 0.1);
        break;
    case 'q':
        globalScale = static_cast<float>(globalScale + 0.1);
        break;
    case 's':
        lodFactor = static_cast<float>(lodFactor - 0.1);
        break;
    case 'w':
        lodFactor = static_cast<float>(lodFactor + 0.1);
        break;
    case 'l':
        AddModel();
        break;
    case 'r':
        if (exportCommand)
            exportCommand->Run(SceneExportRequest{viewValues, halfSize, *instances, Dialogs()});
        // Returns directly, so an export triggers no redisplay; unknown keys are ignored the same
        // way.
        return;
    default:
        return;
    }
    Redisplay();
}

void ViewerApplication::AddModel()
{
    try
    {
        const std::string name = ChooseModelFile();
        Plant::ModelHandle added = OpenModel(name);
        // Destroys the new model if anything throws before it is recorded in extraModels.
        struct Guard
        {
            Plant::ModelHandle model;
            ~Guard() { if (model) Plant::DestroyModel(model); }
        } guard{added};
        // Reserving first means the push_back below cannot throw after the instance has been
        // added.
        extraModels.reserve(extraModels.size() + 1);
        const float x = RandomCoordinate(random.Next(), halfSize);
        const float y = RandomCoordinate(random.Next(), halfSize);
        // Unlike '+' placements, the new model's first instance is not rotated; it stands at a
        // random x, y on z = 0.
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
        instances->Add(Plant::CreateInstance(added, matrix));
        ++instanceCount;
        extraModels.push_back(added);
        // Ownership has passed to extraModels, so the guard releases nothing.
        guard.model = nullptr;
    }
    catch (const std::exception& e)
    {
        std::cout << "An error occured: " << e.what() << std::endl;
    }
}

void ViewerApplication::FunctionKey(int key)
{
    // Without a window, for example in tests, function keys do nothing.
    if (!window)
        return;
    switch (key)
    {
    case 5: window->Resize(200, 150); break;
    case 6: window->Resize(400, 300); break;
    case 7: window->Resize(800, 600); break;
    case 8: window->FullScreen(); break;
    default: break;
    }
}

void ViewerApplication::Mouse(int button, bool down, int x, int y)
{
    // The button is remembered only while it is held down; -1 means none.
    mouseButton = down ? button : -1;
    mouseX = x;
    mouseY = y;
}

void ViewerApplication::MouseMotion(int x, int y)
{
    // Motion is measured from the last mouse position, which is then updated, so each drag event
    // moves the camera by only the new step.
    camera.Drag(mouseButton, x - mouseX, y - mouseY);
    mouseX = x;
    mouseY = y;
    Redisplay();
}

}} // namespace Orvelin::Viewer
