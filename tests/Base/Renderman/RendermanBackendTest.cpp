#include "Base/Renderman/Process.h"
#include "Base/Renderman/RendermanBackend.h"
#include "Base/Renderman/TempFileCollector.h"
#include "assets/TextConversion.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace Orvelin::Base::Renderman;
namespace Misc = Orvelin::Base::Misc;
using testing::HasSubstr;

namespace {

// Fake "shaderdl" and "renderdl" in a bin folder of their own, put first on PATH: each logs its
// arguments (one per line), its working folder, its open file descriptors and the times it
// started and ended into <tool>.log in the test folder.
class RendermanBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = TestFiles::FreshFolder();
    bin = folder / "bin";
    std::filesystem::create_directories(bin);
    MakeTool("shaderdl", 0.3);
    MakeTool("renderdl", 0.2);
    const char* path = std::getenv("PATH");
    oldPath = path != nullptr ? path : "";
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

  void MakeTool(const std::string& name, double seconds) {
    const std::filesystem::path log = folder / (name + ".log");
    TestFiles::Write(bin / name,
                     "#!/bin/sh\n"
                     "log='" + log.string() + "'\n"
                     "echo \"start $(date +%s.%N)\" >> \"$log\"\n"
                     "echo \"argc $#\" >> \"$log\"\n"
                     "for a in \"$@\"; do echo \"arg $a\" >> \"$log\"; done\n"
                     "echo \"cwd $(pwd)\" >> \"$log\"\n"
                     "echo \"fds $(ls /proc/$$/fd | tr '\\n' ' ')\" >> \"$log\"\n"
                     "case \"$1\" in *slow*) sleep 1 ;; *) sleep " + std::to_string(seconds) + " ;; esac\n"
                     "echo \"end $(date +%s.%N)\" >> \"$log\"\n");
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  }

  // The log once it holds `ends` end lines (the tools may still run when Render returns).
  std::string WaitForLog(const std::string& tool, size_t ends) {
    for (int i = 0; i < 500; ++i) {
      const std::string log = TestFiles::Read(folder / (tool + ".log"));
      size_t count = 0;
      for (size_t at = log.find("end "); at != std::string::npos; at = log.find("end ", at + 1)) {
        ++count;
      }
      if (count >= ends) return log;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return TestFiles::Read(folder / (tool + ".log"));
  }

  static std::vector<double> Times(const std::string& log, const std::string& what) {
    std::vector<double> times;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind(what + " ", 0) == 0) times.push_back(std::stod(line.substr(what.size() + 1)));
    }
    return times;
  }

  std::filesystem::path folder, bin;
  std::string oldPath;
};

TEST_F(RendermanBackendTest, CompilesFirstThenRendersInEachFilesFolder) {
  const std::filesystem::path sceneFolder = folder / "my scenes";
  std::filesystem::create_directories(sceneFolder / "second one");
  const std::filesystem::path shader = sceneFolder / "orvelin.sl";
  const std::filesystem::path ribs[] = {sceneFolder / "a scene.rib",
                                        sceneFolder / "second one" / "b.rib",
                                        sceneFolder / "c \"quoted\" $(x) slow.rib"};
  // A descriptor of ours that is not close-on-exec must not reach the tools (a high number,
  // so it cannot be mistaken for one the shell opens itself).
  const int opened = open("/dev/null", O_RDONLY);
  const int leaked = dup2(opened, 77);
  close(opened);
  ASSERT_EQ(leaked, 77);

  TempFileCollector collector;
  RendermanBackend backend(&collector);
  backend.AddShader(Misc::StringToWString(shader.string()));
  for (const auto& rib : ribs) backend.AddRibFile(rib.string());
  backend.Render();
  // Render returned while the last render (which takes a second) was still running.
  const std::string whenReturned = TestFiles::Read(folder / "renderdl.log");
  close(leaked);

  const std::string compiles = WaitForLog("shaderdl", 1);
  const std::string renders = WaitForLog("renderdl", 3);
  EXPECT_THAT(compiles, HasSubstr("argc 1\narg " + shader.string() + "\ncwd " +
                                  sceneFolder.string() + "\n"));
  EXPECT_THAT(renders, HasSubstr("argc 1\narg " + ribs[0].string() + "\ncwd " +
                                 sceneFolder.string() + "\n"));
  EXPECT_THAT(renders, HasSubstr("argc 1\narg " + ribs[1].string() + "\ncwd " +
                                 (sceneFolder / "second one").string() + "\n"));
  EXPECT_THAT(renders, HasSubstr("arg " + ribs[2].string() + "\n"));
  EXPECT_THAT(compiles + renders, testing::Not(HasSubstr(" " + std::to_string(leaked) + " ")));

  const std::vector<double> compileEnd = Times(compiles, "end");
  const std::vector<double> renderStart = Times(renders, "start");
  const std::vector<double> renderEnd = Times(renders, "end");
  ASSERT_EQ(compileEnd.size(), 1u);
  ASSERT_EQ(renderStart.size(), 3u);
  ASSERT_EQ(renderEnd.size(), 3u);
  EXPECT_LE(compileEnd[0], renderStart[0]);  // the shader exists before the first render
  EXPECT_LE(renderEnd[0], renderStart[1]);   // renders but the last are waited for in turn
  EXPECT_LE(renderEnd[1], renderStart[2]);
  EXPECT_EQ(Times(whenReturned, "end").size(), 2u);

  EXPECT_EQ(collector.GetFiles(),
            std::vector<std::wstring>{Misc::StringToWString((sceneFolder / "orvelin.sdl").string())});

  // The last render was not waited for, yet it leaves no zombie behind once it has ended.
  const std::string children =
      "/proc/self/task/" + std::to_string(static_cast<long>(gettid())) + "/children";
  std::string left = "?";
  for (int i = 0; i < 250 && !left.empty(); ++i) {
    left = TestFiles::Read(children);
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(left, "");
}

TEST_F(RendermanBackendTest, MissingToolGivesTheLaunchError) {
  std::filesystem::remove(bin / "renderdl");
  TempFileCollector collector;
  RendermanBackend backend(&collector);
  backend.AddRibFile(Misc::StringToWString((folder / "scene.rib").string()));
  try {
    backend.Render();
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), testing::MatchesRegex(
                              "Could not launch command: renderdl \"" + (folder / "scene.rib").string() +
                              "\" Last Error: 2 \\(src/Base/Renderman/RendermanBackend.cpp, [0-9]+\\)"));
  }
}

TEST_F(RendermanBackendTest, ToolsAreFoundOnAbsolutePathEntriesOnly) {
  // A program planted in the working folder is never run through a relative or empty entry.
  const std::string planted = (folder / "renderdl").string();
  TestFiles::Write(planted, "#!/bin/sh\n");
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  EXPECT_EQ(Process::FindProgram("renderdl", ":.:bin"), "");
  EXPECT_EQ(Process::FindProgram("renderdl", "/nonexistent::" + bin.string()),
            (bin / "renderdl").string());
  EXPECT_EQ(Process::FindProgram("../renderdl", bin.string()), "");
  // A folder or a file without execute permission is not a program.
  std::filesystem::create_directories(folder / "dirs" / "renderdl");
  std::filesystem::create_directories(folder / "plain");
  TestFiles::Write(folder / "plain" / "renderdl", "");
  EXPECT_EQ(Process::FindProgram("renderdl", (folder / "plain").string()), "");
  EXPECT_EQ(Process::FindProgram("renderdl", (folder / "dirs").string()), "");
  std::filesystem::current_path(previous);
}

TEST_F(RendermanBackendTest, MissingWorkingFolderIsReported) {
  TempFileCollector collector;
  RendermanBackend backend(&collector);
  EXPECT_THROW(backend.LaunchCommand(L"renderdl", {L"x.rib"}, Misc::StringToWString((folder / "missing").string()), true),
               std::exception);
}

}  // namespace

namespace {

TEST_F(RendermanBackendTest, RenderSceneCompilesTheShaderCopyAndReportsErrors) {
  const std::filesystem::path rib = folder / "out" / "scene.rib";
  std::filesystem::create_directories(rib.parent_path());
  std::ostringstream out;
  RenderScene(Misc::StringToWString(rib.string()), out);
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(WaitForLog("shaderdl", 1), HasSubstr("arg " + (folder / "out" / "orvelin.sl").string() + "\n"));
  EXPECT_THAT(WaitForLog("renderdl", 1), HasSubstr("arg " + rib.string() + "\n"));

  std::filesystem::remove(bin / "shaderdl");
  RenderScene(Misc::StringToWString(rib.string()), out);
  EXPECT_THAT(out.str(), testing::MatchesRegex("An error occured: Could not launch command: shaderdl \".*/out/orvelin.sl\" Last Error: 2 \\(.*\\)\n"));
}

}  // namespace
