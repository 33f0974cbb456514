#pragma once

#include <cstdint>

namespace ech35 {

// The date and the time of day, in the host's form (host/dates.h).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int32_t Today() = 0;
  virtual int32_t Now() = 0;
};

Clock& system_clock();

}  // namespace ech35
