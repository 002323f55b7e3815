/*
 * Starts busybox telnetd on a free loopback port and hands out an object once the kernel shows
 * that port listening. Until then Start itself owns the child and has to reap it on failure;
 * afterwards the destructor ends and reaps it, so pid_ is a child not yet waited for.
 */
#include "tests/peer/TelnetDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/peer/TelnetHost.h"

extern char** environ;

namespace kota::testpeer {

namespace {

constexpr double StartSeconds = 5.0;

}  // namespace

std::unique_ptr<TelnetDaemon> TelnetDaemon::Start(const std::string& program, std::string& why) {
  const uint16_t port = UnusedPort();
  if (port == 0) {
    why = "no free loopback port";
    return nullptr;
  }
  const std::string portText = std::to_string(port);
  // -F keeps telnetd in the foreground, so the spawned pid is the server itself and an early exit
  // can be seen below. -f with /dev/null replaces the system's issue file, so callers get no
  // greeting ahead of the program's output.
  std::vector<std::string> args = {"busybox", "telnetd", "-F",    "-b", "127.0.0.1", "-p",
                                   portText,  "-l",      program, "-f", "/dev/null"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "busybox", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    why = "busybox is not installed (scripts/install-deps installs busybox-static)";
    return nullptr;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(StartSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      why =
          "busybox telnetd exited at once; this busybox may lack telnetd (the busybox-static "
          "package has it) or the machine may offer no pseudo-terminals";
      return nullptr;
    }
    if (Listening(port)) return std::unique_ptr<TelnetDaemon>(new TelnetDaemon(pid, port));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // No object holds the pid yet, so the child is killed and reaped here. The message below spells
  // out StartSeconds and has to change with it.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  why = "busybox telnetd did not start listening within 5 seconds";
  return nullptr;
}

TelnetDaemon::~TelnetDaemon() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace kota::testpeer
