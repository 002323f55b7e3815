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
#include "tests/host/TelnetCaller.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/Users.h"

namespace kota::test {
namespace {

constexpr double Patience = CallPatience;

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
