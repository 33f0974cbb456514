#include "platform/free_cores.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace ech35 {

unsigned free_cores(unsigned allowed, std::string_view loadavg, long online) {
  // "0.52 0.58 0.59 3/467 12345": the fourth field is runnable/existing.
  size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return allowed;
    ++at;
  }
  unsigned running = 0;
  const char* end = loadavg.data() + loadavg.size();
  const auto r = std::from_chars(loadavg.data() + at, end, running);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/' || running == 0 || online < 1) return allowed;
  const unsigned others = running - 1;  // the caller is among them
  const unsigned idle = static_cast<unsigned long>(online) > others ? static_cast<unsigned>(online) - others : 1;
  return std::clamp(idle, 1u, std::max(allowed, 1u));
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
