#pragma once
// The one-line progress report of long construction loops: rewritten in place with a carriage
// return and padded so a shorter line wipes out the longer one before it.
#include <ostream>
#include <string>

#include "Base/Time/Time.h"

namespace Orvelin { namespace Gspt { namespace Data {

// "\r<done>/<total>, <percent>%, <elapsed>s elapsed, <left>s left", padded with spaces to 79
// characters (a longer text is left as it is). The three numbers are doubles in the stream's
// default format.
std::string FormatProgress(unsigned done, unsigned total, double elapsedSeconds);

// Writes FormatProgress with the seconds elapsed since `start` (current time of the wall clock).
void WriteProgress(std::ostream& out, unsigned done, unsigned total, Base::Time::TimePoint start);

}}} // namespace Orvelin::Gspt::Data
