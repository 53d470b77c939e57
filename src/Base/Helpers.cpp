#include "Base/Helpers.h"

#include <locale>
#include <sstream>

#include <boost/filesystem.hpp>

#include "Base/Misc/WidePath.h"

namespace Orvelin::Base {
namespace {

// Both string widths share the rule; only the leaf and its parent matter.
template <typename String>
String RemoveLeafExtension(const String& path) {
  const typename String::size_type slash = path.rfind('/');
  const typename String::size_type leafStart = slash == String::npos ? 0 : slash + 1;
  const typename String::size_type dot = path.rfind('.');
  if (dot == String::npos || dot < leafStart) return path;
  const String stem = path.substr(leafStart, dot - leafStart);
  // The parent path: everything before the last separator, with trailing separators dropped
  // (as a path's parent has none), the root "/" kept.
  String parent = slash == String::npos ? String() : path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  if (parent.empty() && slash != String::npos) parent = path.substr(0, 1);
  if (parent.empty()) return stem;
  if (stem.empty()) return parent;
  if (parent.back() == '/') return parent + stem;
  return parent + String(1, '/') + stem;
}

}  // namespace

std::string ToString(int n) {
  std::ostringstream stream;
  // File names and messages never take a locale's digit grouping.
  stream.imbue(std::locale::classic());
  stream << n;
  return stream.str();
}

std::wstring RemoveExtension(const std::wstring& path) { return RemoveLeafExtension(path); }

std::string RemoveExtension(const std::string& path) { return RemoveLeafExtension(path); }

bool IsFolderWritable(const std::wstring& folder) {
  namespace fs = boost::filesystem;
  try {
    fs::path candidate = Misc::WidePath(folder) / "adminModeTestFolder";
    // Never touch an existing folder of that name: nest one level deeper until free.
    while (fs::exists(candidate)) candidate /= "adminModeTestFolder";
    fs::create_directory(candidate);
    fs::remove(candidate);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace Orvelin::Base
