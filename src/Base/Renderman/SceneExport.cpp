/*
 * Wraps instance rendering in a RIB scene. BeginSceneExport prints the progress line, builds a
 * 1024 x 768 camera aimed at the origin with z up, opens the file and enables shadows.
 * FinishSceneExport adds the textured ground quad, closes the file and ends the line. CopyResource
 * places an installed file next to the RIB file and records it.
 */
#include "Base/Renderman/SceneExport.h"

#include "Base/Misc/WidePath.h"
#include "Base/Renderman/Error.h"
#include "Base/Renderman/TempFileCollector.h"
#include "Base/ResourceLoader.h"
#include "assets/TextConversion.h"

#include <boost/filesystem.hpp>

#include <ostream>

namespace Orvelin::Base::Renderman {

const wchar_t* const kShaderResource = L"src\\Base\\Renderman\\Shaders\\orvelin.sl";
const wchar_t* const kGroundTextureResource = L"src\\Gui\\arborview\\Textures\\forest.tiff";

void BeginSceneExport(RibFile& rib, const std::wstring& ribPath, const float view[13],
                      std::ostream& out) {
  // Flushed so the path shows before the long export; the line is finished only by
  // FinishSceneExport.
  out << "Scene export to RenderMan... " << Misc::WStringToString(ribPath);
  out.flush();
  // The viewer always looks at the origin; the image size is fixed whatever the window's.
  RibFile::Camera camera = RibFile::Camera::MakePerspective(view);
  // Direction is minus the eye position, so an eye at (3, 0, 2) looks along (-3, 0, -2) straight
  // at the origin.
  for (int i = 0; i < 3; ++i) camera.direction[i] = -camera.eye[i];
  camera.up[0] = 0;
  camera.up[1] = 0;
  camera.up[2] = 1;
  camera.width = 1024;
  camera.height = 768;
  // Named after the whole RIB file name, extension included: scene.rib gives scene.rib.tiff.
  const std::wstring imageName = Misc::StringToWString(Misc::WidePath(ribPath).filename().string()) + L".tiff";
  rib.Open(ribPath, imageName, camera);
  rib.EnableShadows();
}

void FinishSceneExport(RibFile& rib, float h, std::ostream& out) {
  const RibFile::TextureFiles ground{L"forest.tx", L"forest.tiff"};
  // Corners run counter-clockwise seen from +z at height 0; h = 10 gives a 20 x 20 square centred
  // on the origin, with one 0.4 triple per corner.
  rib.WritePolygon(&ground, {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}},
                   std::vector<RibFile::Point>(4, RibFile::Point{0.4f, 0.4f, 0.4f}));
  rib.Close();
  out << "      Done!\n";
}

void CopyResource(const Misc::ResourceLoaderImpl& resources, const std::wstring& resourceName,
                  const std::wstring& folder, TempFileCollector* collector) {
  namespace fs = boost::filesystem;
  const fs::path source = resources.Find(Misc::ConvertSeparators(resourceName, true));
  if (source.empty()) {
    ORV_RENDERMAN_THROW("Could not find resource " + Misc::WStringToString(resourceName));
  }
  const fs::path target = Misc::WidePath(folder) / source.filename();
  // exists is tested first because equivalent throws when either path is missing.
  if (!(fs::exists(target) && fs::equivalent(source, target))) {
    fs::remove(target);
    fs::copy_file(source, target);
  }
  collector->Add(Misc::StringToWString(target.string()));
}

void CopySceneResources(const Misc::ResourceLoaderImpl& resources, const std::wstring& ribPath,
                        TempFileCollector* collector) {
  const std::wstring folder = RibFile::FolderOf(ribPath);
  CopyResource(resources, kShaderResource, folder, collector);
  CopyResource(resources, kGroundTextureResource, folder, collector);
}

}  // namespace Orvelin::Base::Renderman
