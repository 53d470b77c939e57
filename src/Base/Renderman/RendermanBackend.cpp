/*
 * Runs the external RenderMan tools on exported files. Shaders and RIB files are queued with the
 * Add methods, and Render compiles every shader and waits, then starts the renderer on each RIB
 * file. LaunchCommand turns the wide names into byte strings, finds the program on the absolute
 * PATH folders and starts it in the file's folder. RenderScene wraps one export: it queues the
 * "orvelin.sl" next to the RIB file and the file itself, and turns any exception into a message on
 * the stream.
 */
#include "Base/Renderman/RendermanBackend.h"

#include "Base/Renderman/Error.h"
#include "Base/Renderman/Process.h"
#include "Base/Renderman/TempFileCollector.h"
#include "assets/TextConversion.h"

#include <cerrno>
#include <filesystem>
#include <ostream>

namespace Orvelin::Base::Renderman {

namespace {

// The file as an absolute path: the tool runs in the file's folder, where a relative name
// would no longer lead to it.
std::filesystem::path AbsoluteFile(const std::wstring& path) {
  // A relative "scene/a.rib" is resolved against the current folder, so it still names the same
  // file once the tool runs inside "scene".
  return std::filesystem::absolute(std::filesystem::path(Misc::WStringToString(path)));
}

}  // namespace

RendermanBackend::RendermanBackend(TempFileCollector* collector) : collector_(collector) {
  // The tools default to the program names "renderdl" and "shaderdl", looked up through PATH.
  SetDefaultCommands();
}

void RendermanBackend::SetDefaultCommands() {
  rendererCommand_ = L"renderdl";
  shaderCompilerCommand_ = L"shaderdl";
}

void RendermanBackend::AddShader(const std::wstring& path) { shaders_.push_back(path); }
void RendermanBackend::AddShader(const std::string& path) { shaders_.push_back(Misc::StringToWString(path)); }
void RendermanBackend::AddRibFile(const std::wstring& path) { ribFiles_.push_back(path); }
void RendermanBackend::AddRibFile(const std::string& path) { ribFiles_.push_back(Misc::StringToWString(path)); }

void RendermanBackend::LaunchCommand(const std::wstring& command,
                                     const std::vector<std::wstring>& arguments,
                                     const std::wstring& folder, bool wait) {
  const std::string name = Misc::WStringToString(command);
  std::vector<std::string> argv;
  // Used only in the error message, with each argument in double quotes.
  std::string commandLine = name;
  for (const std::wstring& argument : arguments) {
    argv.push_back(Misc::WStringToString(argument));
    commandLine += " \"" + argv.back() + "\"";
  }
  // An empty result means no absolute PATH folder holds an executable of that name.
  const std::string program = Process::FindProgram(name, Process::SearchPath());
  Process::Started started;
  if (program.empty()) {
    // Reported as "file not found" in the error number, the same way a failed start reports its
    // own number.
    started.error = ENOENT;
  } else {
    started = Process::Start(program, name, argv, Misc::WStringToString(folder));
  }
  // A pid of -1 covers both a missing program and a failed posix_spawn.
  if (started.pid == -1) {
    ORV_RENDERMAN_THROW("Could not launch command: " + commandLine +
                        " Last Error: " + std::to_string(started.error));
  }
  // An unwaited process is still reaped when it ends, so it leaves no zombie.
  if (wait) {
    Process::Wait(started.pid);
  } else {
    Process::ReapWhenDone(started.pid);
  }
}

void RendermanBackend::CompileShaders() {
  for (const std::wstring& shader : shaders_) {
    const std::filesystem::path source = AbsoluteFile(shader);
    // The argument is the absolute source and the tool runs in its folder, so output lands next to
    // the source.
    LaunchCommand(shaderCompilerCommand_, {Misc::StringToWString(source.string())},
                  Misc::StringToWString(source.parent_path().string()), true);
    // Built from the stored path as given, not the absolute one: "scene/orvelin.sl" records
    // "scene/orvelin.sdl".
    std::filesystem::path compiled(Misc::WStringToString(shader));
    compiled.replace_extension(".sdl");
    collector_->Add(Misc::StringToWString(compiled.string()));
  }
}

void RendermanBackend::Render() {
  CompileShaders();
  for (size_t i = 0; i < ribFiles_.size(); ++i) {
    const std::filesystem::path rib = AbsoluteFile(ribFiles_[i]);
    // Only the last render is left running; an earlier one must finish first.
    const bool last = i + 1 == ribFiles_.size();
    LaunchCommand(rendererCommand_, {Misc::StringToWString(rib.string())}, Misc::StringToWString(rib.parent_path().string()),
                  !last);
  }
}

void RenderScene(const std::wstring& ribPath, std::ostream& out) {
  try {
    // Declared before the backend, so it outlives the backend, which keeps a pointer to it.
    TempFileCollector collector;
    RendermanBackend backend(&collector);
    const std::filesystem::path rib(Misc::WStringToString(ribPath));
    // The shader is expected in the RIB file's own folder, where the renderer also runs.
    backend.AddShader(Misc::StringToWString((rib.parent_path() / "orvelin.sl").string()));
    backend.AddRibFile(ribPath);
    backend.Render();
  } catch (const std::exception& e) {
    out << "An error occured: " << e.what() << "\n";
  }
}

}  // namespace Orvelin::Base::Renderman
