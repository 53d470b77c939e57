#pragma once
// Number-to-text and path helpers used to build file names and messages.

#include <string>

namespace Orvelin::Base {

// Decimal text of n: a leading "-" for negative values, no grouping.
std::string ToString(int n);

// The path with the extension of its last component removed (from the last "." of that
// component on); a last component without "." leaves the path unchanged. Paths use "/".
std::wstring RemoveExtension(const std::wstring& path);
std::string RemoveExtension(const std::string& path);

// Probes whether a folder can be written by creating and removing a folder inside it; any
// failure answers false.
bool IsFolderWritable(const std::wstring& folder);

}  // namespace Orvelin::Base
