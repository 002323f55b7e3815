// The exec: road: a local program on a pseudo-terminal as the far end of the modem's call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/lines/ExecLink.h"
#include "platform/lines/LineFactory.h"
#include "tests/lines/LineTestSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::platform {
namespace {

using test::LineBench;
using test::Take;
using test::TakeCount;
using test::TakeResult;
using test::TakeUntil;
using test::Type;
using test::WaitFor;

constexpr double Patience = 10.0;  // real seconds any one step may take before it fails

// A shell script in the scratch directory, executable; its absolute path.
std::string Script(const std::string& name, std::string_view body) {
  // The name is relative, so the file lands in the current directory; the tests create their
  // ScratchDirectory before calling this.
  kota::test::WriteFile(name, "#!/bin/sh\n" + std::string(body));
  chmod(name.c_str(), 0755);
  return (std::filesystem::current_path() / name).string();
}

// LineBench is a base, so its bus and clock exist before MakeModem runs and outlive the modem.
struct Call : LineBench {
  Call() : modem(MakeModem(clock)) {
    modem->Attach(bus);
    modem->SetModemControl(true, true);
    // Echo goes off here and the Take below drops the answer, so later reads begin with what a
    // dial brings.
    Type(*modem, "ATE0\r");
    Take(*modem);
  }
  // Dials; after settleSeconds of real time the result delay passes. What the modem said.
  std::string Dial(const std::string& dial, double settleSeconds = 0.2) {
    Type(*modem, "ATDT" + dial + "\r");
    // The modem's clock stands still during this sleep: the program gets real time to start or
    // fail, and then the step of 3.1 makes the result due.
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    time.now += 3.1;
    // TakeResult stops at the first CR LF that closes a line, so program output behind
    // "\r\nCONNECT 9600\r\n" stays queued for the next read.
    return TakeResult(*modem, Patience);
  }
  std::unique_ptr<Line> modem;
};

bool ProcessGone(const std::string& pidFile) {
  const std::string text = kota::test::ReadFile(pidFile);
  // An empty text means no pid has been written yet; std::stoi would throw on it.
  if (text.empty()) return false;
  // Signal 0 delivers nothing and just tests for the process. A zombie still counts as existing,
  // so ESRCH also means that the ended program was reaped.
  return kill(std::stoi(text), 0) != 0 && errno == ESRCH;
}

TEST(ExecRoad, TheProgramIsTheFarEndOnARawTerminalOfTheScreensSize) {
  kota::test::ScratchDirectory dir;
  const std::string program = Script("far.sh", "stty size\necho \"$TERM\" \"$1\"\nexec cat\n");
  Call call;
  EXPECT_EQ(call.Dial("exec:" + program + " one"), "\r\nCONNECT 9600\r\n");
  // The bare "\n" endings count: a terminal with output processing on would give "\r\n".
  EXPECT_EQ(TakeUntil(*call.modem, "ansi one\n", Patience), "25 80\nansi one\n");
  EXPECT_TRUE(call.modem->Status().dcd);
  // Every byte value comes back as it went, once: no echo, no line discipline, no signals.
  std::string all;
  // On a cooked terminal 3 would interrupt cat, 4 would end its input and 13 would arrive as 10.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (char c : all) {
    ASSERT_TRUE(WaitFor([&] { return call.modem->TransmitReady(); }, Patience));
    call.modem->Transmit(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(TakeCount(*call.modem, all.size(), Patience), all);
}

TEST(ExecRoad, TheProgramEndingIsNoCarrier) {
  kota::test::ScratchDirectory dir;
  // head holds the script until a byte is typed, so the call connects before the program can end.
  const std::string program = Script("bye.sh", "head -c 1 >/dev/null\necho bye\nexit 3\n");
  Call call;
  EXPECT_EQ(call.Dial("exec:" + program), "\r\nCONNECT 9600\r\n");
  Type(*call.modem, "x");
  // After CONNECT the exit status goes unreported: 3 shows nowhere in what the modem says.
  EXPECT_EQ(TakeUntil(*call.modem, "NO CARRIER\r\n", Patience), "bye\n\r\nNO CARRIER\r\n");
  EXPECT_FALSE(call.modem->Status().dcd);
}

// Every way of hanging up ends the program: with SIGHUP, and one that ignores it is killed.
TEST(ExecRoad, HangingUpEndsTheProgram) {
  kota::test::ScratchDirectory dir;
  // The shell runs its trap once the foreground command returns, so the short sleep keeps the
  // reaction to SIGHUP quick.
  const std::string polite = Script(
      "polite.sh", "trap 'echo hup > got; exit 0' HUP\necho ready\nwhile :; do sleep 0.1; done\n");
  // The pid is written before "ready", so the file is complete once the test has read that word.
  const std::string stubborn =
      Script("stubborn.sh", "trap '' HUP\necho $$ > pid\necho ready\nwhile :; do :; done\n");
  struct Way {
    const char* name;
    void (*hangUp)(Call&);
  };
  const Way ways[] = {
      {"ATH",
       [](Call& c) {
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
         // The escape counts when silence surrounds it, so the manual clock moves 1.1 seconds
         // before and after the "+++".
         c.time.now += 1.1;
         Type(*c.modem, "+++");
         c.time.now += 1.1;
         EXPECT_EQ(TakeUntil(*c.modem, "OK\r\n", Patience), "\r\nOK\r\n");
         Type(*c.modem, "ATH\r");
       }},
      {"DTR", [](Call& c) { c.modem->SetModemControl(false, true); }},
      {"ATZ",
       [](Call& c) {
         c.time.now += 1.1;
         Type(*c.modem, "+++");
         c.time.now += 1.1;
         EXPECT_EQ(TakeUntil(*c.modem, "OK\r\n", Patience), "\r\nOK\r\n");
         Type(*c.modem, "ATZ\r");
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // A "got" left by the previous way would satisfy the check below at once.
    std::filesystem::remove("got");
    std::filesystem::remove("pid");
    for (const std::string& program : {polite, stubborn}) {
      Call call;
      ASSERT_EQ(call.Dial("exec:" + program), "\r\nCONNECT 9600\r\n");
      ASSERT_EQ(TakeUntil(*call.modem, "ready\n", Patience), "ready\n");
      way.hangUp(call);
      // Checked without waiting: carrier drops at the hang-up, even while the stubborn program may
      // still be running.
      EXPECT_FALSE(call.modem->Status().dcd);
      if (program == polite) {
        EXPECT_TRUE(WaitFor([] { return kota::test::ReadFile("got") == "hup\n"; }, Patience));
      } else {
        // The call is still in scope here, so the kill has to come from the hang-up and not from
        // the modem's destruction.
        EXPECT_TRUE(WaitFor([] { return ProcessGone("pid"); }, Patience));
      }
    }
  }
}

TEST(ExecRoad, AProgramThatCannotBeReachedIsRefusedWithItsReason) {
  kota::test::ScratchDirectory dir;
  kota::test::WriteFile("plain.txt", "not a program\n");
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::string dial;
    std::string said;
  };
  // An empty said marks the case whose wording belongs to the system's ls; its start and end are
  // checked instead.
  const Case cases[] = {
      {"exec:no-such-program-anywhere", "\r\nPROGRAM NOT FOUND\r\n\r\nNO CARRIER\r\n"},
      {"exec:" + here + "/absent", "\r\nPROGRAM NOT FOUND\r\n\r\nNO CARRIER\r\n"},
      {"exec:" + here + "/plain.txt", "\r\nPROGRAM NOT FOUND\r\n\r\nNO CARRIER\r\n"},
      {"exec:" + here, "\r\nPROGRAM NOT FOUND\r\n\r\nNO CARRIER\r\n"},  // a directory
      // Ended before the call was answered, saying nothing.
      {"exec:true", "\r\nPROGRAM ENDED (STATUS 0)\r\n\r\nNO CARRIER\r\n"},
      {"exec:false", "\r\nPROGRAM ENDED (STATUS 1)\r\n\r\nNO CARRIER\r\n"},
      // Ended at once, but said why: the caller sees it.
      {"exec:ls /no-such-dir", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dial);
    Call call;
    Type(*call.modem, "ATDT" + c.dial + "\r");
    // Longer than Dial's default, so that a short program has ended before its result falls due.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    call.time.now += 3.1;
    // Dial would stop after the reason's own CR LF; reading up to NO CARRIER collects both lines.
    const std::string said = TakeUntil(*call.modem, "NO CARRIER\r\n", Patience);
    if (c.said.empty()) {
      // Output left by an ended program still earns a CONNECT, so the caller can read it before
      // the carrier goes.
      EXPECT_TRUE(said.starts_with("\r\nCONNECT 9600\r\nls: ")) << said;
      EXPECT_TRUE(said.ends_with("\r\nNO CARRIER\r\n")) << said;
    } else {
      EXPECT_EQ(said, c.said);
    }
    EXPECT_FALSE(call.modem->Status().dcd);
  }
}

}  // namespace
}  // namespace kota::platform
