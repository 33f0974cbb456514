#include "base/decimal.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <cstdlib>

namespace ech35 {
namespace {

// A decimal number as sign, digits and the position of the point: the value
// is digits * 10^-scale.
struct Dec {
  bool negative = false;
  std::string digits;  // no leading zeros beyond one
  int scale = 0;
};

// What a REAL holds faithfully: 15 significant decimal digits. Digits beyond
// them are binary noise (4844.999999999999 is a sum of 4845.00), and no half
// is decided by them.
constexpr int kRealDigits = 15;

Dec to_dec(double v) {
  Dec d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kRealDigits - 1);
  std::string s(buf, r.ptr);  // like -1.23450000000000e+03
  if (!s.empty() && s[0] == '-') {
    d.negative = true;
    s.erase(0, 1);
  }
  const auto e = s.find('e');
  std::string mant = s.substr(0, e);
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string digits;
  int frac = 0;
  const auto point = mant.find('.');
  if (point == std::string::npos) {
    digits = mant;
  } else {
    digits = mant.substr(0, point) + mant.substr(point + 1);
    frac = static_cast<int>(mant.size() - point - 1);
  }
  d.digits = digits;
  d.scale = frac - exp;
  while (d.scale > 0 && d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    --d.scale;
  }
  if (d.scale < 0) {
    d.digits.append(static_cast<size_t>(-d.scale), '0');
    d.scale = 0;
  }
  return d;
}

double from_dec(const Dec& d) {
  std::string s = d.negative ? "-" : "";
  s += d.digits;
  s += "e" + std::to_string(-d.scale);
  double v = 0;
  // Beyond the range of a REAL the nearest one is an infinity (or, below
  // it, zero or a subnormal): what strtod gives where from_chars gives up
  // and leaves 0 (which made -1.8e308 round to 0).
  if (std::from_chars(s.data(), s.data() + s.size(), v).ec == std::errc::result_out_of_range)
    v = std::strtod(s.c_str(), nullptr);
  return v;
}

// Adds one unit in the last place of a string of digits.
void increment(std::string& digits) {
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
  if (i < 0)
    digits.insert(digits.begin(), '1');
  else
    ++digits[static_cast<size_t>(i)];
}

}  // namespace

std::optional<double> decimal_from_text(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

double decimal_shift_down(double value, int power) {
  if (!std::isfinite(value) || value == 0) return value;
  Dec d = to_dec(value);
  d.scale += power;
  return from_dec(d);
}

double decimal_round(double value, int decimals) {
  if (!std::isfinite(value) || value == 0) return value;
  Dec d = to_dec(value);
  if (d.scale <= decimals) return from_dec(d);  // already that precise: its 15-digit value
  const int drop = d.scale - decimals;
  std::string keep;
  char first_dropped = '0';
  if (drop >= static_cast<int>(d.digits.size())) {
    keep = "0";
    if (drop == static_cast<int>(d.digits.size())) first_dropped = d.digits[0];
  } else {
    keep = d.digits.substr(0, d.digits.size() - static_cast<size_t>(drop));
    first_dropped = d.digits[d.digits.size() - static_cast<size_t>(drop)];
  }
  if (first_dropped >= '5') increment(keep);
  Dec out{d.negative, keep, decimals};
  return from_dec(out);
}

namespace {

// Below a billion the 15 digits of a REAL reach a thousandth of a cent, so a
// hundredfold value that is not within a thousandth of a half cent rounds the
// same way in binary as in decimal: its whole cents (halves away from zero),
// or nothing when the value must go the long way.
std::optional<double> binary_cents(double value) {
  if (!(std::fabs(value) < 1e9)) return std::nullopt;
  const double c = value * 100.0;
  const double r = std::round(c);
  if (std::fabs(std::fabs(c - r) - 0.5) > 1e-3) return r;
  return std::nullopt;
}

}  // namespace

double to_cents(double value) {
  if (auto r = binary_cents(value)) return *r / 100.0 + 0.0;  // + 0.0: no negative zero
  return decimal_round(value, 2);
}

uint64_t decimal_cents(double v) {
  if (auto r = binary_cents(std::fabs(v))) return static_cast<uint64_t>(*r);
  char buf[48];
  // The shortest text that reads back as v: when it has at most 15
  // significant digits it is the 15-digit value itself (the 15-digit steps are
  // wider than two of v's units in the last place, so no other 15-digit number
  // is as near), and it is much quicker to write than 15 digits are.
  auto r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific);
  *r.ptr = '\0';  // to_chars ends nothing: the exponent is read up to here
  char digits[20];
  int n = 0;
  const char* p = buf;
  auto read_digits = [&] {  // up to the exponent's 'e'
    n = 0;
    for (p = buf; p < r.ptr && *p != 'e'; ++p)
      if (*p != '.' && n < 20) digits[n++] = *p;
  };
  read_digits();
  if (n > 15) {  // d.dddddddddddddde±XX: fifteen digits and the exponent of the first
    r = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, 14);
    *r.ptr = '\0';
    read_digits();
  }
  const int exp = std::atoi(p + 1);
  // Digit i stands for 10^(exp - i); the cents keep the digits down to 10^-2.
  const int keep = exp + 3;  // how many digits are kept
  uint64_t cents = 0;
  for (int i = 0; i < keep; ++i) cents = cents * 10 + static_cast<uint64_t>(i < n ? digits[i] - '0' : 0);
  const char first_dropped = keep >= 0 && keep < n ? digits[keep] : '0';
  if (first_dropped >= '5') ++cents;
  return cents;
}

std::string decimal_plain(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";
  Dec d = to_dec(value);
  std::string digits = d.digits;
  int scale = d.scale;
  while (scale > 0 && digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    --scale;
  }
  if (scale >= static_cast<int>(digits.size()))
    digits.insert(0, static_cast<size_t>(scale - static_cast<int>(digits.size()) + 1), '0');
  std::string out = d.negative ? "-" : "";
  if (scale == 0) return out + digits;
  out += digits.substr(0, digits.size() - static_cast<size_t>(scale));
  out += '.';
  out += digits.substr(digits.size() - static_cast<size_t>(scale));
  return out;
}

}  // namespace ech35
