#pragma once
// Starting external programs: a plain interface, with the POSIX implementation in
// ProcessPosix.cpp. Programs get an argument vector (no shell ever parses a command line) and
// run in a given working folder.
#include <string>
#include <sys/types.h>
#include <vector>

namespace Orvelin::Base::Renderman::Process {

// Absolute path of an executable regular file called name in one of the absolute folders of the
// search list (PATH form: folders separated by ":"); empty when there is none. Relative and
// empty entries are skipped: they would find a program planted in the working folder.
std::string FindProgram(const std::string& name, const std::string& searchList);

// The PATH of this process ("" when unset).
std::string SearchPath();

struct Started {
  pid_t pid = -1;  // -1 when the program could not be started
  int error = 0;   // the system's error number when it could not
};

// Starts program (an absolute path) with argv[0] = name and the arguments, in folder. Our own
// file descriptors are not passed on.
Started Start(const std::string& program, const std::string& name,
              const std::vector<std::string>& arguments, const std::string& folder);

// Waits until the process has ended.
void Wait(pid_t pid);

// Lets the process run on and collects its exit status when it ends, so it leaves no zombie.
void ReapWhenDone(pid_t pid);

}  // namespace Orvelin::Base::Renderman::Process
