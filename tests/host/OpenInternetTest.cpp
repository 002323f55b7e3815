// kota-host on a public port, each attack as its test: guessed logins, lines held by callers
// that say nothing, uploads that would fill the disk or plant odd names.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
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

}  // namespace
}  // namespace kota::test
