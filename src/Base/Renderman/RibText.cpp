#include "Base/Renderman/RibText.h"

#include <cassert>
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
__attribute__((noinline)) uint64_t SixDigitsWide(uint32_t m, int e, int x) {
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

// The same; values from 10^-7 to 10^6, where scenes' numbers lie, in 64 bits: there k >= 0 and
// the value is below 2^23, so e < 0 and the quotient is m 10^k shifted right, exact while
// 10^k < 2^40.
inline uint64_t SixDigits(uint32_t m, int e, int x) {
  static const uint64_t kPowers[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull,
                                     1000000ull, 10000000ull, 100000000ull, 1000000000ull,
                                     10000000000ull, 100000000000ull, 1000000000000ull};
  const int k = 5 - x;
  if (k < 0 || k > 12) return SixDigitsWide(m, e, x);
  assert(e < 0 && e > -64);
  const uint64_t num = m * kPowers[k];
  const int shift = -e;
  uint64_t q = num >> shift;
  const uint64_t r = num & ((uint64_t(1) << shift) - 1);
  const uint64_t half = uint64_t(1) << (shift - 1);
  if (r > half || (r == half && (q & 1) != 0)) ++q;
  return q;
}

// The six decimal digits of n < 10^6, two at a time.
void WriteSixDigits(char* out, uint32_t n) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  assert(n < 1000000);
  const uint32_t high = n / 10000, rest = n % 10000;
  std::memcpy(out, kPairs + 2 * high, 2);
  std::memcpy(out + 2, kPairs + 2 * (rest / 100), 2);
  std::memcpy(out + 4, kPairs + 2 * (rest % 100), 2);
}

constexpr size_t kFloatRoom = 24;

// A float as a stream writes it: the value widened to double, "%.6g" in the classic locale.
// Exact integer arithmetic for ordinary magnitudes (the common case by far, and several times
// cheaper than the library's rounding to a precision); other values take the library path.
// Writes at most 16 characters at out and returns the end; needs kFloatRoom bytes at out.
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
  // floor(n log10(2)) as (n 78913) >> 18, exact for |n| < 1650.
  int x = ((e + 23) * 78913) >> 18;
  uint64_t digits = SixDigits(m, e, x);
  for (int tries = 0; tries < 3 && (digits < 100000 || digits >= 1000000); ++tries) {
    x += digits >= 1000000 ? 1 : -1;
    digits = SixDigits(m, e, x);
  }
  char d[16];  // six digits, then room for the 8-byte copies below
  WriteSixDigits(d, static_cast<uint32_t>(digits));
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
    // The integer part holds every digit up to x, trailing zeros included. Fixed-size copies
    // write past the end (within the room the caller gives) and the end is set after them.
    std::memcpy(out, d, 8);
    out += x + 1;
    if (count > x + 1) {
      *out++ = '.';
      std::memcpy(out, d + x + 1, 8);
      out += count - x - 1;
    }
  } else {
    static const char kLeadingZeros[8] = {'0', '.', '0', '0', '0', '0', '0', '0'};
    std::memcpy(out, kLeadingZeros, 8);
    out += 1 - x;
    std::memcpy(out, d, 8);
    out += count;
  }
  return out;
}

}  // namespace

RibText& RibText::operator<<(float value) {
  char buffer[kFloatRoom];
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
  char buffer[1 + 15 * 16 + 3 * 3 + 12 + kFloatRoom + 1];
  char* out = buffer;
  *out++ = '[';
  for (int i = 0; i < 16; ++i) {
    if (i > 0) {
      std::memcpy(out, "   ", 3);
      out += i % 4 == 0 ? 3 : 1;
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
