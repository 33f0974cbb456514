#include "platform/free_cores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace ech35 {

namespace {

// The cores free shared among the runs there are, this one among them:
// rounded, not cut (8 runs on 15 cores keep them busier with two threads
// each than with one), at least one.
unsigned shared(double free, unsigned other_runs) {
  const double share = std::floor(free / (other_runs + 1.0) + 0.5);
  return share < 1 ? 1u : static_cast<unsigned>(share);
}

}  // namespace

unsigned free_cores(unsigned allowed, std::string_view loadavg, long online, unsigned quota, unsigned other_runs) {
  if (quota > 0 && quota < allowed) allowed = quota;
  allowed = std::max(allowed, 1u);
  // "7.03 7.54 7.33 8/330 26477": the last minute's average of runnable
  // threads, those of 5 and 15 minutes, then runnable/existing now.
  const char* end = loadavg.data() + loadavg.size();
  double minute = 0;
  const auto m = std::from_chars(loadavg.data(), end, minute);
  if (m.ec != std::errc() || minute < 0) return shared(allowed, other_runs);
  size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = loadavg.find(' ', at);
    if (at == std::string_view::npos) return shared(allowed, other_runs);
    ++at;
  }
  unsigned running = 0;
  const auto r = std::from_chars(loadavg.data() + at, end, running);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '/' || running == 0 || online < 1)
    return shared(allowed, other_runs);
  // Busy now and busy of late: a count of the moment alone may catch a
  // burst (and a run on too few cores loses more than one on too many),
  // the average alone misses what was started with this run.
  const double others = std::min(static_cast<double>(running - 1), minute);  // the caller is among those running
  const double idle = std::clamp(std::floor(static_cast<double>(online) - others + 0.5), 1.0, static_cast<double>(allowed));
  return shared(idle, other_runs);
}

namespace {

// A small file's text ("" when it cannot be read).
std::string read_small(const std::string& path) {
  char text[4096];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// The lesser of two quotas, 0 standing for none.
unsigned lesser(unsigned a, unsigned b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The least quota on the folder of the cgroup at path and those above it;
// quota_of reads one folder's.
template <typename QuotaOf>
unsigned least_quota(const std::string& root, std::string path, QuotaOf quota_of) {
  unsigned least = 0;
  for (;;) {
    least = lesser(least, quota_of(root + path));
    if (path.empty()) return least;
    const size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
}

}  // namespace

unsigned quota_cores(std::string_view text) {
  text = trimmed(text);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  long long quota = 0, period = 0;
  const char* end = text.data() + text.size();
  const auto q = std::from_chars(text.data(), text.data() + space, quota);
  const auto p = std::from_chars(text.data() + space + 1, end, period);
  if (q.ec != std::errc() || q.ptr != text.data() + space || p.ec != std::errc() || p.ptr != end) return 0;
  if (quota <= 0 || period <= 0) return 0;  // -1 (v1) and "max" (v2, not a number): no quota
  return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 16));
}

// /proc/self/cgroup: "0::/path" for v2, "4:cpu,cpuacct:/path" for v1's
// controllers. A container may see its own cgroup at the root of its
// mount, under a path that is the host's: the walk up finds it there.
unsigned cgroup_quota_cores(std::string_view lines, const std::string& root) {
  unsigned least = 0;
  for (size_t at = 0; at < lines.size();) {
    const size_t nl = std::min(lines.find('\n', at), lines.size());
    const std::string_view line(lines.data() + at, nl - at);
    at = nl + 1;
    const size_t c1 = line.find(':'), c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(c1 + 1, c2 - c1 - 1);
    std::string path(line.substr(c2 + 1));
    while (!path.empty() && path.back() == '/') path.pop_back();  // "/": the root itself
    if (!path.empty() && path.front() != '/') path.insert(0, "/");
    if (line.substr(0, c1) == "0" && controllers.empty()) {
      least = lesser(least, least_quota(root, path, [](const std::string& dir) {
        return quota_cores(read_small(dir + "/cpu.max"));
      }));
      continue;
    }
    bool cpu = false;
    for (size_t from = 0; from <= controllers.size();) {
      const size_t comma = std::min(controllers.find(',', from), controllers.size());
      cpu = cpu || controllers.substr(from, comma - from) == "cpu";
      from = comma + 1;
    }
    if (!cpu) continue;
    for (const char* mount : {"/cpu", "/cpu,cpuacct"}) {
      least = lesser(least, least_quota(root + mount, path, [](const std::string& dir) {
        const std::string quota(trimmed(read_small(dir + "/cpu.cfs_quota_us")));
        return quota_cores(quota + " " + std::string(trimmed(read_small(dir + "/cpu.cfs_period_us"))));
      }));
    }
  }
  return least;
}

unsigned cgroup_quota_cores() { return cgroup_quota_cores(read_small("/proc/self/cgroup"), "/sys/fs/cgroup"); }

unsigned free_cores(unsigned allowed) {
  return free_cores(allowed, read_small("/proc/loadavg"), ::sysconf(_SC_NPROCESSORS_ONLN), cgroup_quota_cores());
}

namespace {

// A run's byte is one from 1 on (byte 0 is the turn). No machine runs so
// many at once.
constexpr off_t kFirst = 1, kEnd = 1 << 20;
constexpr std::chrono::milliseconds kTurnWait{20};

// The lock another description holds on [from, to), if any (its range in
// *at and *len); false when none does or it cannot be asked.
bool lock_in(int fd, off_t from, off_t to, off_t* at, off_t* len) {
  struct flock f {};
  f.l_type = F_WRLCK;
  f.l_whence = SEEK_SET;
  f.l_start = from;
  f.l_len = to - from;
  if (::fcntl(fd, F_OFD_GETLK, &f) != 0 || f.l_type == F_UNLCK) return false;
  *at = f.l_start;
  *len = f.l_len == 0 ? to - f.l_start : f.l_len;
  return true;
}

// The bytes others lock in [from, to): the kernel tells one lock of a range
// (not the first), so the parts on either side of it are asked again.
off_t locked_in(int fd, off_t from, off_t to, int depth = 0) {
  off_t at = 0, len = 0;
  if (from >= to || depth > 64 || !lock_in(fd, from, to, &at, &len)) return 0;
  const off_t begin = std::max(at, from), end = std::min(at + len, to);
  return (end - begin) + locked_in(fd, from, begin, depth + 1) + locked_in(fd, end, to, depth + 1);
}

bool set_lock(int fd, int cmd, short type, off_t start, off_t len) {
  struct flock f {};
  f.l_type = type;
  f.l_whence = SEEK_SET;
  f.l_start = start;
  f.l_len = len;
  return ::fcntl(fd, cmd, &f) == 0;
}

}  // namespace

// /tmp, not TMPDIR or the session's runtime folder: the slices of one
// queue may be given different ones.
std::string RunCount::default_path() { return "/tmp/ech35-runs-" + std::to_string(::getuid()); }

RunCount::RunCount(const std::string& path) {
  // Not a link, and this user's own: another user's file could make the
  // run's budget whatever they liked.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())) {
    ::close(fd_);
    fd_ = -1;
  }
}

RunCount::~RunCount() {
  if (fd_ >= 0) ::close(fd_);  // its byte goes with the description
}

unsigned RunCount::Others() const {
  if (fd_ < 0) return 0;
  return static_cast<unsigned>(locked_in(fd_, kFirst, kEnd));
}

unsigned RunCount::Join(unsigned given, unsigned allowed) {
  if (fd_ < 0) return given > 0 ? given : free_cores(allowed);
  // One run at a time counts and takes its byte. A turn is a few
  // microseconds; one held longer (a run stopped in the middle of its
  // turn) is not waited for beyond kTurnWait: the run counts without it.
  // What the kernel tells is read before the turn, to keep it short.
  const std::string loadavg = given > 0 ? "" : read_small("/proc/loadavg");
  const unsigned quota = given > 0 ? 0 : cgroup_quota_cores();
  bool turn = false;
  for (auto until = std::chrono::steady_clock::now() + kTurnWait;;) {
    if ((turn = set_lock(fd_, F_OFD_SETLK, F_WRLCK, 0, 1))) break;
    if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  const unsigned budget = given > 0 ? given
                                    : free_cores(allowed, loadavg, ::sysconf(_SC_NPROCESSORS_ONLN), quota, Others());
  for (off_t at = at_ > 0 ? at_ : kFirst, held = 0, len = 0; at_ == 0 && at < kEnd;) {
    if (!lock_in(fd_, at, at + 1, &held, &len)) {
      if (set_lock(fd_, F_OFD_SETLK, F_RDLCK, at, 1)) at_ = at;
      break;
    }
    at = held + len;
  }
  if (turn) set_lock(fd_, F_OFD_SETLK, F_UNLCK, 0, 1);
  return budget;
}

unsigned join_runs(unsigned given, unsigned allowed) {
  static RunCount* runs = new RunCount();  // counted until the process ends
  return runs->Join(given, allowed);
}

}  // namespace ech35
