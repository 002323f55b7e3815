#pragma once
#include <atomic>
#include <cstddef>

#include "platform/lines/HostLink.h"
#include "platform/lines/PollWakeup.h"
#include "platform/lines/QueuedLink.h"
#include "platform/lines/Telnet.h"

namespace kota::platform {

// A call over TCP. Its thread looks the name up, connects (giving up after the answer timeout
// or when hung up), and then moves bytes between the socket and the link's queues, speaking
// telnet with a host that negotiates (on the telnet road; on the raw road every byte passes as
// it is). When the receive queue is full the thread stops reading, so TCP's window holds back
// the rest.
class TcpLink final : public QueuedLink {
 public:
  static constexpr size_t SocketChunk = 16 * 1024;

  TcpLink(const DialTarget& target, Bus* bus, double answerTimeoutSeconds);
  ~TcpLink() override;  // hangs up and waits for the thread

 private:
  void Run(DialTarget target, double answerTimeoutSeconds);
  int Connect(const DialTarget& target, double answerTimeoutSeconds);
  void Serve(int fd);

  const bool speaksTelnet_;
  Telnet telnet_;
};

// Looks the target's name up and connects to it over TCP, giving up after the answer timeout or
// once stop is set (wakeup makes the wait look at it). The connected socket (non-blocking, no
// delay for small writes), or -1 with the reason in failure.
int ConnectSocket(const DialTarget& target, double answerTimeoutSeconds,
                  const std::atomic<bool>& stop, PollWakeup& wakeup, HostLink::State& failure);

}  // namespace kota::platform
