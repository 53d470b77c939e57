#pragma once
// Wide (UTF-32) path text to and from file-system paths, whose narrow form is UTF-8 whatever
// the process locale.

#include <string>

#include <boost/filesystem/path.hpp>

namespace Orvelin::Base::Misc {

boost::filesystem::path WidePath(const std::wstring& text);
std::wstring WideText(const boost::filesystem::path& path);

}  // namespace Orvelin::Base::Misc
