#pragma once
// The numbers of a COLLADA text (arrays, index lists, colours, transforms), read one at a time.
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// Numbers of a text read one at a time, like stream extraction of doubles: white-space separated,
// ending at the end or at the first item that is not a number (extraction saturates an overflowing
// number and fails, so reading stops there too). Independent of the process locale. The text must
// outlive the cursor.
class NumberCursor
{
public:
    explicit NumberCursor(const std::string& text) : p(text.data()), end(text.data() + text.size()) {}

    // Inline: primitive elements read every index through it.
    bool Next(double& value)
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
            ++p;
        if (p == end)
            return false;
        const char* start = p;
        if (*start == '+' && start + 1 != end && start[1] != '-')
            ++start;
        const auto result = std::from_chars(start, end, value);
        if (result.ec != std::errc() || !std::isfinite(value))
        {
            p = end;
            return false;
        }
        p = result.ptr;
        return true;
    }

private:
    const char* p;
    const char* end;
};

// All the numbers of a text, as NumberCursor reads them.
std::vector<double> ReadColladaNumbers(const std::string& text);

}}}} // namespace Orvelin::API::Plant::Loader
