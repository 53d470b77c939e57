// The "r" key writes the scene as RenderMan RIB files next to copies of the surface shader and
// the ground image. Every file of every export is recorded for as long as the viewer runs.
#include "Gui/FileDialogs.h"
#include "Gui/SceneExportCommand.h"

#include "Base/Renderman/SceneExport.h"
#include "Base/Renderman/TempFileCollector.h"
#include "Base/ResourceLoader.h"
#include "assets/TextConversion.h"
#include "render/InstanceSet.h"

#include <iostream>

namespace Orvelin { namespace Viewer {

namespace {

class RendermanExportCommand : public SceneExportCommand
{
public:
    void Run(const SceneExportRequest& request) override
    {
        const std::optional<std::string> chosen = request.dialogs.Save(RibFilter(), "rib");
        if (!chosen)
            return;
        const std::wstring path = Base::Misc::StringToWString(*chosen);
        Base::Renderman::ExportScene(path, request.view, request.groundHalfSize, request.instances, &collector,
                                     std::cout);
        Base::Renderman::CopySceneResources(Base::Misc::ResourceLoader::Instance(), path, &collector);
    }

private:
    Base::Renderman::TempFileCollector collector;
};

} // namespace

std::unique_ptr<SceneExportCommand> MakeSceneExportCommand()
{
    return std::make_unique<RendermanExportCommand>();
}

}} // namespace Orvelin::Viewer
