// Transfers end to end with real programs: the terminal dials a loopback host through the
// built-in modem; the host runs lrzsz on its end of the call while the user picks a transfer in
// the menus; the line goes through the hand-over to qtx and lrzsz on the terminal's side, and
// comes back to the terminal with the call still up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "menus/Transfers.h"
#include "platform/console/PtyInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/lines/LineFactory.h"
#include "platform/machine/Machine.h"
#include "protocol/CommandTable.h"
#include "terminal/StartUp.h"
#include "terminal/Terminal.h"
#include "tests/peer/ProgramHost.h"
#include "tests/peer/SshDaemon.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"
#include "ui/Pointer.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;
using testpeer::ProgramHost;
constexpr double Patience = 60.0;

// The machine in real time with the real command interpreter; keys given by the test are typed
// one at a time whenever the keyboard buffer is empty.
class RealMachine final : public platform::Frontend {
 public:
  RealMachine() : machine(*this, time, interpreter) { interpreter.Attach(machine); }
  void OnPoll(platform::Machine& m) override {
    if (std::chrono::steady_clock::now() > deadline) throw platform::MachineHalt{99};
    if (!keys.empty() && m.Quiet()) {
      m.keyboard.Push(keys.front());
      keys.pop_front();
      m.ResetQuiet();
    }
  }
  void Type(std::string_view text) {
    for (char c : text) keys.push_back(platform::Key::Char(static_cast<uint8_t>(c)));
  }
  platform::RealTimeSource time;
  platform::PtyInterpreter interpreter;
  platform::Machine machine;
  std::deque<platform::Key> keys;
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(300);
};

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class TransferEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv(platform::TransferProgramVariable, (std::string(KOTA_BINARY_DIR) + "/tools/qtx").c_str(),
           1);
    fs::create_directory(hostDir = dir.path() / "host");
    modem = platform::MakeModem(m.machine.clock);
    m.machine.cpu.Plug(1, modem.get());
    term.settings.port = 1;
    term.settings.flowControl = 0;
    term.settings.sound = 1;
    const PortAddress port = PortTable(1);
    term.serial.SetLine(port.base, 38400);
    term.serial.OpenPort(port.base, port.irq, 0);
    term.serial.SetDtr(1);
    m.machine.display.GraphicsMode();
    term.mousePresent = m.machine.mouse.Reset() == -1;
    ShowPointer(term);
  }
  void TearDown() override {
    unsetenv(platform::TransferProgramVariable);
    m.machine.cpu.Plug(1, nullptr);
  }

  // Reads what arrives on the port until it holds text.
  std::string ReadUntil(std::string_view text) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Patience);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      m.machine.keyboard.ReadKey();
      while (term.serial.DataWaiting()) got += static_cast<char>(term.serial.ReadByte());
    }
    return got;
  }
  void Dial(const ProgramHost& host) {
    term.serial.SendString("ATDT" + host.DialString() + "\r");
    ASSERT_NE(ReadUntil("CONNECT").find("CONNECT"), std::string::npos);
  }
  // Runs a menu with the keys typed.
  void Menu(Next (*menu)(MenuContext&), std::string_view keys) {
    m.Type(keys);
    EXPECT_EQ(menu(term), Next::LoopTop);
    EXPECT_TRUE(term.serial.IsOpen());
    EXPECT_FALSE(m.machine.display.IsTextMode());
  }

  ScratchDirectory dir;
  fs::path hostDir;
  RealMachine m;
  std::unique_ptr<platform::Line> modem;
  Terminal term{m.machine};
};

TEST_F(TransferEndToEnd, ZmodemDownload) {
  const std::string bytes = RandomBytes(300'000, 3);
  WriteFile(hostDir / "zdown.bin", bytes);
  ProgramHost host({"sz", "zdown.bin"}, hostDir, "Back at the host\r\n");
  Dial(host);
  for (int i = 0; i < 4; ++i) m.keys.push_back(platform::Key::Scan(platform::scan::Down));
  Menu(DownloadMenu, "\r");
  EXPECT_TRUE(ReadFile("zdown.bin") == bytes);
  EXPECT_NE(ReadUntil("Back at the host").find("Back at the host"), std::string::npos);
  EXPECT_TRUE(term.serial.CarrierDetect());
  EXPECT_EQ(host.Status(), 0);
}

// The far end a program of the user's (exec:), sending on its own terminal; the host's next
// screen follows a moment after the transfer, as ProgramHost's does.
TEST_F(TransferEndToEnd, ZmodemDownloadFromAProgram) {
  const std::string bytes = RandomBytes(300'000, 5);
  WriteFile(hostDir / "zdown.bin", bytes);
  const fs::path program = hostDir / "far.sh";
  // sz's output goes through a pipe: on a terminal of its own lrzsz flushes the terminal's
  // output as it ends, and its last bytes (the "OO" the receiver waits 20 s for) may go with it.
  WriteFile(program, "#!/bin/sh\ncd " + hostDir.string() +
                         "\nsz zdown.bin 2>/dev/null | cat\nsleep 0.3\n"
                         "printf 'Back at the program\\r\\n'\nexec cat >/dev/null\n");
  fs::permissions(program, fs::perms::owner_all);
  term.serial.SendString("ATDTexec:" + program.string() + "\r");
  ASSERT_NE(ReadUntil("CONNECT").find("CONNECT"), std::string::npos);
  for (int i = 0; i < 4; ++i) m.keys.push_back(platform::Key::Scan(platform::scan::Down));
  Menu(DownloadMenu, "\r");
  EXPECT_TRUE(ReadFile("zdown.bin") == bytes);
  EXPECT_NE(ReadUntil("Back at the program").find("Back at the program"), std::string::npos);
  EXPECT_TRUE(term.serial.CarrierDetect());
  term.serial.SetDtr(0);  // hanging up ends the program
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Patience);
  while (term.serial.CarrierDetect() && std::chrono::steady_clock::now() < end) {
    m.machine.keyboard.ReadKey();
  }
  EXPECT_FALSE(term.serial.CarrierDetect());
}

TEST_F(TransferEndToEnd, ZmodemAndXmodemUploads) {
  const std::string bytes = RandomBytes(200'000, 4);
  WriteFile("zup.bin", bytes);
  {
    ProgramHost host({"rz"}, hostDir, "Thanks\r\n");
    Dial(host);
    for (int i = 0; i < 4; ++i) m.keys.push_back(platform::Key::Scan(platform::scan::Down));
    Menu(UploadMenu, "\rzup.bin\r");
    EXPECT_NE(ReadUntil("Thanks").find("Thanks"), std::string::npos);
    EXPECT_TRUE(ReadFile(hostDir / "zup.bin") == bytes);
    EXPECT_EQ(host.Status(), 0);
  }
  term.serial.SetDtr(0);  // hang up
  ReadUntil("NO CARRIER");
  term.serial.SetDtr(1);
  const std::string small = RandomBytes(8192, 5);
  WriteFile("xup.bin", small);
  ProgramHost host({"rx", "-c", "xup.bin"}, hostDir, "Got it\r\n");
  Dial(host);
  Menu(UploadMenu, "\rxup.bin\r");
  EXPECT_NE(ReadUntil("Got it").find("Got it"), std::string::npos);
  EXPECT_TRUE(ReadFile(hostDir / "xup.bin").substr(0, small.size()) == small);
}

// The same download over SSH: a real OpenSSH server runs sz in the call's shell, on its pty.
// (sz on a terminal ends without the closing OO, so the receiver takes the host's next bytes
// while it waits for it; the call is shown up afterwards by an echo rather than by the host's
// next screen.)
TEST_F(TransferEndToEnd, ZmodemDownloadOverSsh) {
  std::string why;
  auto daemon = testpeer::SshDaemon::Start(why);
  if (daemon == nullptr) GTEST_SKIP() << "no OpenSSH server to call: " << why;
  const std::string bytes = RandomBytes(300'000, 5);
  WriteFile(hostDir / "zdown.bin", bytes);
  daemon->SetSession("stty raw -echo\ncd " + hostDir.string() + "\nsz zdown.bin\nexec cat\n");
  platform::ModemOptions options;
  options.knownHostsPath = (dir.path() / "known_hosts").string();
  options.sshKeyDirectory = daemon->KeyDirectory();
  ScopedVariable noAgent("SSH_AUTH_SOCK", nullptr);
  m.machine.cpu.Plug(1, nullptr);
  modem = platform::MakeModem(m.machine.clock, options);
  m.machine.cpu.Plug(1, modem.get());
  term.serial.SendString("ATDT" + daemon->DialString() + "\r");
  ASSERT_NE(ReadUntil("(Y/N)? ").find("(Y/N)? "), std::string::npos);
  term.serial.SendString("Y");
  ASSERT_NE(ReadUntil("CONNECT").find("CONNECT"), std::string::npos);
  for (int i = 0; i < 4; ++i) m.keys.push_back(platform::Key::Scan(platform::scan::Down));
  Menu(DownloadMenu, "\r");
  EXPECT_TRUE(ReadFile("zdown.bin") == bytes);
  EXPECT_TRUE(term.serial.CarrierDetect());
  term.serial.SendString("still there?");
  EXPECT_NE(ReadUntil("still there?").find("still there?"), std::string::npos);
  // Hanging up by DTR ends the SSH session.
  term.serial.SetDtr(0);
  EXPECT_FALSE(term.serial.CarrierDetect());
}

// The raw road on the whole terminal of the headless machine: a TCP host that speaks no telnet
// runs sz on the call, whose request starts the terminal's download by itself; the file
// arrives whole, the host's next screen follows, and the user hangs up through the modem.
TEST(ZmodemOverRaw, TheHostsSzStartsTheDownloadAndTheFileArrivesWhole) {
  ScratchDirectory dir;
  fs::create_directory("host");
  const std::string bytes = RandomBytes(300'000, 6);
  WriteFile("host/zdown.bin", bytes);
  ProgramHost host({"sz", "zdown.bin"}, dir.path() / "host", "Back at the host\r\n", 0,
                   ProgramHost::Coding::Raw);
  ScopedVariable program(platform::TransferProgramVariable,
                         (std::string(KOTA_BINARY_DIR) + "/tools/qtx").c_str());
  const std::string script = "key \"ATDT" + host.DialString() +
                             "\" Enter\n"
                             "advance 4\n"
                             "wait-text 15 1 \"Back at the host\" 60\n"
                             "wait 1.2\n"
                             "key \"+++\"\n"
                             "wait 1.2\n"
                             "key \"ATH\" Enter\n"
                             "wait-text 20 1 \"OK\" 10\n"
                             "wait 0.5\n"
                             "text end.txt\n";
  platform::HeadlessOptions options;
  options.line = "modem";
  const SessionResult result = RunSession(script, RunProgram, options);
  EXPECT_EQ(result.status, platform::ExitPassed) << result.messages << ReadFile("end.txt");
  EXPECT_TRUE(ReadFile("zdown.bin") == bytes);
  EXPECT_EQ(host.Status(), 0);
  // The escape went on as data, as a Hayes modem's does; the hang-up stayed in the modem, and
  // the host saw the call end.
  EXPECT_EQ(host.Typed(), "+++");
  EXPECT_TRUE(host.CallerGone());
}

// The SSH road on the whole terminal of the headless machine: the new host key is taken at the
// modem's question, the host's sz starts the terminal's download by itself, the file arrives
// whole, the call carries on (the host's cat answers) and the user hangs up through the modem.
// sz on a pty ends without its closing "OO", so the receiver waits for it about ten seconds
// and takes what comes meanwhile: the call is tried only after that.
constexpr double ReceiverLingerSeconds = 12;

TEST(ZmodemOverSsh, TheHostsSzStartsTheDownloadAndTheFileArrivesWhole) {
  ScratchDirectory dir;
  std::string why;
  auto daemon = testpeer::SshDaemon::Start(why);
  if (daemon == nullptr) GTEST_SKIP() << "no OpenSSH server to call: " << why;
  fs::create_directory("host");
  const std::string bytes = RandomBytes(300'000, 7);
  WriteFile("host/zdown.bin", bytes);
  daemon->SetSession("stty raw -echo\ncd " + (dir.path() / "host").string() +
                     "\nsz zdown.bin\nexec cat\n");
  ScopedVariable noAgent("SSH_AUTH_SOCK", nullptr);
  ScopedVariable program(platform::TransferProgramVariable,
                         (std::string(KOTA_BINARY_DIR) + "/tools/qtx").c_str());
  const std::string script = "key \"ATDT" + daemon->DialString() +
                             "\" Enter\n"
                             "advance 4\n"
                             "wait-text 15 1 \"> Trust this key and go on (Y/N)?\" 30\n"
                             "key \"Y\"\n"
                             "wait-text 17 1 \"rz\" 30\n"
                             "wait " +
                             std::to_string(ReceiverLingerSeconds) +
                             "\n"
                             "key \"still there?\"\n"
                             "wait-text 18 1 \"still there?\" 10\n"
                             "wait 1.2\n"
                             "key \"+++\"\n"
                             "wait 1.2\n"
                             "key \"ATH\" Enter\n"
                             "wait 1\n"
                             "text end.txt\n";
  platform::HeadlessOptions options;
  options.line = "modem";
  options.sshKeyDirectory = daemon->KeyDirectory();
  const SessionResult result = RunSession(script, RunProgram, options);
  EXPECT_EQ(result.status, platform::ExitPassed) << result.messages << ReadFile("end.txt");
  EXPECT_TRUE(ReadFile("zdown.bin") == bytes);
  // The hang-up stayed in the modem and answered.
  EXPECT_NE(ReadFile("end.txt").find("ATH"), std::string::npos) << ReadFile("end.txt");
}

TEST_F(TransferEndToEnd, AProgramThatCannotStartLeavesALineAndThePortOpen) {
  setenv(platform::TransferProgramVariable, "/nonexistent/qtx", 1);
  for (int i = 0; i < 4; ++i) m.keys.push_back(platform::Key::Scan(platform::scan::Down));
  m.Type("\r");
  // The notice waits for a key or its time; the key ends it.
  m.Type(" ");
  const auto start = std::chrono::steady_clock::now();
  TransferLauncher(term, "-ZR .\\");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(term.serial.IsOpen());
  EXPECT_EQ(m.machine.interpreter.History().back(), "QTX 1 /S /Z -ZR .\\");
}

}  // namespace
}  // namespace kota::test
