#pragma once
// The scene export the viewer's "r" key runs once the user has chosen a RIB path: camera from
// the view record, every instance with all its levels of detail, the ground quad, and the two
// resource files the scene needs (the surface shader source and the ground image) copied next
// to the RIB file. The save dialog stays with the viewer.
#include "Base/Renderman/RendermanRenderer.h"
#include "Base/Renderman/RibFile.h"

#include <iosfwd>
#include <string>

namespace Orvelin::Base::Misc {
class ResourceLoaderImpl;
}

namespace Orvelin::Base::Renderman {

class TempFileCollector;

// Resource names of the two files an exported scene needs.
extern const wchar_t* const kShaderResource;
extern const wchar_t* const kGroundTextureResource;

// The steps of ExportScene before and after the instances.
void BeginSceneExport(RibFile& rib, const std::wstring& ribPath, const float view[13],
                      std::ostream& out);
void FinishSceneExport(RibFile& rib, float groundHalfSize, std::ostream& out);

// Writes the scene to ribPath (its folder receives the archives and textures). view holds the
// 13 values of the view record; the ground spans -groundHalfSize to groundHalfSize in x and y.
// Progress goes to out: "Scene export to RenderMan... " and the path, then "      Done!" once
// every file is closed and checked. An error leaves no "Done!" and propagates.
template <class InstanceSet>
void ExportScene(const std::wstring& ribPath, const float view[13], float groundHalfSize,
                 const InstanceSet& instances, TempFileCollector* collector, std::ostream& out) {
  RibFile rib(collector);
  BeginSceneExport(rib, ribPath, view, out);
  RendermanRenderer(&rib).Render(instances);
  FinishSceneExport(rib, groundHalfSize, out);
}

// Copies a resource (a name with "\" or "/" separators, found along the loader's search
// folders) into folder under its own file name, replacing a file there, and records the copy.
// A resource that cannot be found is an error; when the target is the resource itself nothing
// is copied (removing it first would delete the installed file).
void CopyResource(const Misc::ResourceLoaderImpl& resources, const std::wstring& resourceName,
                  const std::wstring& folder, TempFileCollector* collector);

// Copies the surface shader source and the ground image into the folder the RIB writer used for
// the scene at ribPath.
void CopySceneResources(const Misc::ResourceLoaderImpl& resources, const std::wstring& ribPath,
                        TempFileCollector* collector);

}  // namespace Orvelin::Base::Renderman
