/*
 * Turns calendar dates and ISO text into day numbers and back, and clock times into hundredths of
 * a second. Both directions pass through a day count from 1970-01-01, which kEpoch shifts to the
 * host's count. Parsed text goes through the same check as numeric dates, and a rejected date
 * comes out as 0.
 */
#include "base/dates.h"

#include <charconv>
#include <cstdio>

namespace ech35 {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, so the leap day falls at its end and month offsets stay
  // fixed.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0; for April (153 * 1 + 2) / 5 gives 31, the days before it.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2));
}

const int64_t kEpoch = days_from_civil(1800, 12, 28);

}  // namespace

int32_t date_from_ymd(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  const int64_t n = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kEpoch;
  int yy, mm, dd;
  civil_from_days(n + kEpoch, &yy, &mm, &dd);
  // 31 February 2023 comes back as 3 March, and the mismatch gives it away; 28 December 1800 and
  // earlier have no positive number.
  if (yy != y || mm != m || dd != d || n <= 0) return 0;  // 31 February and the like
  return static_cast<int32_t>(n);
}

void ymd_from_date(int32_t date, int* y, int* m, int* d) { civil_from_days(date + kEpoch, y, m, d); }

int32_t date_from_iso(std::string_view s) {
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return 0;
  int y = 0, m = 0, d = 0;
  auto num = [&](size_t at, size_t len, int* out) {
    auto r = std::from_chars(s.data() + at, s.data() + at + len, *out);
    return r.ec == std::errc() && r.ptr == s.data() + at + len;
  };
  if (!num(0, 4, &y) || !num(5, 2, &m) || !num(8, 2, &d)) return 0;
  return date_from_ymd(y, m, d);
}

std::string date_to_iso(int32_t date) {
  if (date <= 0) return {};
  int y, m, d;
  ymd_from_date(date, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

int32_t time_from_hms(int h, int m, int s, int hundredths) {
  // 12:30:00.00 gives 45000 * 100 + 1 = 4500001.
  return ((h * 60 + m) * 60 + s) * 100 + hundredths + 1;
}

}  // namespace ech35
