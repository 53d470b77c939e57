#include "Base/Time/Stopwatch.h"

#include <cassert>
#include <limits>

#include "Base/Time/Clock.h"

namespace Orvelin::Base::Time {
namespace {

class MonotonicCounter final : public Counter {
 public:
  std::int64_t Read() const override {
    std::int64_t value = 0;
    // CLOCK_MONOTONIC exists on every Linux the program runs on; a failed read leaves 0.
    Clock::ReadMonotonicNanoseconds(&value);
    return value;
  }
  std::int64_t Frequency() const override { return 1000000000; }
};

// Fix the counter before main so the first stopwatch does not pay for the choice.
const bool kCounterChosen = (ProcessCounter().Read(), true);

}  // namespace

const Counter& ProcessCounter() {
  static const MonotonicCounter counter;
  return counter;
}

void ReadCounter(std::int64_t* value) { *value = ProcessCounter().Read(); }

std::int64_t MicrosecondsFromCounts(std::int64_t difference, std::int64_t frequency) {
  assert(frequency > 0);
  constexpr std::int64_t kMultiplyLimit = std::numeric_limits<std::int64_t>::max() / 1000000;
  // Negative differences are mirrored so their product cannot overflow either.
  if (difference >= kMultiplyLimit || difference <= -kMultiplyLimit)
    return difference / frequency * 1000000;
  return difference * 1000000 / frequency;
}

void Stopwatch::Start() {
  start_ = counter_->Read();
  total_ = 0;
}

void Stopwatch::Stop() {
  stop_ = counter_->Read();
  total_ += ElapsedMicroseconds();
  start_ = counter_->Read();
}

std::int64_t Stopwatch::Accumulate() {
  stop_ = counter_->Read();
  const std::int64_t elapsed = ElapsedMicroseconds();
  total_ += elapsed;
  return elapsed;
}

void Stopwatch::Sample() { stop_ = counter_->Read(); }

std::int64_t Stopwatch::ElapsedMicroseconds() const {
  return MicrosecondsFromCounts(ElapsedTicks(), counter_->Frequency());
}

}  // namespace Orvelin::Base::Time
