#pragma once
// Text building for RIB files. Numbers are formatted like a stream in the classic locale with its
// default notation (general format, 6 significant digits), whatever the process locale is, and
// without a stream's per-value cost: an export of a large field writes millions of numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvelin::Base::Renderman {

class RibText {
 public:
  RibText& operator<<(std::string_view text) {
    text_.append(text);
    return *this;
  }
  RibText& operator<<(const char* text) { return *this << std::string_view(text); }
  RibText& operator<<(const std::string& text) { return *this << std::string_view(text); }
  RibText& operator<<(char c) {
    text_.push_back(c);
    return *this;
  }
  RibText& operator<<(float value);
  RibText& operator<<(double value);
  RibText& operator<<(int value);
  RibText& operator<<(unsigned value);
  RibText& operator<<(unsigned long value);

  // "[" values "]" with the matrix layout: " " inside each group of four, "   " between groups.
  RibText& Matrix(const float* m);
  // The 6 values of a bound in the order min x, max x, min y, max y, min z, max z, separated
  // by " ".
  RibText& Bound(const float min[3], const float max[3]);

  // A value list: the opening text, then count items, a line break and two tabs before every
  // item whose index is a multiple of 50, then "]" and a line end.
  template <class WriteItem>
  RibText& List(std::string_view opening, size_t count, WriteItem&& item) {
    *this << opening;
    for (size_t i = 0; i < count; ++i) {
      if (i % 50 == 0) *this << "\n\t\t";
      item(*this, i);
    }
    return *this << "]\n";
  }

  const std::string& str() const { return text_; }
  size_t size() const { return text_.size(); }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace Orvelin::Base::Renderman
