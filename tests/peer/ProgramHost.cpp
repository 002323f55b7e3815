/*
 * Takes a single call on a loopback port and runs a program on it, as a host runs a transfer. The
 * constructor listens and starts a thread on Serve, which forks the program on a socket pair, lets
 * Relay carry bytes both ways until it ends, writes after_ and leaves Listen to collect what the
 * caller types. A reset in Relay closes the call early and skips those last two steps. The
 * destructor has to unblock whichever step the thread is in before it can join it.
 */
#include "tests/peer/ProgramHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace kota::testpeer {
namespace {

namespace fs = std::filesystem;

// Both ends are sockets: one that has gone ends the write, never the test, by a signal.
void WriteAll(int fd, const uint8_t* bytes, size_t size) {
  // One send may take only part of the bytes, so the rest is offered again; on failure what is
  // left is dropped.
  while (size > 0) {
    const ssize_t put = send(fd, bytes, size, MSG_NOSIGNAL);
    if (put <= 0) return;
    bytes += put, size -= static_cast<size_t>(put);
  }
}

}  // namespace

ProgramHost::ProgramHost(std::vector<std::string> argv, fs::path directory, std::string after,
                         uint64_t resetAfter, Coding coding)
    : argv_(std::move(argv)),
      directory_(std::move(directory)),
      after_(std::move(after)),
      resetAfter_(resetAfter),
      coding_(coding) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  // The port in the address is zero, so the system picks a free one; getsockname below reads back
  // which.
  bind(listen_, reinterpret_cast<sockaddr*>(&a), size);
  listen(listen_, 1);
  getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ProgramHost::~ProgramHost() {
  stop_ = true;
  // Wakes a thread still waiting in accept4 for a call that never came.
  shutdown(listen_, SHUT_RDWR);
  close(listen_);
  // Relay returns only once the program has ended, so a running one is killed before the join.
  if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
  thread_.join();
  if (call_ >= 0) close(call_);
}

void ProgramHost::Serve() {
  call_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (call_ < 0) return;
  if (coding_ == Coding::Telnet) {
    const uint8_t opening[] = {255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3};
    WriteAll(call_, opening, sizeof opening);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int ends[2];
  // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes lack the flag
  // and stay open as its input and output.
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(directory_.c_str()) != 0) _exit(126);
    dup2(ends[1], STDIN_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    const char* log = std::getenv("KOTA_TEST_HOST_LOG");
    const int null = open(log != nullptr ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    // execvp wants a null-terminated array; the pointers lead into argv_, which the child has as
    // its own copy.
    for (std::string& s : argv_) args.push_back(s.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The program's end must be open in the program alone, or its closing would never show on
  // ends[0].
  close(ends[1]);
  Relay(ends[0]);
  close(ends[0]);
  if (reset_) return;
  // A host writes its next screen a moment after the transfer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  WriteAll(call_, reinterpret_cast<const uint8_t*>(after_.data()), after_.size());
  Listen();
}

void ProgramHost::StopProgram() {
  // Relay then sees the program end, with status_ at -1, and the host goes on to its next screen
  // as after any other end.
  if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
}

std::string ProgramHost::Typed() const {
  // Listen adds to typed_ on the host's thread while the test reads it here.
  std::lock_guard<std::mutex> hold(typedLock_);
  return typed_;
}

// Keeps what the caller sends until the host goes (telnet commands, all of them three bytes
// or fewer here once the call is open, are left out of a telnet call).
void ProgramHost::Listen() {
  uint8_t buffer[4096];
  while (!stop_) {
    pollfd p{call_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t got = read(call_, buffer, sizeof buffer);
    if (got <= 0) {
      callerGone_ = true;
      return;
    }
    std::lock_guard<std::mutex> hold(typedLock_);
    for (ssize_t i = 0; i < got; ++i) {
      if (coding_ == Coding::Raw) {
        typed_ += static_cast<char>(buffer[i]);
      } else if (buffer[i] == 255 && i + 1 < got && buffer[i + 1] >= 251) {
        // Skips the command and its option; the loop's own step passes the third byte. Of 255 253
        // 3 65 only the 65 is kept.
        i += 2;
      } else if (buffer[i] != 255) {
        typed_ += static_cast<char>(buffer[i]);
      }
    }
  }
}

// Carries the call to the program and back until the program has ended.
void ProgramHost::Relay(int program) {
  // Kept outside the loop, so a telnet command split between two reads is still followed.
  enum { Data, Iac, Option, Sub, SubIac } in = Data;
  const bool telnet = coding_ == Coding::Telnet;
  std::vector<uint8_t> buffer(65536), out;
  // The program's bytes as the call carries them.
  const auto forCall = [&](ssize_t got) {
    out.clear();
    for (ssize_t i = 0; i < got; ++i) {
      out.push_back(buffer[static_cast<size_t>(i)]);
      // A data byte of 255 goes out doubled on a telnet call: 10 255 20 becomes 10 255 255 20.
      if (telnet && buffer[static_cast<size_t>(i)] == 255) out.push_back(255);
    }
  };
  uint64_t sent = 0;
  for (;;) {
    pollfd fds[2] = {{call_, POLLIN, 0}, {program, POLLIN, 0}};
    // The short timeout lets the waitpid below run even when both sides are silent.
    poll(fds, 2, 10);
    if (fds[0].revents & POLLIN) {
      const ssize_t got = read(call_, buffer.data(), buffer.size());
      out.clear();
      for (ssize_t i = 0; i < got; ++i) {
        const uint8_t b = buffer[static_cast<size_t>(i)];
        if (!telnet) {
          out.push_back(b);
          continue;
        }
        // Undoes the caller's telnet coding: 65 255 255 66 reaches the program as 65 255 66, while
        // 255 253 0 vanishes.
        switch (in) {
          case Data:
            if (b == 255)
              in = Iac;
            else
              out.push_back(b);
            break;
          case Iac:
            in = b == 255 ? (out.push_back(b), Data) : b >= 251 ? Option : b == 250 ? Sub : Data;
            break;
          case Option:
            in = Data;
            break;
          case Sub:
            if (b == 255) in = SubIac;
            break;
          // Only 255 240 closes a subnegotiation; after any other pair its bytes go on being
          // dropped.
          case SubIac:
            in = b == 240 ? Data : Sub;
            break;
        }
      }
      WriteAll(program, out.data(), out.size());
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = read(program, buffer.data(), buffer.size());
      forCall(got);
      // Counts the program's bytes before doubling, and the read that reaches the limit is not
      // sent. With resetAfter_ at 1000 and 600 sent, a read of 500 makes 1100, so the caller gets
      // 600 and the reset. Zero turns this off.
      if (resetAfter_ > 0 && got > 0 && sent + static_cast<uint64_t>(got) >= resetAfter_) {
        // The connection reset: no orderly end, whatever was still queued is thrown away.
        linger hard{1, 0};
        setsockopt(call_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(call_);
        call_ = -1;
        reset_ = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // The process is reaped, so its number may be reused; ended_ keeps StopProgram and the
        // destructor from signalling it.
        ended_ = true;
        return;
      }
      sent += static_cast<uint64_t>(got > 0 ? got : 0);
      WriteAll(call_, out.data(), out.size());
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ssize_t got;
      // The program may have written between the last read and its end, so what is queued is still
      // carried over. Without blocking, the loop stops when nothing is left, even if a child of
      // the program holds the other end open.
      fcntl(program, F_SETFL, O_NONBLOCK);
      while ((got = read(program, buffer.data(), buffer.size())) > 0) {
        forCall(got);
        WriteAll(call_, out.data(), out.size());
      }
      return;
    }
  }
}

}  // namespace kota::testpeer
