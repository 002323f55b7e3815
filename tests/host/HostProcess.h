#pragma once
// kota-host as the tests run it: the real program on a loopback port of its own, with its
// messages in a log the test reads, ended when the object goes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/peer/TelnetHost.h"

extern char** environ;

namespace kota::test {

inline std::string SourcePath(const std::string& relative) {
  return std::string(KOTA_SOURCE_DIR) + "/" + relative;
}
inline std::string BinaryPath(const std::string& relative) {
  return std::string(KOTA_BINARY_DIR) + "/" + relative;
}

// A caller's socket connected to the host on a loopback port, or -1.
inline int DialHost(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

class HostProcess {
 public:
  // Starts kota-host on the demo pages with its data and log in folder, which must exist; with
  // a descriptor limit, under that limit (soft and hard) from its start.
  HostProcess(const std::filesystem::path& folder, std::vector<std::string> extra = {},
              int descriptorLimit = 0)
      : port_(testpeer::UnusedPort()), log_(folder / "host.log") {
    std::vector<std::string> args;
    if (descriptorLimit > 0)
      args = {"/bin/sh", "-c",
              "ulimit -n " + std::to_string(descriptorLimit) + " && exec \"$0\" \"$@\""};
    const std::vector<std::string> host = {BinaryPath("tools/kota-host"),
                                           "--listen",
                                           "127.0.0.1:" + std::to_string(port_),
                                           "--pages",
                                           SourcePath("host/pages"),
                                           "--files",
                                           SourcePath("host/files"),
                                           "--data",
                                           (folder / "data").string()};
    args.insert(args.end(), host.begin(), host.end());
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Listening once it says so.
    for (int i = 0; i < 500 && Log().find("listening on") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Listening() const { return Log().find("listening on") != std::string::npos; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Log() const {
    std::ifstream in(log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits until the log holds text, for at most seconds.
  bool WaitForLog(const std::string& text, double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Log().find(text) != std::string::npos;
  }
  // A figure from /proc/PID/status, in kB (VmRSS, VmHWM).
  long StatusKb(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }
  size_t OpenFiles() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      (void)e;
      ++n;
    }
    return n;
  }

 private:
  int port_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

}  // namespace kota::test
