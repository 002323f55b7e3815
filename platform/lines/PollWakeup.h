#pragma once
#include <atomic>

namespace kota::platform {

// Wakes a thread that waits in poll() on Fd(), from any other thread. Cheap to call when the
// thread is not waiting: the waiter arms a flag before it sleeps, and only a claim of that flag
// costs a system call.
class PollWakeup {
 public:
  PollWakeup();
  ~PollWakeup();
  PollWakeup(const PollWakeup&) = delete;
  PollWakeup& operator=(const PollWakeup&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Any thread: makes Fd() readable.
  void Signal();
  // The waiting thread, when poll reported Fd() readable.
  void Drain();

  // A reason to wait, armed by the waiting thread and claimed by the one that removes it.
  // The waiter arms, then looks at the condition again, and only then sleeps; the other side
  // changes the condition, then claims. Each side's fence orders its store before its load, so
  // one of them always sees the other and a wake-up is never missed.
  class Reason {
   public:
    void Arm() {
      waiting_.store(true, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    void Disarm() { waiting_.store(false, std::memory_order_relaxed); }
    // True once for the first claim after an Arm.
    bool Claim() {
      std::atomic_thread_fence(std::memory_order_seq_cst);
      return waiting_.load(std::memory_order_relaxed) &&
             waiting_.exchange(false, std::memory_order_relaxed);
    }

   private:
    std::atomic<bool> waiting_{false};
  };

 private:
  int fd_ = -1;
};

}  // namespace kota::platform
