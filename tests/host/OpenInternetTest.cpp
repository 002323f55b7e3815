// kota-host on a public port, each attack as its test: guessed logins, lines held by callers
// that say nothing, uploads that would fill the disk or plant odd names.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostProcess.h"
#include "tests/host/PlainCaller.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/LoginThrottle.h"
#include "tools/kota-host/Users.h"

namespace kota::test {
namespace {

constexpr double Patience = 20.0;  // seconds any one step may take before the test fails
constexpr std::string_view Refused = "That login is not known here";
constexpr std::string_view Welcomed = "Your login was checked: welcome back, ann.";

// One login from address 127.0.0.from; the caller stays on the line.
std::unique_ptr<PlainCaller> LogIn(const HostProcess& host, int from, const std::string& user,
                                   const std::string& password) {
  auto caller = std::make_unique<PlainCaller>(host.Port(), from);
  EXPECT_TRUE(caller->WaitFor("\xf8", Patience));
  caller->Send(LoginReply(user, password));
  return caller;
}

TEST(OpenInternet, GuessedLoginsAreSlowedWhileOtherCallersGetIn) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host/data");
  ASSERT_EQ(host::AddUser("host/data/users", "ann", "secret1"), "");
  HostProcess host(dir.path() / "host");
  ASSERT_TRUE(host.Listening()) << host.Log();

  // One address guesses at a name that is not there: the first few are answered at once, then
  // each waits its turn, and the log says so.
  for (int i = 0; i <= host::LoginFreeFailures; ++i) {
    auto guess = LogIn(host, 1, "bob", "guess" + std::to_string(i));
    ASSERT_TRUE(guess->WaitFor(Refused, Patience)) << i;
  }
  EXPECT_NE(host.Log().find("login from 127.0.0.1 held 1 s: 3 failed logins from there, 3 for "
                            "the name"),
            std::string::npos)
      << host.Log();
  // While the next guess waits two seconds, ann at another address is let in.
  auto guess = LogIn(host, 1, "bob", "guess9");
  ASSERT_TRUE(host.WaitForLog("held 2 s", Patience)) << host.Log();
  auto ann = LogIn(host, 2, "ann", "secret1");
  ASSERT_TRUE(ann->WaitFor(Welcomed, Patience));
  guess->Read();
  EXPECT_EQ(guess->Received().find(Refused), std::string::npos);
  EXPECT_TRUE(guess->WaitFor(Refused, Patience));

  // Guesses at ann's name from fresh addresses are slowed by the name; ann's own right
  // password still gets in, in its turn.
  for (int from = 10; from < 10 + host::LoginFreeFailures; ++from)
    ASSERT_TRUE(LogIn(host, from, "ANN", "wrong")->WaitFor(Refused, Patience)) << from;
  auto late = LogIn(host, 20, "ann", "secret1");
  ASSERT_TRUE(late->WaitFor(Welcomed, Patience));
  EXPECT_NE(host.Log().find("login from 127.0.0.20 held 1 s: 0 failed logins from there, 3 for "
                            "the name"),
            std::string::npos)
      << host.Log();
}

// A socket that says nothing holds its line only for the login time; a caller that has
// answered the host (here with the reply of a terminal without a directory entry, a guest) has
// the idle time.
TEST(OpenInternet, SilentSocketsHaveOnlyTheLoginTime) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host");
  HostProcess host(dir.path() / "host", {"--login-time", "1"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  PlainCaller silent(host.Port(), 3);
  PlainCaller guest(host.Port(), 4);
  ASSERT_TRUE(guest.WaitFor("\xf8", Patience));
  guest.Send(std::string("\xcb\x00", 2));
  ASSERT_TRUE(guest.WaitFor("you are visiting as a guest", Patience));
  EXPECT_TRUE(silent.WaitForHangUp(Patience));
  EXPECT_TRUE(host.WaitForLog("caller 1: no answer to the host in time: hung up", Patience));
  // Well past the login time the guest is still served.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  guest.Send("x");
  EXPECT_TRUE(guest.WaitFor("Goodbye: the host hangs up", Patience));
  EXPECT_EQ(host.Log().find("caller 2: no answer"), std::string::npos) << host.Log();
}

TEST(OpenInternet, OneAddressHoldsOnlyItsShareOfTheLines) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host");
  HostProcess host(dir.path() / "host", {"--lines-per-address", "2"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  std::vector<std::unique_ptr<PlainCaller>> lines;
  for (int i = 0; i < 2; ++i) {
    lines.push_back(std::make_unique<PlainCaller>(host.Port(), 5));
    ASSERT_TRUE(lines.back()->WaitFor("\xf8", Patience));
  }
  PlainCaller third(host.Port(), 5);
  EXPECT_TRUE(third.WaitFor("as many lines as this host gives one", Patience));
  EXPECT_TRUE(third.WaitForHangUp(Patience));
  EXPECT_TRUE(host.WaitForLog("a caller from 127.0.0.5 turned away: 2 lines", Patience));
  // Another address gets a line; and so does the first once one of its lines is free.
  PlainCaller other(host.Port(), 6);
  EXPECT_TRUE(other.WaitFor("\xf8", Patience));
  lines.front()->HangUp();
  ASSERT_TRUE(host.WaitForLog("caller 1: gone", Patience));
  PlainCaller again(host.Port(), 5);
  EXPECT_TRUE(again.WaitFor("\xf8", Patience));
}

}  // namespace
}  // namespace kota::test
