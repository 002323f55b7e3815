#pragma once
// A caller of the demo host that speaks telnet with the terminal's own engine, waits for the
// host's text, and joins the call to a transfer program (lrzsz) for Zmodem both ways.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lines/Telnet.h"

extern char** environ;

namespace kota::test {

inline constexpr double CallPatience = 20.0;  // seconds any one step may take

class TelnetCaller {
 public:
  explicit TelnetCaller(int port, bool ipv6 = false) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
  }
  ~TelnetCaller() { HangUp(); }
  bool Connected() const { return connected_; }
  // Sends the bytes over and over, as far as the host takes them, for seconds; never reads.
  void SendRawFor(const std::string& bytes, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLOUT)) continue;
      if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
        return;
    }
  }
  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Send(std::string_view data) {
    std::vector<uint8_t> out(data.size() * 2 + 8);
    const auto step =
        telnet_.Encode({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, out);
    Raw({reinterpret_cast<const char*>(out.data()), step.produced});
  }

  // Reads until the data seen so far holds text; false when the host hangs up or time runs out.
  bool WaitFor(std::string_view text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(CallPatience);
    while (data_.find(text, mark_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !ReadSome(100)) return false;
    }
    mark_ = data_.find(text, mark_) + text.size();
    return true;
  }

  // Where the last text waited for ended, and the data from a place on.
  size_t Mark() const { return mark_; }
  std::string Since(size_t from) const { return data_.substr(std::min(from, data_.size())); }

  // Joins the call to a program's standard input and output until it ends; its exit status.
  int Bridge(std::vector<std::string> args, const std::string& folder) {
    // The program may end while the call still has bytes for it: a write error, not a signal.
    signal(SIGPIPE, SIG_IGN);
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (failed != 0) return -1;
    // What arrived after the last text waited for is already the program's.
    std::string pending = data_.substr(mark_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(CallPatience);
    int childOut = fromChild[0];
    while (childOut >= 0 && std::chrono::steady_clock::now() < end) {
      pollfd fds[3] = {
          {fd_, POLLIN, 0}, {childOut, POLLIN, 0}, {pending.empty() ? -1 : toChild[1], POLLOUT, 0}};
      poll(fds, 3, 100);
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        // Kept in the call's data as well: what the host prints as soon as its program ends
        // may come before ours has finished.
        const size_t before = data_.size();
        if (!ReadSome(0)) break;
        pending += data_.substr(before);
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = read(childOut, buffer, sizeof buffer);
        if (n <= 0) {
          close(childOut);
          childOut = -1;
        } else {
          Send({buffer, static_cast<size_t>(n)});
        }
      }
      if (fds[2].revents & POLLOUT) {
        const ssize_t n = write(toChild[1], pending.data(), pending.size());
        if (n > 0) pending.erase(0, static_cast<size_t>(n));
      }
    }
    close(toChild[1]);
    if (childOut >= 0) close(childOut);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void Raw(std::string_view bytes) {
    [[maybe_unused]] ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  bool ReadSome(int milliseconds) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return true;
    uint8_t buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    std::vector<uint8_t> data(static_cast<size_t>(n) + 8);
    size_t at = 0;
    while (at < static_cast<size_t>(n)) {
      const auto step = telnet_.Decode({buffer + at, static_cast<size_t>(n) - at}, data);
      data_.append(reinterpret_cast<const char*>(data.data()), step.produced);
      at += step.consumed;
      const auto replies = telnet_.Replies();
      Raw({reinterpret_cast<const char*>(replies.data()), replies.size()});
      telnet_.ClearReplies();
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  platform::Telnet telnet_;
  std::string data_;
  size_t mark_ = 0;
};

// From the first screen to the menu, as a terminal without a directory entry.
inline void ToTheMenu(TelnetCaller& caller) {
  ASSERT_TRUE(caller.WaitFor("\xf8"));
  caller.Send(std::string("\xcb\x00", 2));
  ASSERT_TRUE(caller.WaitFor("for the main menu."));
  caller.Send("x");
  ASSERT_TRUE(caller.WaitFor("Goodbye: the host hangs up"));
}

}  // namespace kota::test
