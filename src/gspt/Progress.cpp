/*
 * Builds and writes the in-place progress line: WriteProgress measures elapsed wall time, and
 * FormatProgress turns it into padded text.
 */
#include "gspt/Progress.h"

#include <sstream>

namespace Orvelin { namespace Gspt { namespace Data {

std::string FormatProgress(unsigned done, unsigned total, double elapsedSeconds)
{
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    std::ostringstream text;
    // The classic locale keeps '.' as the decimal point and adds no digit grouping, whatever the
    // global locale is.
    text.imbue(std::locale::classic());
    // Time left is extrapolated linearly: 25/100 done after 10 s gives fraction 0.25 and 0.75 * 10
    // / 0.25 = 30 s left.
    text << '\r' << done << '/' << total << ", " << 100.0 * fraction << "%, " << elapsedSeconds << "s elapsed, "
         << (1.0 - fraction) * elapsedSeconds / fraction << "s left";
    std::string line = text.str();
    constexpr std::size_t width = 79;
    if (line.size() < width)
        line.append(width - line.size(), ' ');
    return line;
}

void WriteProgress(std::ostream& out, unsigned done, unsigned total, Base::Time::TimePoint start)
{
    const double elapsed = (Base::Time::GetCurrentTime() - start).ToSeconds();
    out << FormatProgress(done, total, elapsed);
}

}}} // namespace Orvelin::Gspt::Data
