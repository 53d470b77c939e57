#pragma once
// A small structural checker for the RIB text we write (no RenderMan renderer is packaged for
// Debian): every token is a known request, a finite number, a string or a bracket; strings and
// brackets are closed; WorldBegin/WorldEnd and AttributeBegin/AttributeEnd nest properly.
#include <string>
#include <vector>

namespace RibCheck {

// Problems found, empty for a sound file. An archive holds geometry only (no world block).
std::vector<std::string> Check(const std::string& text, bool archive);
std::vector<std::string> CheckFile(const std::string& path, bool archive);

}  // namespace RibCheck
