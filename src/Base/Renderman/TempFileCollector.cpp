/*
 * Keeps the list of recorded wide paths and removes the files on request, or on destruction once
 * SetRemoveOnDestroy switched that on.
 */
#include "Base/Renderman/TempFileCollector.h"

#include "assets/TextConversion.h"

#include <filesystem>
#include <iostream>

namespace Orvelin::Base::Renderman {

TempFileCollector::~TempFileCollector() {
  if (!removeOnDestroy_) return;
  try {
    RemoveFiles();
  } catch (...) {
    // Nothing may leave a destructor; RemoveFiles reports per file already.
  }
}

void TempFileCollector::Add(const std::wstring& path) { files_.push_back(path); }

void TempFileCollector::Add(const std::string& path) { files_.push_back(Misc::StringToWString(path)); }

void TempFileCollector::RemoveFiles() {
  for (const std::wstring& file : files_) {
    try {
      // Removing a missing file returns false instead of throwing, so only real failures reach the
      // handler.
      std::filesystem::remove(std::filesystem::path(Misc::WStringToString(file)));
    } catch (const std::exception& e) {
      std::cout << "Error: " << e.what() << "\n";
    }
  }
  // Cleared after the loop, so a second call has nothing left to remove.
  files_.clear();
}

std::ostream& operator<<(std::ostream& out, const TempFileCollector& collector) {
  for (const std::wstring& file : collector.GetFiles()) out << Misc::WStringToString(file) << "\n";
  return out;
}

}  // namespace Orvelin::Base::Renderman
