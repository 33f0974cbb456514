// A thread of its own that runs tasks in the order they were given, fed by a
// bounded queue: the giver waits while the queue is full, so the work never
// runs further ahead than the queue holds. A giver that found the queue full
// goes on once it is half empty, not at every task taken: on a busy machine
// every wake-up costs a trip through the scheduler.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ech35 {

class Worker {
 public:
  // name: the thread's name, as tools show it (at most 15 characters).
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

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable work_;      // a task, or the stop
  std::condition_variable room_;      // the queue half empty
  std::condition_variable idle_;      // nothing queued, nothing running
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ech35
