#include "Base/Time/Time.h"

#include <cmath>
#include <limits>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <unicode/utmscale.h>

namespace Orvelin::Base::Time {
namespace {

std::int64_t TicksFromSeconds(double seconds) {
  const double ticks = std::trunc(seconds * static_cast<double>(kTicksPerSecond));
  // 2^63 is exactly representable; the largest tick count is just below it.
  constexpr double kLimit = 9223372036854775808.0;
  if (ticks >= kLimit) throw boost::numeric::positive_overflow();
  if (ticks < -kLimit) throw boost::numeric::negative_overflow();
  if (std::isnan(ticks)) throw boost::numeric::bad_numeric_cast();
  return static_cast<std::int64_t>(ticks);
}

}  // namespace

Duration Duration::FromSeconds(double seconds) { return Duration(TicksFromSeconds(seconds)); }

TimePoint TimePoint::FromSeconds(double seconds) { return TimePoint(TicksFromSeconds(seconds)); }

TimePoint FromRealTime(const Clock::RealTime& time) {
  // ICU converts whole microseconds since 1970 to its universal scale (100-ns ticks since
  // 0001-01-01); the tenths of a microsecond are added afterwards.
  const std::int64_t microseconds = time.seconds * 1000000 + time.nanoseconds / 1000;
  UErrorCode status = U_ZERO_ERROR;
  const int64_t universal = utmscale_fromInt64(microseconds, UDTS_UNIX_MICROSECONDS_TIME, &status);
  if (U_FAILURE(status)) throw ExceptionCannotGetCurrentTime();
  return TimePoint(universal + (time.nanoseconds % 1000) / 100);
}

TimePoint GetCurrentTime() {
  Clock::RealTime now;
  if (!Clock::ReadRealTime(&now)) throw ExceptionCannotGetCurrentTime();
  return FromRealTime(now);
}

Clock::RealTime SleepDeadline(const Clock::RealTime& now, Duration duration) {
  if (duration.GetTicks() <= 0) return now;
  const std::int64_t wholeSeconds = duration.GetTicks() / kTicksPerSecond;
  const std::int64_t fractionNanoseconds = (duration.GetTicks() % kTicksPerSecond) * 100;
  Clock::RealTime deadline = now;
  deadline.nanoseconds += fractionNanoseconds;
  // Nanoseconds stay below one second: carry at exactly 1e9 as well.
  if (deadline.nanoseconds >= 1000000000) {
    deadline.nanoseconds -= 1000000000;
    deadline.seconds += 1;
  }
  deadline.seconds += wholeSeconds;
  return deadline;
}

void Sleep(Duration duration) {
  Clock::RealTime now;
  if (!Clock::ReadRealTime(&now)) throw ExceptionCannotGetCurrentTime();
  Clock::SleepUntil(SleepDeadline(now, duration));
}

}  // namespace Orvelin::Base::Time
