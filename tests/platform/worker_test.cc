// The worker thread: tasks run in the order given, the giver waits while the
// queue is full, Drain waits for every task given, and the worker's end runs
// what is left.
#include "platform/worker.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ech35 {
namespace {

TEST(Worker, RunsEveryTaskInOrderAndNeverHoldsMoreThanItsQueue) {
  std::vector<int> ran;
  std::atomic<int> given{0};
  std::atomic<int> most_ahead{0};
  {
    Worker w(3);
    for (int i = 0; i < 200; ++i) {
      w.Submit([&, i] {
        ran.push_back(i);
        // Tasks given but not run yet: the queue, plus the one running.
        const int ahead = given.load() - static_cast<int>(ran.size());
        if (ahead > most_ahead.load()) most_ahead = ahead;
      });
      ++given;
      if (i == 99) {
        w.Drain();
        EXPECT_EQ(ran.size(), 100u);  // every task given so far has run
      }
    }
  }  // the rest runs before the worker goes
  ASSERT_EQ(ran.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
  EXPECT_LE(most_ahead.load(), 3 + 1);
}

// A task given alone, with no Drain and no task after it, still runs: the
// worker that lingers or sleeps is not left waiting for a full queue.
// The same after the worker has fallen fast asleep between tasks.
TEST(Worker, ALoneTaskRunsWithoutDrain) {
  Worker w(16);
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> ran{false};
    w.Submit([&] { ran = true; });
    for (int i = 0; i < 10000 && !ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ran.load()) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));  // lingering, then asleep
  }
}

// The thread budget: by default the CPUs the process may run on; one core
// makes a worker run each task at once in the giver's thread, in order.
TEST(Worker, OneCoreRunsTheTasksInTheGiversThread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(thread_budget(), static_cast<unsigned>(CPU_COUNT(&set)));
  set_thread_budget(1);
  EXPECT_EQ(thread_budget(), 1u);
  std::vector<int> ran;
  {
    Worker w(2);
    for (int i = 0; i < 10; ++i)
      w.Submit([&, i] { ran.push_back(i); });
    EXPECT_EQ(ran.size(), 10u) << "every task ran as it was given";
    w.Drain();
  }
  const std::thread::id giver = std::this_thread::get_id();
  std::thread::id where;
  {
    Worker w(2);
    w.Submit([&] { where = std::this_thread::get_id(); });
  }
  EXPECT_EQ(where, giver);
  set_thread_budget(0);
  EXPECT_EQ(thread_budget(), static_cast<unsigned>(CPU_COUNT(&set)));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace ech35
