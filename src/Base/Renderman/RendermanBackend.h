#pragma once
// Runs the external RenderMan tools on exported files: the shader compiler on each surface
// shader source, then the renderer on each RIB file, every tool in the folder of the file it
// processes.
#include <iosfwd>
#include <string>
#include <vector>

namespace Orvelin::Base::Renderman {

class TempFileCollector;

class RendermanBackend {
 public:
  explicit RendermanBackend(TempFileCollector* collector);

  void AddShader(const std::wstring& path);
  void AddShader(const std::string& path);
  void AddRibFile(const std::wstring& path);
  void AddRibFile(const std::string& path);

  // Compiles the shaders, then renders the RIB files: every render but the last is waited
  // for, the last one runs on after Render returns.
  void Render();
  // Compiles every shader and waits for the compiles, so no render starts before the shader it
  // uses exists. Each compiled shader (source name with ".sdl") is recorded in the collector.
  void CompileShaders();
  // Starts command (a program name looked up in the absolute PATH folders) with the arguments
  // in folder; waits for it to end when wait is set, else lets it run on.
  void LaunchCommand(const std::wstring& command, const std::vector<std::wstring>& arguments,
                     const std::wstring& folder, bool wait);

  const std::vector<std::wstring>& GetShaders() const { return shaders_; }
  const std::vector<std::wstring>& GetRibFiles() const { return ribFiles_; }

 private:
  void SetDefaultCommands();

  std::vector<std::wstring> shaders_;
  std::vector<std::wstring> ribFiles_;
  std::wstring rendererCommand_;
  std::wstring shaderCompilerCommand_;
  TempFileCollector* collector_;
};

// Renders one exported scene: compiles the shader copy "orvelin.sl" next to the RIB file, then
// renders the file. Any error is reported on out as "An error occured: " and its text, and the
// caller goes on. What the viewer runs for a scene it exported.
void RenderScene(const std::wstring& ribPath, std::ostream& out);

}  // namespace Orvelin::Base::Renderman
