// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer keeps the input that made it fail), and the reference decimal
// rounding the arithmetic targets compare against.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(cond, ...)                                        \
  do {                                                               \
    if (!(cond)) {                                                   \
      std::fprintf(stderr, "check failed: %s: ", #cond);             \
      std::fprintf(stderr, __VA_ARGS__);                             \
      std::fprintf(stderr, "\n");                                    \
      std::abort();                                                  \
    }                                                                \
  } while (0)

namespace ech35::fuzz {

// A finite REAL as a decimal of 15 significant digits: digits (15 of them)
// times 10^exponent.
struct Decimal15 {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

inline Decimal15 decimal15(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde+XX, correctly rounded
  Decimal15 d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  d.digits.push_back(*p++);
  ++p;  // the point
  while (*p != 'e') d.digits.push_back(*p++);
  d.exponent = std::atoi(p + 1) - 14;
  return d;
}

// The exact decimal digits * 10^-scale as a text strtod reads.
inline std::string decimal_text(bool negative, const std::string& digits, int scale) {
  std::string s = negative ? "-" : "";
  return s + digits + "e" + std::to_string(-scale);
}

// v (as 15 significant digits) rounded half away from zero to decimals:
// the whole number of units of 10^-decimals, as digits.
inline std::string rounded_units(const Decimal15& d, int decimals) {
  const int shift = d.exponent + decimals;  // digits * 10^shift units
  if (shift >= 0) return d.digits + std::string(static_cast<size_t>(shift), '0');
  const int keep = static_cast<int>(d.digits.size()) + shift;
  std::string units = keep > 0 ? d.digits.substr(0, static_cast<size_t>(keep)) : "";
  const char first_dropped = keep >= 0 ? d.digits[static_cast<size_t>(keep)] : '0';
  if (units.empty()) units = "0";
  if (first_dropped >= '5') {  // add one, carrying
    int i = static_cast<int>(units.size()) - 1;
    while (i >= 0 && units[static_cast<size_t>(i)] == '9') units[static_cast<size_t>(i--)] = '0';
    if (i < 0) units.insert(units.begin(), '1');
    else ++units[static_cast<size_t>(i)];
  }
  return units;
}

inline double reference_round(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  const Decimal15 d = decimal15(v);
  return std::strtod(decimal_text(d.negative, rounded_units(d, decimals), decimals).c_str(), nullptr);
}

inline double reference_shift_down(double v, int power) {
  if (!std::isfinite(v)) return v;
  const Decimal15 d = decimal15(v);
  return std::strtod(decimal_text(d.negative, d.digits, power - d.exponent).c_str(), nullptr);
}

}  // namespace ech35::fuzz
