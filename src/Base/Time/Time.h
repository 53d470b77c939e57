#pragma once
// Time values as signed 64-bit counts of 100-nanosecond ticks, and the wall clock.

#include <cstdint>
#include <exception>

#include "Base/Time/Clock.h"

namespace Orvelin::Base::Time {

inline constexpr std::int64_t kTicksPerSecond = 10000000;

// A span of time in 100-ns ticks.
class Duration {
 public:
  Duration() = default;
  explicit Duration(std::int64_t ticks) : ticks_(ticks) {}
  // seconds x 10,000,000, truncated toward zero; a value outside the tick range throws the
  // Boost numeric overflow exceptions.
  static Duration FromSeconds(double seconds);

  std::int64_t GetTicks() const { return ticks_; }
  double ToSeconds() const { return static_cast<double>(ticks_) * 1e-7; }

  Duration& operator+=(Duration other) {
    ticks_ += other.ticks_;
    return *this;
  }
  Duration& operator-=(Duration other) {
    ticks_ -= other.ticks_;
    return *this;
  }

 private:
  std::int64_t ticks_ = 0;
};

// A moment in 100-ns ticks; GetCurrentTime counts from 0001-01-01 00:00 UTC.
class TimePoint {
 public:
  TimePoint() = default;
  explicit TimePoint(std::int64_t ticks) : ticks_(ticks) {}
  static TimePoint FromSeconds(double seconds);

  std::int64_t GetTicks() const { return ticks_; }
  double ToSeconds() const { return static_cast<double>(ticks_) * 1e-7; }

 private:
  std::int64_t ticks_ = 0;
};

#define ORVELIN_TIME_COMPARISONS(Type)                                                         \
  inline bool operator==(Type a, Type b) { return a.GetTicks() == b.GetTicks(); }              \
  inline bool operator!=(Type a, Type b) { return a.GetTicks() != b.GetTicks(); }              \
  inline bool operator<(Type a, Type b) { return a.GetTicks() < b.GetTicks(); }                \
  inline bool operator<=(Type a, Type b) { return a.GetTicks() <= b.GetTicks(); }              \
  inline bool operator>(Type a, Type b) { return a.GetTicks() > b.GetTicks(); }                \
  inline bool operator>=(Type a, Type b) { return a.GetTicks() >= b.GetTicks(); }
ORVELIN_TIME_COMPARISONS(Duration)
ORVELIN_TIME_COMPARISONS(TimePoint)
#undef ORVELIN_TIME_COMPARISONS

inline Duration operator+(Duration a, Duration b) { return a += b; }
inline Duration operator-(Duration a, Duration b) { return a -= b; }
inline Duration operator-(TimePoint a, TimePoint b) {
  return Duration(a.GetTicks() - b.GetTicks());
}
inline TimePoint operator+(TimePoint a, Duration b) {
  return TimePoint(a.GetTicks() + b.GetTicks());
}
inline TimePoint operator-(TimePoint a, Duration b) {
  return TimePoint(a.GetTicks() - b.GetTicks());
}

class ExceptionCannotGetCurrentTime : public std::exception {
 public:
  const char* what() const noexcept override { return "ExceptionCannotGetCurrentTime"; }
};

// Wall-clock time in 100-ns ticks since 0001-01-01 00:00 UTC.
TimePoint GetCurrentTime();

// Ticks since 0001-01-01 UTC of a wall-clock reading (the conversion GetCurrentTime uses).
TimePoint FromRealTime(const Clock::RealTime& time);

// Blocks the calling thread for `duration`; a negative duration does not block.
void Sleep(Duration duration);

// The wall-clock time `duration` after `now` (a negative duration counts as zero).
Clock::RealTime SleepDeadline(const Clock::RealTime& now, Duration duration);

}  // namespace Orvelin::Base::Time
