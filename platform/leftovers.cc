// The list of what an interrupted run removes, the marks that tell a run's
// leftovers from a living run's files, and the thread that waits for the
// signals.
#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "platform/file_system.h"

extern char** environ;

namespace ech35 {
namespace {

constexpr size_t kIdLength = 8;
constexpr std::string_view kMarkPrefix = "ech35-run-";
constexpr std::string_view kMarkSuffix = ".lock";

struct Listed {
  std::string path;
  Leftover kind;
};

// The run's mark in a folder: its lock file, held while count paths listed
// there are.
struct Mark {
  std::string path;
  int fd = -1;
  int count = 0;
};

std::recursive_mutex& list_mutex() {
  static std::recursive_mutex m;
  return m;
}

std::vector<Listed>& listed() {
  static std::vector<Listed> v;
  return v;
}

std::map<std::string, Mark>& marks() {
  static std::map<std::string, Mark> m;
  return m;
}

bool files_placed = false;
std::atomic<int> pending_signal{0};  // a signal seen, its thread waiting for the hold

std::string mark_name(const std::string& id) { return std::string(kMarkPrefix) + id + std::string(kMarkSuffix); }

// The id of a mark's name; "" when name is none.
std::string id_of_mark(std::string_view name) {
  if (name.size() != kMarkPrefix.size() + kIdLength + kMarkSuffix.size() || !name.starts_with(kMarkPrefix) ||
      !name.ends_with(kMarkSuffix))
    return "";
  return std::string(name.substr(kMarkPrefix.size(), kIdLength));
}

bool same_file(int fd, const std::string& path) {
  struct stat held{}, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The run's mark in dir, made (locked, and still under its name) or not.
void make_mark(const std::string& dir, Mark& m) {
  m.path = (dir == "/" ? "" : dir) + "/" + mark_name(run_id());
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(m.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;  // a folder that takes no file takes no temporary file either
    // A sweep that came by between the create and the lock took the mark
    // for a dead run's: made again.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, m.path)) {
      m.fd = fd;
      return;
    }
    ::close(fd);
  }
}

void drop_mark(Mark& m) {
  if (m.fd < 0) return;
  ::unlink(m.path.c_str());
  ::close(m.fd);
  m.fd = -1;
}

void mark_folder_of(const std::string& path) {
  const std::string dir = folder_of(path);
  auto [it, made] = marks().try_emplace(dir);
  if (made) {
    sweep_leftovers(dir);
    make_mark(dir, it->second);
  }
  ++it->second.count;
}

void unmark_folder_of(const std::string& path) {
  auto it = marks().find(folder_of(path));
  if (it == marks().end() || --it->second.count > 0) return;
  drop_mark(it->second);
  marks().erase(it);
}

// Removes a folder's entries until deadline; false when some are left.
bool remove_until(const std::filesystem::path& dir, std::chrono::steady_clock::time_point deadline) {
  std::error_code ec;
  size_t seen = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const auto& p = it->path();
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      if (!remove_until(p, deadline)) return false;
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
    if (++seen % 256 == 0 && std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

// Removes path and then also, when given, mark, in a process of its own that
// outlives this one (its signals as a fresh program has them, its input and
// output /dev/null: whoever reads this run's output sees it end with it).
void remove_later(const std::string& path, const std::string& mark) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  std::vector<std::string> args = {"rm", "-rf", "--", path};
  if (!mark.empty()) args.push_back(mark);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
  pid_t pid;
  posix_spawn(&pid, "/bin/rm", &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
}

// The newest first: the output's lock, taken first, goes last, once nothing
// of this run is left under it. A folder that takes longer than the time
// left goes on being removed after the run ends, and the mark of its folder
// stays until it is gone.
void remove_listed() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  auto& v = listed();
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (it->kind == Leftover::File) {
      ::unlink(it->path.c_str());
      continue;
    }
    // A folder the run's writer may still be filling: passes until it is
    // gone (a file written after a pass is taken by the next one).
    bool gone = false;
    for (int pass = 0; pass < 100 && !gone; ++pass) {
      if (!remove_until(it->path, deadline)) break;
      gone = ::rmdir(it->path.c_str()) == 0 || errno == ENOENT;
    }
    if (gone) continue;
    auto m = marks().find(folder_of(it->path));
    std::string mark;
    if (m != marks().end() && m->second.fd >= 0) {
      mark = m->second.path;
      m->second.fd = -1;  // left to the removal, which takes it last
    }
    remove_later(it->path, mark);
  }
  for (auto& [dir, m] : marks()) drop_mark(m);
}

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Bytes under path (a file, or a folder with everything in it).
uintmax_t size_of(const std::filesystem::path& path, bool folder) {
  std::error_code ec;
  if (!folder) {
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
  }
  uintmax_t total = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

}  // namespace

const std::string& run_id() {
  static const std::string id = [] {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937_64 gen{(static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(::getpid())};
    std::string s(kIdLength, 'x');
    for (char& c : s) c = kChars[gen() % (sizeof kChars - 1)];
    return s;
  }();
  return id;
}

std::unique_lock<std::recursive_mutex> hold_leftovers() { return std::unique_lock<std::recursive_mutex>(list_mutex()); }

void add_leftover(const std::string& path, Leftover kind) {
  auto hold = hold_leftovers();
  mark_folder_of(path);
  listed().push_back({path, kind});
}

void drop_leftover(const std::string& path) {
  auto hold = hold_leftovers();
  auto& v = listed();
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (it->path == path) {
      v.erase(std::next(it).base());
      unmark_folder_of(path);
      return;
    }
  }
}

void set_run_files_placed(bool placed) {
  auto hold = hold_leftovers();
  files_placed = placed;
}

void wait_for_pending_signal() {
  if (pending_signal.load() == 0) return;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // the signal's thread ends the process
}

void sweep_leftovers(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names, dead;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  const std::string base = dir == "/" ? "" : dir;
  std::vector<std::pair<std::string, int>> held;  // the dead runs' marks, locked by this run
  for (const auto& n : names) {
    const std::string id = id_of_mark(n);
    if (id.empty() || id == run_id()) continue;
    const std::string mark = base + "/" + n;
    const int fd = ::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, mark)) {
      dead.push_back(id);
      held.emplace_back(mark, fd);
    } else {
      ::close(fd);  // a living run's
    }
  }
  if (dead.empty()) return;
  size_t files = 0, folders = 0;
  uintmax_t bytes = 0;
  for (const auto& n : names) {
    if (!id_of_mark(n).empty()) continue;
    bool theirs = false;
    for (const auto& id : dead) theirs = theirs || n.find(id) != std::string::npos;
    if (!theirs) continue;
    const std::filesystem::path p = base + "/" + n;
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(p, ec));
    bytes += size_of(p, folder);
    std::filesystem::remove_all(p, ec);
    if (ec) continue;
    ++(folder ? folders : files);
  }
  for (auto& [mark, fd] : held) {
    ::unlink(mark.c_str());
    ::close(fd);
  }
  if (files + folders == 0) return;
  const std::string line =
      trf("ech35: removed what an earlier run left in {} when it was stopped: {} file(s) and {} folder(s), {:.1f} MB",
          dir, files, folders, static_cast<double>(bytes) / 1e6);
  std::fprintf(stderr, "%s\n", line.c_str());
}

namespace {
// The thread waiting for the signals (remove_leftovers_on_signals).
std::atomic<bool> watching{false};
pthread_t watcher;
}  // namespace

void watch_signals_from_this_core() {
  if (!watching.load(std::memory_order_acquire)) return;
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t here;
  CPU_ZERO(&here);
  CPU_SET(cpu, &here);
  // The thread never ends before the process does (it ends it), so its
  // handle stays good. A hint: on any core it does the same.
  (void)pthread_setaffinity_np(watcher, sizeof here, &here);
}

void remove_leftovers_on_signals(std::string (*line)(int signal, bool placed)) {
  const sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread t([set, line] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    pending_signal = sig;
    // Held to the end: nothing new is listed (or made under the list's
    // hold) while the list is removed, and files being put in place are
    // all in place first.
    auto hold = hold_leftovers();
    const std::string text = line(sig, files_placed) + "\n";
    remove_listed();
    for (size_t done = 0; done < text.size();) {
      const ssize_t w = ::write(2, text.data() + done, text.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::_exit(128 + sig);
  });
  watcher = t.native_handle();
  watching.store(true, std::memory_order_release);
  t.detach();
}

}  // namespace ech35
