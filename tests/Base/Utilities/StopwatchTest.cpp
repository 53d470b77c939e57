/*
 * Tests the stopwatch against a scripted counter, so every counter read and every total can be
 * predicted. Durations count in 100 ns ticks, while elapsed counts and the Accumulate result are
 * in counter units or microseconds. The conversion from counts to microseconds avoids int64
 * overflow by picking the order of multiplication and division. Finally, the process counter and a
 * stopwatch on the default counter are checked for sane readings.
 */
#include "Base/Time/Stopwatch.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Orvelin::Base::Time;

// Hands out a scripted sequence of counter values.
class ScriptedCounter : public Counter {
 public:
  ScriptedCounter(std::int64_t frequency, std::vector<std::int64_t> values)
      : frequency_(frequency), values_(std::move(values)) {}
  // vector::at throws if the stopwatch reads the counter more times than the script allows, which
  // pins down the number of reads.
  std::int64_t Read() const override { return values_.at(next_++); }
  std::int64_t Frequency() const override { return frequency_; }

 private:
  std::int64_t frequency_;
  std::vector<std::int64_t> values_;
  mutable std::size_t next_ = 0;
};

TEST(Stopwatch, StopMeasuresFromThePreviousStop) {
  // Start at 0; Stop reads 16 then restarts at 20; the second Stop reads 30.
  ScriptedCounter counter(1000, {0, 16, 20, 30, 40, 50});
  Stopwatch watch(counter);
  watch.Start();
  watch.Stop();
  // The total is in 100 ns ticks: 16 counts at 1000 Hz are 16 ms, which is 160000 ticks. Dividing
  // by ten gives microseconds.
  EXPECT_EQ(16000, watch.GetTotal().GetTicks() / 10);
  watch.Stop();
  EXPECT_EQ(26000, watch.GetTotal().GetTicks() / 10);
  watch.Start();  // clears the total
  EXPECT_EQ(0, watch.GetTotal().GetTicks());
}

TEST(Stopwatch, AccumulateAddsOverlappingIntervals) {
  ScriptedCounter counter(1000000, {100, 150, 400});
  Stopwatch watch(counter);
  watch.Start();
  // At 1 MHz the result is in microseconds. Accumulate does not restart, so the next interval
  // again starts at 100. The total is 50 + 300 = 350 µs, which is 3500 ticks.
  EXPECT_EQ(50, watch.Accumulate());
  EXPECT_EQ(300, watch.Accumulate());  // again from 100
  EXPECT_EQ(Duration(3500), watch.GetTotal());
}

TEST(Stopwatch, SampleMovesOnlyStop) {
  ScriptedCounter counter(1000000000, {1000, 5000});
  Stopwatch watch(counter);
  watch.Start();
  watch.Sample();
  EXPECT_EQ(4000, watch.ElapsedTicks());
  // 4000 counts at 1 GHz are 4 µs.
  EXPECT_EQ(4, watch.ElapsedMicroseconds());
  EXPECT_EQ(0, watch.GetTotal().GetTicks());
}

struct MicrosecondsCase {
  std::int64_t difference, frequency, expected;
};

TEST(Stopwatch, MicrosecondsFromCounts) {
  const std::int64_t limit = 9223372036854;  // largest int64 / 1e6
  // Below the limit the code multiplies first, so precision is kept. At or above it the code
  // divides first, so the product stays in range. For example, limit / 3 * 1e6 drops the remainder
  // of the division.
  const MicrosecondsCase cases[] = {
      {16, 1000, 16000},
      {1999, 1000000000, 1},
      {limit, 3, limit / 3 * 1000000},          // divide first
      {limit - 1, 3, (limit - 1) * 1000000 / 3},  // multiply first
      {-5, 1000, -5000},                        // negative differences pass as they are
      {-limit, 3, -limit / 3 * 1000000},        // no overflow below the limit either
  };
  for (const MicrosecondsCase& c : cases)
    EXPECT_EQ(c.expected, MicrosecondsFromCounts(c.difference, c.frequency)) << c.difference;
}

TEST(Stopwatch, ProcessCounterRunsForward) {
  // The process counter counts nanoseconds.
  EXPECT_EQ(1000000000, ProcessCounter().Frequency());
  std::int64_t first = 0, second = 0;
  ReadCounter(&first);
  ReadCounter(&second);
  EXPECT_GT(first, 0);
  EXPECT_GE(second, first);
  Stopwatch watch;
  watch.Start();
  watch.Stop();
  EXPECT_GE(watch.GetTotal().GetTicks(), 0);
}

}  // namespace
