#pragma once
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

#include "platform/lines/ByteQueue.h"
#include "platform/lines/HostLink.h"
#include "platform/lines/PollWakeup.h"

namespace kota::platform {

// What a call with a thread of its own shares with the program: its state, two bounded queues
// (the host's bytes and the program's), the wake-up of the thread and the reasons it sleeps,
// and the news raised on the bus. The thread is the derived link's; its destructor ends it with
// Join before its own members go.
class QueuedLink : public HostLink {
 public:
  // The link's queues; clear-to-send follows the room of the program's.
  static constexpr size_t ReceiveQueueSize = 64 * 1024;
  static constexpr size_t TransmitQueueSize = 4 * 1024;
  // A full receive queue is offered to the thread again once this much of it is free, so it
  // refills in large steps instead of waking for every few bytes taken.
  static constexpr size_t RoomToResume = ReceiveQueueSize / 4;

  explicit QueuedLink(Bus* bus);

  State CurrentState() const override { return state_.load(std::memory_order_acquire); }
  size_t Read(std::span<uint8_t> out) override;
  size_t Readable() const override { return received_.Size(); }
  size_t Write(std::span<const uint8_t> bytes) override;
  size_t WriteRoom() const override { return toSend_.Room(); }
  void HangUp() override;
  bool Finished() const override { return finished_.load(std::memory_order_acquire); }

 protected:
  // Starts the thread with run, unless the link could not be set up (then it is Finished).
  template <typename Run>
  void Start(Run run) {
    if (!Finished()) thread_ = std::thread(std::move(run));
  }
  // Hangs up and waits for the thread.
  void Join();
  // Tells the program there is news: bytes, a state, a question.
  void Announce();
  bool Stopped() const { return stop_.load(std::memory_order_acquire); }
  void SetState(State state) { state_.store(state, std::memory_order_release); }
  // The thread's last word: it has stopped touching the link.
  void Finish();
  // Looks for room in the receive queue for a short while; true when there is.
  bool WaitForRoom();
  // Nothing to do until the far end or the program moves: says what the thread waits for
  // (room in the receive queue when blockedOnRoom, bytes to send when there are none), looks
  // once more, then sleeps until fd shows one of events (none: fd is left out, so a hang-up
  // does not wake it over and over), a wake-up, or a safety time-out. False when poll failed.
  bool Sleep(int fd, short events, bool blockedOnRoom);

  ByteQueue received_{ReceiveQueueSize};
  ByteQueue toSend_{TransmitQueueSize};
  PollWakeup wakeup_;
  std::atomic<bool> stop_{false};

 private:
  PollWakeup::Reason wantsRoom_;   // the thread waits for room in received_
  PollWakeup::Reason wantsBytes_;  // the thread waits for bytes in toSend_
  Bus* bus_;
  std::atomic<State> state_{State::Connecting};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace kota::platform
