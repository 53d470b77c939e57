#pragma once
// Wide text (UTF-32 on this platform) to and from the UTF-8 narrow text used for file names and
// RIB output.
#include <string>

namespace Orvelin::Base::Renderman {

std::string ToNarrow(const std::wstring& text);
std::wstring ToWide(const std::string& text);

}  // namespace Orvelin::Base::Renderman
