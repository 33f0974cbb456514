/*
 * The started thread and the callers of Need race to claim one piece of work through a
 * mutex-guarded state that goes from Waiting to Begun to Done; whoever claims it runs it, and a
 * caller of Need that loses blocks until Done.
 */
#include "platform/head_start.h"

#include <thread>
#include <utility>

namespace ech35 {

void HeadStart::DetachedThread(std::function<void()> run) { std::thread(std::move(run)).detach(); }

HeadStart::HeadStart(std::function<void()> work, const Launch& launch) : shared_(std::make_shared<Shared>()) {
  shared_->work = std::move(work);
  // The thread holds the shared state, not this object.
  launch([s = shared_] { Take(*s, true); });
}

bool HeadStart::Take(Shared& s, bool ahead) {
  {
    std::lock_guard<std::mutex> l(s.mu);
    if (s.state != State::Waiting) return false;
    s.state = State::Begun;
    s.ahead = ahead;
  }
  // Run without the lock, so that others can see Begun meanwhile and DoneAhead does not block.
  s.work();
  {
    std::lock_guard<std::mutex> l(s.mu);
    s.state = State::Done;
  }
  s.done.notify_all();
  return true;
}

void HeadStart::Need() {
  if (Take(*shared_, false)) return;
  std::unique_lock<std::mutex> l(shared_->mu);
  shared_->done.wait(l, [this] { return shared_->state == State::Done; });
}

bool HeadStart::DoneAhead() const {
  std::lock_guard<std::mutex> l(shared_->mu);
  return shared_->ahead;
}

}  // namespace ech35
