#include "Base/Misc/WidePath.h"

#include <unicode/unistr.h>

namespace Orvelin::Base::Misc {

static_assert(sizeof(wchar_t) == sizeof(UChar32), "wide text is UTF-32");

boost::filesystem::path WidePath(const std::wstring& text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  std::string utf8;
  unicode.toUTF8String(utf8);
  return boost::filesystem::path(utf8);
}

std::wstring WideText(const boost::filesystem::path& path) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(path.string());
  std::wstring text(static_cast<std::size_t>(unicode.countChar32()), L'\0');
  UErrorCode status = U_ZERO_ERROR;
  unicode.toUTF32(reinterpret_cast<UChar32*>(text.data()), static_cast<int32_t>(text.size()),
                  status);
  return text;
}

}  // namespace Orvelin::Base::Misc
