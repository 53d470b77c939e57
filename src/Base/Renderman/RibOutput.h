#pragma once
// One output file of an export whose every step is checked: a file that cannot be created, a
// write that fails or a close that fails throws, so no export reports success over a broken
// file. RibQueue gathers a file's text so that it reaches the file in few large writes.
#include "Base/Renderman/RibText.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct iovec;

namespace Orvelin::Base::Renderman {

class RibOutput {
 public:
  RibOutput() = default;
  RibOutput(const RibOutput&) = delete;
  RibOutput& operator=(const RibOutput&) = delete;
  // Closes without checking; a caller that wants the result calls Close first.
  ~RibOutput() { Abandon(); }

  // Creates or truncates the file; throws "Could not open file <path>".
  void Open(const std::filesystem::path& path);
  // Writes all of the text, or of the pieces in order; throws "Could not write file <path>".
  void Write(std::string_view text);
  void Write(const iovec* pieces, size_t count);
  // Closes; throws "Could not write file <path>".
  void Close();
  // Closes after an earlier failure, ignoring any further error.
  void Abandon() noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& GetPath() const { return path_; }

 private:
  [[noreturn]] void WriteFailed() const;

  int fd_ = -1;
  std::filesystem::path path_;
};

// Text not yet written to a file, in order: text formatted into the queue's own buffer and, in
// between, shared text (the prepared block of many instances) that is written from where it
// lies instead of being copied, and kept alive by the queue until it is written.
class RibQueue {
 public:
  RibText& Text() { return text_; }
  void AppendShared(const std::shared_ptr<const std::string>& text);
  // Bytes waiting.
  size_t size() const { return text_.size() + sharedBytes_; }
  // Writes everything waiting, then empties the queue (also when the write fails).
  void WriteTo(RibOutput& output);
  void clear();

 private:
  struct Piece {
    size_t offset;               // into text_, when shared is null
    size_t size;
    const std::string* shared;
  };
  void EndTextPiece();

  RibText text_;
  size_t textPieceStart_ = 0;  // text_ from here on is not in pieces_ yet
  std::vector<Piece> pieces_;
  std::vector<std::shared_ptr<const std::string>> held_;  // each shared text once in a row
  size_t sharedBytes_ = 0;
};

}  // namespace Orvelin::Base::Renderman
