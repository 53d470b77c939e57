#pragma once
// Numbers in LIPF texts, read the same way whatever locale the host process has set.
#include <cstddef>
#include <sstream>
#include <string>

namespace Orvelin { namespace API { namespace Plant { namespace Loader {

// Like atof: leading white space, then the longest number prefix; 0 when there is none.
// Magnitudes beyond the float range become infinities.
float TextToFloat(const std::string& text);
// Like atoi: leading white space, then the longest integer prefix; 0 when there is none.
// Values beyond the int range are clamped to it.
int TextToInt(const std::string& text);

// Whitespace-separated numbers read in sequence; a number that cannot be read ends the stream.
class NumberStream
{
public:
    explicit NumberStream(const std::string& text);
    bool Good() const { return !stream.fail() && !stream.bad(); }
    // Each answers false, leaving value alone, when no number could be read.
    bool Read(float& value);
    bool Read(int& value);
    // Reads up to count floats into values[0..count); answers how many were read.
    std::size_t Read(float* values, std::size_t count);

private:
    std::istringstream stream;
};

}}}} // namespace Orvelin::API::Plant::Loader
