#include "platform/free_cores.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ech35 {

unsigned free_cores(unsigned allowed, std::string_view loadavg, long online) {
  // "7.03 7.54 7.33 8/330 26477": the last minute's average of runnable
  // threads, those of 5 and 15 minutes, then runnable/existing now.
  const char* end = loadavg.data() + loadavg.size();
  double minute = 0;
  const auto m = std::from_chars(loadavg.data(), end, minute);
  if (m.ec != std::errc() || minute < 0) return allowed;
  size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return allowed;
    ++at;
  }
  unsigned running = 0;
  const auto r = std::from_chars(loadavg.data() + at, end, running);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/' || running == 0 || online < 1) return allowed;
  // Busy now and busy of late: a count of the moment alone may catch a
  // burst (and a run on too few cores loses more than one on too many),
  // the average alone misses what was started with this run.
  const double others = std::min(static_cast<double>(running - 1), minute);  // the caller is among those running
  const double idle = std::floor(static_cast<double>(online) - others + 0.5);
  return std::clamp(idle < 1 ? 1u : static_cast<unsigned>(idle), 1u, std::max(allowed, 1u));
}

unsigned free_cores(unsigned allowed) {
  char text[128];
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return allowed;
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return allowed;
  return free_cores(allowed, std::string_view(text, static_cast<size_t>(n)), ::sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace ech35
