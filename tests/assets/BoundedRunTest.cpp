// The child-process runner that the hostile-input tests rely on: each way a piece of work can
// end must come back as its own outcome, or those tests would pass on a crash or a hang.
#include "common/BoundedRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ArborTest::BoundedLimits;
using ArborTest::BoundedOutcome;
using ArborTest::RunBounded;

TEST(BoundedRun, ReportsEachWayTheWorkEnds)
{
    BoundedLimits quick;
    quick.wallTime = std::chrono::milliseconds(300);

    const auto returned = RunBounded([] {}, quick);
    EXPECT_EQ(returned.outcome, BoundedOutcome::Returned);

    const auto threw = RunBounded([] { throw std::runtime_error("unknown file format"); }, quick);
    EXPECT_EQ(threw.outcome, BoundedOutcome::Threw);
    EXPECT_EQ(threw.message, "unknown file format");

    // Default budget: under the sanitizer the crash report itself takes a while.
    const auto crashed = RunBounded([] { std::raise(SIGSEGV); });
    EXPECT_EQ(crashed.outcome, BoundedOutcome::Crashed);

    const auto hung = RunBounded([] { std::this_thread::sleep_for(std::chrono::seconds(30)); }, quick);
    EXPECT_EQ(hung.outcome, BoundedOutcome::TimedOut);
}

TEST(BoundedRun, AnAllocationBeyondTheLimitIsOutOfMemory)
{
#if defined(ARBOR_TEST_UNDER_ASAN)
    GTEST_SKIP() << "no address-space limit under the sanitizer";
#else
    BoundedLimits small;
    small.addressSpaceBytes = std::size_t(256) << 20;
    const auto r = RunBounded([] { std::vector<char> big(std::size_t(1) << 30, 1); (void)big; }, small);
    EXPECT_EQ(r.outcome, BoundedOutcome::OutOfMemory);
#endif
}

} // namespace
