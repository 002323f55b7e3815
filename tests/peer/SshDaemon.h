#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kota::testpeer {

// A real OpenSSH server on loopback for the tests: sshd in the foreground in a scratch
// directory of its own, with a host key made for the run, a key pair for the caller whose
// public half it accepts, and the session program the test writes (SetSession), run for every
// caller instead of a login shell. Stopped and its directory removed when destroyed.
class SshDaemon {
 public:
  // Nullptr with the reason in why when sshd cannot run here.
  static std::unique_ptr<SshDaemon> Start(std::string& why);
  ~SshDaemon();
  SshDaemon(const SshDaemon&) = delete;
  SshDaemon& operator=(const SshDaemon&) = delete;

  uint16_t Port() const { return port_; }
  // The daemon's scratch directory, for files its sessions read.
  const std::string& Directory() const { return directory_; }
  std::string DialString() const { return "ssh://127.0.0.1:" + std::to_string(port_); }
  // The directory that holds the caller's key (id_ed25519), for the link's key directory.
  std::string KeyDirectory() const { return directory_ + "/caller"; }
  // The shell script each session runs (with /bin/sh), from the next call on.
  void SetSession(const std::string& script) const;
  // The server's host key is replaced by a new one; the server is started again with it.
  bool ChangeHostKey(std::string& why);

 private:
  SshDaemon(std::string directory, uint16_t port) : directory_(std::move(directory)), port_(port) {}
  bool Launch(std::string& why);
  void Stop();
  std::string directory_;
  uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace kota::testpeer
