// The list of what an interrupted run removes, and the thread that waits for
// the signals.
#include "platform/leftovers.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace ech35 {
namespace {

struct Listed {
  std::string path;
  Leftover kind;
};

std::recursive_mutex& list_mutex() {
  static std::recursive_mutex m;
  return m;
}

std::vector<Listed>& listed() {
  static std::vector<Listed> v;
  return v;
}

// A folder the run's writer may still be filling: removed again until it is
// gone (a page written after a pass is taken by the next one).
void remove_folder(const std::string& path) {
  for (int pass = 0; pass < 100; ++pass) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
  }
}

// The newest first: the output's lock, taken first, goes last, once nothing
// of this run is left under it.
void remove_listed() {
  auto& v = listed();
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (it->kind == Leftover::File)
      ::unlink(it->path.c_str());
    else
      remove_folder(it->path);
  }
}

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

std::unique_lock<std::recursive_mutex> hold_leftovers() { return std::unique_lock<std::recursive_mutex>(list_mutex()); }

void add_leftover(const std::string& path, Leftover kind) {
  auto hold = hold_leftovers();
  listed().push_back({path, kind});
}

void drop_leftover(const std::string& path) {
  auto hold = hold_leftovers();
  auto& v = listed();
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (it->path == path) {
      v.erase(std::next(it).base());
      return;
    }
  }
}

void remove_leftovers_on_signals(std::string (*line)(int signal)) {
  const sigset_t set = watched_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, line] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    const std::string text = line(sig) + "\n";
    // Held to the end: nothing new is listed (or made under the list's
    // hold) while the list is removed.
    auto hold = hold_leftovers();
    remove_listed();
    for (size_t done = 0; done < text.size();) {
      const ssize_t w = ::write(2, text.data() + done, text.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::_exit(128 + sig);
  }).detach();
}

}  // namespace ech35
