// A thread of its own that runs tasks in the order they were given, fed by a
// bounded queue: the giver waits while the queue is full, so the work never
// runs further ahead than the queue holds. A giver that found the queue full
// goes on once it is half empty, not at every task taken: on a busy machine
// every wake-up costs a trip through the scheduler.
//
// For the same reason the giver does not wake the worker at every task. A
// worker that has run out of tasks lingers a moment (kLinger) before it
// sleeps: a task given while it lingers waits for the end of the moment, or
// until the queue is all but full (the giver would soon have to wait), and
// the worker then takes every task waiting at once; so a giver that keeps
// it busy wakes it about once a queue, not once every half queue. Only a
// worker fast asleep is woken by the task that comes next. A
// task therefore starts at most kLinger after it was given (sooner with
// Drain), and a worker with nothing to do costs no wake-ups.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ech35 {

// The cores a run's threads may keep busy, at least 1: the number given to
// set_thread_budget (the command's --threads or ECH35_THREADS), else the CPUs
// this process may run on (its affinity: what taskset, cgroups' cpusets or a
// container leave it). A host that runs K slices at once gives each its share.
unsigned thread_budget();
// n = 0 goes back to the CPUs the process may run on.
void set_thread_budget(unsigned n);

class Worker {
 public:
  // name: the thread's name, as tools show it (at most 15 characters).
  // With a thread budget of one core there is no thread: Submit runs the
  // task at once, in the giver's thread (the same tasks in the same order).
  Worker(size_t capacity, const char* name = "ech35-worker");
  // Runs every task given, then stops.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues task; waits while capacity tasks are waiting.
  void Submit(std::function<void()> task);
  // Returns once every task given so far has run.
  void Drain();

 private:
  void Loop(const char* name);
  // One more task fills the queue (under mu_).
  bool AllButFull() const { return tasks_.size() + 1 >= capacity_; }

  enum class State { Running, Lingering, Asleep };

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable work_;      // a task, or the stop
  std::condition_variable room_;      // the queue half empty
  std::condition_variable idle_;      // nothing queued, nothing running
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
  bool stop_ = false;
  State state_ = State::Running;
  int draining_ = 0;  // callers waiting in Drain
  bool inline_ = false;  // no thread: tasks run in Submit
  std::thread thread_;
};

}  // namespace ech35
