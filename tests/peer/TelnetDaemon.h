#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kota::testpeer {

// A real telnet server on loopback for the tests: busybox telnetd in the foreground, running
// a program of the test's choosing for each caller. Stopped when destroyed.
class TelnetDaemon {
 public:
  // Nullptr with the reason in why when the server cannot run here.
  static std::unique_ptr<TelnetDaemon> Start(const std::string& program, std::string& why);
  ~TelnetDaemon();
  TelnetDaemon(const TelnetDaemon&) = delete;
  TelnetDaemon& operator=(const TelnetDaemon&) = delete;

  uint16_t Port() const { return port_; }
  std::string DialString() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  TelnetDaemon(pid_t pid, uint16_t port) : pid_(pid), port_(port) {}
  pid_t pid_;
  uint16_t port_;
};

}  // namespace kota::testpeer
