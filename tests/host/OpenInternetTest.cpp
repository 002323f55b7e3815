// kota-host on a public port, each attack as its test: guessed logins, lines held by callers
// that say nothing, uploads that would fill the disk or plant odd names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostProcess.h"
#include "tests/host/PlainCaller.h"
#include "tests/host/TelnetCaller.h"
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

// How the page says the transfer ended ("done" or "failed"), its colour codes left out.
std::string Ended(const std::string& said) {
  constexpr std::string_view Lead = "The transfer ended: ";
  const size_t at = said.find(Lead);
  if (at == std::string::npos) return "?";
  std::string word;
  for (size_t i = at + Lead.size(); i < said.size() && said[i] != '.'; ++i) {
    if (said[i] == '\x03') {
      ++i;  // a colour and its one byte
    } else {
      word += said[i];
    }
  }
  return word;
}

// One upload from the menu and back (one the host refuses at once is not sent): what the host
// said of it.
std::string Upload(TelnetCaller& caller, const std::string& name, bool refused = false) {
  caller.Send("U");
  EXPECT_TRUE(caller.WaitFor("start the upload in your terminal.\r\n"));
  if (!refused) caller.Bridge({"sz", "--binary", "--quiet", "--", name}, "mine");
  EXPECT_TRUE(caller.WaitFor("Press any key for the menu."));
  const std::string said = caller.Since(caller.Mark() - 400);
  caller.Send("x");
  EXPECT_TRUE(caller.WaitFor("Goodbye: the host hangs up"));
  return said;
}

// A guest fills its quota with real Zmodem uploads: what fits is kept byte for byte, a file
// beyond it is not, and then the host takes no more; names that are not plain are refused
// whatever room is left, and a file far too big is cut off while it comes.
TEST(OpenInternet, UploadsKeepToTheQuotaAndToPlainNames) {
  ScratchDirectory dir;
  namespace fs = std::filesystem;
  fs::create_directories("host");
  fs::create_directories("mine");
  HostProcess host(dir.path() / "host", {"--upload-quota", "100K"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  const fs::path uploads = dir.path() / "host" / "data" / "uploads";
  auto file = [](const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 7) & 0xFF);
    WriteFile("mine/" + name, bytes);
    return bytes;
  };
  const std::string a = file("A.BIN", 70 * 1024);
  file("B.BIN", 40 * 1024);
  const std::string c = file("C.BIN", 30 * 1024);
  file("BIG.BIN", 8 * 1024 * 1024);
  file(".dot", 10);
  file("tab\tname", 10);
  file("ctl\x01name", 10);
  file(std::string(80, 'n'), 10);

  TelnetCaller caller(host.Port());
  ToTheMenu(caller);
  EXPECT_EQ(Ended(Upload(caller, "A.BIN")), "done");
  EXPECT_EQ(ReadFile(uploads / "A.BIN"), a);
  EXPECT_EQ(Ended(Upload(caller, "BIG.BIN")), "failed, 1 file(s) past this host's limits");
  EXPECT_TRUE(host.WaitForLog("upload past its room of 30720 bytes: ended", Patience))
      << host.Log();
  // Refused by rz itself or by the host, and none of them kept.
  for (const std::string& name : {std::string(".dot"), std::string("tab\tname"),
                                  std::string("ctl\x01name"), std::string(80, 'n')})
    EXPECT_TRUE(Ended(Upload(caller, name)).starts_with("failed")) << name;
  EXPECT_NE(host.Log().find("upload tabname not kept: not a plain file name"), std::string::npos)
      << host.Log();
  EXPECT_EQ(Ended(Upload(caller, "B.BIN")), "failed, 1 file(s) past this host's limits");
  EXPECT_EQ(Ended(Upload(caller, "C.BIN")), "done");
  EXPECT_EQ(ReadFile(uploads / "C.BIN"), c);
  EXPECT_EQ(Ended(Upload(caller, "A.BIN", true)), "failed, your upload quota is used up");
  // Only what fitted is there, and no transfer folder is left.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(uploads)) kept.push_back(e.path().filename());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"A.BIN", "C.BIN"}));
}

TEST(OpenInternet, NoUploadEatsIntoTheDisksFloor) {
  ScratchDirectory dir;
  std::filesystem::create_directories("host");
  std::filesystem::create_directories("mine");
  HostProcess host(dir.path() / "host", {"--disk-floor", "1000000G"});
  ASSERT_TRUE(host.Listening()) << host.Log();
  WriteFile("mine/A.BIN", "abc");
  TelnetCaller caller(host.Port());
  ToTheMenu(caller);
  EXPECT_EQ(Ended(Upload(caller, "A.BIN", true)), "failed, the host's disk is nearly full");
  EXPECT_NE(host.Log().find("upload refused: the host's disk is nearly full"), std::string::npos);
}

}  // namespace
}  // namespace kota::test
