/*
 * Builds the text of located errors: the message, then the raising source file trimmed to start at
 * its "src/" folder, then the line.
 */
#include "Base/Renderman/Error.h"

#include "Base/Helpers.h"

namespace Orvelin::Base::Renderman {

std::string SourceName(const char* file) {
  const std::string path(file);
  const std::string::size_type at = path.rfind("/src/");
  // For "/build/src/Base/Helpers.cpp" the result is "src/Base/Helpers.cpp", since the slash before
  // "src" is skipped; a path without "/src/" is kept whole.
  return at == std::string::npos ? path : path.substr(at + 1);
}

Error::Error(const std::string& message, const char* file, int line)
    : std::runtime_error(message + " (" + SourceName(file) + ", " + Base::ToString(line) + ")") {}

}  // namespace Orvelin::Base::Renderman
