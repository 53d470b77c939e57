// Built without the RenderMan export: the "r" key does nothing.
#include "Gui/SceneExportCommand.h"

namespace Orvelin { namespace Viewer {

std::unique_ptr<SceneExportCommand> MakeSceneExportCommand()
{
    return nullptr;
}

}} // namespace Orvelin::Viewer
