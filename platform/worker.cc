#include "platform/worker.h"

#include <pthread.h>

namespace ech35 {

Worker::Worker(size_t capacity, const char* name)
    : capacity_(capacity < 1 ? 1 : capacity), thread_([this, name] { Loop(name); }) {}

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void Worker::Submit(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mu_);
  if (tasks_.size() >= capacity_) room_.wait(lock, [this] { return tasks_.size() <= capacity_ / 2; });
  tasks_.push_back(std::move(task));
  const bool first = tasks_.size() == 1;
  lock.unlock();
  if (first) work_.notify_one();
}

void Worker::Drain() {
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void Worker::Loop(const char* name) {
  pthread_setname_np(pthread_self(), name);
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopped, and nothing left to run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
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
