#include "platform/lines/TcpLink.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace kota::platform {

namespace {

// Encoded output may be twice the input, and the replies of one decode step come on top.
constexpr size_t OutputSize = 2 * TcpLink::SocketChunk + Telnet::ReplyCapacity;
// Connecting looks at the hang-up at least this often.
constexpr int ConnectPollMilliseconds = 250;

// The raw road's coding: the bytes as they are, as many as fit.
Telnet::Step Copy(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const size_t n = std::min(in.size(), out.size());
  if (n != 0) std::memcpy(out.data(), in.data(), n);
  return {n, n};
}

}  // namespace

TcpLink::TcpLink(const DialTarget& target, Bus* bus, double answerTimeoutSeconds)
    : QueuedLink(bus), speaksTelnet_(target.road == Road::Telnet) {
  Start([this, target, answerTimeoutSeconds] { Run(target, answerTimeoutSeconds); });
}

TcpLink::~TcpLink() {
  Join();
}

void TcpLink::Run(DialTarget target, double answerTimeoutSeconds) {
  const int fd = Connect(target, answerTimeoutSeconds);
  if (fd >= 0) {
    SetState(State::Connected);
    Announce();
    Serve(fd);
    close(fd);
    SetState(State::Closed);
  }
  Finish();
}

int ConnectSocket(const DialTarget& target, double answerTimeoutSeconds,
                  const std::atomic<bool>& stop, PollWakeup& wakeup, HostLink::State& failure) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (target.literal ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    failure = HostLink::State::UnknownHost;
    return -1;
  }

  using SteadyClock = std::chrono::steady_clock;
  const auto deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                               std::chrono::duration<double>(answerTimeoutSeconds));
  bool refused = false;
  bool timedOut = false;
  int connected = -1;
  // Every address of the host in turn (a name may have IPv6 and IPv4 addresses).
  for (addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
    if (stop.load(std::memory_order_acquire)) break;
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) error = errno;
    if (error == EINPROGRESS) {
      error = ETIMEDOUT;
      while (!stop.load(std::memory_order_acquire)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                .count();
        if (left <= 0) break;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeup.Fd(), POLLIN, 0}};
        const int ready =
            poll(fds, 2, static_cast<int>(std::min<long long>(left, ConnectPollMilliseconds)));
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) wakeup.Drain();
        if (fds[0].revents != 0) {
          socklen_t size = sizeof error;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
          break;
        }
      }
    }
    if (error == 0) {
      connected = fd;
      break;
    }
    close(fd);
    if (error == ECONNREFUSED) refused = true;
    if (error == ETIMEDOUT) timedOut = true;
  }
  freeaddrinfo(found);
  if (connected < 0) {
    failure = refused    ? HostLink::State::Refused
              : timedOut ? HostLink::State::NoAnswer
                         : HostLink::State::Unreachable;
    return -1;
  }
  // Keystrokes go out at once rather than waiting to fill a segment.
  const int on = 1;
  setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connected;
}

int TcpLink::Connect(const DialTarget& target, double answerTimeoutSeconds) {
  State failure = State::Unreachable;
  const int fd = ConnectSocket(target, answerTimeoutSeconds, stop_, wakeup_, failure);
  if (fd < 0) SetState(failure);
  return fd;
}

void TcpLink::Serve(int fd) {
  auto input = std::make_unique<uint8_t[]>(SocketChunk);
  auto output = std::make_unique<uint8_t[]>(OutputSize);
  size_t inAt = 0, inEnd = 0;    // received from the socket, not yet decoded
  size_t outAt = 0, outEnd = 0;  // encoded for the socket, not yet sent
  bool hostGone = false;         // the host will send nothing more
  bool cannotSend = false;       // the host takes nothing more

  while (!Stopped()) {
    bool progress = false;

    // Socket bytes -> receive queue, with the telnet replies going out in order.
    bool delivered = false;
    while (inAt < inEnd && OutputSize - outEnd >= Telnet::ReplyCapacity) {
      std::span<uint8_t> room = received_.WriteSpan();
      if (room.empty()) break;
      const std::span<const uint8_t> in{input.get() + inAt, inEnd - inAt};
      const Telnet::Step step = speaksTelnet_ ? telnet_.Decode(in, room) : Copy(in, room);
      received_.Commit(step.produced);
      inAt += step.consumed;
      const std::span<const uint8_t> replies = telnet_.Replies();
      std::memcpy(output.get() + outEnd, replies.data(), replies.size());
      outEnd += replies.size();
      telnet_.ClearReplies();
      delivered = delivered || step.produced > 0;
      if (step.consumed == 0 && replies.empty()) break;
      progress = true;
    }
    if (delivered) Announce();
    if (inAt == inEnd) {
      inAt = inEnd = 0;
      if (hostGone) break;  // everything the host sent is in the queue
    }

    if (inEnd == 0 && !hostGone) {
      const ssize_t n = recv(fd, input.get(), SocketChunk, MSG_DONTWAIT);
      if (n > 0) {
        inEnd = static_cast<size_t>(n);
        progress = true;
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        hostGone = true;
        progress = true;
      }
    }

    // Send queue -> socket.
    if (hostGone || cannotSend) {
      toSend_.Discard();
      outAt = outEnd = 0;
    }
    while (!toSend_.Empty() && OutputSize - outEnd >= 2) {
      const std::span<uint8_t> out{output.get() + outEnd, OutputSize - outEnd};
      const Telnet::Step step =
          speaksTelnet_ ? telnet_.Encode(toSend_.ReadSpan(), out) : Copy(toSend_.ReadSpan(), out);
      if (step.consumed == 0) break;
      toSend_.Consume(step.consumed);
      outEnd += step.produced;
      progress = true;
    }
    if (outEnd > outAt) {
      const ssize_t n = send(fd, output.get() + outAt, outEnd - outAt, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        outAt += static_cast<size_t>(n);
        progress = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        cannotSend = true;  // what the host sent before is still read, to its end
        progress = true;
      }
      if (outAt == outEnd) {
        outAt = outEnd = 0;
      } else if (outAt > 0 && OutputSize - outEnd < SocketChunk) {
        std::memmove(output.get(), output.get() + outAt, outEnd - outAt);
        outEnd -= outAt;
        outAt = 0;
      }
    }
    if (progress) continue;

    // The host has paused: a byte the telnet engine held to see what follows it is data.
    if (inAt == inEnd && telnet_.HoldsByte()) {
      const size_t n = telnet_.Flush(received_.WriteSpan());
      if (n > 0) {
        received_.Commit(n);
        Announce();
        continue;
      }
    }

    // Nothing to do until the socket or the program moves.
    const bool blockedOnRoom = inAt < inEnd;
    if (blockedOnRoom && WaitForRoom()) continue;
    short events = 0;
    if (inEnd == 0 && !hostGone) events |= POLLIN;
    if (outEnd > outAt && !hostGone && !cannotSend) events |= POLLOUT;
    if (!Sleep(fd, events, blockedOnRoom)) hostGone = true;
  }
}

}  // namespace kota::platform
