#pragma once
// The GL-free part of the GLSL shader and program objects: source replacements, the numbered
// listing of compile reports, the driver logs that are not worth reporting, and the value
// conversions applied before uniforms are loaded.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <unicode/unistr.h>

namespace Orvelin::Base::OpenGL {

using Replacements = std::map<std::string, std::string>;

// For each key in ascending order, every occurrence is replaced, searching again from the start
// of the text after each replacement. Keys must not be empty and values must not contain their
// own key.
// Refuses (std::invalid_argument) an empty key or a value that contains its key, which would
// make the replacement loop forever.
void CheckReplacement(const std::string& key, const std::string& value);
std::string ApplyReplacements(const std::string& source, const Replacements& replacements);

// Each line numbered from 1, right-aligned in 4 columns, then ": ", the line and "\n". A text
// ending in "\n" gets a last, empty line; an empty text one empty line.
std::string NumberedListing(const std::string& text);

// Driver logs of a successful compile or link that carry no news and are not reported.
bool IsQuietCompileLog(const icu::UnicodeString& log);
bool IsQuietLinkLog(const std::string& narrowLog);

// Float uniforms: magnitudes below 1e-30 become 0, above 1e30 become 1e30 (sign kept); 0 and
// NaN pass.
float ClampUniformFloat(float value);
// Doubles outside the float range throw boost::numeric::positive_overflow / negative_overflow;
// otherwise they are rounded to float.
float DoubleToFloatChecked(double value);
// Unsigned values above 2147483647 throw boost::numeric::positive_overflow.
std::int32_t UnsignedToIntChecked(std::uint32_t value);

}  // namespace Orvelin::Base::OpenGL
