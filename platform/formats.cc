// Display formats of the report engine.
#include <cmath>
#include <cstdio>
#include <string>

#include "base/dates.h"
#include "platform/report_definition.h"

namespace ech35 {
namespace {

// Two decimals, commas between groups of three digits, a leading minus.
std::string amount_text(double v) {
  if (v == 0 || std::isnan(v)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v));
  std::string digits(buf);
  const auto point = digits.find('.');
  std::string whole = digits.substr(0, point);
  const std::string cents = digits.substr(point);
  if (whole == "0" && cents == ".00") return {};  // rounds to zero
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  std::string out = (v < 0 ? "-" : "") + grouped + cents;
  if (out.size() > 18) out = std::string(18, '#');  // does not fit the picture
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
