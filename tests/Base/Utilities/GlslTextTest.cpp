/*
 * Covers the GLSL text helpers. Key replacement is applied key by key, each key rescanning from
 * the start, and replacements that would loop forever are refused. Sources are listed with line
 * numbers. Driver compile and link logs that carry no news are recognised. Numbers are clamped or
 * range-checked before they become uniforms, with Boost.NumericConversion exceptions on overflow.
 */
#include "Base/Misc/GlslText.h"

#include <cmath>
#include <limits>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

namespace {

using namespace Orvelin::Base::OpenGL;

TEST(GlslText, ReplacementsInKeyOrderFromTheStart) {
  struct Case {
    const char* source;
    Replacements replacements;
    const char* expected;
  };
  // The third case shows that keys apply in key order, so an earlier value can create text that a
  // later key replaces. The fourth case shows that one key is repeated until it no longer occurs.
  const Case cases[] = {
      {"BAB", {{"A", "x"}, {"B", "y"}}, "yxy"},
      {"no keys here", {}, "no keys here"},
      // The value of A makes a new B, which the later key replaces too.
      {"A", {{"A", "B"}, {"B", "c"}}, "c"},
      // Searching restarts at the beginning: "aab" -> "ab" -> "b".
      {"aab", {{"ab", "b"}}, "b"},
      {"#define N KEY\nKEYKEY", {{"KEY", "42"}}, "#define N 42\n4242"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ApplyReplacements(c.source, c.replacements)) << c.source;
}

TEST(GlslText, ReplacementThatWouldNeverEndIsRefused) {
  // An empty key, or a value that contains its own key, would make the restarting search never
  // finish, so both are rejected with invalid_argument.
  EXPECT_THROW(CheckReplacement("", "x"), std::invalid_argument);
  EXPECT_THROW(CheckReplacement("KEY", "a KEY b"), std::invalid_argument);
  EXPECT_NO_THROW(CheckReplacement("KEY", "value"));
}

TEST(GlslText, NumberedListing) {
  // Numbers are right-aligned in four columns. A trailing newline yields one more empty numbered
  // line, and empty input yields a single empty line.
  EXPECT_EQ("   1: a\n   2: b\n", NumberedListing("a\nb"));
  EXPECT_EQ("   1: a\n   2: b\n   3: \n", NumberedListing("a\nb\n"));
  EXPECT_EQ("   1: \n", NumberedListing(""));
  std::string twelve;
  for (int i = 0; i < 11; ++i) twelve += "x\n";
  const std::string listing = NumberedListing(twelve);
  EXPECT_NE(std::string::npos, listing.find("\n  10: x\n  11: x\n  12: \n"));
}

TEST(GlslText, QuietCompileLogs) {
  EXPECT_TRUE(IsQuietCompileLog(icu::UnicodeString()));
  for (const char* text : {"Vertex shader was successfully compiled to run on hardware.\n ",
                           "Fragment shader was successfully compiled to run on hardware.\n ",
                           "Geometry shader was successfully compiled to run on hardware.\n "})
    EXPECT_TRUE(IsQuietCompileLog(icu::UnicodeString::fromUTF8(text))) << text;
  // Without the blank after the line break the text is news.
  EXPECT_FALSE(IsQuietCompileLog(
      icu::UnicodeString::fromUTF8("Vertex shader was successfully compiled to run on hardware.\n")));
  EXPECT_FALSE(IsQuietCompileLog(icu::UnicodeString::fromUTF8("0:1: warning: unused")));
}

TEST(GlslText, QuietLinkLogsCountTheirNul) {
  // The explicit length keeps the trailing NUL inside the string. Built from the literal alone,
  // the string would stop before it, and the case on the next lines shows that form is not quiet.
  const std::string withNul("Vertex shader(s) linked, fragment shader(s) linked.\n\0", 53);
  EXPECT_TRUE(IsQuietLinkLog(""));
  EXPECT_TRUE(IsQuietLinkLog(withNul));
  EXPECT_FALSE(IsQuietLinkLog("Vertex shader(s) linked, fragment shader(s) linked.\n"));
  // The fragment-first message ends in a space, a newline and one more character, which is either
  // a blank or a NUL.
  EXPECT_TRUE(IsQuietLinkLog("Fragment shader(s) linked, vertex shader(s) linked. \n "));
  EXPECT_TRUE(IsQuietLinkLog(std::string("Fragment shader(s) linked, vertex shader(s) linked. \n\0", 54)));
  EXPECT_TRUE(IsQuietLinkLog(std::string(
      "Vertex shader(s) linked, fragment shader(s) linked, geometry shader(s) linked.\n\0", 80)));
  EXPECT_FALSE(IsQuietLinkLog("warning: something"));
}

TEST(GlslText, UniformConversions) {
  struct ClampCase {
    float value, expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Magnitudes below 1e-30 flush to zero, and magnitudes above 1e30, infinities included, clamp to
  // plus or minus 1e30. For example, -2e30 becomes -1e30, while 1e-30 itself passes unchanged.
  for (const ClampCase& c :
       {ClampCase{5e-31f, 0}, ClampCase{-5e-31f, 0}, ClampCase{1e-30f, 1e-30f},
        ClampCase{-1e-30f, -1e-30f}, ClampCase{1e30f, 1e30f}, ClampCase{-2e30f, -1e30f},
        ClampCase{inf, 1e30f}, ClampCase{-inf, -1e30f}, ClampCase{0, 0}, ClampCase{1.5f, 1.5f}})
    EXPECT_EQ(c.expected, ClampUniformFloat(c.value)) << c.value;
  // NaN is neither flushed nor clamped; it passes through.
  EXPECT_TRUE(std::isnan(ClampUniformFloat(std::nanf(""))));

  // The largest finite float, given as a double, converts without throwing, whereas 1e39 is
  // outside float range and throws.
  EXPECT_EQ(std::numeric_limits<float>::max(), DoubleToFloatChecked(3.4028234663852886e38));
  EXPECT_THROW(DoubleToFloatChecked(1e39), boost::numeric::positive_overflow);
  EXPECT_THROW(DoubleToFloatChecked(-1e39), boost::numeric::negative_overflow);
  EXPECT_EQ(0.1f, DoubleToFloatChecked(0.1));

  EXPECT_EQ(2147483647, UnsignedToIntChecked(2147483647u));
  EXPECT_THROW(UnsignedToIntChecked(2147483648u), boost::numeric::positive_overflow);
  try {
    UnsignedToIntChecked(4000000000u);
  } catch (const boost::numeric::positive_overflow& e) {
    // The exception text is the Boost message for positive overflow.
    EXPECT_STREQ("bad numeric conversion: positive overflow", e.what());
  }
}

}  // namespace
