// The numbers and words of the PDF writer's content streams, put together by
// hand in a small buffer: a page holds hundreds of numbers, and going through
// a general formatter for each cost more than all the rest of the page. Every
// number comes out as fmt writes it ("{}" for integers, "{:.1f}" for text
// positions, "{:010d}" for the cross-reference table), so the files are the
// same as when fmt wrote them.
#pragma once

#include <fmt/compile.h>
#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace ech35::pdf {

// Whether one of the eight bytes at p is one that a string escapes: a
// parenthesis, a backslash or CR. (A byte of x ^ c is zero where x has c; the sum below sets a byte's
// top bit for a zero byte, and for no byte when none is zero.)
inline bool has_escaped(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  auto zero = [](uint64_t v) { return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull; };
  return (zero(x ^ 0x2828282828282828ull) | zero(x ^ 0x2929292929292929ull) | zero(x ^ 0x5C5C5C5C5C5C5C5Cull) |
          zero(x ^ 0x0D0D0D0D0D0D0D0Dull)) != 0;
}

// A line being added to out: the pieces go into a buffer of its own, which
// goes into out at End (or when it is full), so out grows once per line.
class Line {
 public:
  explicit Line(std::string& out) : out_(out) {}
  ~Line() { End(); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  Line& operator<<(std::string_view s) {
    if (s.size() > kSize) {
      End();
      out_.append(s);
      return *this;
    }
    Room(s.size());
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
    return *this;
  }
  // A word of the syntax ("re W n\n"): its length known here, so the copy
  // is a few moves, not a call.
  template <size_t N>
  Line& operator<<(const char (&s)[N]) {
    static_assert(N - 1 <= kSize, "a word longer than the line's buffer");
    Room(N - 1);
    std::memcpy(p_, s, N - 1);
    p_ += N - 1;
    return *this;
  }
  [[gnu::always_inline]] Line& operator<<(char c) {
    Room(1);
    *p_++ = c;
    return *this;
  }
  // Written as fmt's "{}".
  Line& operator<<(long long v) {
    Room(20);
    unsigned long long u = static_cast<unsigned long long>(v);
    if (v < 0) {
      *p_++ = '-';
      u = 0 - u;
    }
    Digits(u, 0);
    return *this;
  }
  // The page's numbers are ints: their digits made in 32 bits.
  Line& operator<<(int v) {
    Room(12);
    uint32_t u = static_cast<uint32_t>(v);
    if (v < 0) {
      *p_++ = '-';
      u = 0 - u;
    }
    Digits(u, 0);
    return *this;
  }
  Line& operator<<(long v) { return *this << static_cast<long long>(v); }
  Line& operator<<(unsigned long v) {
    Room(20);
    Digits(v, 0);
    return *this;
  }
  // Written as fmt's "{:010d}" (offsets, never negative).
  Line& Padded10(long v) {
    if (v < 0) {
      End();
      fmt::format_to(std::back_inserter(out_), FMT_COMPILE("{:010d}"), v);
      return *this;
    }
    Room(20);
    Digits(static_cast<unsigned long long>(v), 10);
    return *this;
  }
  // Written as fmt's "{:.1f}": the value rounded to tenths, a tie to the even
  // tenth, "-" for every negative value (also "-0.0").
  Line& Fixed1(double v) {
    // Ten times a double is exact in the 64 bits of x87's long double (53
    // bits times 4), so rounding it rounds the exact value as fmt does.
    static_assert(std::numeric_limits<long double>::digits >= 57, "ten times a double must be exact");
    if (!(std::fabs(v) < 1e15)) {
      End();
      fmt::format_to(std::back_inserter(out_), FMT_COMPILE("{:.1f}"), v);
      return *this;
    }
    const long long tenths = std::llrint(static_cast<long double>(v) * 10);  // to nearest, ties to even
    Room(24);
    if (std::signbit(v)) *p_++ = '-';
    const unsigned long long u = static_cast<unsigned long long>(tenths < 0 ? -tenths : tenths);
    Digits(u / 10, 0);
    *p_++ = '.';
    *p_++ = static_cast<char>('0' + u % 10);
    return *this;
  }
  // Puts the line into out (also done when the line goes).
  void End() {
    out_.append(buf_, static_cast<size_t>(p_ - buf_));
    p_ = buf_;
  }

 private:
  static constexpr size_t kSize = 240;
  [[gnu::always_inline]] void Room(size_t n) {
    if (static_cast<size_t>(buf_ + kSize - p_) < n) End();
  }
  // u in decimal, at least width digits (zeros in front). Written in place
  // from the last digit back, two digits at a time (a copy of a few bytes
  // costs a call).
  template <typename Unsigned>
  void Digits(Unsigned u, int width) {
    // The page's numbers have mostly four digits or fewer: compared, not divided.
    int n = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : u < 10000 ? 4 : 5;
    for (Unsigned v = u / 100000; v > 0; v /= 10) ++n;
    for (; width > n; --width) *p_++ = '0';
    char* t = p_ + n;
    p_ = t;
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (u >= 100) {
      const unsigned pair = static_cast<unsigned>(u % 100);
      u /= 100;
      t -= 2;
      t[0] = kPairs[2 * pair];
      t[1] = kPairs[2 * pair + 1];
    }
    if (u >= 10) {
      t -= 2;
      t[0] = kPairs[2 * u];
      t[1] = kPairs[2 * u + 1];
    } else {
      *--t = static_cast<char>('0' + u);
    }
  }

  std::string& out_;
  char buf_[kSize];
  char* p_ = buf_;
};

}  // namespace ech35::pdf
