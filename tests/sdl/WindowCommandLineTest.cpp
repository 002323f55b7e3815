// kota's command line: what it accepts, what it refuses and why, and the machine it builds
// from what it accepts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/sdl/TerminalWindow.h"
#include "platform/machine/Uart.h"
#include "tests/support/RunCommand.h"

namespace kota::app {
namespace {

// Command-line strings go through ParseWindowOptions by way of Parse, first against tables of
// accepted and refused argument lists, then into RunTerminalWindow, and finally to the built
// executable as a child process. Parse hands over the arguments without a program name in front,
// as pointers borrowed from the caller's strings, and leaves the error text in the caller's
// string. For the machine test a pseudo-terminal plays the serial device: Send and Received work a
// port through its UART registers, while ReadAvailable reads what comes out at the terminal's
// other end.
std::optional<WindowCommandLine> Parse(const std::vector<std::string>& arguments,
                                       std::string& error) {
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  return ParseWindowOptions(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(WindowCommandLine, AcceptedOptionsSetUpTheMachine) {
  using Lines = std::array<std::string, platform::ComPorts>;
  // Entry 0 is COM1, so a device given to --com4 is expected at index 3.
  const Lines modems{"modem", "modem", "modem", "modem"};
  const struct {
    std::vector<std::string> arguments;
    Request request;
    Lines lines;
    bool mouse;
    // 0 means that no --scale was given; it cannot be confused with a given value, because --scale
    // 0 is refused.
    int scale;
    std::string directory = "";
    std::string importFile = "";
    // Three states: nullopt when the option is absent, otherwise the answer given, so
    // "--line-speed Off" must yield false and not nullopt.
    std::optional<bool> lineSpeed = std::nullopt;
  } cases[] = {
      {{}, Request::Run, modems, true, 0},
      {{"--com1", "/dev/ttyUSB0"},
       Request::Run,
       {"/dev/ttyUSB0", "modem", "modem", "modem"},
       true,
       0},
      {{"--com1", "modem"}, Request::Run, modems, true, 0},
      {{"--com4", "/dev/ttyS1", "--com2", "/dev/ttyS0", "--com3", "modem"},
       Request::Run,
       {"modem", "/dev/ttyS0", "modem", "/dev/ttyS1"},
       true,
       0},
      {{"--no-mouse", "--scale", "3", "--com3", "/dev/ttyACM0"},
       Request::Run,
       {"modem", "modem", "/dev/ttyACM0", "modem"},
       false,
       3},
      {{"--scale", "1"}, Request::Run, modems, true, 1},
      {{"--dir", "/srv/kota", "--scale", "2"}, Request::Run, modems, true, 2, "/srv/kota"},
      {{"--import", "boards.lst", "--dir", "d"}, Request::Run, modems, true, 0, "d", "boards.lst"},
      {{"--scale", std::to_string(ScaleLimit)}, Request::Run, modems, true, ScaleLimit},
      {{"--line-speed", "yes"}, Request::Run, modems, true, 0, "", "", true},
      {{"--line-speed", "Off", "--no-mouse"}, Request::Run, modems, false, 0, "", "", false},
      {{"--help"}, Request::Help, modems, true, 0},
      {{"--version"}, Request::Version, modems, true, 0},
      // What follows --help or --version is not looked at.
      {{"--help", "--frobnicate"}, Request::Help, modems, true, 0},
      {{"--no-mouse", "--version", "--scale", "0"}, Request::Version, modems, false, 0},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.arguments) trace += a + " ";
    SCOPED_TRACE(trace);
    std::string error;
    const auto parsed = Parse(c.arguments, error);
    // An assertion that ends the test, since the lines below dereference the result.
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->request, c.request);
    EXPECT_EQ(parsed->options.lines, c.lines);
    EXPECT_EQ(parsed->options.mouse, c.mouse);
    EXPECT_EQ(parsed->options.scale, c.scale);
    EXPECT_EQ(parsed->directory, c.directory);
    EXPECT_EQ(parsed->importFile, c.importFile);
    EXPECT_EQ(parsed->extraOverride.lineSpeed, c.lineSpeed);
  }
}

TEST(WindowCommandLine, RefusedOptionsSayWhy) {
  // The limit is spelled out here, while the accepted cases use ScaleLimit: a change of the limit
  // must change this text and the refused value 17 as well.
  const std::string scaleRange = "--scale needs a whole number from 1 to 16";
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--com1"}, "--com1 needs a line: modem or the path of a serial device"},
      {{"--com4", ""}, "--com4 needs a line: modem or the path of a serial device"},
      {{"--com2", "--no-mouse"}, "--com2 needs a line: modem or the path of a serial device"},
      {{"--com1", "modem", "--com1", "/dev/ttyS0"}, "--com1 given twice"},
      {{"--com0", "modem"}, "unknown option --com0"},
      {{"--com5", "modem"}, "unknown option --com5"},
      {{"--com", "modem"}, "unknown option --com"},
      {{"--com12", "modem"}, "unknown option --com12"},
      {{"--comX", "modem"}, "unknown option --comX"},
      {{"--scale"}, scaleRange},
      {{"--scale", "0"}, scaleRange},
      {{"--scale", "17"}, scaleRange},
      {{"--scale", "-1"}, scaleRange},
      {{"--scale", "2x"}, scaleRange},
      {{"--scale", " 2"}, scaleRange},
      {{"--scale", "99999999999999999999"}, scaleRange},
      {{"--scale", "2", "--scale", "3"}, "--scale given twice"},
      {{"--no-mouse=yes"}, "unknown option --no-mouse=yes"},
      {{"--dir"}, "--dir needs the directory for KOTA's files"},
      {{"--dir", "--no-mouse"}, "--dir needs the directory for KOTA's files"},
      {{"--dir", "a", "--dir", "b"}, "--dir given twice"},
      {{"--import"}, "--import needs the file of boards to add"},
      {{"--import", "a", "--import", "b"}, "--import given twice"},
      {{"--line-speed"}, "--line-speed needs yes or no"},
      {{"--line-speed", "2400"}, "--line-speed needs yes or no"},
      {{"--line-speed", "yes", "--line-speed", "yes"}, "--line-speed given twice"},
      {{"/dev/ttyUSB0"}, "unknown option /dev/ttyUSB0"},
      {{"--frobnicate", "--help"}, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    std::string trace;
    // The brackets make an empty argument or a leading blank visible in a failure: "[--scale] [
    // 2]".
    for (const auto& a : c.arguments) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    // Fresh for each case, so a message left by the case before cannot satisfy the comparison.
    std::string error;
    EXPECT_FALSE(Parse(c.arguments, error));
    EXPECT_EQ(error, c.error);
  }
}

// A COM port reached through its UART's registers, as the program reaches it.
void Send(platform::Machine& m, int com, std::string_view text) {
  // Ports are numbered from 1 and the table from 0: com 2 uses ComBase[1]. A com of 0 would index
  // far outside the table.
  const uint16_t base = platform::ComBase[static_cast<size_t>(com - 1)];
  m.cpu.Out(base + platform::uart::ModemControl, platform::uart::McrDtr | platform::uart::McrRts);
  for (const char c : text) {
    // The status is read again before each byte, so that a byte is not written while the
    // transmitter still holds the last one.
    while ((m.cpu.In(base + platform::uart::LineStatus) & platform::uart::LsrTransmitEmpty) == 0) {
    }
    m.cpu.Out(base + platform::uart::Data, static_cast<uint8_t>(c));
  }
}

std::string Received(platform::Machine& m, int com) {
  const uint16_t base = platform::ComBase[static_cast<size_t>(com - 1)];
  std::string text;
  // Runs through all its polls instead of stopping at the first empty one, because a reply may
  // start late or have gaps. Each poll takes one byte at most.
  for (int polls = 0; polls < 100000; ++polls) {
    if ((m.cpu.In(base + platform::uart::LineStatus) & platform::uart::LsrDataReady) != 0)
      text += static_cast<char>(m.cpu.In(base + platform::uart::Data));
  }
  return text;
}

std::string ReadAvailable(int fd, std::string_view until) {
  std::string text;
  pollfd p{fd, POLLIN, 0};
  // The whole text so far is searched, since the awaited words may be split over several reads.
  // The 2000 ms limit applies to each wait, not to the total, and on a timeout the caller gets
  // whatever had arrived.
  while (text.find(until) == std::string::npos && poll(&p, 1, 2000) > 0) {
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// With an empty program, nothing here competes with the test's callback for the bytes at the
// ports.
void NoProgram(platform::Machine&) {}

// The command line's values in the machine kota builds: the serial device behind the port it
// was given for, the built-in modem behind the rest, the mouse driver's presence and the
// window's scale.
TEST(WindowCommandLine, TheMachineHasWhatTheCommandLineGave) {
  // Must come before SDL starts its video, which is when the driver is chosen; the dummy driver
  // needs no display. The setting stays for the rest of this process.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  // The device side can be opened only after this unlock, so it has to precede RunTerminalWindow.
  ASSERT_EQ(unlockpt(master), 0);
  // Copied into a string because ptsname returns a buffer that a later call may overwrite.
  const std::string device = ptsname(master);

  std::string error;
  auto parsed = Parse({"--com2", device, "--no-mouse", "--scale", "2"}, error);
  ASSERT_TRUE(parsed) << error;
  parsed->options.audio = false;
  parsed->options.softwareRenderer = true;
  // Shows that the callback was called; without it, the checks inside could be skipped unnoticed.
  bool ran = false;
  const int status = RunTerminalWindow(
      parsed->options, NoProgram, [&](platform::Machine& m, platform::SdlFrontend& frontend) {
        ran = true;
        EXPECT_FALSE(m.mouse.Installed());
        int width = 0, height = 0;
        SDL_GetWindowSize(frontend.Window(), &width, &height);
        EXPECT_EQ(width, 2 * 640);
        EXPECT_EQ(height, 2 * 480);
        Send(m, 2, "to the device");
        EXPECT_NE(ReadAvailable(master, "to the device").find("to the device"), std::string::npos);
        // The ports not named on the command line. The carriage return ends the AT command, and OK
        // is searched for within the reply, as other text may surround it.
        for (const int modem : {1, 3, 4}) {
          SCOPED_TRACE(modem);
          Send(m, modem, "AT\r");
          EXPECT_NE(Received(m, modem).find("OK"), std::string::npos);
        }
      });
  // Closed only after the run, since the machine's COM2 uses the other end until then.
  close(master);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ran);

  // Parsing accepts a path without opening it; the missing device shows only as status 1 from the
  // run.
  parsed = Parse({"--com3", "/no/such/device"}, error);
  ASSERT_TRUE(parsed) << error;
  parsed->options.audio = false;
  EXPECT_EQ(RunTerminalWindow(parsed->options, NoProgram), 1);
}

// The executable itself takes a serial device for any port, and names the port and the reason
// when the device cannot serve.
TEST(WindowCommandLine, KotaOpensTheDeviceItIsGiven) {
  const std::string kota = KOTA_BINARY_DIR "/app/kota";
  // The executable is a separate build target, so its absence skips the test instead of failing
  // it.
  if (access(kota.c_str(), X_OK) != 0) GTEST_SKIP() << kota << " is not built";
  const struct {
    const char* arguments;
    const char* err;
  } cases[] = {
      {"--com1 /no/such/device",
       "kota: COM1: cannot open /no/such/device: No such file or directory\n"},
      {"--com4 /dev/null", "kota: COM4: /dev/null is not a serial device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandOutcome o =
        test::RunCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + kota + " " + c.arguments);
    EXPECT_EQ(o.status, 1) << o.output;
    // The whole error output is compared, so even one additional line from the child fails the
    // case.
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
}  // namespace kota::app
