#include "Base/Renderman/RibOutput.h"

#include "Base/Renderman/Error.h"

#include <locale>

namespace Orvelin::Base::Renderman {

void RibOutput::Open(const std::filesystem::path& path) {
  Abandon();
  path_ = path;
  // RIB text must never carry a comma decimal from the process locale; the text is formatted
  // locale-free already, the classic locale keeps any direct stream output the same.
  stream_.imbue(std::locale::classic());
  stream_.clear();
  stream_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!stream_.is_open()) ORV_RENDERMAN_THROW("Could not open file " + path.string());
}

void RibOutput::Write(const std::string& text) {
  stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!stream_) ORV_RENDERMAN_THROW("Could not write file " + path_.string());
}

void RibOutput::Close() {
  if (!stream_.is_open()) return;
  stream_.close();
  if (!stream_) ORV_RENDERMAN_THROW("Could not write file " + path_.string());
}

void RibOutput::Abandon() noexcept {
  if (stream_.is_open()) stream_.close();
  stream_.clear();
}

}  // namespace Orvelin::Base::Renderman
