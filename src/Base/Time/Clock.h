#pragma once
// Platform layer of the time functions: the system clocks the stopwatch and the wall-clock
// functions are built on (Linux: clock_gettime / clock_nanosleep).

#include <cstdint>

namespace Orvelin::Base::Time::Clock {

// Seconds and nanoseconds (0 to 999,999,999) since 1970-01-01 00:00 UTC.
struct RealTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

// A monotonic count of nanoseconds; false when the system has no such clock.
bool ReadMonotonicNanoseconds(std::int64_t* value);

// The wall clock; false when it cannot be read.
bool ReadRealTime(RealTime* value);

// Blocks the calling thread until the wall clock reaches `deadline` (returns at once when it has
// passed already).
void SleepUntil(const RealTime& deadline);

}  // namespace Orvelin::Base::Time::Clock
