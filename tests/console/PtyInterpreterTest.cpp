#include "platform/console/PtyInterpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "platform/console/LineBridge.h"
#include "platform/devices/TimeSources.h"
#include "platform/machine/Machine.h"
#include "tests/support/FakeLine.h"
#include "tests/support/RunToHalt.h"
#include "tests/support/ScopedVariable.h"

namespace kota::platform {
namespace {

using test::RunToHalt;

namespace fs = std::filesystem;
using test::ScopedVariable;

// A machine whose frontend lets a test act on every poll while a child runs. A run that takes
// far too long is halted, so a fault fails the test instead of hanging it.
class ConsoleMachine final : public Frontend {
 public:
  static constexpr int HungStatus = 99;

  ConsoleMachine() : machine(*this, time, interpreter) { interpreter.Attach(machine); }

  void OnPoll(Machine& m) override {
    if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(30)) {
      throw MachineHalt{HungStatus};
    }
    if (onPoll) onPoll(*this);
    if (sleepWhenQuiet && m.Quiet()) SleepUntilWoken(m);
  }
  // As a window does while the program is quiet: sleep until woken, or for a long while.
  void SleepUntilWoken(Machine& m) {
    std::unique_lock lock(wakeMutex_);
    if (!wakeSignal_.wait_for(lock, std::chrono::seconds(2), [this] { return woken_; }))
      ++sleepsNotWoken;
    woken_ = false;
    m.ResetQuiet();
  }
  void Wake() override {
    {
      std::lock_guard lock(wakeMutex_);
      woken_ = true;
    }
    wakeSignal_.notify_one();
  }

  int Run(std::optional<std::string_view> line) {
    started_ = std::chrono::steady_clock::now();
    return interpreter.Run(line);
  }
  int RunProgram(const std::vector<std::string>& words) {
    started_ = std::chrono::steady_clock::now();
    return interpreter.RunProgram(words);
  }

  // The characters of a row of the text screen (1..25), trailing blanks removed.
  std::string Row(int row) const {
    std::string text;
    for (const TextCell& cell : machine.display.Text().cells[static_cast<size_t>(row - 1)]) {
      text += static_cast<char>(cell.character);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  const TextCell& Cell(int row, int column) const {
    return machine.display.Text()
        .cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
  }

  VirtualTimeSource time;
  PtyInterpreter interpreter;
  Machine machine;
  std::function<void(ConsoleMachine&)> onPoll;
  bool sleepWhenQuiet = false;
  int sleepsNotWoken = 0;

 private:
  std::chrono::steady_clock::time_point started_{};
  std::mutex wakeMutex_;
  std::condition_variable wakeSignal_;
  bool woken_ = false;
};

class PtyInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("kota-console-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
    m.machine.display.TextMode();
  }
  void TearDown() override { fs::remove_all(directory_); }

  // An executable shell script in the test's directory; returns its path.
  std::string Script(const std::string& name, const std::string& body) {
    const fs::path path = directory_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  fs::path directory_;
  ConsoleMachine m;
};

TEST_F(PtyInterpreterTest, OutputLandsInTheCellsWithItsColours) {
  // Basic and bright colours, bold, reverse, a background, code page 437 characters, one
  // character without a glyph, and bytes that are no UTF-8 at all.
  const std::string paint = Script("paint.sh",
                                   "printf '\\033[31mR\\033[0m\\033[1;34mB\\033[0m"
                                   "\\033[93mY\\033[0m\\033[42mG\\033[0m\\033[7mV\\033[0m\\n'\n"
                                   "printf '\\303\\251\\303\\274\\302\\243\\302\\275\\342\\226\\222"
                                   "\\342\\202\\254\\377\\376x\\n'\n"
                                   "printf '\\033[25;80Hz'");
  EXPECT_EQ(m.Run(paint), 0);

  const TextScreen& text = m.machine.display.Text();
  struct Expected {
    int column;
    char character;
    uint8_t attribute;
  };
  for (const Expected& e : {Expected{1, 'R', 0x04}, Expected{2, 'B', 0x09}, Expected{3, 'Y', 0x0E},
                            Expected{4, 'G', 0x27}, Expected{5, 'V', 0x70}}) {
    EXPECT_EQ(m.Cell(1, e.column).character, static_cast<uint8_t>(e.character)) << e.column;
    EXPECT_EQ(m.Cell(1, e.column).attribute, e.attribute) << e.column;
  }
  // é ü £ ½ ▒ are 130 129 156 171 177; the euro sign has no glyph; broken bytes show as '?'.
  const std::string row2 = m.Row(2);
  ASSERT_GE(row2.size(), 6u);
  EXPECT_EQ(row2.substr(0, 6), "\x82\x81\x9C\xAB\xB1?");
  EXPECT_EQ(row2.back(), 'x');
  EXPECT_EQ(m.Cell(2, 1).attribute, 0x07);
  EXPECT_EQ(m.Cell(25, 80).character, 'z');
  EXPECT_EQ(m.Cell(3, 1), TextCell{});
  EXPECT_EQ(text.cursorRow, 25);
  EXPECT_EQ(text.cursorColumn, 80);
}

TEST_F(PtyInterpreterTest, WhatTheScreenShowedStaysAboveTheChildsOutput) {
  m.machine.display.PrintLine("Type EXIT to return");
  EXPECT_EQ(m.Run(Script("hello.sh", "echo hello")), 0);
  EXPECT_EQ(m.Row(1), "Type EXIT to return");
  EXPECT_EQ(m.Row(2), "hello");
}

TEST_F(PtyInterpreterTest, TheChildInheritsNothingButItsTerminal) {
  // A descriptor this process holds open (a line's socket, say) must not live on in the child.
  const int held = open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  const std::string check = Script(
      "fds.sh", "[ -e /proc/$$/fd/" + std::to_string(held) + " ] && echo leaked || echo clean");
  EXPECT_EQ(m.Run(check), 0);
  close(held);
  EXPECT_EQ(m.Row(1), "clean");
}

TEST_F(PtyInterpreterTest, ExitStatus) {
  EXPECT_EQ(m.Run(Script("three.sh", "exit 3")), 3);
  EXPECT_EQ(m.Run(Script("killed.sh", "kill -9 $$")), 128 + SIGKILL);
  EXPECT_EQ(m.Run("no-such-program-anywhere"), -1);
  EXPECT_EQ(m.Run((directory_ / "missing").string()), -1);
  EXPECT_EQ(m.Run(directory_.string()), -1);  // a directory cannot be run
  EXPECT_EQ(m.Run("   \t "), -1);
  const std::string plain = (directory_ / "plain").string();
  std::ofstream(plain) << "not executable\n";
  EXPECT_EQ(m.Run(plain), -1);
  EXPECT_EQ(m.interpreter.History().size(), 7u);
}

TEST_F(PtyInterpreterTest, TheLineIsSplitIntoWordsAndNeverGoesThroughAShell) {
  const std::string args = Script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  EXPECT_EQ(m.Run(args + "  one;two  $HOME\t*  `id` |x"), 0);
  EXPECT_EQ(m.Row(1), "[one;two][$HOME][*][`id`][|x]");
  ASSERT_EQ(m.interpreter.History().size(), 1u);
  EXPECT_EQ(m.interpreter.History()[0], args + "  one;two  $HOME\t*  `id` |x");
}

TEST_F(PtyInterpreterTest, WithoutACommandTheUsersShellRuns) {
  ScopedVariable comspec("COMSPEC", nullptr);
  ScopedVariable shell("SHELL", Script("myshell.sh", "echo interactive $#").c_str());
  const int status = m.Run(std::nullopt);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m.Row(1), "interactive 0");
  ASSERT_EQ(m.interpreter.History().size(), 1u);
  EXPECT_EQ(m.interpreter.History()[0], "");
}

TEST(UserInterpreter, ComspecThenTheLoginShellThenBinSh) {
  const passwd* user = getpwuid(getuid());
  const std::string account =
      user != nullptr && user->pw_shell != nullptr && *user->pw_shell != '\0' ? user->pw_shell
                                                                              : "/bin/sh";
  struct Case {
    const char* comspec;
    const char* shell;
    std::string expected;
  };
  const Case cases[] = {
      {"/opt/cmd", "/bin/bash", "/opt/cmd"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/bash", "/bin/bash"},
      {nullptr, nullptr, account},
      {"", "", account},
  };
  for (const Case& c : cases) {
    ScopedVariable comspec("COMSPEC", c.comspec);
    ScopedVariable shell("SHELL", c.shell);
    EXPECT_EQ(UserInterpreter(), c.expected)
        << (c.comspec ? c.comspec : "(unset)") << ' ' << (c.shell ? c.shell : "(unset)");
  }
}

TEST_F(PtyInterpreterTest, ComspecNamesTheInterpreterWhenItIsSet) {
  ScopedVariable comspec("COMSPEC", Script("comspec.sh", "echo from comspec").c_str());
  ScopedVariable shell("SHELL", Script("other.sh", "echo from shell").c_str());
  EXPECT_EQ(m.Run(std::nullopt), 0);
  EXPECT_EQ(m.Row(1), "from comspec");
}

TEST_F(PtyInterpreterTest, KeysReachTheChildAsATerminalSendsThem) {
  // The child reads raw bytes and prints them in hex once it has had them all.
  const std::string keys = Script("keys.sh",
                                  "stty raw -echo\n"
                                  "printf 'READY\\r\\n'\n"
                                  "dd bs=1 count=20 2>/dev/null | od -An -tx1 | tr -d ' \\n'\n"
                                  "stty sane");
  bool typed = false;
  m.onPoll = [&](ConsoleMachine& c) {
    if (typed || c.Row(1) != "READY") return;
    typed = true;
    for (const Key key : {
             Key::Char('a'),
             Key::Char(0x82) /* é */,
             Key::Char(13),
             Key::Char(8),
             Key::Char(9),
             Key::Char(3),
             Key::Scan(scan::Up),
             Key::Scan(scan::F1),
             Key::Scan(scan::Delete),
             Key::Scan(scan::AltX),
             Key::Char(27),
         }) {
      c.machine.keyboard.Push(key);
    }
  };
  EXPECT_EQ(m.Run(keys), 0);
  EXPECT_TRUE(typed);
  // a, é, CR, DEL, TAB, ^C, ESC [ A, ESC O P, ESC [ 3 ~, ESC x, ESC
  EXPECT_EQ(m.Row(2), "61c3a90d7f09031b5b411b4f501b5b337e1b781b");
}

// As the headless machine runs a child: the machine polls only once the child has settled.
void PollWhenSettled(ConsoleMachine& m, double limitSeconds) {
  PtyInterpreter::Options options;
  options.pollWhenSettled = true;
  options.settleLimitSeconds = limitSeconds;
  m.interpreter = PtyInterpreter(options);
  m.interpreter.Attach(m.machine);
  m.machine.display.TextMode();
}

// As a script would: on idle polls, "one" and Enter once the child shows "ready", then what row
// 2 shows is the answer, and Enter again.
std::function<void(ConsoleMachine&)> AnswerOnce(std::string& answer) {
  return [&answer, step = 0](ConsoleMachine& c) mutable {
    if (!c.machine.Idle()) return;  // a script's next statement waits for that
    if (step == 0 && c.Row(1) == "ready") {
      for (char k : std::string("one\r"))
        c.machine.keyboard.Push(Key::Char(static_cast<uint8_t>(k)));
      step = 1;
    } else if (step == 1) {
      answer = c.Row(2);
      c.machine.keyboard.Push(Key::Char('\r'));
      step = 2;
    }
  };
}

TEST(PtyInterpreterSettle, TheMachinePollsAgainOnlyAfterTheChildHasAnswered) {
  // Input is given on a poll, and the next poll must already see the answer.
  ConsoleMachine m;
  PollWhenSettled(m, 60);
  const fs::path script = fs::temp_directory_path() / ("kota-settle-" + std::to_string(getpid()));
  std::ofstream(script) << "#!/bin/sh\nstty -echo\necho ready\nread line\necho \"got $line\"\n"
                           "read line\n";
  fs::permissions(script, fs::perms::owner_all);
  std::string answer;
  m.onPoll = AnswerOnce(answer);
  EXPECT_EQ(m.Run(script.string()), 0);
  fs::remove(script);
  EXPECT_EQ(answer, "got one");
}

// A child that works a while before it answers (a timer, a process it runs) is waited for,
// however long that takes; one that never settles (it prints for ever) lets the machine look
// once the limit has passed, so a script can still stop it.
TEST(PtyInterpreterSettle, AChildAtWorkIsWaitedForAndOneThatNeverSettlesIsNot) {
  ConsoleMachine m;
  PollWhenSettled(m, 1.5);
  std::string answer;
  m.onPoll = AnswerOnce(answer);
  EXPECT_EQ(m.RunProgram({"sh", "-c",
                          "stty -echo; echo ready; read line; sleep 0.3; (sleep 0.3; echo \"got "
                          "$line\"); read line"}),
            0);
  EXPECT_EQ(answer, "got one");

  bool interrupted = false;
  m.onPoll = [&](ConsoleMachine& c) {
    if (interrupted || !c.machine.Idle()) return;
    c.machine.keyboard.Push(Key::Char(3));  // Ctrl+C
    interrupted = true;
  };
  EXPECT_EQ(m.RunProgram({"sh", "-c", "while :; do echo y; done"}), 128 + SIGINT);
  EXPECT_TRUE(interrupted);
}

TEST_F(PtyInterpreterTest, AHaltWhileTheChildRunsEndsTheChild) {
  const fs::path pidFile = directory_ / "pid";
  const std::string sleeper =
      Script("sleeper.sh", "echo $$ > " + pidFile.string() + "\nexec sleep 60");
  m.onPoll = [&](ConsoleMachine&) {
    if (fs::exists(pidFile) && fs::file_size(pidFile) > 0) throw MachineHalt{7};
  };
  EXPECT_EQ(RunToHalt([&] { m.Run(sleeper); }), 7) << "the halt did not reach the caller";
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0) << "the child is still there";
}

TEST(CommandLine, SplitsAtBlanksAndTabs) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"QTX 1 /S -ZR .\\", {"QTX", "1", "/S", "-ZR", ".\\"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"one", {"one"}},
      {"", {}},
      {" \t ", {}},
      {"\"quoted words\"", {"\"quoted", "words\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(CommandLine, FindsProgramsOnTheSearchPath) {
  const fs::path root = fs::temp_directory_path() / ("kota-path-" + std::to_string(getpid()));
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  fs::create_directories(root / "b" / "dir");
  std::ofstream(root / "a" / "tool") << "data";  // not executable: skipped
  std::ofstream(root / "b" / "tool") << "#!/bin/sh\n";
  fs::permissions(root / "b" / "tool", fs::perms::owner_all);
  const std::string path = (root / "a").string() + ":" + (root / "b").string();

  EXPECT_EQ(FindProgram("tool", path), (root / "b" / "tool").string());
  EXPECT_EQ(FindProgram("dir", path), std::nullopt);  // a directory is no program
  EXPECT_EQ(FindProgram("absent", path), std::nullopt);
  EXPECT_EQ(FindProgram("", path), std::nullopt);
  // A name with a slash is used as it is.
  EXPECT_EQ(FindProgram("./x/y", path), "./x/y");
  // An empty entry is the current directory.
  const fs::path before = fs::current_path();
  fs::current_path(root / "b");
  EXPECT_EQ(FindProgram("tool", "/nonexistent::"), "./tool");
  fs::current_path(before);
  fs::remove_all(root);
}

// The program's side of the line: COM 2 closed with its line up, as a program hands it over.
class LineHandOverTest : public PtyInterpreterTest {
 protected:
  static constexpr uint16_t Base = ComBase[1];
  void SetUp() override {
    PtyInterpreterTest::SetUp();
    line.lines = test::FakeLine::Connected;
    m.machine.cpu.Plug(2, &line);
    m.machine.cpu.Out(Base + uart::ModemControl, uart::McrDtr | uart::McrRts | uart::McrOut2);
  }
  // What the UART receives from now on, read as a polling program reads it.
  std::string Received() {
    std::string got;
    while (m.machine.cpu.In(Base + uart::LineStatus) & uart::LsrDataReady)
      got += static_cast<char>(m.machine.cpu.In(Base + uart::Data));
    return got;
  }
  int RunWords(std::vector<std::string> words) { return m.RunProgram(words); }
  test::FakeLine line;
};

TEST_F(LineHandOverTest, TheProgramReachesTheLineAndNothingIsLostEitherWay) {
  line.Send("ABCxyz");
  // The UART has taken the first byte already; it goes to the program first.
  ASSERT_TRUE(m.machine.cpu.In(Base + uart::LineStatus) & uart::LsrDataReady);
  const std::string got = (directory_ / "got").string();
  const int status = RunWords({"sh", "-c",
                               "dd if=\"$KOTA_COM2\" of='" + got +
                                   "' bs=1 count=3 2>/dev/null; printf 'reply\\000\\377' > "
                                   "\"$KOTA_COM2\"; [ -z \"$KOTA_COM1\" ]"});
  EXPECT_EQ(status, 0);
  std::ifstream in(got);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABC");
  EXPECT_EQ(line.TakeSent(), std::string("reply\0\377", 7));
  // What the program did not read comes to the UART before what the line sends next.
  line.Send("!!");
  EXPECT_EQ(Received(), "xyz!!");
  EXPECT_EQ(m.machine.cpu.UartAt(2).PluggedLine(), &line);
}

// The lines' variables are the terminal's: an inherited one, for the lent line or another,
// never reaches the program, which would then write its frames to that device or file.
TEST_F(LineHandOverTest, TheLinesVariablesAreTheTerminalsOwnWhateverIsInherited) {
  const ScopedVariable lent("KOTA_COM2", "/dev/null");
  const ScopedVariable other("KOTA_COM1", (directory_ / "victim.txt").c_str());
  const ScopedVariable beyond("KOTA_COM5", "kept");
  EXPECT_EQ(RunWords({"sh", "-c",
                      "[ \"$(env | grep -c '^KOTA_COM2=')\" = 1 ] && [ -c \"$KOTA_COM2\" ] && "
                      "[ \"$KOTA_COM2\" != /dev/null ] && [ -z \"${KOTA_COM1+set}\" ] && "
                      "[ \"$KOTA_COM5\" = kept ] && printf ok > \"$KOTA_COM2\""}),
            0);
  EXPECT_EQ(line.TakeSent(), "ok");
  EXPECT_FALSE(fs::exists(directory_ / "victim.txt"));
}

// A frontend asleep while the program is quiet is woken by what the program writes to the
// line, so its answer goes out at once, not at the frontend's next look (or the program's end).
TEST_F(LineHandOverTest, WhatTheProgramWritesToTheLineWakesTheMachine) {
  m.sleepWhenQuiet = true;
  bool firstAlone = false;
  m.onPoll = [&](ConsoleMachine&) { firstAlone |= line.Transmitted() == "one"; };
  EXPECT_EQ(RunWords({"sh", "-c",
                      "sleep 0.1; printf one > \"$KOTA_COM2\"; sleep 0.2; printf two > "
                      "\"$KOTA_COM2\"; sleep 0.1"}),
            0);
  EXPECT_EQ(line.TakeSent(), "onetwo");
  EXPECT_TRUE(firstAlone) << "the first answer went out only with the second";
  EXPECT_EQ(m.sleepsNotWoken, 0);
}

TEST_F(LineHandOverTest, WithHandshakeOnTheProgramSendsOnlyWhileTheLineHasCts) {
  const std::string program = "stty -F \"$KOTA_COM2\" crtscts && printf abc > \"$KOTA_COM2\"";
  line.lines.cts = false;
  EXPECT_EQ(RunWords({"sh", "-c", program}), 0);
  EXPECT_EQ(line.TakeSent(), "");
  line.lines.cts = true;
  EXPECT_EQ(RunWords({"sh", "-c", program}), 0);
  EXPECT_EQ(line.TakeSent(), "abc");
}

// The call drops while the program has the line: its terminal hangs up, so a program reading
// it ends at once, and what the line says after the drop comes to the UART. A line that had no
// carrier when it was lent (a cable without one) is not hung up.
TEST_F(LineHandOverTest, ACarrierDropHangsUpTheProgramsTerminal) {
  const std::string program =
      "printf ready > \"$KOTA_COM2\"; cat \"$KOTA_COM2\" > /dev/null 2>&1; printf x > '" +
      (directory_ / "ended").string() + "'";
  m.onPoll = [&](ConsoleMachine&) {
    if (line.lines.dcd && line.Transmitted().find("ready") != std::string_view::npos) {
      line.lines.dcd = false;
      line.Send("\r\nNO CARRIER\r\n");
    }
  };
  EXPECT_NE(RunWords({"sh", "-c", program}), ConsoleMachine::HungStatus);
  EXPECT_TRUE(fs::exists(directory_ / "ended"));
  EXPECT_EQ(Received(), "\r\nNO CARRIER\r\n");
  m.onPoll = nullptr;
  line.TakeSent();
  // Without a carrier from the start the line stays the program's both ways.
  line.Send("ok");
  EXPECT_EQ(RunWords({"sh", "-c",
                      "printf abc > \"$KOTA_COM2\"; dd if=\"$KOTA_COM2\" bs=1 count=2 "
                      "2>/dev/null | grep -q ok"}),
            0);
  EXPECT_EQ(line.TakeSent(), "abc");
}

// What came on the call for the program and was not read when the carrier dropped (the rest
// of a transfer that broke off) is the program's: it never reaches the terminal as text.
TEST_F(LineHandOverTest, AfterACarrierDropTheProgramsUnreadBytesStayItsOwn) {
  const std::string program = "printf ready > \"$KOTA_COM2\"; sleep 1";
  bool sent = false;
  m.onPoll = [&](ConsoleMachine&) {
    if (!sent && line.Transmitted().find("ready") != std::string_view::npos) {
      // More than the program's terminal holds: the rest waits in the bridge.
      line.Send(std::string(LineBridge::ChunkBytes - 1, 'd'));
      sent = true;
    } else if (sent && line.received.empty() && line.lines.dcd) {
      line.lines.dcd = false;
      line.Send("\r\nNO CARRIER\r\n");
    }
  };
  EXPECT_NE(RunWords({"sh", "-c", program}), ConsoleMachine::HungStatus);
  const std::string got = Received();
  EXPECT_TRUE(got == "\r\nNO CARRIER\r\n") << got.size() << " bytes came to the terminal";
}

TEST_F(LineHandOverTest, AnOpenPortIsNotLent) {
  m.machine.cpu.Out(Base + uart::InterruptEnable, uart::IerReceivedData);
  m.machine.cpu.Out(PicMaskPort, 0);
  EXPECT_EQ(RunWords({"sh", "-c", "[ -z \"$KOTA_COM2\" ]"}), 0);
  EXPECT_EQ(m.machine.cpu.UartAt(2).PluggedLine(), &line);
}

TEST_F(LineHandOverTest, ProgramNamesMatchInAnyLettersAndArgumentsStayWhole) {
  const std::string echo = Script("echoargs", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"");
  const std::string upper = (directory_ / "ECHOARGS").string();
  EXPECT_EQ(RunWords({upper, "a b", "$HOME;x"}), -1);  // a path is taken as it stands
  setenv("PATH", (directory_.string() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(RunWords({"ECHOARGS", "a b", "$HOME;x"}), 0);
  std::ifstream in(directory_ / "args");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a b|$HOME;x|");
  EXPECT_EQ(m.machine.interpreter.History().back(), "ECHOARGS a b $HOME;x");
  (void)echo;
}

TEST(TransferProgram, TheVariableNamesItElseTheOneBesideTheExecutable) {
  const fs::path dir = fs::temp_directory_path() / ("kota-qtx-" + std::to_string(getpid()));
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "tools");
  std::ofstream(dir / "tools" / "qtx") << "#!/bin/sh\n";
  fs::permissions(dir / "tools" / "qtx", fs::perms::owner_all);
  unsetenv(TransferProgramVariable);
  EXPECT_EQ(TransferProgram((dir / "app" / "kota").string(), ""),
            (dir / "app" / ".." / "tools" / "qtx").string());
  setenv(TransferProgramVariable, "/bin/true", 1);
  EXPECT_EQ(TransferProgram((dir / "app" / "kota").string(), ""), "/bin/true");
  unsetenv(TransferProgramVariable);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kota::platform
