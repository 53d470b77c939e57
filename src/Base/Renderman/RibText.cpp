#include "Base/Renderman/RibText.h"

#include <charconv>
#include <cmath>
#include <cstring>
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
  text.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

// Six significant digits of m * 2^e (m < 2^24), rounded half to even like printf, for a value
// with decimal exponent x (10^x <= value < 10^(x+1) is checked by the caller): the integer
// round(value * 10^(5 - x)). Exact in 128-bit arithmetic for |x| <= 20.
uint64_t SixDigits(uint32_t m, int e, int x) {
  using u128 = unsigned __int128;
  static const u128 kPowers[] = {
      1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
      100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
      10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull,
      100000000000000000ull, 1000000000000000000ull, 10000000000000000000ull,
      u128(10000000000000000000ull) * 10, u128(10000000000000000000ull) * 100,
      u128(10000000000000000000ull) * 1000, u128(10000000000000000000ull) * 10000,
      u128(10000000000000000000ull) * 100000, u128(10000000000000000000ull) * 1000000};
  const int k = 5 - x;
  u128 num = m;
  u128 den = 1;
  if (k >= 0) {
    num *= kPowers[k];
  } else {
    den *= kPowers[-k];
  }
  if (e >= 0) {
    num <<= e;
  } else {
    den <<= -e;
  }
  uint64_t q = static_cast<uint64_t>(num / den);
  const u128 r = num % den;
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) ++q;
  return q;
}

// A float as a stream writes it: the value widened to double, "%.6g" in the classic locale.
// Exact integer arithmetic for ordinary magnitudes (the common case by far, and several times
// cheaper than the library's rounding to a precision); other values take the library path.
// Writes at most 16 characters at out and returns the end.
char* FormatFloat(char* out, float value) {
  if (value == 0) {
    if (std::signbit(value)) *out++ = '-';
    *out++ = '0';
    return out;
  }
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 23) & 0xFFu);
  // 2^-66 to 2^66 keeps |x| <= 20; subnormals, infinities and NaN go the library way.
  if (biased < 127 - 66 || biased > 127 + 66) {
    return std::to_chars(out, out + 16, static_cast<double>(value), std::chars_format::general, 6)
        .ptr;
  }
  const uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
  const int e = biased - 150;
  // log10(value) lies in [(e + 23) log10(2), (e + 24) log10(2)): the estimate is at most one
  // low, and rounding may carry to 10^6; both are put right by looking at the digits.
  int x = static_cast<int>(std::floor((e + 23) * 0.30102999566398120));
  uint64_t digits = SixDigits(m, e, x);
  for (int tries = 0; tries < 3 && (digits < 100000 || digits >= 1000000); ++tries) {
    x += digits >= 1000000 ? 1 : -1;
    digits = SixDigits(m, e, x);
  }
  char d[6];
  for (int i = 5; i >= 0; --i, digits /= 10) d[i] = static_cast<char>('0' + digits % 10);
  int count = 6;
  while (count > 1 && d[count - 1] == '0') --count;

  if (value < 0) *out++ = '-';
  if (x < -4 || x >= 6) {
    *out++ = d[0];
    if (count > 1) {
      *out++ = '.';
      for (int i = 1; i < count; ++i) *out++ = d[i];
    }
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const int exponent = x < 0 ? -x : x;
    *out++ = static_cast<char>('0' + exponent / 10);
    *out++ = static_cast<char>('0' + exponent % 10);
  } else if (x >= 0) {
    for (int i = 0; i <= x; ++i) *out++ = i < count ? d[i] : '0';
    if (count > x + 1) {
      *out++ = '.';
      for (int i = x + 1; i < count; ++i) *out++ = d[i];
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > x; --i) *out++ = '0';
    for (int i = 0; i < count; ++i) *out++ = d[i];
  }
  return out;
}

}  // namespace

RibText& RibText::operator<<(float value) {
  char buffer[16];
  text_.append(buffer, static_cast<size_t>(FormatFloat(buffer, value) - buffer));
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
  char buffer[16 * 16 + 3 * 4 + 2 * 12 + 2];
  char* out = buffer;
  *out++ = '[';
  for (int i = 0; i < 16; ++i) {
    if (i > 0) {
      const int blanks = i % 4 == 0 ? 3 : 1;
      for (int b = 0; b < blanks; ++b) *out++ = ' ';
    }
    out = FormatFloat(out, m[i]);
  }
  *out++ = ']';
  text_.append(buffer, static_cast<size_t>(out - buffer));
  return *this;
}

RibText& RibText::Bound(const float min[3], const float max[3]) {
  return *this << min[0] << ' ' << max[0] << ' ' << min[1] << ' ' << max[1] << ' ' << min[2]
               << ' ' << max[2];
}

}  // namespace Orvelin::Base::Renderman
