// The signals' thread: a signal ends the process with 128 + its number and
// the line, also once the thread has been moved to the exiting core.
#include "platform/leftovers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace ech35 {
namespace {

std::string said(int signal, bool placed) { return "stopped by " + std::to_string(signal) + (placed ? " placed" : ""); }

TEST(SignalsThread, ASignalEndsTheProcessWhereverTheThreadRuns) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved to the exiting core" : "where it started");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(out[1], 2);
      remove_leftovers_on_signals(said);
      if (moved) watch_signals_from_this_core();
      ::kill(::getpid(), SIGTERM);
      ::sleep(10);
      ::_exit(0);  // the signal was not acted on
    }
    ::close(out[1]);
    std::string line;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(line, "stopped by " + std::to_string(SIGTERM) + "\n");
  }
}

// Without the thread (a program that never started it) the call does nothing.
TEST(SignalsThread, MovingNoThreadIsNothing) { watch_signals_from_this_core(); }

}  // namespace
}  // namespace ech35
