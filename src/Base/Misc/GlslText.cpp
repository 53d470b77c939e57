/*
 * Implements the GL-free text and value helpers of the shader layer: replacement checking and
 * application through Misc::ReplaceAll, numbered listings, matching driver logs against fixed
 * success texts, and the range checks applied to uniform values.
 */
#include "Base/Misc/GlslText.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include <boost/numeric/conversion/converter_policies.hpp>

#include "assets/TextConversion.h"

namespace Orvelin::Base::OpenGL {

void CheckReplacement(const std::string& key, const std::string& value) {
  // The text replacement refuses exactly the pairs it could never finish.
  Misc::ReplaceAll(std::string(), key, value);
}

// Keys are applied in map order to the already changed text, so {"A": "B", "B": "C"} turns "A"
// into "C".
std::string ApplyReplacements(const std::string& source, const Replacements& replacements) {
  std::string text = source;
  for (const auto& [key, value] : replacements) text = Misc::ReplaceAll(text, key, value);
  return text;
}

std::string NumberedListing(const std::string& text) {
  std::ostringstream listing;
  std::size_t lineStart = 0;
  // The last line ends at npos, and substr then takes the rest of the text: "a\nb" gives "   1: a"
  // and "   2: b".
  for (int number = 1;; ++number) {
    const std::size_t lineEnd = text.find('\n', lineStart);
    const std::string line = text.substr(lineStart, lineEnd - lineStart);
    listing << std::setw(4) << number << ": " << line << "\n";
    if (lineEnd == std::string::npos) break;
    lineStart = lineEnd + 1;
  }
  return listing.str();
}

bool IsQuietCompileLog(const icu::UnicodeString& log) {
  // Some drivers report success in the log itself (note the blank after the line break).
  static const char* const kSuccessTexts[] = {
      "Vertex shader was successfully compiled to run on hardware.\n ",
      "Fragment shader was successfully compiled to run on hardware.\n ",
      "Geometry shader was successfully compiled to run on hardware.\n "};
  // The log is compared as Unicode text, so it must equal one success text exactly.
  if (log.isEmpty()) return true;
  for (const char* text : kSuccessTexts)
    if (log == icu::UnicodeString::fromUTF8(text)) return true;
  return false;
}

bool IsQuietLinkLog(const std::string& narrowLog) {
  // The NUL characters match drivers whose reported log length counts the terminating zero.
  static const std::string kSuccessTexts[] = {
      std::string("Fragment shader(s) linked, vertex shader(s) linked. \n "),
      std::string("Fragment shader(s) linked, vertex shader(s) linked. \n\0", 54),
      std::string("Vertex shader(s) linked, fragment shader(s) linked.\n\0", 53),
      std::string("Vertex shader(s) linked, fragment shader(s) linked, geometry shader(s) "
                  "linked.\n\0",
                  80)};
  // An empty log counts as quiet; otherwise only an exact match does, trailing characters
  // included.
  if (narrowLog.empty()) return true;
  for (const std::string& text : kSuccessTexts)
    if (narrowLog == text) return true;
  return false;
}

float ClampUniformFloat(float value) {
  constexpr float kSmall = 1e-30f, kLarge = 1e30f;
  // Comparisons with NaN are false, so NaN falls through unchanged; 5e-31 gives 0 and -2e30 gives
  // -1e30.
  if (value > 0.0f) {
    if (value < kSmall) return 0.0f;
    if (value > kLarge) return kLarge;
  } else if (value < 0.0f) {
    if (value > -kSmall) return 0.0f;
    if (value < -kLarge) return -kLarge;
  }
  return value;
}

float DoubleToFloatChecked(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Infinities throw as well: 1e39 exceeds the float maximum and throws positive_overflow, while
  // NaN passes through to the cast.
  if (value < -kMax) throw boost::numeric::negative_overflow();
  if (value > kMax) throw boost::numeric::positive_overflow();
  return static_cast<float>(value);
}

std::int32_t UnsignedToIntChecked(std::uint32_t value) {
  // 2147483647 passes; 2147483648 throws.
  if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw boost::numeric::positive_overflow();
  return static_cast<std::int32_t>(value);
}

}  // namespace Orvelin::Base::OpenGL
