#pragma once
#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/lines/HostLink.h"
#include "platform/lines/PollWakeup.h"
#include "platform/lines/QueuedLink.h"
#include "platform/lines/Telnet.h"

namespace kota::platform {

// A call over TCP. Its thread looks the name up, connects (giving up after the answer timeout
// or when hung up), and then moves bytes between the socket and two bounded queues, speaking
// telnet with a host that negotiates. When the receive queue is full the thread stops reading,
// so TCP's window holds back the rest and nothing is lost.
class TcpLink final : public QueuedLink {
 public:
  static constexpr size_t SocketChunk = 16 * 1024;

  TcpLink(const DialTarget& target, Bus* bus, double answerTimeoutSeconds);
  ~TcpLink() override;  // hangs up and waits for the thread

 private:
  void Run(DialTarget target, double answerTimeoutSeconds);
  int Connect(const DialTarget& target, double answerTimeoutSeconds);
  void Serve(int fd);
  // Looks for room in the receive queue for a short while; true when there is.
  bool WaitForRoom();

  Telnet telnet_;
};

// Looks the target's name up and connects to it over TCP, giving up after the answer timeout or
// once stop is set (wakeup makes the wait look at it). The connected socket (non-blocking, no
// delay for small writes), or -1 with the reason in failure.
int ConnectSocket(const DialTarget& target, double answerTimeoutSeconds,
                  const std::atomic<bool>& stop, PollWakeup& wakeup, HostLink::State& failure);

// The built-in dialer.
std::unique_ptr<HostLink> DialTcp(const DialTarget& target, Bus* bus, double answerTimeoutSeconds);

}  // namespace kota::platform
