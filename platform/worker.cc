/*
 * Hands tasks from the threads that give them to one worker thread, with the queue and its flags
 * guarded by mu_. Submit adds at the back, and Loop takes from the front and runs each task with
 * mu_ released, so more can be queued meanwhile. state_ tells Submit and Drain whether a notify is
 * worth its cost. The thread budget read at construction decides whether there is a thread at all.
 */
#include "platform/worker.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>

namespace ech35 {

namespace {
// How long a worker out of tasks waits for more before it sleeps.
constexpr std::chrono::microseconds kLinger{1000};

std::atomic<unsigned> budget{0};  // 0: the CPUs the process may run on

unsigned cpus_allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}
}  // namespace

unsigned thread_budget() {
  const unsigned n = budget.load(std::memory_order_relaxed);
  if (n > 0) return n;
  static const unsigned allowed = cpus_allowed();
  return allowed;
}

void set_thread_budget(unsigned n) { budget.store(n, std::memory_order_relaxed); }

Worker::Worker(size_t capacity, const char* name) : capacity_(capacity < 1 ? 1 : capacity) {
  inline_ = thread_budget() <= 1;
  if (!inline_) thread_ = std::thread([this, name] { Loop(name); });
}

Worker::~Worker() {
  if (inline_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void Worker::Submit(std::function<void()> task) {
  if (inline_) {
    task();
    return;
  }
  std::unique_lock<std::mutex> lock(mu_);
  if (tasks_.size() >= capacity_) room_.wait(lock, [this] { return tasks_.size() <= capacity_ / 2; });
  tasks_.push_back(std::move(task));
  // With capacity 8, a lingering worker is notified by the push that makes seven tasks wait.
  const bool wake = state_ == State::Asleep || (state_ == State::Lingering && AllButFull());
  lock.unlock();
  if (wake) work_.notify_one();
}

void Worker::Drain() {
  if (inline_) return;
  std::unique_lock<std::mutex> lock(mu_);
  // Raised before the notify: the lingering worker's predicate reads draining_ and would otherwise
  // wait out kLinger.
  ++draining_;
  if (state_ != State::Running) work_.notify_one();  // no lingering over what is waited for
  idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
  --draining_;
}

void Worker::Loop(const char* name) {
  pthread_setname_np(pthread_self(), name);
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (tasks_.empty() && !stop_) {
      state_ = State::Lingering;
      work_.wait_for(lock, kLinger, [this] {
        return stop_ || (!tasks_.empty() && (draining_ > 0 || AllButFull()));
      });
      if (tasks_.empty() && !stop_) {
        state_ = State::Asleep;
        work_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      }
      state_ = State::Running;
    }
    // A wait ends with an empty queue only once stop_ is set, so tasks queued before the
    // destructor still run.
    if (tasks_.empty()) return;  // stopped, and nothing left to run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
    // For capacity 1 the half is 0, so a waiting giver goes on once the queue is empty.
    const bool room = tasks_.size() <= capacity_ / 2;
    lock.unlock();
    if (room) room_.notify_all();
    task();
    lock.lock();
    busy_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

}  // namespace ech35
