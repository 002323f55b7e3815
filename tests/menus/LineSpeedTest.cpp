// The line's own speed, as a user has it: kota-headless with the built-in modem and kota.ini's
// line-speed (or --line-speed), a directory line that reaches a loopback host at its own rate.
// On, the call connects at the entry's rate, the host's page comes at that rate on the virtual
// clock, and a call dialled by hand afterwards goes at the Configuration's rate again; off,
// everything is as it was: CONNECT names the Configuration's rate, and the page comes at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "core/OwnFiles.h"
#include "terminal/StartUp.h"
#include "platform/devices/Clock.h"
#include "tests/menus/DialerFixture.h"
#include "tests/peer/TelnetHost.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {
namespace {

using testpeer::TelnetHost;

const std::string Headless = KOTA_BINARY_DIR "/app/kota-headless";
constexpr double PatienceSeconds = 20;
// The host's page: rows 2 to 24 full and most of row 25, so the modem's NO CARRIER after it
// lands on row 26.
constexpr size_t PageBytes = 23 * 80 + 60;

size_t Count(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

TEST(LineSpeed, ACallGoesAtItsEntrysRateAndOffNothingChanges) {
  if (!std::filesystem::exists(Headless)) GTEST_SKIP() << Headless << " is not built";
  struct Case {
    const char* how;  // kota.ini's line and the command line's option
    const char* option;
    bool paced;
  };
  const Case cases[] = {
      {"line-speed = yes\n", "", true},
      {"line-speed = no\n", "--line-speed yes", true},
      {"", "", false},
      {"line-speed = yes\n", "--line-speed no", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + c.option);
    ScratchDirectory dir;
    TelnetHost board, other;
    ASSERT_TRUE(board.Listening() && other.Listening());
    // The host sends its page when the caller types, and hangs up at the caller's next key.
    std::thread host([&board] {
      if (!board.WaitForCaller(PatienceSeconds)) return;
      if (board.WaitForData(1, PatienceSeconds).empty()) return;
      board.Send(std::string(PageBytes, 'x'));
      if (board.WaitForData(2, PatienceSeconds).size() < 2) return;
      board.HangUp();
    });
    WriteFile(std::string(ExtraSettingsFileName), c.how);
    // The Configuration's rate is 2400 (KOTA.CFG's default); the board's line says 9600.
    WriteFile(DirectoryFileName, Entry("Fast Board", board.DialString(), "9600") + "\r\n");
    WriteFile("call.kts",
              "key F1\n"
              "key Down Down Down Enter\n"
              "key Enter\n"
              "advance 4\n"
              "wait-text 1 1 \"CONNECT\" 20\n"
              "text connect.txt\n"
              "key \"g\"\n"
              "wait-text 2 1 \"x\" 20\n"
              "advance 1\n"
              "text second.txt\n"
              "advance 2\n"
              "text page.txt\n"
              "key \"h\"\n"
              "wait-text 26 1 \"NO CARRIER\" 20\n"
              "key \"ATDT" +
                  other.DialString() +
                  "\\r\"\n"
                  "advance 4\n"
                  "wait-text 28 1 \"CONNECT\" 20\n"
                  "text byhand.txt\n");
    const CommandOutcome o =
        RunCommand(Headless + " --line modem " + c.option + " --script call.kts");
    host.join();
    ASSERT_EQ(o.status, 0) << o.output;

    EXPECT_TRUE(ReadFile("connect.txt").starts_with(c.paced ? "CONNECT 9600 " : "CONNECT 2400 "))
        << ReadFile("connect.txt");
    // 960 bytes a second at 9600, give or take a tick at either end of the second.
    const size_t second = Count(ReadFile("second.txt"), 'x');
    if (c.paced) {
      const double tick = platform::TickSeconds * 960;
      EXPECT_GE(static_cast<double>(second), 960 - tick - 2);
      EXPECT_LE(static_cast<double>(second), 960 + 2 * tick + 2);
      std::printf("In the page's first second of virtual time at 9600: %zu bytes\n", second);
    } else {
      EXPECT_EQ(second, PageBytes);
    }
    EXPECT_EQ(Count(ReadFile("page.txt"), 'x'), PageBytes);
    // Dialled by hand, the call goes at the Configuration's rate, whatever the last one had.
    const std::string byHand = ReadFile("byhand.txt");
    EXPECT_NE(byHand.find("\nCONNECT 2400 "), std::string::npos) << byHand;
  }
}

// At the line's own speed a host's Zmodem request header comes a few bytes at a time: the
// terminal waits for the rest of one whose start it has (its stars are not shown meanwhile)
// and starts its side as for a header that came whole; the start of a header that is only
// text shows once the wait is over.
TEST(LineSpeed, AZmodemHeaderThatComesInPiecesStillStartsTheTransfer) {
  ScratchDirectory dir;
  WriteFile(std::string(ExtraSettingsFileName), "line-speed = yes\n");
  const SessionResult r = RunSession(
      "host \"\\x0c\\x03\\x06The host's screen before the transfer\\r\"\n"
      "host \"rz\\r*\"\n"
      "expect-text 2 1 \"rz \"\n"
      "host \"*\\x18B\"\n"
      "advance 0.1\n"
      "host \"0100000023be50\\r\\x8a\\x11\"\n"
      "expect-text 13 32 \"Zmodem Send File\"\n"
      "key Esc\n"
      "expect-text 1 1 \"The host's screen before the transfer\"\n"
      "expect-text 2 1 \"rz                                      \"\n"
      "host \"**\"\n"
      "advance 0.05\n"
      "expect-text 3 2 \" \"\n"
      "advance 0.2\n"
      "expect-text 3 1 \"**\"\n"
      // The next header is waited for afresh.
      "advance 5\n"
      "host \"*\"\n"
      "host \"*\\x18\"\n"
      "advance 0.1\n"
      "host \"B0100000023be50\\r\\x8a\\x11\"\n"
      "expect-text 13 32 \"Zmodem Send File\"\n",
      RunProgram);
  EXPECT_EQ(r.status, platform::ExitPassed) << r.messages;
}

// The port's rate for a dial from the directory: with the line's own speed the entry's (one
// the UART cannot make counts as none), else the Configuration's; back to the Configuration's
// once the call has gone. Off, the dial leaves the port as it is.
struct DialRateCase {
  bool lineSpeed;
  std::string entryRate;
  uint16_t divisor;  // while the call is made and up
};

class DialRate : public DialerTest, public ::testing::WithParamInterface<DialRateCase> {};

TEST_P(DialRate, IsTheEntrysUntilTheCallHasGone) {
  const DialRateCase& c = GetParam();
  constexpr uint16_t Initial = 48;  // 2400, KOTA.CFG's default
  WriteFile(std::string(ExtraSettingsFileName), c.lineSpeed ? "line-speed = yes\n" : "");
  WriteDirectory({Entry("Board", "555-1234", c.entryRate)});
  line.lines.dcd = false;
  const auto divisor = [this] { return tm.machine.cpu.UartAt(1).Divisor(); };
  ThenDirectory();
  Then([&] { EXPECT_EQ(divisor(), Initial); });
  ThenDial(1);
  ThenAdvance(2.5);
  Then([&] {
    EXPECT_EQ(divisor(), c.divisor);
    line.lines.dcd = true;
    line.Send("\r\nCONNECT\r\n");
  });
  Then([&] {
    EXPECT_TRUE(ScreenRow(1).starts_with("CONNECT "));
    EXPECT_EQ(divisor(), c.divisor);
    line.lines.dcd = false;
  });
  ThenAdvance(0.5);
  Then([&] { EXPECT_EQ(divisor(), Initial); });
  EXPECT_EQ(RunTerminal(), Running);
}

INSTANTIATE_TEST_SUITE_P(LineSpeed, DialRate,
                         ::testing::Values(DialRateCase{true, "9600", 12},
                                           DialRateCase{true, "1200", 96},
                                           DialRateCase{true, "", 48}, DialRateCase{true, "1", 48},
                                           DialRateCase{false, "9600", 48}),
                         [](const auto& info) {
                           const DialRateCase& c = info.param;
                           return std::string(c.lineSpeed ? "On" : "Off") + "Rate" +
                                  (c.entryRate.empty() ? "None" : c.entryRate);
                         });

}  // namespace
}  // namespace kota::test
