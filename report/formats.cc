// Display formats of the report engine.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/dates.h"
#include "base/decimal.h"
#include "report/report_definition.h"

namespace ech35 {
namespace {

constexpr size_t kAmountPositions = 18;

// Two decimals, commas between groups of three digits, a leading minus; the
// cents rounded as the words round them (decimal_round, halves away from
// zero). An amount that rounds to zero prints nothing; one that does not fit
// the picture's 18 positions, and an infinity or NaN, fill it with "#".
void amount_text(double v, std::string& out) {
  out.clear();
  // 18 positions hold at most 12 whole digits (15,2 with the commas): an
  // amount from 1e12 on cannot fit.
  if (!std::isfinite(v) || std::fabs(v) >= 1e12) return out.assign(kAmountPositions, '#'), void();
  if (v == 0) return;
  const uint64_t cents = decimal_cents(v);
  if (cents == 0) return;
  char whole[24];
  const auto w = std::to_chars(whole, whole + sizeof whole, cents / 100);
  const size_t nw = static_cast<size_t>(w.ptr - whole);
  char text[48];
  size_t n = 0;
  if (v < 0) text[n++] = '-';
  for (size_t i = 0; i < nw; ++i) {
    if (i > 0 && (nw - i) % 3 == 0) text[n++] = ',';
    text[n++] = whole[i];
  }
  text[n++] = '.';
  text[n++] = static_cast<char>('0' + cents % 100 / 10);
  text[n++] = static_cast<char>('0' + cents % 10);
  if (n > kAmountPositions) out.assign(kAmountPositions, '#');
  else out.assign(text, n);
}

// DD.MM.YYYY (the year with at least four digits).
void date_text(int32_t day, std::string& out) {
  out.clear();
  if (day <= 0) return;
  int y, m, d;
  ymd_from_date(day, &y, &m, &d);
  if (y < 0 || d < 0 || m < 0) {  // not a date a day number after 0 gives; as printf writes it
    char buf[48];
    const int len = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
    return out.assign(buf, static_cast<size_t>(len)), void();
  }
  char year[16];
  const auto r = std::to_chars(year, year + sizeof year, y);
  const size_t ny = static_cast<size_t>(r.ptr - year);
  char text[32];
  text[0] = static_cast<char>('0' + d / 10 % 10);
  text[1] = static_cast<char>('0' + d % 10);
  text[2] = '.';
  text[3] = static_cast<char>('0' + m / 10 % 10);
  text[4] = static_cast<char>('0' + m % 10);
  text[5] = '.';
  size_t n = 6;
  for (size_t i = ny; i < 4; ++i) text[n++] = '0';
  for (size_t i = 0; i < ny; ++i) text[n++] = year[i];
  out.assign(text, n);
}

std::string_view text_of(const BoundValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* s = std::get_if<std::string_view>(&v)) return *s;
  return {};
}

bool is_text(const BoundValue& v) {
  return std::holds_alternative<std::string>(v) || std::holds_alternative<std::string_view>(v);
}

}  // namespace

std::string_view format_value(const ControlDef& c, const BoundValue& v, std::string& buf) {
  switch (c.format) {
    case DisplayFormat::Amount:
      if (const auto* d = std::get_if<double>(&v)) {
        amount_text(*d, buf);
        return buf;
      }
      return {};
    case DisplayFormat::Date:
      if (const auto* d = std::get_if<DateValue>(&v)) {
        date_text(d->day, buf);
        return buf;
      }
      return {};
    case DisplayFormat::Text:
      if (is_text(v)) return text_of(v).substr(0, static_cast<size_t>(c.length > 0 ? c.length : 0));
      return {};
    case DisplayFormat::None:
      return text_of(v);
  }
  return {};
}

std::string format_value(const ControlDef& c, const BoundValue& v) {
  std::string buf;
  return std::string(format_value(c, v, buf));
}

}  // namespace ech35
