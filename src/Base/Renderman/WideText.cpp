/*
 * Converts between wide and UTF-8 text through ICU, treating each wide character as one UTF-32
 * code point.
 */
#include "Base/Renderman/WideText.h"

#include <unicode/unistr.h>

#include <stdexcept>

namespace Orvelin::Base::Renderman {

std::string ToNarrow(const std::wstring& text) {
  // Reading wchar_t data as UChar32 needs both to be 4 bytes wide.
  static_assert(sizeof(wchar_t) == sizeof(UChar32), "wide text is UTF-32 here");
  if (text.empty()) return {};
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  if (unicode.isBogus()) throw std::runtime_error("u_strFromWCS failed");
  std::string narrow;
  unicode.toUTF8String(narrow);
  return narrow;
}

std::wstring ToWide(const std::string& text) {
  if (text.empty()) return {};
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  if (unicode.isBogus()) throw std::runtime_error("u_strToWCS failed");
  // Sized in code points, not bytes: the two UTF-8 bytes of é give one wide character.
  std::wstring wide(static_cast<size_t>(unicode.countChar32()), L'\0');
  UErrorCode status = U_ZERO_ERROR;
  unicode.toUTF32(reinterpret_cast<UChar32*>(wide.data()), static_cast<int32_t>(wide.size()), status);
  if (U_FAILURE(status)) throw std::runtime_error("u_strToWCS failed");
  return wide;
}

}  // namespace Orvelin::Base::Renderman
