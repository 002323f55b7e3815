#pragma once
#include <atomic>
#include <cstdint>

namespace kota::platform {

// What every service of the machine passes through.
//
// Boundary(): the serial receive interrupt is delivered cooperatively, at service-call
// boundaries. When nothing is pending this is one relaxed atomic load.
//
// Poll(): services that look for input (a key read, a mouse read, a clock read) also let the
// frontend run: pump window events, present a frame, wait briefly when the program has been
// idle for a while, or — on the headless machine — run the next statement of the script.
//
// Activity(): services that change what can be seen or heard, or that consume input, count
// it, so the machine can tell a program that is still reacting from one that only polls.
class Bus {
 public:
  using Hook = void (*)(void* context);

  void Boundary() {
    if (attention_.load(std::memory_order_relaxed)) [[unlikely]] {
      if (deliver_ != nullptr) deliver_(deliverContext_);
    }
  }

  void Poll() {
    Boundary();
    if (poll_ != nullptr) poll_(pollContext_);
  }

  void Activity() { ++activity_; }
  uint64_t ActivityCount() const { return activity_; }

  // Any thread: a source of interrupts may have something to deliver.
  void RaiseAttention() { attention_.store(true, std::memory_order_release); }
  // Program thread, by the deliverer only, before it looks at its sources again.
  void ClearAttention() { attention_.store(false, std::memory_order_relaxed); }
  bool AttentionRaised() const { return attention_.load(std::memory_order_acquire); }

  // Any thread: wake a frontend that waits for events (after RaiseAttention, by lines whose
  // threads have received a byte).
  void Wake() {
    if (wake_ != nullptr) wake_(wakeContext_);
  }

  void SetDeliverHook(Hook hook, void* context) {
    deliver_ = hook;
    deliverContext_ = context;
  }
  void SetPollHook(Hook hook, void* context) {
    poll_ = hook;
    pollContext_ = context;
  }
  void SetWakeHook(Hook hook, void* context) {
    wake_ = hook;
    wakeContext_ = context;
  }

 private:
  std::atomic<bool> attention_{false};
  Hook deliver_ = nullptr;
  void* deliverContext_ = nullptr;
  Hook poll_ = nullptr;
  void* pollContext_ = nullptr;
  Hook wake_ = nullptr;
  void* wakeContext_ = nullptr;
  uint64_t activity_ = 0;
};

}  // namespace kota::platform
