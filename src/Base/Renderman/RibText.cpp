#include "Base/Renderman/RibText.h"

#include <charconv>
#include <system_error>
#include <type_traits>

namespace Orvelin::Base::Renderman {

namespace {

// std::to_chars is locale-independent and, with a precision, formats exactly as printf "%.*g"
// does in the C locale, which is what a classic-locale stream writes.
template <class T>
void AppendNumber(std::string& text, T value) {
  char buffer[64];
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  }
  text.append(buffer, result.ptr);
}

}  // namespace

RibText& RibText::operator<<(float value) {
  // A stream widens a float to double before formatting; so does this.
  AppendNumber(text_, static_cast<double>(value));
  return *this;
}
RibText& RibText::operator<<(double value) {
  AppendNumber(text_, value);
  return *this;
}
RibText& RibText::operator<<(int value) {
  AppendNumber(text_, value);
  return *this;
}
RibText& RibText::operator<<(unsigned value) {
  AppendNumber(text_, value);
  return *this;
}
RibText& RibText::operator<<(unsigned long value) {
  AppendNumber(text_, value);
  return *this;
}

RibText& RibText::Matrix(const float* m) {
  *this << '[';
  for (int i = 0; i < 16; ++i) {
    if (i > 0) *this << (i % 4 == 0 ? "   " : " ");
    *this << m[i];
  }
  return *this << ']';
}

RibText& RibText::Bound(const float min[3], const float max[3]) {
  return *this << min[0] << ' ' << max[0] << ' ' << min[1] << ' ' << max[1] << ' ' << min[2]
               << ' ' << max[2];
}

}  // namespace Orvelin::Base::Renderman
