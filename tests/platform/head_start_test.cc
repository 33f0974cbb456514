#include "platform/head_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace ech35 {
namespace {

// The work is done once, by the started thread or by Need, whichever begins
// first; Need returns only once it is done.
TEST(HeadStart, TheWorkIsDoneOnceByWhoeverBeginsFirst) {
  enum class Thread { NotYetRun, RunAtOnce, RunningWhenNeeded };
  struct Case {
    const char* what;
    Thread thread;
    bool ahead;  // the thread does it
  };
  for (const Case& c : {Case{"the thread has not run yet: Need does the work", Thread::NotYetRun, false},
                        Case{"the thread has done it: Need only returns", Thread::RunAtOnce, true},
                        Case{"the thread is doing it: Need waits for the end", Thread::RunningWhenNeeded, true}}) {
    SCOPED_TRACE(c.what);
    std::atomic<int> done{0};
    std::atomic<bool> released{false};
    std::promise<void> begun, release;
    std::shared_future<void> let_go = release.get_future().share();
    std::function<void()> later;
    std::thread running;
    const HeadStart::Launch launch = [&](std::function<void()> run) {
      if (c.thread == Thread::NotYetRun) later = std::move(run);
      if (c.thread == Thread::RunAtOnce) run();
      if (c.thread == Thread::RunningWhenNeeded) running = std::thread(std::move(run));
    };
    HeadStart head(
        [&] {
          if (c.thread == Thread::RunningWhenNeeded) {
            begun.set_value();
            let_go.wait();
          }
          ++done;
        },
        launch);
    if (c.thread == Thread::RunningWhenNeeded) {
      begun.get_future().wait();
      std::thread releaser([&] {
        released = true;
        release.set_value();
      });
      head.Need();
      EXPECT_TRUE(released) << "Need returned before the work ended";
      releaser.join();
      running.join();
    } else {
      head.Need();
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(head.DoneAhead(), c.ahead);
    // The thread that runs late finds the work done and does nothing.
    if (later) later();
    head.Need();
    EXPECT_EQ(done, 1);
  }
}

// A thread that begins after its HeadStart is gone still does the work, once.
TEST(HeadStart, TheThreadMayOutliveIt) {
  std::atomic<int> done{0};
  std::function<void()> later;
  {
    HeadStart head([&] { ++done; }, [&](std::function<void()> run) { later = std::move(run); });
  }
  ASSERT_TRUE(later);
  later();
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace ech35
