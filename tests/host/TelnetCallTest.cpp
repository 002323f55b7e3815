// Calls to the demo host by a caller of the test that speaks telnet with the terminal's own
// engine: a login checked against the users file, and Zmodem with lrzsz at both ends: the host runs
// sz or rz with the call as their input and output; the test's caller speaks telnet with the
// terminal's own engine and runs the other program on its side. Files arrive byte for byte both
// ways, and a caller that hangs up mid-transfer leaves no program behind.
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

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/lines/Telnet.h"
#include "tests/host/HostProcess.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/Users.h"

namespace kota::test {
namespace {

constexpr double Patience = 20.0;  // seconds any one step may take before the test fails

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
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Patience);
    while (data_.find(text, mark_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !ReadSome(100)) return false;
    }
    mark_ = data_.find(text, mark_) + text.size();
    return true;
  }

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
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Patience);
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
void ToTheMenu(TelnetCaller& caller) {
  ASSERT_TRUE(caller.WaitFor("\xf8"));
  caller.Send(std::string("\xcb\x00", 2));
  ASSERT_TRUE(caller.WaitFor("for the main menu."));
  caller.Send("x");
  ASSERT_TRUE(caller.WaitFor("Goodbye: the host hangs up"));
}

TEST(ZmodemCall, DownloadAndUploadArriveByteForByte) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host");
  std::filesystem::create_directories("mine");
  HostProcess host(dir.path() / "host");
  ASSERT_TRUE(host.Listening()) << host.Log();
  TelnetCaller caller(host.Port());
  ASSERT_TRUE(caller.Connected());
  ToTheMenu(caller);

  caller.Send("Z");
  ASSERT_TRUE(caller.WaitFor("By Zmodem:"));
  caller.Send("1\r");  // the list box's first file
  ASSERT_TRUE(caller.WaitFor("start the download in your terminal.\r\n"));
  EXPECT_EQ(caller.Bridge({"rz", "--binary", "--quiet"}, "mine"), 0);
  ASSERT_TRUE(caller.WaitFor("The transfer ended: "));
  ASSERT_TRUE(caller.WaitFor("done"));
  EXPECT_EQ(ReadFile("mine/PATTERN.BIN"), ReadFile(SourcePath("host/files/PATTERN.BIN")));

  std::string upload;
  for (int i = 0; i < 70000; ++i) upload += static_cast<char>((i * 31 + i / 7) & 0xFF);
  WriteFile("mine/UP.BIN", upload);
  caller.Send("x");
  ASSERT_TRUE(caller.WaitFor("Goodbye: the host hangs up"));
  caller.Send("U");
  ASSERT_TRUE(caller.WaitFor("start the upload in your terminal.\r\n"));
  EXPECT_EQ(caller.Bridge({"sz", "--binary", "--quiet", "UP.BIN"}, "mine"), 0);
  ASSERT_TRUE(caller.WaitFor("The transfer ended: "));
  ASSERT_TRUE(caller.WaitFor("done"));
  EXPECT_EQ(ReadFile(dir.path() / "host" / "data" / "uploads" / "UP.BIN"), upload);
  EXPECT_NE(host.Log().find("transfer done"), std::string::npos) << host.Log();
}

TEST(LoginCall, AUserOfTheUsersFileIsLetIn) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host/data");
  ASSERT_EQ(host::AddUser("host/data/users", "ann", "secret1"), "");
  HostProcess host(dir.path() / "host");
  ASSERT_TRUE(host.Listening()) << host.Log();
  TelnetCaller caller(host.Port());
  ASSERT_TRUE(caller.WaitFor("\xf8"));
  // As the terminal sends it for a directory entry written in full: user number and password
  // with their blanks, then the sum of their bytes.
  const std::string fields = "ann  secret1 ";
  unsigned sum = 0;
  for (const char c : fields) sum += static_cast<uint8_t>(c);
  caller.Send("\xcb" + fields + static_cast<char>(sum & 0xFF));
  ASSERT_TRUE(caller.WaitFor("Your login was checked: welcome back, ann."));
  caller.Send("x");
  ASSERT_TRUE(caller.WaitFor("Hello, ann."));
  const std::string log = host.Log();
  EXPECT_NE(log.find("login ann accepted"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret1"), std::string::npos) << "a password in the log";
}

TEST(LoginCall, EveryAddressListenedOnAnswersIpv4AndIpv6) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host");
  const int second = testpeer::UnusedPort();
  const std::string six = "[::1]:" + std::to_string(second);
  HostProcess host(dir.path() / "host", {"--listen", six});
  ASSERT_TRUE(host.Listening()) << host.Log();
  if (host.Log().find("listening on " + six) == std::string::npos)
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  TelnetCaller four(host.Port()), overSix(second, true);
  ASSERT_TRUE(four.Connected());
  ASSERT_TRUE(overSix.Connected());
  for (TelnetCaller* caller : {&four, &overSix}) ToTheMenu(*caller);
  EXPECT_TRUE(host.WaitForLog("caller 2: page menu", Patience));
}

TEST(FloodCall, ACallerThatAsksWithoutReadingIsHeldBackThenHungUpOn) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host");
  HostProcess host(dir.path() / "host", {"--idle", "1"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  const long atRest = host.StatusKb("VmHWM");
  TelnetCaller caller(host.Port());
  // Each request would be answered by a refusal the caller never reads, were the host to keep
  // reading.
  std::string requests;
  for (int i = 0; i < 64 * 1024; ++i) requests += "\xff\xfd\x18";
  caller.SendRawFor(requests, 3.0);
  ASSERT_TRUE(host.WaitForLog("silent too long", Patience)) << host.Log();
  // What the host held for the caller: its bounded buffers, not a pile of refusals (hundreds of
  // megabytes in this time). The margin leaves room for the sanitizers' own bookkeeping.
  EXPECT_LT(host.StatusKb("VmHWM") - atRest, 64 * 1024);
}

std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> children;
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                   "/children");
  pid_t pid = 0;
  while (in >> pid) children.push_back(pid);
  return children;
}

TEST(ZmodemCall, ACallerThatHangsUpMidTransferLeavesNoProgramBehind) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host");
  HostProcess host(dir.path() / "host");
  ASSERT_TRUE(host.Listening()) << host.Log();
  TelnetCaller caller(host.Port());
  ToTheMenu(caller);
  caller.Send("U");
  ASSERT_TRUE(caller.WaitFor("start the upload in your terminal.\r\n"));
  ASSERT_TRUE(
      caller.WaitFor("**\x18"
                     "B"));  // rz is running and asks for a file
  EXPECT_EQ(Children(host.Pid()).size(), 1u);
  caller.HangUp();
  ASSERT_TRUE(host.WaitForLog("caller 1: gone", Patience)) << host.Log();
  for (int i = 0; i < 200 && !Children(host.Pid()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Children(host.Pid()).empty());
}

}  // namespace
}  // namespace kota::test
