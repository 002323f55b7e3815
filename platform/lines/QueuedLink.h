#pragma once
#include <atomic>
#include <cstddef>

#include "platform/lines/ByteQueue.h"
#include "platform/lines/HostLink.h"
#include "platform/lines/PollWakeup.h"

namespace kota::platform {

// What a link's thread shares with the program: its state, two bounded queues (received bytes,
// bytes to send) and the wake-ups between them. The thread of a derived link moves bytes
// between its far end and the queues; when the receive queue is full it stops reading, so the
// far end's own flow control holds back the rest and nothing is lost.
class QueuedLink : public HostLink {
 public:
  static constexpr size_t ReceiveQueueSize = 64 * 1024;
  // What the program may send ahead of the far end; clear-to-send follows its room.
  static constexpr size_t TransmitQueueSize = 4 * 1024;
  // A full receive queue is offered to the thread again once this much of it is free, so it
  // refills in large steps instead of waking for every few bytes taken.
  static constexpr size_t RoomToResume = ReceiveQueueSize / 4;

  State CurrentState() const override { return state_.load(std::memory_order_acquire); }
  size_t Read(std::span<uint8_t> out) override;
  size_t Readable() const override { return received_.Size(); }
  size_t Write(std::span<const uint8_t> bytes) override;
  size_t WriteRoom() const override { return toSend_.Room(); }
  void HangUp() override;
  bool Finished() const override { return finished_.load(std::memory_order_acquire); }

 protected:
  explicit QueuedLink(Bus* bus) : bus_(bus) {}

  // The thread's side.
  bool Stopping() const { return stop_.load(std::memory_order_acquire); }
  void SetState(State state) { state_.store(state, std::memory_order_release); }
  void SetFinished() { finished_.store(true, std::memory_order_release); }
  // Tells the program there is news: a state changed, bytes arrived.
  void Announce();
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

 private:
  Bus* bus_;
  std::atomic<State> state_{State::Connecting};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  PollWakeup::Reason wantsRoom_;   // the thread waits for room in received_
  PollWakeup::Reason wantsBytes_;  // the thread waits for bytes in toSend_
};

}  // namespace kota::platform
