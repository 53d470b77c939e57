#pragma once
// Errors of the RenderMan export: the message followed by " (", the source file, ", ", the line
// and ")", so a report names the place that raised it.
#include <stdexcept>
#include <string>

namespace Orvelin::Base::Renderman {

// Thrown for every failure of the export; what() carries the located message.
class Error : public std::runtime_error {
 public:
  Error(const std::string& message, const char* file, int line);
};

// The source path from the project's "src/" folder on (the build names files by absolute path).
std::string SourceName(const char* file);

}  // namespace Orvelin::Base::Renderman

#define ORV_RENDERMAN_THROW(message) \
  throw ::Orvelin::Base::Renderman::Error((message), __FILE__, __LINE__)
