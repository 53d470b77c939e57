#pragma once
// What the package benchmarks share: text of a realistic kind to pack, packages made once per
// machine (their bytes never change, and the large ones take minutes to write), and tools run as
// child processes for their wall and processor time and peak resident memory.
#include "Packages.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PackageBench {

// Text-like bytes: words from a small vocabulary, so LZMA2 has work of a realistic kind.
inline std::string PlantLikeText(std::size_t size, unsigned seed = 11)
{
    static const char* const words[] = {"vertex", "0.125", "-3.5", "leaf", "bark", "normal", "1", "42.0625",
                                        "uv", "\n", "face", "17", "branch", "0.0", "texture", " "};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random() % 16];
        text += ' ';
    }
    text.resize(size);
    return text;
}

// The folder the packages are made in, and kept for later runs.
inline std::string Folder()
{
    const boost::filesystem::path folder = boost::filesystem::temp_directory_path() / "arbor-bench-package";
    boost::filesystem::create_directories(folder);
    return folder.string();
}

// Packages are the same bytes every time: made once per machine. The files are made only then,
// since hundreds of MiB of them take seconds to make.
inline std::string MadeOnce(const std::string& name, const std::function<std::vector<ArborTest::StagedFile>()>& files,
                            const std::vector<std::string>& switches)
{
    const std::string folder = Folder();
    const boost::filesystem::path made = boost::filesystem::path(folder) / name;
    if (boost::filesystem::exists(made))
        return made.string();
    const std::string package = ArborTest::MakePackage(folder, name, files(), switches);
    boost::filesystem::remove_all(boost::filesystem::path(folder) / ("stage-" + name));
    return package;
}

inline std::string MadeOnce(const std::string& name, const std::vector<ArborTest::StagedFile>& files,
                            const std::vector<std::string>& switches)
{
    return MadeOnce(name, [&files] { return files; }, switches);
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A process's run: its exit status (-1 where it did not start or was killed), wall and processor
// time, and peak resident memory.
struct ProcessRun
{
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0; // user and system
    long peakKiB = 0;

    bool Succeeded() const { return status == 0; }
};

inline ProcessRun Waited(pid_t pid, std::chrono::steady_clock::time_point start)
{
    ProcessRun run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = Seconds(std::chrono::steady_clock::now() - start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// A program found on PATH, its output thrown away; not succeeded when it cannot be started.
inline ProcessRun RunToNull(const std::vector<std::string>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return ProcessRun();
    return Waited(pid, start);
}

} // namespace PackageBench
