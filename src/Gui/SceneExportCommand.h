#pragma once
// The "r" key's command: writes the scene for an external renderer. The viewer owns one command
// for its whole run (it may keep a record of the files every export wrote).
#include <memory>

namespace Orvelin { namespace API { namespace Render { class InstanceSet; } } }

namespace Orvelin { namespace Viewer {

class FileDialogs;

struct SceneExportRequest
{
    const float* view; // the 13 values of the view record
    float groundHalfSize;
    const API::Render::InstanceSet& instances;
    FileDialogs& dialogs;
};

class SceneExportCommand
{
public:
    virtual ~SceneExportCommand() = default;
    // Asks for the file in a save dialog (cancel: nothing happens) and writes the scene; errors
    // propagate.
    virtual void Run(const SceneExportRequest& request) = 0;
};

// Null while the program is built without the export.
std::unique_ptr<SceneExportCommand> MakeSceneExportCommand();

}} // namespace Orvelin::Viewer
