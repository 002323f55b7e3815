// The script runner on small fake programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "platform/console/CommandInterpreter.h"
#include "platform/devices/Clock.h"
#include "platform/headless/ScriptLine.h"
#include "platform/machine/Machine.h"
#include "tests/headless/SessionSupport.h"
#include "tests/peer/TelnetHost.h"

namespace kota::test {
namespace {

using platform::Machine;
using platform::RunHeadless;
namespace uart = platform::uart;

// Echoes keys to the line, prints what it receives, reports mouse buttons ("P" press, "R"
// release), carrier and clear-to-send changes ("C0"/"C1", "T0"/"T1"), and on some keys does
// what a terminal might: Q ends, S stops, D clears type-ahead as a dialog would, W writes a
// file, T reports the clock ticks it saw, B makes sounds, C runs a command line, L waits two
// seconds on the clock, reading nothing else, and then prints "Later".
void FakeTerminal(Machine& m) {
  m.display.GraphicsMode();
  OpenCom1(m);
  uint8_t lines = m.cpu.In(Com1 + uart::ModemStatus) & (uart::MsrDcd | uart::MsrCts);
  SendText(m, std::string("C") + ((lines & uart::MsrDcd) ? "1" : "0") + "T" +
                  ((lines & uart::MsrCts) ? "1" : "0"));
  uint16_t buttons = 0;
  long tick = platform::TicksAt(m.clock.Now());
  long tickChanges = 0;
  long longestJump = 0;
  while (true) {
    if (const auto key = m.keyboard.ReadKey()) {
      if (key->Extended()) {
        SendText(m, "[" + std::to_string(key->scan) + "]");
        continue;
      }
      switch (key->character) {
        case 'Q':
          return;
        case 'S':
          m.Stop("STOP", 3);
        case 'D':
          SendText(m, "D");
          m.keyboard.Clear();
          break;
        case 'W':
          WriteFile("out.txt", "written\r\n");
          break;
        case 'T':
          SendText(m, std::to_string(tickChanges) + "/" + std::to_string(longestJump));
          break;
        case 'B':
          m.speaker.Tone(440, 100);
          m.speaker.Rest(50.4);
          m.speaker.WaitUntilPlayed();
          m.speaker.Beep();
          break;
        case 'C':
          m.interpreter.Run("XFER -d file.zip");
          m.interpreter.Run(std::nullopt);
          break;
        case 'L': {
          const double start = m.clock.Now();
          while (m.clock.Now() - start < 2.0) {
          }
          m.display.Print("Later");
          break;
        }
        default:
          SendText(m, std::string(1, static_cast<char>(key->character)));
      }
    }
    uint8_t byte = 0;
    while (ReceiveByte(m, byte)) m.display.PrintCharacter(byte);
    const platform::MouseState mouse = m.mouse.Read();
    if (mouse.buttons != buttons) {
      SendText(m, mouse.buttons != 0 ? "P" : "R");
      buttons = mouse.buttons;
    }
    const uint8_t now = m.cpu.In(Com1 + uart::ModemStatus) & (uart::MsrDcd | uart::MsrCts);
    if ((now ^ lines) & uart::MsrDcd) SendText(m, (now & uart::MsrDcd) ? "C1" : "C0");
    if ((now ^ lines) & uart::MsrCts) SendText(m, (now & uart::MsrCts) ? "T1" : "T0");
    lines = now;
    const long t = platform::TicksAt(m.clock.Now());
    if (t != tick) {
      ++tickChanges;
      longestJump = std::max(longestJump, t - tick);
      tick = t;
    }
  }
}

TEST(Runner, InputOutputAndExpectations) {
  ScratchDirectory dir;
  const SessionResult r = RunSession(R"(
expect-sent "C1T1"          # carrier and clear-to-send are on at the start
key "ab" Enter F1 Alt+X
expect-sent "ab\r[59][45]"
host "Hello\nWorld"
expect-text 1 1 "Hello"
expect-text 2 1 "World   "
expect-text 2 3 "rld"
expect-pixel 0 0 0
carrier off
cts off
expect-sent "C0T0"
click 100 200 right
expect-sent "PR"
mouse 7 9 left
mouse 7 9 none
expect-sent "PR"
key "W"
expect-file out.txt "written\r\n"
expect-no-file other.txt
sent sent.bin
state state.json
)",
                                     FakeTerminal);
  EXPECT_EQ(r.status, platform::ExitPassed) << r.messages;
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(ReadFile("sent.bin"), "C1T1ab\r[59][45]C0T0PRPR");
  EXPECT_EQ(ReadFile("state.json"),
            "{\"mode\": \"graphics\", \"cursor\": [2, 6], \"colour\": 15, \"pointer\": "
            "{\"shown\": false, \"x\": 7, \"y\": 9}, \"clock\": 43200, \"running\": true}\n");
}

TEST(Runner, FailuresAreReportedAndTheScriptGoesOn) {
  ScratchDirectory dir;
  const SessionResult r = RunSession(R"(key "x"
expect-sent "y"
host "abc"
expect-text 1 1 "abd"
expect-pixel 0 0 3
expect-file none.txt ""
key "W"
expect-file out.txt "other"
expect-no-file out.txt
expect-exit
key "z"
expect-sent "z"
)",
                                     FakeTerminal);
  EXPECT_EQ(r.status, platform::ExitExpectationFailed);
  for (const char* line :
       {"script:2:", "script:4:", "script:5:", "script:6:", "script:8:", "script:9:", "script:10:"})
    EXPECT_NE(r.messages.find(line), std::string::npos) << line << "\n" << r.messages;
  EXPECT_EQ(r.messages.find("script:12:"), std::string::npos) << r.messages;
  // What differed is shown.
  EXPECT_NE(r.messages.find("\"abd\""), std::string::npos) << r.messages;
  EXPECT_NE(r.messages.find("\"abc\""), std::string::npos) << r.messages;
}

TEST(Runner, KeysOneAtATimeUnlessNowait) {
  ScratchDirectory dir;
  // "D" throws away what was typed after it; one at a time, "x" arrives after it was handled.
  SessionResult r = RunSession("key \"Dx\"\nexpect-sent \"C1T1Dx\"\n", FakeTerminal);
  EXPECT_EQ(r.status, 0) << r.messages;

  r = RunSession(R"(expect-sent "C1T1"
nowait key "Dx"
expect-sent ""        # nowait: the program has not run yet
run
expect-sent "D"
nowait host "ab"
nowait key "c"
run
expect-sent "c"
expect-text 1 1 "ab"
)",
                 FakeTerminal);
  EXPECT_EQ(r.status, 0) << r.messages;
}

TEST(Runner, AdvanceMovesTheClockTickByTick) {
  ScratchDirectory dir;
  const SessionResult r = RunSession(R"(advance 1
key "T"
state state.json
sent sent.bin
nowait advance 0.5
state later.json
)",
                                     FakeTerminal);
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_NE(ReadFile("state.json").find("\"clock\": 43201,"), std::string::npos)
      << ReadFile("state.json");
  // The program saw every tick of the second, none skipped.
  const long ticks = platform::TicksAt(43201) - platform::TicksAt(43200);
  EXPECT_EQ(ReadFile("sent.bin"), "C1T1" + std::to_string(ticks) + "/1");
  // Behind nowait, time still passes a tick at a time; only the last run is left out.
  EXPECT_NE(ReadFile("later.json").find("\"clock\": 43201.5,"), std::string::npos)
      << ReadFile("later.json");
}

TEST(Runner, WaitsOnTheVirtualClock) {
  ScratchDirectory dir;
  // Without a real line, wait is advance; wait-text lets time pass until the text shows. A key
  // typed while the program waits on the clock does not keep it from being idle.
  SessionResult r = RunSession(R"(wait 1
state one.json
key "L"
key "x"
expect-sent "C1T1"
wait-text 1 1 "Later" 5
expect-sent "x"
state later.json
wait-text 1 1 "Late" 0        # already shown: no time passes
state same.json
)",
                               FakeTerminal);
  EXPECT_EQ(r.status, platform::ExitPassed) << r.messages;
  EXPECT_NE(ReadFile("one.json").find("\"clock\": 43201,"), std::string::npos)
      << ReadFile("one.json");
  // "Later" shows at the first tick two seconds on, not at the end of the five.
  const std::string later = ReadFile("later.json");
  const double clock = std::stod(later.substr(later.find("\"clock\": ") + 9));
  EXPECT_GE(clock, 43203.0);
  EXPECT_LT(clock, 43203.0 + 2 * platform::TickSeconds);
  EXPECT_EQ(ReadFile("same.json"), later);

  // Running out of time is a failed expectation; the script goes on.
  r = RunSession(R"(wait-text 2 3 "Never" 0.5
state late.json
key "Q"
expect-exit
wait-text 1 1 "Gone" 10       # the program has ended: only a look
)",
                 FakeTerminal);
  EXPECT_EQ(r.status, platform::ExitExpectationFailed);
  EXPECT_NE(r.messages.find("script:1: wait-text 2 3: \"Never\" did not show within 0.5 s"),
            std::string::npos)
      << r.messages;
  EXPECT_NE(r.messages.find("script:5: wait-text 1 1: \"Gone\""), std::string::npos) << r.messages;
  EXPECT_NE(ReadFile("late.json").find("\"clock\": 43200.5,"), std::string::npos)
      << ReadFile("late.json");
}

TEST(Runner, AnOutputThatCannotBeWrittenIsAnErrorOfTheScript) {
  ScratchDirectory dir;
  for (const char* output : {"screenshot", "dump", "text", "state", "sent", "sound", "commands"}) {
    SCOPED_TRACE(output);
    const SessionResult r = RunSession(
        std::string("key \"a\"\n") + output + " no/such/dir/out\nkey \"W\"\n", FakeTerminal);
    EXPECT_EQ(r.status, platform::ExitBadScript) << r.messages;
    EXPECT_NE(r.messages.find("script:2: cannot write no/such/dir/out: No such file or directory"),
              std::string::npos)
        << r.messages;
    // The script stopped there.
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
  }
}

TEST(Runner, SoundsAndCommands) {
  ScratchDirectory dir;
  platform::HeadlessOptions options;
  options.clock = 100;
  const SessionResult r = RunSession(R"(key "B"
key "C"
sound sound.txt
commands commands.txt
state state.json
)",
                                     FakeTerminal, options);
  // The user's shell, the second command, is still running when the script ends.
  EXPECT_EQ(r.status, platform::ExitProgramRunning) << r.messages;
  EXPECT_EQ(ReadFile("sound.txt"), "tone 440 100\nrest 50\nbeep\n");
  EXPECT_EQ(ReadFile("commands.txt"), "XFER -d file.zip\n\n");
  // Sounds take their length of virtual time: 150.4 ms, then the 250 ms beep.
  EXPECT_NE(ReadFile("state.json").find("\"clock\": 100.4004,"), std::string::npos)
      << ReadFile("state.json");
}

TEST(Runner, TheTextFileHasThirtyRowsInTextModeToo) {
  ScratchDirectory dir;
  auto console = [](Machine& m) {
    m.display.TextMode();
    m.display.Print("C:\\>");
    while (true) m.keyboard.ReadKey();
  };
  const SessionResult r = RunSession("text grid.txt\nexpect-text 25 1 \" \"\n", console);
  EXPECT_EQ(r.status, platform::ExitPassed) << r.messages;
  const std::string grid = ReadFile("grid.txt");
  EXPECT_EQ(grid.size(), 30u * 81u);
  EXPECT_TRUE(grid.starts_with("C:\\> ")) << grid;
}

TEST(Runner, ExitStatuses) {
  ScratchDirectory dir;
  struct Case {
    const char* script;
    int status;
  };
  const Case cases[] = {
      {"key \"a\"\n", platform::ExitPassed},
      {"key \"Q\"\nexpect-exit\nexpect-sent \"C1T1\"\ntext grid.txt\nrun\n", platform::ExitPassed},
      {"key \"Q\"\n", platform::ExitPassed},  // the script ended with the program
      {"key \"Q\"\nkey \"a\"\n", platform::ExitProgramEnded},
      {"key \"Qa\"\n", platform::ExitProgramEnded},
      {"key \"Q\"\nexpect-exit\nkey \"a\"\n", platform::ExitProgramEnded},
      {"key \"Q\"\nexpect-exit\nexpect-sent \"x\"\n", platform::ExitExpectationFailed},
      // The window's close ends a program that does not ask; the script goes on without it.
      {"close\nexpect-exit\nexpect-sent \"C1T1\"\n", platform::ExitPassed},
      {"close\nkey \"a\"\n", platform::ExitProgramEnded},
      {"key \"S\"\nkey \"a\"\n", platform::ExitStopped},
      {"expect-exit\n", platform::ExitExpectationFailed},
      {"hostfile missing.bin\n", platform::ExitBadScript},
      // Only a regular file is a stream: a directory is not empty, a named pipe does not block.
      {"hostfile .\n", platform::ExitBadScript},
      {"hostfile pipe\n", platform::ExitBadScript},
  };
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const SessionResult r = RunSession(c.script, FakeTerminal);
    EXPECT_EQ(r.status, c.status) << r.messages;
  }
  EXPECT_EQ(ReadFile("grid.txt").size(), 30u * 81u);
}

// A script that ends while a started program waits for input ends the run: the program is hung
// up, and killed when it does not end by that, the outputs are written and the status says so.
TEST(Runner, AScriptThatEndsWhileAStartedProgramWaitsEndsTheRun) {
  ScratchDirectory dir;
  const std::string programs[] = {
      "echo $$ > pid; echo ready; read line",
      // Deaf to the hang-up: it reads on, spinning once its terminal has gone.
      "trap '' HUP; echo $$ > pid; echo ready; while :; do read line; done",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    auto starter = [&](Machine& m) {
      m.display.TextMode();
      m.interpreter.RunProgram(std::vector<std::string>{"sh", "-c", program});
      while (true) m.keyboard.ReadKey();
    };
    const SessionResult r = RunSession("wait-text 1 1 \"ready\" 5\ntext grid.txt\n", starter);
    EXPECT_EQ(r.status, platform::ExitProgramRunning) << r.messages;
    EXPECT_NE(r.messages.find("still running"), std::string::npos) << r.messages;
    EXPECT_TRUE(ReadFile("grid.txt").starts_with("ready"));
    pid_t pid = 0;
    std::istringstream(ReadFile("pid")) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0) << "the program is still there";
  }
  // With a failed expectation the status says that.
  auto shell = [](Machine& m) { m.interpreter.RunProgram(std::vector<std::string>{"cat"}); };
  EXPECT_EQ(RunSession("expect-text 1 1 \"absent\"\n", shell).status,
            platform::ExitExpectationFailed);
}

TEST(Runner, ARealLineTakesNoHostStatements) {
  ScratchDirectory dir;
  platform::HeadlessOptions options;
  options.line = "modem";
  bool ran = false;
  const SessionResult r = RunSession(
      "run\ncarrier off\n", [&](Machine&) { ran = true; }, options);
  EXPECT_EQ(r.status, platform::ExitBadScript);
  EXPECT_NE(r.messages.find("script:2:"), std::string::npos) << r.messages;
  EXPECT_FALSE(ran);
}

TEST(Runner, TheModemAnswersOnTheLine) {
  ScratchDirectory dir;
  platform::HeadlessOptions options;
  options.line = "modem";
  const SessionResult r =
      RunSession("key \"at\\r\"\nsent sent.bin\ntext grid.txt\n", FakeTerminal, options);
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_TRUE(ReadFile("sent.bin").ends_with("at\r")) << ReadFile("sent.bin");
  EXPECT_NE(ReadFile("grid.txt").find("OK"), std::string::npos) << ReadFile("grid.txt");
}

// A call through the built-in modem to a loopback host that speaks only after a pause of its
// own, in real time: the text arrives at the top-left of the screen (byte 12 clears and homes).
class LateHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host_.Listening()) GTEST_SKIP() << "no loopback host";
    options_.line = "modem";
  }
  void TearDown() override {
    if (speaker_.joinable()) speaker_.join();
  }
  // The host says `text` `pause` seconds after the caller arrives.
  void SpeakLate(std::string text, double pause) {
    speaker_ = std::thread([this, text = std::move(text), pause] {
      if (!host_.WaitForCaller(10)) return;
      std::this_thread::sleep_for(std::chrono::duration<double>(pause));
      host_.Send("\x0c" + text);
    });
  }
  // The script that dials the host and waits for the modem's answer on the virtual clock. The
  // dial is typed ahead, as one key at a time would wait for a quiet line after each; in small
  // letters, as the fake terminal takes some capitals as commands.
  std::string Dial() const {
    return "nowait key \"atdt" + host_.DialString() + "\\r\"\nadvance 4\n";
  }
  SessionResult Run(const std::string& rest) {
    const auto start = std::chrono::steady_clock::now();
    SessionResult r = RunSession(Dial() + rest, FakeTerminal, options_);
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  }

  ScratchDirectory dir_;
  testpeer::TelnetHost host_;
  platform::HeadlessOptions options_;
  std::thread speaker_;
  double seconds_ = 0;
};

TEST_F(LateHost, WaitTextRunsUntilTheHostHasSpoken) {
  SpeakLate("late hello", 0.6);
  const SessionResult r = Run(R"(wait-text 1 1 "late hello" 20
text grid.txt
)");
  EXPECT_EQ(r.status, platform::ExitPassed) << r.messages << ReadFile("grid.txt");
  // It ends when the text shows, not when its time is over.
  EXPECT_LT(seconds_, 10.0);
}

TEST_F(LateHost, WaitLetsRealTimePass) {
  SpeakLate("after a while", 0.5);
  const SessionResult r = Run(R"(wait 1.5
expect-text 1 1 "after a while"
state state.json
)");
  EXPECT_EQ(r.status, platform::ExitPassed) << r.messages;
  EXPECT_GE(seconds_, 1.5);
  // The virtual clock kept pace: noon, the dial's 4 s, then the wait's 1.5 s.
  const std::string state = ReadFile("state.json");
  const double clock = std::stod(state.substr(state.find("\"clock\": ") + 9));
  EXPECT_GE(clock, 43205.5 - 1e-6) << state;
  EXPECT_LT(clock, 43206.0) << state;
}

TEST_F(LateHost, WaitTextKeepsItsTimeOnALineThatNeverFallsQuiet) {
  // A dot every 40 ms for five seconds, from a second after the call: the line is never quiet
  // for long while the wait runs, and the wait still ends when its two seconds are over.
  speaker_ = std::thread([this] {
    if (!host_.WaitForCaller(10)) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int i = 0; i < 125; ++i) {
      host_.Send(".");
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  const SessionResult r = Run(R"(wait-text 1 1 "never" 2
text grid.txt
)");
  EXPECT_EQ(r.status, platform::ExitExpectationFailed) << r.messages;
  const std::string grid = ReadFile("grid.txt");
  EXPECT_LT(std::count(grid.begin(), grid.end(), '.'), 100) << grid;
}

TEST_F(LateHost, WaitTextFailsWhenTheHostIsTooLate) {
  // This host never speaks.
  const SessionResult r = Run(R"(wait-text 1 1 "too late" 0.5
key "x"
)");
  EXPECT_EQ(r.status, platform::ExitExpectationFailed) << r.messages;
  EXPECT_NE(r.messages.find("script:3: wait-text 1 1: \"too late\" did not show within 0.5 s"),
            std::string::npos)
      << r.messages;
  EXPECT_GE(seconds_, 0.5);
}

TEST(Runner, HostFileIsSentWhole) {
  ScratchDirectory dir;
  // Several chunks, so the lazy reading crosses chunk boundaries.
  std::string stream;
  for (size_t i = 0; stream.size() < 3 * platform::ScriptLine::ChunkBytes + 123; ++i)
    stream += static_cast<char>((i * 7919) >> 3);
  WriteFile("stream.bin", stream);
  uint64_t expectedSum = 0;
  for (char c : stream) expectedSum = expectedSum * 31 + static_cast<uint8_t>(c);

  uint64_t count = 0;
  uint64_t sum = 0;
  auto counter = [&](Machine& m) {
    OpenCom1(m);
    while (true) {
      m.keyboard.ReadKey();
      uint8_t byte = 0;
      while (ReceiveByte(m, byte)) {
        ++count;
        sum = sum * 31 + byte;
      }
    }
  };
  const SessionResult r = RunSession("hostfile stream.bin\nhost \"!\"\n", counter);
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(count, stream.size() + 1);
  EXPECT_EQ(sum, expectedSum * 31 + '!');
}

}  // namespace
}  // namespace kota::test
