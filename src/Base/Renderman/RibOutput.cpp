/*
 * Writes each output file through POSIX descriptor calls and turns every failed open, write or
 * close into a thrown error. RibQueue keeps its own text as offsets and shared block text as
 * pointers. WriteTo turns both into one gather list for RibOutput::Write, then empties the queue.
 */
#include "Base/Renderman/RibOutput.h"

#include "Base/Renderman/Error.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace Orvelin::Base::Renderman {

void RibOutput::Open(const std::filesystem::path& path) {
  // Reopening drops any earlier descriptor without checking it.
  Abandon();
  path_ = path;
  // Text is formatted locale-free by RibText, so the file is a plain byte sink.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) ORV_RENDERMAN_THROW("Could not open file " + path.string());
}

void RibOutput::WriteFailed() const { ORV_RENDERMAN_THROW("Could not write file " + path_.string()); }

void RibOutput::Write(std::string_view text) {
  iovec piece{const_cast<char*>(text.data()), text.size()};
  Write(&piece, 1);
}

void RibOutput::Write(const iovec* pieces, size_t count) {
  if (fd_ < 0) WriteFailed();
  std::vector<iovec> rest;  // only after a short write, which regular files rarely make
  while (count > 0) {
    const int batch = static_cast<int>(std::min<size_t>(count, IOV_MAX));
    const ssize_t written = ::writev(fd_, pieces, batch);
    if (written < 0) {
      if (errno == EINTR) continue;
      WriteFailed();
    }
    // A write of zero bytes would otherwise repeat forever.
    if (written == 0) WriteFailed();
    // Step over the pieces written; a piece written in part continues from a copy.
    size_t left = static_cast<size_t>(written);
    // For example, with pieces of 10 and 20 bytes and 15 written, the first piece is skipped and 5
    // bytes are left over. The copy then starts 5 bytes into the second piece, 15 bytes long.
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (left > 0) {
      // The tail is built before the swap because pieces may still point into rest.
      std::vector<iovec> tail(pieces, pieces + count);
      tail[0].iov_base = static_cast<char*>(tail[0].iov_base) + left;
      tail[0].iov_len -= left;
      rest.swap(tail);
      pieces = rest.data();
    }
  }
}

void RibOutput::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // The descriptor is cleared before closing, so after a throw neither a second Close nor the
  // destructor closes it again.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) WriteFailed();
}

void RibOutput::Abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RibQueue::EndTextPiece() {
  if (text_.size() > textPieceStart_) {
    pieces_.push_back({textPieceStart_, text_.size() - textPieceStart_, nullptr});
    textPieceStart_ = text_.size();
  }
}

void RibQueue::AppendShared(const std::shared_ptr<const std::string>& text) {
  if (text->empty()) return;
  EndTextPiece();
  pieces_.push_back({0, text->size(), text.get()});
  sharedBytes_ += text->size();
  // Shared strings stay alive until written; a repeat of the same string in a row is held once.
  if (held_.empty() || held_.back() != text) held_.push_back(text);
}

void RibQueue::WriteTo(RibOutput& output) {
  EndTextPiece();
  std::vector<iovec> pieces;
  pieces.reserve(pieces_.size());
  for (const Piece& piece : pieces_) {
    // Offsets become pointers only here, since the text buffer may have moved while it grew.
    const char* data = piece.shared != nullptr ? piece.shared->data() : text_.str().data() + piece.offset;
    pieces.push_back({const_cast<char*>(data), piece.size});
  }
  // The guard empties the queue even when the write throws.
  struct Clear {
    RibQueue* queue;
    ~Clear() { queue->clear(); }
  } clear{this};
  if (!pieces.empty()) output.Write(pieces.data(), pieces.size());
}

void RibQueue::clear() {
  text_.clear();
  textPieceStart_ = 0;
  pieces_.clear();
  held_.clear();
  sharedBytes_ = 0;
}

}  // namespace Orvelin::Base::Renderman
