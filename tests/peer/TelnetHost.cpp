/*
 * Plays the far end of a call on loopback, with one thread that owns the caller's socket. Test
 * methods change flags or append to outgoing_ under mutex_, then write to a pipe that wakes the
 * thread out of poll; the thread records what the caller sends and signals changed_ for the
 * waiting methods. Received bytes go through the telnet server state, whose replies join the same
 * outgoing queue as the test's data. A second, threadless host merely fills its own backlog, and
 * two helpers find a free port and look up listening ones.
 */
#include "tests/peer/TelnetHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace kota::testpeer {

namespace {

// One fixed end point per wait, so wake-ups that do not meet the condition cannot lengthen it. The
// cast turns fractional seconds such as 0.25 into the clock's whole ticks.
std::chrono::steady_clock::time_point Deadline(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds));
}

// A socket bound to a free loopback port; with a backlog of 0 or more it also listens. A
// bound socket that does not listen refuses every caller, and keeps the port its own.
int ListenOnLoopback(bool ipv6, int backlog, uint16_t& port) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t size = 0;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *a;
  }
  // The port in address is still 0, so bind lets the kernel choose a free one and getsockname
  // reads it back. The order matters: port is set only when all the steps succeeded.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      (backlog >= 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

std::string DialStringFor(bool ipv6, uint16_t port) {
  return (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
}

}  // namespace

// Returns 0 when no socket could be bound, since port is then left untouched.
uint16_t UnusedPort() {
  uint16_t port = 0;
  const int fd = ListenOnLoopback(false, 1, port);
  if (fd >= 0) close(fd);
  return port;
}

bool Listening(uint16_t port) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

SilentHost::SilentHost() {
  // On Linux a backlog of 0 still holds one finished connection. The filler takes that place, its
  // connect completing in the kernel without an accept, and later attempts are left waiting.
  listenFd_ = ListenOnLoopback(false, 0, port_);
  if (listenFd_ < 0) return;
  fillerFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  if (fillerFd_ < 0 || connect(fillerFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(listenFd_);
    listenFd_ = -1;
  }
}

SilentHost::~SilentHost() {
  if (fillerFd_ >= 0) close(fillerFd_);
  if (listenFd_ >= 0) close(listenFd_);
}

std::string SilentHost::DialString() const {
  return DialStringFor(false, port_);
}

TelnetHost::TelnetHost() : TelnetHost(Options{}) {}

TelnetHost::TelnetHost(Options options) : options_(std::move(options)) {
  constexpr int Backlog = 4;
  accepting_ = !options_.refuseUntilListen;
  // A backlog of -1 binds without listening, which reserves the port while callers are refused.
  listenFd_ = ListenOnLoopback(options_.ipv6, accepting_ ? Backlog : -1, port_);
  int pipeFds[2];
  // Neither end of the pipe may block: the thread drains it until read fails, and Notify must not
  // hang on a full one.
  if (listenFd_ < 0 || pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  thread_ = std::thread([this] { Run(); });
}

TelnetHost::~TelnetHost() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Notify();
  // The thread polls these descriptors, so it has to end before they are closed.
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, wakeRead_, wakeWrite_}) {
    if (fd >= 0) close(fd);
  }
}

std::string TelnetHost::DialString() const {
  return DialStringFor(options_.ipv6, port_);
}

void TelnetHost::Listen() {
  {
    std::lock_guard lock(mutex_);
    // A second call does nothing, and a failed listen leaves accepting_ false so that it can be
    // tried again.
    if (accepting_ || listenFd_ < 0) return;
    accepting_ = listen(listenFd_, 4) == 0;
  }
  Notify();
}

void TelnetHost::Notify() {
  const char one = 1;
  // A byte lost to a full pipe does not matter, because the pipe is then readable already and
  // wakes the thread.
  if (wakeWrite_ >= 0) [[maybe_unused]]
    ssize_t n = write(wakeWrite_, &one, 1);
}

bool TelnetHost::WaitForCaller(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, Deadline(timeoutSeconds), [this] { return connected_; });
}

bool TelnetHost::WaitForBinary(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, Deadline(timeoutSeconds), [this] {
    return telnet_.BinaryToCaller() && telnet_.BinaryFromCaller();
  });
}

bool TelnetHost::WaitForQuiet(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, Deadline(timeoutSeconds),
                             [this] { return connected_ && telnet_.Settled(); });
}

void TelnetHost::Queue(std::span<const uint8_t> bytes) {
  outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
}

void TelnetHost::Send(std::span<const uint8_t> data) {
  {
    // Encoding and queueing share one lock, so the thread cannot change the telnet state or queue
    // a reply between them. The reserve is an estimate: 640 bytes get room for 666.
    std::lock_guard lock(mutex_);
    if (!options_.telnet) {
      Queue(data);
    } else {
      std::string encoded;
      encoded.reserve(data.size() + data.size() / 64 + 16);
      telnet_.Encode({reinterpret_cast<const char*>(data.data()), data.size()}, encoded);
      Queue({reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()});
    }
  }
  Notify();
}

void TelnetHost::Send(std::string_view text) {
  Send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void TelnetHost::SendRaw(std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    Queue(bytes);
  }
  Notify();
}

std::vector<uint8_t> TelnetHost::WaitForData(size_t count, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  // Nothing is consumed, and a time-out returns what there is. With 5 bytes already held, a wait
  // for 3 returns all 5 at once; ClearData starts the count afresh.
  changed_.wait_until(lock, Deadline(timeoutSeconds), [&] { return data_.size() >= count; });
  return data_;
}

std::vector<uint8_t> TelnetHost::Data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void TelnetHost::ClearData() {
  std::lock_guard lock(mutex_);
  data_.clear();
}

std::vector<std::array<uint8_t, 3>> TelnetHost::Negotiations() const {
  std::lock_guard lock(mutex_);
  return negotiations_;
}

std::vector<uint8_t> TelnetHost::RawReceived() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

void TelnetHost::HangUp() {
  {
    std::lock_guard lock(mutex_);
    // callerGone_ stays as it is here, since it records a close from the caller's side.
    hangUp_ = true;
  }
  Notify();
}

bool TelnetHost::WaitForCallerGone(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, Deadline(timeoutSeconds), [this] { return callerGone_; });
}

bool TelnetHost::BinaryToCaller() const {
  std::lock_guard lock(mutex_);
  return telnet_.BinaryToCaller();
}

bool TelnetHost::BinaryFromCaller() const {
  std::lock_guard lock(mutex_);
  return telnet_.BinaryFromCaller();
}

// Called with mutex_ held. Each call gets a fresh telnet state, while data_, raw_ and
// negotiations_ run on across calls.
void TelnetHost::OnConnect() {
  connected_ = true;
  callerGone_ = false;
  // The values go by position, in a different order from their declaration in Options.
  telnet_ = host::TelnetServer({options_.willEcho, options_.agreeBinary, options_.offerBinary});
  if (options_.telnet) {
    const std::string opening = telnet_.Opening();
    Queue({reinterpret_cast<const uint8_t*>(opening.data()), opening.size()});
  }
  Queue(options_.opening);
}

// Called with mutex_ held on the thread itself. The replies need no Notify, as Run looks at the
// queue again before its next poll.
void TelnetHost::Decode(std::span<const uint8_t> bytes) {
  raw_.insert(raw_.end(), bytes.begin(), bytes.end());
  if (!options_.telnet) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return;
  }
  std::string data, replies;
  telnet_.Decode(bytes, data, replies, &negotiations_);
  data_.insert(data_.end(), data.begin(), data.end());
  Queue({reinterpret_cast<const uint8_t*>(replies.data()), replies.size()});
}

void TelnetHost::Run() {
  int client = -1;
  std::vector<uint8_t> sending;
  size_t sent = 0;
  uint8_t buffer[16384];
  for (;;) {
    bool hangUp = false;
    bool accepting = false;
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      accepting = accepting_;
      // sending belongs to the thread alone, so send runs without the lock. New bytes wait until
      // the batch is out: with 4 of 10 sent, they stay in outgoing_ until the other 6 have gone.
      if (sending.size() == sent && !outgoing_.empty()) {
        sending.clear();
        sending.swap(outgoing_);
        sent = 0;
      }
      // After the swap above, a fully sent batch means outgoing_ is empty too, so the hang-up
      // follows everything queued.
      hangUp = hangUp_ && sending.size() == sent;
    }
    if (client >= 0 && hangUp) {
      close(client);
      client = -1;
      std::lock_guard lock(mutex_);
      hangUp_ = false;
      connected_ = false;
      changed_.notify_all();
    }
    // A socket that does not listen yet has nothing to wait for.
    pollfd fds[2] = {{wakeRead_, POLLIN, 0},
                     {client >= 0 ? client
                      : accepting ? listenFd_
                                  : -1,
                      POLLIN, 0}};
    // Asked for only with bytes pending; an idle socket is nearly always writable and would make
    // the loop spin.
    if (client >= 0 && sent < sending.size()) fds[1].events |= POLLOUT;
    if (poll(fds, 2, 200) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    if (client < 0) {
      if (fds[1].revents & POLLIN) {
        client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
          std::lock_guard lock(mutex_);
          OnConnect();
          changed_.notify_all();
        }
      }
      continue;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        Decode({buffer, static_cast<size_t>(n)});
        changed_.notify_all();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(client);
        client = -1;
        std::lock_guard lock(mutex_);
        connected_ = false;
        callerGone_ = true;
        changed_.notify_all();
        continue;
      }
    }
    if (sent < sending.size()) {
      // A partial send advances sent by what was taken. MSG_NOSIGNAL turns a vanished caller into
      // an error instead of a SIGPIPE that would end the test program; the receive path then
      // notices the loss.
      const ssize_t n =
          send(client, sending.data() + sent, sending.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
    }
  }
  if (client >= 0) close(client);
}

}  // namespace kota::testpeer
