/*
 * Checks the conversions among UTF-8 strings, ICU UnicodeString, wide strings, UTF-8 byte vectors,
 * zero-terminated buffers and stream output against a table of texts. Each text is given in UTF-8,
 * as wide text, and with its count of UTF-16 units. The fixture makes ICU's default converter
 * US-ASCII for every row, so any conversion that went through that default would fail on the
 * non-ASCII rows. Other tests cover ill-formed and unmappable input, bogus and null input, and the
 * separator, lower-case and replace helpers.
 */
#include "assets/TextConversion.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <sstream>

using namespace Orvelin::Base::Misc;

namespace {

struct TextCase
{
    const char* name;
    std::string utf8;
    std::wstring wide;
    // The UnicodeString length: a code point beyond the BMP counts twice, so \U0001F332 followed
    // by x gives 3 units.
    int32_t utf16Units;
};

// "latin" is 7 UTF-8 bytes but 5 units; "embedded zero" passes explicit lengths so the zero stays
// inside both strings.
const TextCase kTexts[] = {
    {"empty", "", L"", 0},
    {"ascii", "plant/bark.png", L"plant/bark.png", 14},
    {"latin", "Gr\xC3\xBC\xC3\x9F" "e", L"Gr\u00FC\u00DFe", 5},
    {"cjk", "\xE6\x9C\xA8", L"\u6728", 1},
    {"beyond BMP", "\xF0\x9F\x8C\xB2x", L"\U0001F332x", 3},
    {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3), 3},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextConversion : public ::testing::TestWithParam<TextCase>
{
protected:
    // The conversions must not depend on ICU's default converter (CI runs with no LANG, which
    // is ASCII): make that default something that cannot hold these texts.
    void SetUp() override { ucnv_setDefaultName("US-ASCII"); }
    // A null name gives ICU back its own default, so tests that run afterwards are unaffected.
    void TearDown() override { ucnv_setDefaultName(nullptr); }
};

TEST_P(TextConversion, EveryFormAgreesAndRoundTrips)
{
    const TextCase& c = GetParam();
    const icu::UnicodeString unicode = StringToUnicode(c.utf8);
    EXPECT_EQ(unicode.length(), c.utf16Units);
    EXPECT_EQ(UnicodeToString(unicode), c.utf8);

    // Wide text is UTF-32: one wchar_t per code point, never a copy of UTF-16 units.
    EXPECT_EQ(StringToWString(c.utf8), c.wide);
    EXPECT_EQ(WStringToString(c.wide), c.utf8);
    EXPECT_EQ(UnicodeToWString(unicode), c.wide);
    EXPECT_EQ(WStringToUnicode(c.wide), unicode);

    const std::vector<unsigned char> bytes(c.utf8.begin(), c.utf8.end());
    EXPECT_EQ(UnicodeToUtf8(unicode), bytes);
    EXPECT_EQ(Utf8ToUnicode(bytes), unicode);
    EXPECT_EQ(UnicodeToUtf8String(unicode), c.utf8);
    EXPECT_EQ(Utf8StringToUnicode(c.utf8), unicode);

    // Up to the first zero only.
    EXPECT_EQ(WCharToUnicode(c.wide.c_str()), WStringToUnicode(std::wstring(c.wide.c_str())));

    const std::vector<char16_t> xml = UnicodeToXMLString(unicode);
    // The units plus a terminating zero: 3 + 1 = 4 for "beyond BMP", 1 for "empty".
    ASSERT_EQ(xml.size(), std::size_t(c.utf16Units) + 1);
    EXPECT_EQ(xml.back(), u'\0');
    EXPECT_EQ(icu::UnicodeString(xml.data(), c.utf16Units), unicode);

    const std::vector<char> narrowBuffer = StringToBuffer(c.utf8);
    // size() - 1 leaves out the terminator; for "embedded zero" the earlier zero stays in the
    // compared text.
    EXPECT_EQ(std::string(narrowBuffer.data(), narrowBuffer.size() - 1), c.utf8);
    EXPECT_EQ(narrowBuffer.back(), '\0');
    const std::vector<wchar_t> wideBuffer = WStringToBuffer(c.wide);
    EXPECT_EQ(std::wstring(wideBuffer.data(), wideBuffer.size() - 1), c.wide);
    EXPECT_EQ(wideBuffer.back(), L'\0');

    std::ostringstream narrow;
    narrow << unicode << '|' << c.wide;
    // A narrow stream receives both UnicodeString and wide text as UTF-8; a wide stream receives
    // both as wide text.
    EXPECT_EQ(narrow.str(), c.utf8 + "|" + c.utf8);
    std::wostringstream wide;
    wide << unicode << L'|' << c.wide;
    EXPECT_EQ(wide.str(), c.wide + L"|" + c.wide);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextConversion, ::testing::ValuesIn(kTexts),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(TextConversionErrors, UnmappableTextIsSubstitutedOrRefusedAsDescribed)
{
    // Ill-formed UTF-8 is substituted, not an error.
    EXPECT_EQ(StringToUnicode("a\xFF" "b"), icu::UnicodeString(u"a\uFFFDb"));
    // A lone surrogate becomes the three UTF-8 bytes of the replacement character rather than an
    // error.
    EXPECT_EQ(UnicodeToString(icu::UnicodeString(u'\xD800')), "\xEF\xBF\xBD");

    // A wide character that is no code point, and a lone surrogate, cannot be transcoded.
    EXPECT_THROW(
        {
            try { WStringToUnicode(std::wstring(1, wchar_t(0x110000))); }
            catch (const std::runtime_error& e) { EXPECT_STREQ(e.what(), "u_strFromWCS failed"); throw; }
        },
        std::runtime_error);
    // Exact texts name the failing ICU call; 0x110000 in the case above is one past the last code
    // point, U+10FFFF.
    EXPECT_THROW(
        {
            try { UnicodeToWString(icu::UnicodeString(u'\xD800')); }
            catch (const std::runtime_error& e) { EXPECT_STREQ(e.what(), "u_strToWCS failed"); throw; }
        },
        std::runtime_error);

    icu::UnicodeString bogus;
    bogus.setToBogus();
    // Bogus and null inputs convert to empty text instead of throwing.
    EXPECT_EQ(UnicodeToWString(bogus), L"");
    EXPECT_EQ(UnicodeToString(bogus), "");
    EXPECT_EQ(WCharToUnicode(nullptr), icu::UnicodeString());
}

TEST(TextConversionHelpers, SeparatorsLowerCaseAndReplacement)
{
    // true turns every backslash into '/', false every '/' into a backslash; doubled separators
    // stay doubled.
    EXPECT_EQ(ConvertSeparators(std::string("a\\b/c\\\\d"), true), "a/b/c//d");
    EXPECT_EQ(ConvertSeparators(std::string("a\\b/c\\\\d"), false), "a\\b\\c\\\\d");
    EXPECT_EQ(ConvertSeparators(std::wstring(L"\u00FC\\x/y"), true), L"\u00FC/x/y");
    EXPECT_EQ(ConvertSeparators(std::wstring(L"\u00FC\\x/y"), false), L"\u00FC\\x\\y");

    EXPECT_EQ(ToLower("Bark.PNG 9"), "bark.png 9");

    // The search restarts at the start, so occurrences formed by a replacement go as well.
    EXPECT_EQ(ReplaceAll("aab", "ab", "b"), "b");
    EXPECT_EQ(ReplaceAll("x.y.z", ".", "::"), "x::y::z");
    EXPECT_EQ(ReplaceAll("plain", "q", "r"), "plain");
    EXPECT_THROW(ReplaceAll("abc", "", "x"), std::invalid_argument);
    // Because the search restarts, a replacement that holds the pattern would be found again each
    // time, so it is refused, as is an empty pattern.
    EXPECT_THROW(ReplaceAll("abc", "b", "abc"), std::invalid_argument);
}

} // namespace
