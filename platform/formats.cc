// Display formats of the report engine.
#include <cmath>
#include <cstdio>
#include <string>

#include "base/dates.h"
#include "base/decimal.h"
#include "platform/report_definition.h"

namespace ech35 {
namespace {

constexpr size_t kAmountPositions = 18;

// Two decimals, commas between groups of three digits, a leading minus; the
// cents rounded as the words round them (decimal_round, halves away from
// zero). An amount that rounds to zero prints nothing; one that does not fit
// the picture's 18 positions, and an infinity or NaN, fill it with "#".
std::string amount_text(double v) {
  if (!std::isfinite(v)) return std::string(kAmountPositions, '#');
  const double cents = decimal_round(v, 2);
  if (cents == 0) return {};
  // 18 positions hold at most 15 digits: anything from 1e15 on cannot fit,
  // and is not written out in full only to be thrown away.
  if (std::fabs(cents) >= 1e15) return std::string(kAmountPositions, '#');
  std::string plain = decimal_plain(std::fabs(cents));
  const auto point = plain.find('.');
  std::string whole = point == std::string::npos ? plain : plain.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : plain.substr(point + 1);
  fraction.resize(2, '0');
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  std::string out = (cents < 0 ? "-" : "") + grouped + "." + fraction;
  if (out.size() > kAmountPositions) return std::string(kAmountPositions, '#');
  return out;
}

std::string date_text(int32_t day) {
  if (day <= 0) return {};
  int y, m, d;
  ymd_from_date(day, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
  return buf;
}

}  // namespace

std::string format_value(const ControlDef& c, const BoundValue& v) {
  switch (c.format) {
    case DisplayFormat::Amount:
      if (const auto* d = std::get_if<double>(&v)) return amount_text(*d);
      return {};
    case DisplayFormat::Date:
      if (const auto* d = std::get_if<DateValue>(&v)) return date_text(d->day);
      return {};
    case DisplayFormat::Text:
      if (const auto* s = std::get_if<std::string>(&v))
        return s->substr(0, static_cast<size_t>(c.length > 0 ? c.length : 0));
      return {};
    case DisplayFormat::None:
      if (const auto* s = std::get_if<std::string>(&v)) return *s;
      return {};
  }
  return {};
}

}  // namespace ech35
