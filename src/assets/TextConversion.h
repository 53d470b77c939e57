#pragma once
// Conversions between the four forms text takes in the system:
//  - narrow strings: UTF-8 bytes (file names, messages, service strings);
//  - wide strings: UTF-32 (wchar_t is 32 bits here);
//  - icu::UnicodeString: the pivot between the forms;
//  - UTF-8 byte vectors (the catalogue service and the XML library).
// Every conversion opens the "UTF-8" converter by name: the process locale and ICU's default
// converter are never consulted, so the results do not depend on LANG.
#include <unicode/unistr.h>

#include <ostream>
#include <string>
#include <vector>

namespace Orvelin { namespace Base { namespace Misc {

std::string UnicodeToString(const icu::UnicodeString& text);
icu::UnicodeString StringToUnicode(const std::string& text);

std::wstring UnicodeToWString(const icu::UnicodeString& text);
icu::UnicodeString WStringToUnicode(const std::wstring& text);

std::wstring StringToWString(const std::string& text);
std::string WStringToString(const std::wstring& text);

std::vector<unsigned char> UnicodeToUtf8(const icu::UnicodeString& text);
icu::UnicodeString Utf8ToUnicode(const std::vector<unsigned char>& bytes);
std::string UnicodeToUtf8String(const icu::UnicodeString& text);
icu::UnicodeString Utf8StringToUnicode(const std::string& text);

// Appends one code point (at most U+10FFFF, no surrogate) to out as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// UTF-8 text in Unicode's composed form (NFC), so that "e" followed by U+0301 reads as U+00E9.
// Bytes that are not well-formed UTF-8 pass through unchanged.
std::string ComposeUtf8(std::string text);

// Zero-terminated wide text; null gives an empty string.
icu::UnicodeString WCharToUnicode(const wchar_t* text);

// The UTF-16 units followed by one zero unit, for APIs that want a terminated UTF-16 array.
std::vector<char16_t> UnicodeToXMLString(icu::UnicodeString text);

// The characters followed by one terminating zero.
std::vector<wchar_t> WStringToBuffer(const std::wstring& text);
std::vector<char> StringToBuffer(const std::string& text);

// Every byte through tolower of the current C locale.
std::string ToLower(const std::string& text);

// Replaces occurrences of searched until none is left, searching from the start after each
// replacement. Throws std::invalid_argument when that could never end (searched empty, or
// contained in the replacement).
std::string ReplaceAll(std::string text, std::string searched, std::string replacement);

// toSlash: every "\" becomes "/"; otherwise every "/" becomes "\". Nothing else changes.
std::wstring ConvertSeparators(const std::wstring& text, bool toSlash);
std::string ConvertSeparators(const std::string& text, bool toSlash);

std::ostream& operator<<(std::ostream& stream, const icu::UnicodeString& text);
std::ostream& operator<<(std::ostream& stream, const std::wstring& text);
std::wostream& operator<<(std::wostream& stream, const icu::UnicodeString& text);
std::wostream& operator<<(std::wostream& stream, const std::wstring& text);

}}} // namespace Orvelin::Base::Misc
