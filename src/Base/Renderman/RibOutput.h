#pragma once
// One output file of an export whose every step is checked: a file that cannot be created, a
// write that fails or a close that fails (a full disk shows up only when the buffer is flushed)
// throws, so no export reports success over a broken file.
#include <filesystem>
#include <fstream>
#include <string>

namespace Orvelin::Base::Renderman {

class RibOutput {
 public:
  RibOutput() = default;
  RibOutput(const RibOutput&) = delete;
  RibOutput& operator=(const RibOutput&) = delete;
  // Closes without checking; a caller that wants the result calls Close first.
  ~RibOutput() = default;

  // Creates or truncates the file; throws "Could not open file <path>".
  void Open(const std::filesystem::path& path);
  // Throws "Could not write file <path>".
  void Write(const std::string& text);
  // Flushes and closes; throws "Could not write file <path>".
  void Close();
  // Closes after an earlier failure, ignoring any further error.
  void Abandon() noexcept;

  bool IsOpen() const { return stream_.is_open(); }
  const std::filesystem::path& GetPath() const { return path_; }

 private:
  std::ofstream stream_;
  std::filesystem::path path_;
};

}  // namespace Orvelin::Base::Renderman
