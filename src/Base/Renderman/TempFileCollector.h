#pragma once
// Record of every file an export writes (scene, archives, images, texture names, copied
// resources, compiled shaders). Removal on destruction exists but nothing switches it on, so
// exported files stay and the list only documents what was written.
#include <iosfwd>
#include <string>
#include <vector>

namespace Orvelin::Base::Renderman {

class TempFileCollector {
 public:
  TempFileCollector() = default;
  TempFileCollector(const TempFileCollector&) = delete;
  TempFileCollector& operator=(const TempFileCollector&) = delete;
  virtual ~TempFileCollector();

  // Appends the path unchanged; duplicates are kept.
  void Add(const std::wstring& path);
  // Appends a UTF-8 path in its wide form.
  void Add(const std::string& path);

  // Removes every recorded file (a missing one is no error); a failed removal prints
  // "Error: " and the reason to standard output and the others are still removed.
  void RemoveFiles();

  void SetRemoveOnDestroy(bool remove) { removeOnDestroy_ = remove; }
  const std::vector<std::wstring>& GetFiles() const { return files_; }

 private:
  bool removeOnDestroy_ = false;
  std::vector<std::wstring> files_;
};

// One recorded path per line, as UTF-8 text.
std::ostream& operator<<(std::ostream& out, const TempFileCollector& collector);

}  // namespace Orvelin::Base::Renderman
