/*
 * Implements program lookup and launch on POSIX. FindProgram walks the PATH list for an absolute
 * executable file, and Start spawns it with posix_spawn in a given folder with only the standard
 * descriptors inherited. The caller then either blocks with Wait or hands the pid to ReapWhenDone,
 * whose detached thread waits for it.
 */
#include "Base/Renderman/Process.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Orvelin::Base::Renderman::Process {

std::string SearchPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "";
}

std::string FindProgram(const std::string& name, const std::string& searchList) {
  // A name holding a slash would bypass the search, so only bare names are looked up.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  std::string::size_type begin = 0;
  // The "<=" also visits the empty entry after a trailing ":"; after the last entry begin becomes
  // size + 1 and the loop ends.
  while (begin <= searchList.size()) {
    std::string::size_type end = searchList.find(':', begin);
    if (end == std::string::npos) end = searchList.size();
    const std::string folder = searchList.substr(begin, end - begin);
    begin = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    // "/usr/bin/" and "/usr/bin" both give "/usr/bin/name".
    const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

Started Start(const std::string& program, const std::string& name,
              const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  // The pointers borrow the strings' storage, which lives until posix_spawn has returned.
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  Started started;
  started.error = posix_spawn_file_actions_init(&actions);
  if (started.error != 0) return started;
  // The child changes to folder before running the program.
  started.error = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Closes every descriptor from 3 up in the child, keeping stdin, stdout and stderr.
  if (started.error == 0) started.error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (started.error == 0) {
    pid_t pid = -1;
    started.error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    if (started.error == 0) started.pid = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

void Wait(pid_t pid) {
  int status = 0;
  // A signal interrupting waitpid would otherwise end the wait early.
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

void ReapWhenDone(pid_t pid) {
  // The thread holds only the pid, so it outlives this call and the backend.
  std::thread([pid] { Wait(pid); }).detach();
}

}  // namespace Orvelin::Base::Renderman::Process
