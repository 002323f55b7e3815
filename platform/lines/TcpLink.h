#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "platform/lines/ByteQueue.h"
#include "platform/lines/HostLink.h"
#include "platform/lines/PollWakeup.h"
#include "platform/lines/Telnet.h"

namespace kota::platform {

// A call over TCP. Its thread looks the name up, connects (giving up after the answer timeout
// or when hung up), and then moves bytes between the socket and two bounded queues, speaking
// telnet with a host that negotiates (on the telnet road; on the raw road every byte passes as
// it is). When the receive queue is full the thread stops reading,
// so TCP's window holds back the rest and nothing is lost.
class TcpLink final : public HostLink {
 public:
  static constexpr size_t ReceiveQueueSize = 64 * 1024;
  // What the program may send ahead of the socket; clear-to-send follows its room.
  static constexpr size_t TransmitQueueSize = 4 * 1024;
  static constexpr size_t SocketChunk = 16 * 1024;

  TcpLink(const DialTarget& target, Bus* bus, double answerTimeoutSeconds);
  ~TcpLink() override;  // hangs up and waits for the thread

  State CurrentState() const override { return state_.load(std::memory_order_acquire); }
  size_t Read(std::span<uint8_t> out) override;
  size_t Readable() const override { return received_.Size(); }
  size_t Write(std::span<const uint8_t> bytes) override;
  size_t WriteRoom() const override { return toSend_.Room(); }
  void HangUp() override;
  bool Finished() const override { return finished_.load(std::memory_order_acquire); }

 private:
  void Run(DialTarget target, double answerTimeoutSeconds);
  int Connect(const DialTarget& target, double answerTimeoutSeconds);
  void Serve(int fd);
  // Looks for room in the receive queue for a short while; true when there is.
  bool WaitForRoom();
  void Announce();

  Bus* bus_;
  std::atomic<State> state_{State::Connecting};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  ByteQueue received_{ReceiveQueueSize};
  ByteQueue toSend_{TransmitQueueSize};
  PollWakeup wakeup_;
  PollWakeup::Reason wantsRoom_;   // the thread waits for room in received_
  PollWakeup::Reason wantsBytes_;  // the thread waits for bytes in toSend_
  const bool speaksTelnet_;
  Telnet telnet_;
  std::thread thread_;
};

}  // namespace kota::platform
