#pragma once
// Runs one piece of work in a child process under an address-space limit and a wall-clock
// budget, so a test can feed hostile input to a reader and observe a crash, a hang or an
// unbounded allocation as an outcome instead of losing the whole test program to it.
//
// Usage:
//   const BoundedResult r = RunBounded([&] { LoadModel(path); });
//   EXPECT_EQ(r.outcome, BoundedOutcome::Threw);
//   EXPECT_EQ(r.message, "cannot load file: file size exceeded");
//
// Under AddressSanitizer the address-space limit is not set (its shadow memory alone reserves
// terabytes of address space); the time budget still holds there.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define ARBOR_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARBOR_TEST_UNDER_ASAN 1
#endif
#endif

namespace ArborTest {

enum class BoundedOutcome
{
    Returned,    // the work ended normally
    Threw,       // a std::exception left the work; message holds its what()
    OutOfMemory, // std::bad_alloc left the work (the address-space limit was hit)
    Crashed,     // the child died by a signal; message holds its number
    TimedOut,    // the wall-clock budget ran out and the child was killed
};

struct BoundedLimits
{
    std::size_t addressSpaceBytes = std::size_t(1) << 31; // 2 GiB
    std::chrono::milliseconds wallTime{10000};
};

struct BoundedResult
{
    BoundedOutcome outcome = BoundedOutcome::Crashed;
    std::string message;
    std::chrono::milliseconds elapsed{0}; // wall-clock time of the child, to its end or its kill
};

// The wall-clock budget of work that must end as a control does, from the control's time measured
// in the same run: the machine's load and the build (the sanitizers make some work ten times
// slower) stretch both alike, so the margin is a multiple and not a number of seconds. A multiple
// of ten and a few seconds besides stay far below what the faults these tests look for take (a
// package read again for each entry takes hundreds of times its control).
inline std::chrono::milliseconds FollowingControl(std::chrono::milliseconds control)
{
    return 10 * control + std::chrono::seconds(5);
}

inline const char* ToString(BoundedOutcome outcome)
{
    switch (outcome)
    {
    case BoundedOutcome::Returned: return "returned";
    case BoundedOutcome::Threw: return "threw";
    case BoundedOutcome::OutOfMemory: return "out of memory";
    case BoundedOutcome::Crashed: return "crashed";
    case BoundedOutcome::TimedOut: return "timed out";
    }
    return "?";
}

namespace Detail {

inline void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

inline std::string ReadAll(int fd)
{
    std::string text;
    char buffer[512];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return text;
    }
}

} // namespace Detail

// The child reports "<outcome letter><message>" through a pipe and leaves with _exit, so
// nothing of the parent's test state (static destructors, GoogleTest listeners) runs twice.
template <typename Work>
BoundedResult RunBounded(Work&& work, const BoundedLimits& limits = BoundedLimits())
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {BoundedOutcome::Crashed, "pipe failed", std::chrono::milliseconds(0)};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return {BoundedOutcome::Crashed, "fork failed", std::chrono::milliseconds(0)};
    if (child == 0)
    {
        ::close(channel[0]);
#if !defined(ARBOR_TEST_UNDER_ASAN)
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = limits.addressSpaceBytes;
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        std::string report;
        try
        {
            work();
            report = "R";
        }
        catch (const std::bad_alloc& e)
        {
            report = std::string("M") + e.what();
        }
        catch (const std::exception& e)
        {
            report = std::string("T") + e.what();
        }
        catch (...)
        {
            report = "Tnon-standard exception";
        }
        Detail::WriteAll(channel[1], report);
        ::close(channel[1]);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(channel[1]);

    // Poll the child so a hang is cut off at the budget; reading the pipe afterwards never
    // blocks because the child has ended (or been killed) by then.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + limits.wallTime;
    int status = 0;
    bool timedOut = false;
    for (;;)
    {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string report = Detail::ReadAll(channel[0]);
    ::close(channel[0]);

    if (timedOut)
        return {BoundedOutcome::TimedOut, "", elapsed};
    if (WIFSIGNALED(status))
        return {BoundedOutcome::Crashed, "signal " + std::to_string(WTERMSIG(status)), elapsed};
    if (report.empty())
        return {BoundedOutcome::Crashed, "exit status " + std::to_string(WEXITSTATUS(status)), elapsed};
    switch (report[0])
    {
    case 'R': return {BoundedOutcome::Returned, "", elapsed};
    case 'M': return {BoundedOutcome::OutOfMemory, report.substr(1), elapsed};
    default: return {BoundedOutcome::Threw, report.substr(1), elapsed};
    }
}

} // namespace ArborTest
