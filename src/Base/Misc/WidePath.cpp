/*
 * Converts the wide text to narrow with WStringToString and builds the path from that.
 */
#include "Base/Misc/WidePath.h"

#include "assets/TextConversion.h"

namespace Orvelin::Base::Misc {

boost::filesystem::path WidePath(const std::wstring& text) {
  return boost::filesystem::path(WStringToString(text));
}

}  // namespace Orvelin::Base::Misc
