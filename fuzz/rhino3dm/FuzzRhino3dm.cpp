// Feeds arbitrary bytes through the whole 3dm path: reading the tables, then collecting the
// geometry with every mesh operation. A linked file is the input itself, so nesting is fuzzed too.
#include "plant/readers/3dm/Collect.h"

#include <sstream>

using namespace Orvelin::API::Plant::Rhino;

namespace {

class SelfLinks : public LinkedFiles {
public:
  SelfLinks(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  bool Exists(const std::string&, const void*) override { return true; }
  std::vector<uint8_t> Read(const std::string&, const void*, std::shared_ptr<const void>&) override { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SelfLinks files(data, size);
  std::ostringstream errors;
  Collector collector(files, errors);
  try {
    collector.AppendFile(data, size, nullptr, nullptr);
  } catch (const std::overflow_error&) {
  }
  const Geometry& g = collector.Result();
  for (const auto& t : g.triangles) {
    for (uint32_t i : t) {
      if (i >= g.vertices.size()) __builtin_trap();
    }
  }
  return 0;
}
