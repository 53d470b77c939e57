/*
 * Converts text between UTF-8 narrow strings, UTF-8 byte vectors, wide strings and
 * icu::UnicodeString, with UnicodeString as the pivot, so StringToWString is StringToUnicode
 * followed by UnicodeToWString. All UTF-8 work goes through the two helpers ExtractUtf8 and
 * FromUtf8, which open the converter named by kUtf8. The wide conversions call ICU twice: a size
 * query with no destination, then the real conversion into a buffer of that size. The remaining
 * functions are byte- or character-level helpers: NFC composition, terminated buffers,
 * lowercasing, repeated replacement, separator swapping and stream output that converts before
 * writing.
 */
#include "assets/TextConversion.h"

#include <boost/numeric/conversion/cast.hpp>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace Orvelin { namespace Base { namespace Misc {

namespace {

const char* const kUtf8 = "UTF-8";

// ICU takes signed 32-bit lengths; longer text is refused rather than cut.
int32_t IcuLength(std::size_t length)
{
    // numeric_cast throws instead of wrapping, so a 3 GB string raises a boost conversion error
    // rather than reaching ICU as a negative length.
    return boost::numeric_cast<int32_t>(length);
}

std::string ExtractUtf8(const icu::UnicodeString& text)
{
    // Bogus and empty text both give an empty string without opening the converter.
    if (text.isBogus() || text.isEmpty())
        return std::string();
    // Ask for the size first, then convert into space for the bytes and the terminating zero.
    const int32_t needed = text.extract(0, text.length(), nullptr, 0, kUtf8);
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    const int32_t written = text.extract(0, text.length(), buffer.data(), needed + 1, kUtf8);
    // The string is built from the written count rather than from the terminator, so a U+0000 unit
    // stays in the result as a zero byte.
    return std::string(buffer.data(), static_cast<std::size_t>(written));
}

icu::UnicodeString FromUtf8(const char* bytes, std::size_t length)
{
    // Empty input gives an empty, non-bogus string without opening the converter.
    if (length == 0)
        return icu::UnicodeString();
    return icu::UnicodeString(bytes, IcuLength(length), kUtf8);
}

} // namespace

std::string UnicodeToString(const icu::UnicodeString& text)
{
    return ExtractUtf8(text);
}

icu::UnicodeString StringToUnicode(const std::string& text)
{
    return FromUtf8(text.data(), text.size());
}

std::wstring UnicodeToWString(const icu::UnicodeString& text)
{
    if (text.isBogus() || text.isEmpty())
        return std::wstring();
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToWCS(nullptr, 0, &length, text.getBuffer(), text.length(), &status);
    // With no destination, the size query is expected to end in U_BUFFER_OVERFLOW_ERROR after
    // setting length. That is the only error let through; warnings are negative and pass the
    // check.
    if (status > U_ZERO_ERROR && status != U_BUFFER_OVERFLOW_ERROR)
        throw std::runtime_error("u_strToWCS failed");
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    // ICU calls return at once when status already holds an error, so the overflow code from the
    // size query must be cleared first.
    status = U_ZERO_ERROR;
    u_strToWCS(&result[0], length, &length, text.getBuffer(), text.length(), &status);
    if (status > U_ZERO_ERROR) // warnings such as the missing terminator are fine
        throw std::runtime_error("u_strToWCS failed");
    // Trims to the count the second call reports.
    result.resize(static_cast<std::size_t>(length));
    return result;
}

icu::UnicodeString WStringToUnicode(const std::wstring& text)
{
    if (text.empty())
        return icu::UnicodeString();
    // The length check runs before any ICU call, so oversized input throws before a converter is
    // used.
    const int32_t sourceLength = IcuLength(text.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromWCS(nullptr, 0, &length, text.data(), sourceLength, &status);
    if (status > U_ZERO_ERROR && status != U_BUFFER_OVERFLOW_ERROR)
        throw std::runtime_error("u_strFromWCS failed");
    // One extra unit leaves room for the terminator. For example, L"A" followed by U+1F600 needs 3
    // UTF-16 units (one plus a surrogate pair), so the buffer holds 4.
    std::vector<UChar> units(static_cast<std::size_t>(length) + 1);
    status = U_ZERO_ERROR;
    u_strFromWCS(units.data(), length + 1, &length, text.data(), sourceLength, &status);
    if (status > U_ZERO_ERROR)
        throw std::runtime_error("u_strFromWCS failed");
    // Copies exactly length units; the terminator is not part of the text.
    return icu::UnicodeString(units.data(), length);
}

std::wstring StringToWString(const std::string& text)
{
    return UnicodeToWString(StringToUnicode(text));
}

std::string WStringToString(const std::wstring& text)
{
    return UnicodeToString(WStringToUnicode(text));
}

std::vector<unsigned char> UnicodeToUtf8(const icu::UnicodeString& text)
{
    const std::string bytes = ExtractUtf8(text);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

icu::UnicodeString Utf8ToUnicode(const std::vector<unsigned char>& bytes)
{
    return FromUtf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string UnicodeToUtf8String(const icu::UnicodeString& text)
{
    return ExtractUtf8(text);
}

icu::UnicodeString Utf8StringToUnicode(const std::string& text)
{
    return FromUtf8(text.data(), text.size());
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Checked only when NDEBUG is not defined; the branches below encode whatever value arrives.
    assert(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For U+00E9: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9, giving C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For U+20AC this gives E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Code points from U+10000 take four bytes; the lead byte is at most 0xF4 for U+10FFFF.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ComposeUtf8(std::string text)
{
    // ASCII is composed as it stands, and most names are ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    // getNFCInstance reports failure through status, so the instance is used only after U_SUCCESS.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string composed;
    // The sink appends to composed, with the input length as its first capacity hint.
    icu::StringByteSink<std::string> sink(&composed, IcuLength(text.size()));
    if (U_SUCCESS(status))
        nfc->normalizeUTF8(0, icu::StringPiece(text.data(), IcuLength(text.size())), sink, nullptr, status);
    // One check covers both a failed instance lookup and a failed normalisation.
    if (U_FAILURE(status))
        throw std::runtime_error("NFC normalisation failed");
    return composed;
}

icu::UnicodeString WCharToUnicode(const wchar_t* text)
{
    return text ? WStringToUnicode(std::wstring(text)) : icu::UnicodeString();
}

std::vector<char16_t> UnicodeToXMLString(icu::UnicodeString text)
{
    // Zero-filled and one unit longer than the text, so the last unit stays the terminator. For
    // example, "ab" becomes {a, b, 0}, and empty text becomes {0} without calling extract.
    std::vector<char16_t> units(static_cast<std::size_t>(text.length()) + 1, u'\0');
    if (text.length() > 0)
        text.extract(0, text.length(), reinterpret_cast<UChar*>(units.data()));
    return units;
}

std::vector<wchar_t> WStringToBuffer(const std::wstring& text)
{
    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    return buffer;
}

std::vector<char> StringToBuffer(const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer;
}

std::string ToLower(const std::string& text)
{
    std::string result(text);
    // The cast to unsigned char comes first because tolower is undefined for negative values,
    // which bytes of 0x80 and above become where char is signed.
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string ReplaceAll(std::string text, std::string searched, std::string replacement)
{
    // The search restarts at the start after each replacement, so these two calls would
    // never finish: refuse them.
    if (searched.empty())
        throw std::invalid_argument("ReplaceAll: empty searched text");
    if (replacement.find(searched) != std::string::npos)
        throw std::invalid_argument("ReplaceAll: replacement contains the searched text");
    std::string::size_type at = text.find(searched);
    // Restarting at the start can cut through text made by an earlier replacement.
    // ReplaceAll("aab", "ab", "b") turns "aab" into "ab", then "ab" into "b".
    while (at != std::string::npos) {
        text.replace(at, searched.size(), replacement);
        at = text.find(searched);
    }
    return text;
}

std::wstring ConvertSeparators(const std::wstring& text, bool toSlash)
{
    std::wstring result(text);
    for (wchar_t& c : result) {
        if (toSlash && c == L'\\')
            c = L'/';
        else if (!toSlash && c == L'/')
            c = L'\\';
    }
    return result;
}

// Works byte by byte; both separators are ASCII and UTF-8 multi-byte sequences use only bytes of
// 0x80 and above, so other characters are never altered.
std::string ConvertSeparators(const std::string& text, bool toSlash)
{
    std::string result(text);
    for (char& c : result) {
        if (toSlash && c == '\\')
            c = '/';
        else if (!toSlash && c == '/')
            c = '\\';
    }
    return result;
}

std::ostream& operator<<(std::ostream& stream, const icu::UnicodeString& text)
{
    // Writes UTF-8 bytes, whatever the stream's locale.
    return stream << UnicodeToString(text);
}

std::ostream& operator<<(std::ostream& stream, const std::wstring& text)
{
    return stream << WStringToString(text);
}

std::wostream& operator<<(std::wostream& stream, const icu::UnicodeString& text)
{
    return stream << UnicodeToWString(text);
}

std::wostream& operator<<(std::wostream& stream, const std::wstring& text)
{
    // stream << text would pick this same non-template operator over the standard template and
    // recurse, so the characters are written directly.
    return stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}}} // namespace Orvelin::Base::Misc
