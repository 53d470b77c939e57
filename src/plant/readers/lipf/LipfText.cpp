/*
 * Converts LIPF number text with the "C" locale, whatever the process has set. The two free
 * functions parse one leading number with strtod_l/strtol_l and keep it within float or int.
 * NumberStream reads numbers in sequence from a stream imbued with the classic locale.
 */
#include "plant/readers/lipf/LipfText.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <locale.h>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

namespace {

// The "C" locale for strtod_l/strtol_l: a viewer may have set the process locale to one with a
// decimal comma, and LIPF numbers always use a point.
locale_t ClassicCLocale()
{
    // Created once, on the first call, and kept for the rest of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

float Narrow(double value)
{
    // Converting a finite double beyond the float range to float is undefined, so such values
    // become infinities here.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

} // namespace

float TextToFloat(const std::string& text)
{
    return Narrow(strtod_l(text.c_str(), nullptr, ClassicCLocale()));
}

int TextToInt(const std::string& text)
{
    const long value = strtol_l(text.c_str(), nullptr, 10, ClassicCLocale());
    // long may be wider than int, so 3000000000 becomes INT_MAX where long has 64 bits.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

NumberStream::NumberStream(const std::string& text) : stream(text)
{
    stream.imbue(std::locale::classic());
}

bool NumberStream::Read(float& value)
{
    float read = 0.0f;
    // Reading into a local leaves value untouched on failure, because a failed extraction stores
    // zero into its target.
    if (!(stream >> read))
        return false;
    value = read;
    return true;
}

bool NumberStream::Read(int& value)
{
    int read = 0;
    if (!(stream >> read))
        return false;
    value = read;
    return true;
}

std::size_t NumberStream::Read(float* values, std::size_t count)
{
    std::size_t read = 0;
    // Stops at the first number that cannot be read; after that, every later Read on the failed
    // stream answers false.
    while (read < count && Read(values[read]))
        ++read;
    return read;
}

}}}} // namespace Orvelin::API::Plant::Loader
