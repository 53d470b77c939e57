/*
 * Tests the tick-based time values, which are 1e7 ticks per second counted from year one. It
 * covers conversion from seconds with truncation and Boost overflow checks, arithmetic and
 * comparisons, and conversion of real-time second and nanosecond pairs. It also covers the sleep
 * deadline arithmetic and that a sleep lasts at least its duration.
 */
#include "Base/Time/Time.h"

#include <limits>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

namespace {

using namespace Orvelin::Base::Time;

// 1970-01-01 in ticks since 0001-01-01: 719162 days.
constexpr std::int64_t kUnixEpochTicks = 719162LL * 86400 * kTicksPerSecond;

TEST(TimeValues, SecondsConversions) {
  EXPECT_EQ(15000000, Duration::FromSeconds(1.5).GetTicks());
  // -5e-8 s is -0.5 ticks, which truncates to 0 rather than to -1.
  EXPECT_EQ(0, Duration::FromSeconds(-5e-8).GetTicks());  // truncation toward zero
  EXPECT_EQ(-25, Duration::FromSeconds(-2.5e-6).GetTicks());
  EXPECT_DOUBLE_EQ(2.5, Duration(25000000).ToSeconds());
  EXPECT_THROW(Duration::FromSeconds(1e300), boost::numeric::positive_overflow);
  EXPECT_THROW(Duration::FromSeconds(-1e300), boost::numeric::negative_overflow);
  // NaN is rejected with the general bad_numeric_cast, not an overflow exception.
  EXPECT_THROW(Duration::FromSeconds(std::numeric_limits<double>::quiet_NaN()),
               boost::numeric::bad_numeric_cast);
}

TEST(TimeValues, ArithmeticAndComparisons) {
  Duration d(10);
  d += Duration(5);
  d -= Duration(3);
  EXPECT_EQ(Duration(12), d);
  EXPECT_EQ(Duration(7), TimePoint(20) - TimePoint(13));
  EXPECT_EQ(TimePoint(25), TimePoint(20) + Duration(5));
  EXPECT_TRUE(Duration(1) < Duration(2) && Duration(2) <= Duration(2) && Duration(3) > Duration(2));
  EXPECT_TRUE(TimePoint(1) != TimePoint(2) && TimePoint(2) >= TimePoint(1));
}

TEST(CurrentTime, CountsFromYearOne) {
  EXPECT_EQ(kUnixEpochTicks, FromRealTime({0, 0}).GetTicks());
  // Tenths of a microsecond are kept; finer nanoseconds are dropped.
  EXPECT_EQ(kUnixEpochTicks + 10 * kTicksPerSecond + 1234567,
            FromRealTime({10, 123456789}).GetTicks());
  // The nanoseconds add to a negative seconds count: -1 s plus 999999999 ns is -1 ns, so the
  // result stays just below the epoch.
  EXPECT_EQ(kUnixEpochTicks - kTicksPerSecond + 9999999,
            FromRealTime({-1, 999999999}).GetTicks());

  // 2020-01-01 UTC is 1577836800 s after 1970; any run of this test is later.
  const TimePoint now = GetCurrentTime();
  EXPECT_GT(now, TimePoint(kUnixEpochTicks + 1577836800LL * kTicksPerSecond));
}

struct DeadlineCase {
  Clock::RealTime now;
  std::int64_t ticks;
  Clock::RealTime expected;
};

TEST(Sleep, DeadlineCarriesWholeSeconds) {
  const DeadlineCase cases[] = {
      {{100, 0}, 15000000, {101, 500000000}},
      {{100, 500000000}, 5000000, {101, 0}},            // exactly 1e9 ns carries
      {{100, 999999999}, 25000000, {103, 499999999}},   // carry plus whole seconds
      {{100, 300}, -15000000, {100, 300}},              // negative sleeps nothing
      {{100, 300}, 0, {100, 300}},
  };
  for (const DeadlineCase& c : cases) {
    const Clock::RealTime deadline = SleepDeadline(c.now, Duration(c.ticks));
    EXPECT_EQ(c.expected.seconds, deadline.seconds) << c.ticks;
    EXPECT_EQ(c.expected.nanoseconds, deadline.nanoseconds) << c.ticks;
  }
}

TEST(Sleep, ReturnsAfterTheDuration) {
  const TimePoint before = GetCurrentTime();
  Sleep(Duration::FromSeconds(0.02));
  // The check is only a lower bound, because a sleep may run late but never early.
  EXPECT_GE(GetCurrentTime() - before, Duration::FromSeconds(0.02));
  Sleep(Duration(-kTicksPerSecond));  // returns at once
}

}  // namespace
