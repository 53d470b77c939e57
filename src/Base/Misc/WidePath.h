#pragma once
// Wide (UTF-32) path text as a file-system path, whose narrow form is UTF-8 whatever the process
// locale (boost's own wide-to-narrow conversion would follow the locale).

#include <string>

#include <boost/filesystem/path.hpp>

namespace Orvelin::Base::Misc {

boost::filesystem::path WidePath(const std::wstring& text);

}  // namespace Orvelin::Base::Misc
