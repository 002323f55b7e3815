// The dialer through the built-in modem to telnet hosts on loopback: a number from the phone
// book, a host that refuses the first calls and then answers and asks for the login.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/lines/Modem.h"
#include "platform/lines/PhoneBook.h"
#include "platform/lines/Roads.h"
#include "tests/menus/DialerFixture.h"
#include "tests/peer/TelnetHost.h"

namespace kota::test {
namespace {

using platform::Modem;
using testpeer::TelnetHost;

constexpr std::string_view Name = "Loopback Board";
// Real time each wait may take before the test fails.
constexpr double PatienceSeconds = 20.0;
// While a test waits on a host, virtual time moves in these steps, with a pause of real time
// between them for the hosts' and the modem's threads.
constexpr double StepSeconds = 0.05;
constexpr auto StepPause = std::chrono::milliseconds(1);

std::string Text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TelnetHost::Options Asking(bool refuseFirst) {
  TelnetHost::Options options;
  options.refuseUntilListen = refuseFirst;
  options.opening = {'L', 'o', 'g', 'i', 'n', ' ', 0xF8};
  return options;
}

// The whole terminal with the built-in modem on COM1, its phone book in the directory.
class WithModem : public DialerTest {
 protected:
  ~WithModem() override {
    term.serial.ClosePort();
    tm.machine.cpu.Plug(1, nullptr);
  }
  void PlugModem() {
    platform::ModemOptions options;
    options.phoneBookPath = platform::PhoneBookPath();
    // A call the host's thread is slow to answer on a busy machine is not given up on.
    options.answerTimeoutSeconds = 3600;
    modem = std::make_unique<Modem>(
        tm.machine.clock, options,
        [](const platform::DialTarget& target, platform::Bus* bus, double answerTimeoutSeconds) {
          return platform::DialRoad(target, bus, answerTimeoutSeconds);
        });
    tm.machine.cpu.Plug(1, modem.get());
  }

  // Waits, virtual time moving on, until the condition holds.
  void ThenUntil(std::string what, std::function<bool()> done) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(PatienceSeconds));
    Then([this, what, done, deadline] { Until(what, done, deadline); });
  }
  void Until(const std::string& what, const std::function<bool()>& done,
             std::chrono::steady_clock::time_point deadline) {
    if (done()) return;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "gave up waiting: " << what;
      TestMachine::Halt(1);
    }
    std::this_thread::sleep_for(StepPause);
    Advance(StepSeconds);
    steps.push_front([this, what, done, deadline] { Until(what, done, deadline); });
  }
  double Now() { return tm.machine.clock.NowQuiet(); }

  std::unique_ptr<Modem> modem;
};

class DialLoopback : public WithModem {
 protected:
  DialLoopback() {
    WriteDirectory({Entry(std::string(Name), "555-0199", "2400", "4711", "SESAME")});
    WriteFile(platform::PhoneBookFileName, "# the board\n555-0199  " + board.DialString() + "\n");
    PlugModem();
  }

  TelnetHost board{Asking(true)};
};

TEST_F(DialLoopback, RedialsThroughRefusalsAndTheHostThatAnswersGetsTheLogin) {
  ASSERT_TRUE(board.Listening());
  TelnetHost other{Asking(false)};
  ASSERT_TRUE(other.Listening());
  double enter = 0;
  double loop = 0;
  ThenDirectory();
  Then([&] {
    enter = Now();
    tm.TypeKeys("\r");
  });
  // Refused twice (BUSY); the host is answering by the third attempt. Between two attempts no
  // call is under way, so the host opens then and never in the middle of one.
  ThenUntil("the second refusal", [this] {
    return PanelText(16, Name).starts_with("Attempt 2 ") &&
           PanelText(17, Name).starts_with("BUSY ") && modem->CurrentMode() == Modem::Mode::Command;
  });
  Then([this] { board.Listen(); });
  ThenUntil("the connection", [&] {
    if (!ScreenRow(1).starts_with("CONNECT 2400 ")) return false;
    if (loop == 0) loop = Now();
    return true;
  });
  // The host's request follows the CONNECT; the terminal loop answers it.
  const std::string reply = Reply("4711 ", "SESAME  ");
  ThenUntil("the login", [&] { return board.Data().size() >= reply.size(); });
  Then([&] {
    EXPECT_EQ(Text(board.Data()), reply);
    EXPECT_TRUE(ScreenRow(2).starts_with("Login "));
    EXPECT_FALSE(ScreenHolds("SESAME"));
    // The host hangs up; the loop finds the carrier lost.
    board.HangUp();
  });
  ThenUntil("the lost carrier", [this] { return !term.serial.CarrierDetect(); });
  ThenKeys("\r");
  Then([&] {
    EXPECT_EQ(term.loginPassword, "");
    // Another host, dialled by hand, asks too.
    tm.TypeKeys("ATDT" + other.DialString() + "\r");
  });
  ThenUntil("the second host's answer", [&] { return other.Data().size() >= 2; });
  // Time for anything more to arrive.
  Then([&] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  EXPECT_EQ(RunTerminal(), Running);

  EXPECT_EQ(Text(other.Data()), EmptyReply());
  EXPECT_EQ(Text(board.Data()), reply);
  // Three dials of three seconds each, and a second between them.
  const double took = platform::SecondsElapsed(enter, loop);
  EXPECT_GT(took, 9.5);
  EXPECT_LT(took, 13.0);
  std::printf("From Enter to the terminal loop: %.2f s of virtual time (two refusals)\n", took);
}

// A directory line chosen while a call is up: the question, then the hang-up and the dial.
// The live host never sees the dial command, and the second host gets its entry's login.
TEST_F(DialLoopback, ADialOverALiveCallHangsItUpFirstAndTheLiveHostGetsNoDialCommand) {
  TelnetHost first{Asking(false)};
  ASSERT_TRUE(first.Listening());
  board.Listen();
  WriteDirectory({Entry("First Board", first.DialString(), "2400", "1", "ONE"),
                  Entry(std::string(Name), "555-0199", "2400", "4711", "SESAME")});
  ThenDirectory();
  ThenKeys("\r");
  ThenUntil("the first host's login", [&] { return !first.Data().empty(); });
  ThenUntil("the first host's screen", [this] { return ScreenHolds("Login"); });
  ThenDirectory();
  ThenDial(2);
  Then([this] {
    EXPECT_TRUE(ScreenHolds("Hang up and dial " + std::string(Name) + "?"));
    tm.TypeKeys("y");
  });
  ThenUntil("the first host's caller gone", [&] { return first.WaitForCallerGone(0); });
  const std::string reply = Reply("4711 ", "SESAME  ");
  ThenUntil("the second host's login", [&] { return board.Data().size() >= reply.size(); });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(Text(first.Data()), Reply("1    ", "ONE     "));
  EXPECT_EQ(Text(board.Data()), reply);
}

// A new directory's first line reaches the demo host through the phone book a new run makes:
// the program beside the terminal, on its standard input and output (here a stand-in that
// greets, takes a key and ends).
class DialTheDemo : public WithModem {
 protected:
  DialTheDemo() {
    WriteFile("demo-host",
              "#!/bin/sh\n[ \"$1\" = --stdio ] || exit 9\nprintf 'Welcome to the demo\\r\\n'\n"
              "head -c 1 >/dev/null\n");
    ::chmod("demo-host", 0755);
    platform::CreatePhoneBook(platform::PhoneBookPath(),
                              (std::filesystem::current_path() / "demo-host").string());
    PlugModem();
  }
};

TEST_F(DialTheDemo, TheFirstLineOfANewDirectoryReachesTheDemo) {
  ThenDirectory();
  ThenKeys("\r");
  ThenUntil("the demo's welcome", [this] {
    return ScreenRow(1).starts_with("CONNECT 2400 ") &&
           ScreenRow(2).starts_with("Welcome to the demo");
  });
  Then([this] {
    EXPECT_TRUE(term.serial.CarrierDetect());
    tm.TypeKeys("x");
  });
  ThenUntil("the demo's end", [this] { return !term.serial.CarrierDetect(); });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(term.directory[1].Phone().substr(0, 8), platform::DemoHostNumbers[0]);
}

}  // namespace
}  // namespace kota::test
