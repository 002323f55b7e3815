#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace kota::platform {

// What every service of the machine passes through.
//
// Boundary(): the serial receive interrupt is delivered cooperatively, at service-call
// boundaries. When nothing is pending this is one relaxed atomic load.
//
// Poll(): services that look for input (a key read, a mouse read, a clock read) also keep the
// idle accounting and let the frontend run: pump window events, present a frame, wait briefly
// when the program has been idle for a while, or — on the headless machine — run the next
// statement of the script. A program drawing what it receives polls every few bytes, so a poll
// of a busy program stays inline: the hook runs on every poll of a quiet program and only on
// every BusyPollInterval()-th poll of a busy one.
//
// Activity(): services that change what can be seen or heard, or that consume input, count
// it, so the machine can tell a program that is still reacting from one that only polls.
class Bus {
 public:
  using Hook = void (*)(void* context);

  // The program is quiet when it has polled its inputs QuietPolls times in a row without any
  // activity in between.
  static constexpr uint32_t QuietPolls = 16;
  // The most busy polls between two runs of the poll hook.
  static constexpr uint32_t MaxBusyPollInterval = 64;

  void Boundary() {
    if (attention_.load(std::memory_order_relaxed)) [[unlikely]] {
      if (deliver_ != nullptr) deliver_(deliverContext_);
    }
  }

  // Whether Boundary() has something to do: an inline path of a service may leave the boundary
  // to its slow path when it has.
  bool BoundaryPending() const { return attention_.load(std::memory_order_relaxed); }

  void Poll() {
    Boundary();
    const uint64_t activity = activity_;
    if (activity != polledActivity_) {
      polledActivity_ = activity;
      quietPolls_ = 0;
    } else if (quietPolls_ != std::numeric_limits<uint32_t>::max()) {
      ++quietPolls_;
    }
    if (quietPolls_ < QuietPolls && --busyPollsLeft_ != 0) [[likely]]
      return;
    busyPollsLeft_ = busyPollInterval_;
    poll_(pollContext_);
  }

  // For a caller that would poll in groups of each polls with activity before every group's first
  // (a busy program that looks at keyboard and mouse between the bytes it prints): how many
  // such groups in a row would run no hook. None while a boundary has something to deliver.
  uint32_t BusyGroupsBeforeHook(uint32_t each) const {
    if (BoundaryPending() || each == 0) return 0;
    return (busyPollsLeft_ - 1) / each;
  }
  // What so many groups of Poll() calls do when none of them delivers or runs the hook (at most
  // BusyGroupsBeforeHook, with the activity before each group done): the accounting alone, as it
  // stands after the last group. It saves the terminal loop its looks at keyboard and mouse
  // between the bytes of a run of plain text (bench_ReceivePathBench shows it).
  void PassBusyGroups(uint32_t groups, uint32_t each) {
    // More than that would pass a poll that runs the hook: never more than there are.
    if (each == 0) return;
    groups = std::min(groups, (busyPollsLeft_ - 1) / each);
    if (groups == 0) return;
    polledActivity_ = activity_;
    quietPolls_ = each - 1;
    busyPollsLeft_ -= groups * each;
  }

  void Activity() { ++activity_; }
  void Activity(uint64_t count) { activity_ += count; }
  uint64_t ActivityCount() const { return activity_; }

  // Idle accounting: polls in a row without activity, as of the last poll.
  bool Quiet() const { return quietPolls_ >= QuietPolls; }
  uint32_t QuietPollCount() const { return quietPolls_; }
  // Starts the count again (a frontend that has just given new input).
  void ResetQuiet() { quietPolls_ = 0; }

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
  // nullptr removes the hook.
  void SetPollHook(Hook hook, void* context) {
    poll_ = hook != nullptr ? hook : &NoHook;
    pollContext_ = context;
  }
  // The hook runs on every polls-th poll of a busy program (1 to MaxBusyPollInterval; 1 at
  // first), and on every poll of a quiet one.
  void SetBusyPollInterval(uint32_t polls) {
    busyPollInterval_ = polls < 1 ? 1 : polls > MaxBusyPollInterval ? MaxBusyPollInterval : polls;
    busyPollsLeft_ = busyPollInterval_;
  }
  uint32_t BusyPollInterval() const { return busyPollInterval_; }
  void SetWakeHook(Hook hook, void* context) {
    wake_ = hook;
    wakeContext_ = context;
  }

 private:
  static void NoHook(void*) {}

  std::atomic<bool> attention_{false};
  Hook deliver_ = nullptr;
  void* deliverContext_ = nullptr;
  uint64_t activity_ = 0;
  uint64_t polledActivity_ = 0;  // the activity count the last poll saw
  uint32_t quietPolls_ = 0;
  uint32_t busyPollsLeft_ = 1;
  uint32_t busyPollInterval_ = 1;
  Hook poll_ = &NoHook;
  void* pollContext_ = nullptr;
  Hook wake_ = nullptr;
  void* wakeContext_ = nullptr;
};

}  // namespace kota::platform
