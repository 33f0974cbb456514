/*
 * Reads the local time anew for each question and converts it to the host's form; one shared
 * object without state serves every caller.
 */
#include "host/clock.h"

#include <ctime>

#include "base/dates.h"

namespace ech35 {
namespace {

class SystemClock final : public Clock {
 public:
  int32_t Today() override {
    std::tm tm = local();
    // tm counts years from 1900 and months from 0: 5 March 2024 arrives as 124, 2, 5.
    return date_from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }
  int32_t Now() override {
    std::tm tm = local();
    return time_from_hms(tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
  }

 private:
  static std::tm local() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace ech35
