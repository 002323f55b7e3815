// kota-host --stdio: one caller on its standard input and output, through pipes and through a
// pseudo-terminal as a terminal program runs it. No telnet there: the bytes on the line are the
// very bytes the page compiler gives, and the call ends when the caller goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/DemoCaller.h"
#include "tests/host/HostProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::test {
namespace {

constexpr double CallSeconds = 30;  // far more than a call takes: a host that hangs fails

// kota-host --stdio on the given pages, its standard input from in, its output to out, its
// standard error into host.log.
pid_t StartStdioHost(const std::string& pages, int in, int out) {
  std::vector<std::string> args = {
      BinaryPath("tools/kota-host"), "--stdio", "--pages", pages, "--files",
      SourcePath("host/files"),      "--data",  "data"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "host.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status once the host has ended by itself, or -1 (then it is killed).
int WaitForExit(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(CallSeconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Everything readable from fd until its end (a pipe's end of file, or a pseudo-terminal's master
// once the slave's last holder has gone), for each piece calling react.
template <typename React>
std::string ReadToEnd(int fd, React react) {
  std::string all;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(CallSeconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
    react(std::string_view(buffer, static_cast<size_t>(n)));
  }
  return all;
}

// A one-page host: the in-band download of a file with every byte value, then goodbye.
std::string DownloadPages() {
  std::filesystem::create_directory("pages");
  WriteFile("pages/welcome.page", "cls\ntext \"Here it comes\"\ndownload PATTERN.BIN\ngoodbye\n");
  return "pages";
}

std::string Compiled(const std::string& page) {
  const CommandOutcome compiled =
      RunCommand("'" + BinaryPath("tools/kota-host") + "' --compile " + page + " --files '" +
                 SourcePath("host/files") + "' --data data");
  EXPECT_EQ(compiled.status, 0) << compiled.err;
  return compiled.out;
}

TEST(StdioCall, ThroughPipesTheBytesAreThePagesOwnAndGoodbyeEndsTheHost) {
  ScratchDirectory dir;
  const std::string pages = DownloadPages();
  int toHost[2], fromHost[2];
  ASSERT_EQ(pipe2(toHost, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromHost, O_CLOEXEC), 0);
  const pid_t pid = StartStdioHost(pages, toHost[0], fromHost[1]);
  close(toHost[0]);
  close(fromHost[1]);
  const std::string got = ReadToEnd(fromHost[0], [](std::string_view) {});
  close(toHost[1]);
  close(fromHost[0]);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_TRUE(got == Compiled("pages/welcome.page")) << got.size() << " bytes";
  const std::string log = ReadFile("host.log");
  EXPECT_NE(log.find("caller 1: connected on standard input and output"), std::string::npos) << log;
  EXPECT_NE(log.find("download done"), std::string::npos) << log;
  EXPECT_NE(log.find("caller 1: gone"), std::string::npos) << log;
}

TEST(StdioCall, TheDemoWalkedOnAPseudoTerminalThatTheHostMakesRaw) {
  ScratchDirectory dir;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // Left as a new pseudo-terminal is: echo, line editing, a new line made CR LF.
  const pid_t pid = StartStdioHost(SourcePath("host/pages"), slave, slave);
  close(slave);
  Caller caller;
  caller.fd = master;
  caller.out = master;
  bool sawRaw = false;
  const std::string got = ReadToEnd(master, [&](std::string_view piece) {
    termios t{};
    if (!sawRaw && tcgetattr(master, &t) == 0)
      sawRaw = (t.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (t.c_oflag & OPOST) == 0;
    for (const char c : piece) caller.Byte(static_cast<uint8_t>(c));
  });
  close(master);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_TRUE(sawRaw);
  EXPECT_TRUE(caller.loggedIn && caller.pressedKey && caller.saidGoodbye) << caller.screen;
  EXPECT_NE(caller.screen.find("Thank you for calling, guest."), std::string::npos)
      << caller.screen;
  // Nothing of telnet: no negotiation opens the call.
  EXPECT_NE(static_cast<uint8_t>(got.at(0)), 255);
  const std::string log = ReadFile("host.log");
  for (const char* step : {"page welcome", "login none", "page menu", "page goodbye", "gone"})
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
}

TEST(StdioCall, TheCallEndsWhenStandardInputCloses) {
  ScratchDirectory dir;
  int toHost[2], fromHost[2];
  ASSERT_EQ(pipe2(toHost, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromHost, O_CLOEXEC), 0);
  const pid_t pid = StartStdioHost(SourcePath("host/pages"), toHost[0], fromHost[1]);
  close(toHost[0]);
  close(fromHost[1]);
  // The welcome up to its login request, then the caller goes without a word.
  std::string seen;
  bool asked = false;
  while (!asked) {
    char buffer[4096];
    const ssize_t n = read(fromHost[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    asked = seen.find('\xf8') != std::string::npos;
  }
  EXPECT_TRUE(asked);
  close(toHost[1]);
  EXPECT_EQ(WaitForExit(pid), 0);
  close(fromHost[0]);
  EXPECT_NE(ReadFile("host.log").find("caller 1: gone"), std::string::npos);
}

}  // namespace
}  // namespace kota::test
