#pragma once
// A caller of the demo host from a loopback address of the test's choice (127.0.0.N), so that
// tests can be many callers or one: raw bytes both ways, a search of what came for a text, and
// the login reply as the terminal sends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kota::test {

// The reply to the host's login request for a directory entry: user number and password
// padded with blanks (5 and 8 places), then the sum of their bytes.
inline std::string LoginReply(std::string user, std::string password) {
  user.resize(5, ' ');
  password.resize(8, ' ');
  const std::string fields = user + password;
  unsigned sum = 0;
  for (const char c : fields) sum += static_cast<uint8_t>(c);
  return "\xcb" + fields + static_cast<char>(sum & 0xFF);
}

// A socket that calls port on 127.0.0.1 from 127.0.0.from (1 to 254); with wait false the call
// is only begun. -1 if it could not be made.
inline int Dial(int port, int from, bool wait = true) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in mine{};
  mine.sin_family = AF_INET;
  mine.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(from));
  sockaddr_in host{};
  host.sin_family = AF_INET;
  host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  host.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&mine), sizeof mine) == 0;
  const int called = bound ? connect(fd, reinterpret_cast<sockaddr*>(&host), sizeof host) : -1;
  if (called == 0 || (!wait && errno == EINPROGRESS)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

class PlainCaller {
 public:
  // Calls port on 127.0.0.1 from 127.0.0.from.
  PlainCaller(int port, int from = 1) : fd_(Dial(port, from)), connected_(fd_ >= 0) {}
  ~PlainCaller() { HangUp(); }
  PlainCaller(const PlainCaller&) = delete;
  PlainCaller& operator=(const PlainCaller&) = delete;

  bool Connected() const { return connected_; }
  int Descriptor() const { return fd_; }
  const std::string& Received() const { return in_; }
  void Send(std::string_view bytes) {
    [[maybe_unused]] ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Takes what has come without waiting; false once the host has hung up.
  bool Read() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        in_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
  }
  // Waits up to seconds for text (from the start of the call) or the host hanging up.
  bool WaitFor(std::string_view text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (in_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 20);
      if (!Read()) break;
    }
    return in_.find(text) != std::string::npos;
  }
  // Waits up to seconds for the host to hang up.
  bool WaitForHangUp(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 20);
      if (!Read()) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string in_;
};

}  // namespace kota::test
