// The host's dates and times. A date is a day number: 1 January 1801 is day 4
// (days counted from 28 December 1800); 0 means no date. A time is hundredths of
// a second since midnight plus 1; 0 means no time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ech35 {

int32_t date_from_ymd(int y, int m, int d);
void ymd_from_date(int32_t date, int* y, int* m, int* d);
// "YYYY-MM-DD" (a time part after it is ignored); anything else gives 0.
int32_t date_from_iso(std::string_view iso);
// "YYYY-MM-DD", or "" for 0.
std::string date_to_iso(int32_t date);
int32_t time_from_hms(int h, int m, int s, int hundredths);

}  // namespace ech35
