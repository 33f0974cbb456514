// Work that a thread of its own begins ahead of need, or that whoever needs
// it first does. On a busy machine a new thread can wait milliseconds for a
// core before it first runs (the fonts' thread of a one-invoice run began
// 0.6 to 7 ms after it was made, in one sitting at load 10 on 15 cores); a
// caller that needs the work before that thread has begun it does it itself
// instead of waiting for the thread to begin. Begun by either, the work is
// done once, and a caller that comes meanwhile waits for it to end.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ech35 {

class HeadStart {
 public:
  // How the thread is started: launch(run) makes a thread that calls run.
  using Launch = std::function<void(std::function<void()> run)>;
  // A detached std::thread.
  static void DetachedThread(std::function<void()> run);

  // Starts the thread, which does work unless Need has begun it first. work
  // must not throw. The thread may outlive this object: the work it holds
  // is then still done, once.
  explicit HeadStart(std::function<void()> work, const Launch& launch = DetachedThread);
  HeadStart(const HeadStart&) = delete;
  HeadStart& operator=(const HeadStart&) = delete;

  // Returns once the work is done: done in this thread when the started one
  // has not begun it.
  void Need();
  // Whether the started thread did (or is doing) the work: for tests.
  bool DoneAhead() const;

 private:
  enum class State { Waiting, Begun, Done };
  struct Shared {
    std::function<void()> work;
    std::mutex mu;
    std::condition_variable done;
    State state = State::Waiting;
    bool ahead = false;  // begun by the started thread
  };
  // Does the work unless someone has begun it; true when this call did it.
  static bool Take(Shared& s, bool ahead);

  std::shared_ptr<Shared> shared_;
};

}  // namespace ech35
