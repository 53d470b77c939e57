#pragma once
// High-resolution stopwatch over the process's counter.

#include <cstdint>

#include "Base/Time/Time.h"

namespace Orvelin::Base::Time {

// A source of counter values at a fixed frequency (counts per second).
class Counter {
 public:
  virtual ~Counter() = default;
  virtual std::int64_t Read() const = 0;
  virtual std::int64_t Frequency() const = 0;
};

// The process's counter: the monotonic clock in nanoseconds (frequency 1e9), chosen once (a
// static initializer makes the choice before main; first use wins).
const Counter& ProcessCounter();

// Reads the process's counter into *value.
void ReadCounter(std::int64_t* value);

// Microseconds in a counter difference at `frequency`; differences too large to multiply by a
// million are divided first.
std::int64_t MicrosecondsFromCounts(std::int64_t difference, std::int64_t frequency);

class Stopwatch {
 public:
  // The counter must outlive the stopwatch; tests pass one of their own.
  explicit Stopwatch(const Counter& counter = ProcessCounter()) : counter_(&counter) {}

  // start = now, total = 0.
  void Start();
  // Adds the interval since start (or since the previous Stop) to the total and restarts there.
  void Stop();
  // Adds the interval since start to the total and returns it; start stays where it is.
  std::int64_t Accumulate();
  // stop = now.
  void Sample();

  std::int64_t ElapsedTicks() const { return stop_ - start_; }
  std::int64_t ElapsedMicroseconds() const;
  // The accumulated total as 100-ns ticks.
  Duration GetTotal() const { return Duration(total_ * 10); }

 private:
  std::int64_t start_ = 0;
  std::int64_t stop_ = 0;
  std::int64_t total_ = 0;  // microseconds
  const Counter* counter_;
};

}  // namespace Orvelin::Base::Time
