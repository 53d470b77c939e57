/*
 * Wraps clock_gettime and clock_nanosleep for the monotonic and wall clocks.
 */
#include "Base/Time/Clock.h"

#include <cerrno>
#include <ctime>

namespace Orvelin::Base::Time::Clock {

bool ReadMonotonicNanoseconds(std::int64_t* value) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  *value = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return true;
}

bool ReadRealTime(RealTime* value) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  value->seconds = now.tv_sec;
  value->nanoseconds = now.tv_nsec;
  return true;
}

void SleepUntil(const RealTime& deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline.seconds);
  // clock_nanosleep returns the error number itself rather than setting errno, so its result is
  // compared with EINTR directly; success or any other error ends the loop.
  until.tv_nsec = static_cast<long>(deadline.nanoseconds);
  // A signal wakes the sleeper early; sleep again towards the same absolute time.
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace Orvelin::Base::Time::Clock
