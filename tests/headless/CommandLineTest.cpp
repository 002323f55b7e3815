// kota-headless's command line, when the executable has been built, and the options every
// executable answers alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/Palette.h"
#include "platform/headless/ScreenCapture.h"
#include "tests/headless/SessionSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedVariable.h"

namespace kota::test {
namespace {

const std::string Executable = KOTA_BINARY_DIR "/app/kota-headless";

using Outcome = CommandOutcome;

// Runs the executable with the arguments, and with the environment settings before it.
Outcome Invoke(const std::string& arguments, const std::string& environment = {}) {
  return RunCommand(environment + " " + Executable + " " + arguments);
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(Executable)) GTEST_SKIP() << Executable << " is not built";
  }
  ScratchDirectory dir_;
};

TEST_F(CommandLine, BadOptionsAndScripts) {
  WriteFile("bad.kts", "run\n# fine so far\nhost \"open\n");
  WriteFile("ok.kts", "run\n");
  const struct {
    const char* arguments;
    const char* shows;
  } cases[] = {
      {"", "usage:"},
      {"--frobnicate", "usage:"},
      {"--script", "usage:"},
      {"--script ok.kts --render ok.kts", "usage:"},
      {"--script ok.kts --png a.png", "usage:"},
      {"--script ok.kts --clock 86400", "usage:"},
      {"--script ok.kts --clock noon", "usage:"},
      {"--render ok.kts --line modem", "usage:"},
      {"--script missing.kts", "missing.kts"},
      {"--script bad.kts", "bad.kts:3:"},
      {"--script ok.kts --line /no/such/device", "/no/such/device"},
      {"--render missing.bin", "missing.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Invoke(c.arguments);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.shows), std::string::npos) << o.output;
  }
}

// An option that cannot be followed is refused before anything runs: the reason, then the
// usage, on standard error alone.
TEST_F(CommandLine, RefusedOptionsSayWhy) {
  WriteFile("ok.kts", "run\n");
  const struct {
    const char* arguments;
    const char* reason;
  } cases[] = {
      {"", "give one of --script and --render"},
      {"--no-mouse --demo", "give one of --script and --render"},
      {"--script", "--script needs a value"},
      {"--script ok.kts --script ok.kts", "--script given twice"},
      {"--script ok.kts --line \"\"", "--line needs modem or a device path"},
      {"--script ok.kts --line-speed fast", "--line-speed needs yes or no"},
      {"--script ok.kts --line-speed yes --line-speed no", "--line-speed given twice"},
      {"--script ok.kts --clock -1", "--clock needs seconds since midnight, 0 to below 86400"},
      {"--script ok.kts --clock 1e3", "--clock needs seconds since midnight, 0 to below 86400"},
      {"--script ok.kts --clock nan", "--clock needs seconds since midnight, 0 to below 86400"},
      {"--script ok.kts --text t.txt", "--png, --dump and --text go with --render"},
      {"--render ok.kts --line modem", "--render needs the script's remote end, not --line"},
      {"--script ok.kts --frobnicate", "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Invoke(c.arguments);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, o.err.find("\nusage: kota-headless")),
              std::string("kota-headless: ") + c.reason);
  }
  EXPECT_FALSE(std::filesystem::exists("KOTA.CFG"));
}

TEST_F(CommandLine, DemoScriptAndRender) {
  WriteFile("demo.kts", ReadFile(KOTA_SOURCE_DIR "/scripts/demo.kts"));
  Outcome o = Invoke("--demo --no-mouse --clock 0.5 --script demo.kts");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile("demo.dmp").size(), platform::DumpBytes);
  EXPECT_EQ(ReadFile("demo.png").substr(1, 3), "PNG");
  EXPECT_NE(ReadFile("demo.txt").find("KOTA"), std::string::npos);

  WriteFile("failing.kts", "expect-pixel 0 0 15\nkey Esc\nexpect-exit\n");
  o = Invoke("--demo --script failing.kts");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("failing.kts:1:"), std::string::npos) << o.output;

  WriteFile("stream.bin", "");
  o = Invoke("--demo --render stream.bin --png r.png --dump r.dmp --text r.txt");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile("r.dmp"), ReadFile("demo.dmp"));
  EXPECT_EQ(ReadFile("r.txt"), ReadFile("demo.txt"));
}

// What the options give reaches the machine: the clock's start and the mouse in the state,
// the line behind the COM ports in what the screen shows and the line receives.
TEST_F(CommandLine, OptionsReachTheMachine) {
  WriteFile("state.kts", "key \"ATZ\"\nkey Enter\nstate state.json\ntext screen.txt\n");
  const struct {
    const char* options;
    const char* state;  // in the state
    bool modemAnswers;  // the typed command was echoed and answered on the screen
  } cases[] = {
      {"", "\"shown\": true", false},
      {"", "\"clock\": 43200,", false},
      {"--clock 3600.5", "\"clock\": 3600.5,", false},
      {"--clock 0", "\"clock\": 0,", false},
      {"--no-mouse", "\"shown\": false", false},
      {"--line modem", "\"shown\": true", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome o = Invoke(std::string(c.options) + " --script state.kts");
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_NE(ReadFile("state.json").find(c.state), std::string::npos) << ReadFile("state.json");
    const std::string screen = ReadFile("screen.txt");
    EXPECT_EQ(screen.find("ATZ") != std::string::npos && screen.find("OK") != std::string::npos,
              c.modemAnswers)
        << screen;
  }
}

TEST_F(CommandLine, ALineToASerialDeviceCarriesWhatIsTyped) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  WriteFile("type.kts", "key \"hello\"\n");
  const Outcome o = Invoke("--line " + device + " --script type.kts");
  EXPECT_EQ(o.status, 0) << o.output;
  std::string received;
  pollfd fd{master, POLLIN, 0};
  while (received.find("hello") == std::string::npos && poll(&fd, 1, 1000) > 0) {
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  EXPECT_NE(received.find("hello"), std::string::npos) << received;
}

namespace fs = std::filesystem;
using namespace std::string_literals;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST_F(CommandLine, ARenderLeavesNothingButItsOutputs) {
  const fs::path library = fs::path(KOTA_BINARY_DIR) / "icons.kot";
  if (!fs::exists(library)) GTEST_SKIP() << "icons.kot is not built";
  fs::copy_file(library, "icons.kot");
  fs::create_directory("tmp");
  WriteFile("KOTA.PHO", "not a directory of hosts");
  // Text, an icon from the library and an in-band download.
  WriteFile("stream.bin",
            "Hi\r\n"
            "\x01\x0ehome        \x64\x00\x64\x00\x00\x00hHome\r"
            "\x01\x24\x08\x00\x00\x00\x04\x00got.txt\r"
            "\x01\x25"
            "ab\rd\r"s);
  const std::set<std::string> before = Listing(".");
  // Its own scratch directory goes where temporary files go: here, into tmp.
  const Outcome o = Invoke("--render stream.bin --png r.png --dump r.dmp --text r.txt",
                           "TMPDIR=" + (dir_.path() / "tmp").string());
  EXPECT_EQ(o.status, 0) << o.output;
  std::set<std::string> expected = before;
  expected.insert({"r.png", "r.dmp", "r.txt"});
  EXPECT_EQ(Listing("."), expected);
  EXPECT_TRUE(Listing("tmp").empty());
  EXPECT_EQ(ReadFile("icons.kot"), ReadFile(library));
  EXPECT_EQ(ReadFile("KOTA.PHO"), "not a directory of hosts");

  // The library's icon is drawn, the text is there.
  const std::string dump = ReadFile("r.dmp");
  ASSERT_EQ(dump.size(), platform::DumpBytes);
  EXPECT_EQ(dump[120 * 640 + 124], 12);
  EXPECT_NE(ReadFile("r.txt").find("Hi"), std::string::npos);
  // The picture is the framebuffer through the palette: no pointer over it.
  const std::vector<uint8_t> pixels = ReadPng("r.png").rgb;
  ASSERT_EQ(pixels.size(), size_t{640} * 480 * 3);
  size_t differ = 0;
  for (size_t i = 0; i < size_t{640} * 480; ++i) {
    const size_t entry = size_t{640} * 480 + static_cast<size_t>(dump[i]) * 3;
    for (size_t c = 0; c < 3; ++c)
      if (pixels[i * 3 + c] != platform::Expand6(static_cast<uint8_t>(dump[entry + c]))) ++differ;
  }
  EXPECT_EQ(differ, 0u);

  // Without a library here, the icon is the box that stands in for a missing one.
  fs::remove("icons.kot");
  EXPECT_EQ(Invoke("--render stream.bin --dump r.dmp").status, 0);
  EXPECT_EQ(ReadFile("r.dmp")[120 * 640 + 124], 0);
  EXPECT_EQ(ReadFile("r.dmp")[100 * 640 + 100], 1);
}

TEST_F(CommandLine, ARenderRefusesWhatItCannotReadOrWrite) {
  WriteFile("stream.bin", "Hi");
  fs::create_directory("folder");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  WriteFile("locked.bin", "Hi");
  fs::permissions("locked.bin", fs::perms::none);
  struct Case {
    std::string arguments;
    std::string says;
  };
  std::vector<Case> cases = {
      {"--render folder --png r.png", "kota-headless: cannot read folder: not a regular file"},
      {"--render pipe --png r.png", "kota-headless: cannot read pipe: not a regular file"},
      {"--render missing --png r.png", "kota-headless: cannot read missing: No such file"},
      {"--render stream.bin --png no/such/r.png", "kota-headless: cannot write "},
      {"--render stream.bin --dump no/such/r.dmp", "no/such/r.dmp: No such file"},
      {"--render stream.bin --text folder", "folder: Is a directory"},
  };
  // The superuser reads a file whatever its permissions say.
  if (geteuid() != 0)
    cases.push_back({"--render locked.bin", "cannot read locked.bin: Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Invoke(c.arguments);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
    // Not worded as if a script line had said it.
    EXPECT_EQ(o.output.find("--render:"), std::string::npos) << o.output;
    EXPECT_FALSE(fs::exists("r.png"));
  }
}

// The launcher that make run and ./start use hands its further arguments to the terminal,
// started in the run directory with the build's icon library beside it.
TEST(Launcher, HandsItsOptionsToTheTerminal) {
  ScratchDirectory dir;
  std::filesystem::create_directories("build/app");
  WriteFile("build/icons.kot", "icons");
  WriteFile("build/app/kota",
            "#!/bin/sh\npwd > ../kota.args\nfor a; do echo \"[$a]\"; done >> ../kota.args\n");
  std::filesystem::permissions("build/app/kota", std::filesystem::perms::owner_all);
  const CommandOutcome o = RunCommand("DISPLAY=:0 " KOTA_SOURCE_DIR
                                      "/scripts/run-terminal build here --com1 /dev/ttyUSB0 "
                                      "--scale 2 --com2 '/dev/serial/by-id/a b'");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile("kota.args"), (dir.path() / "here").string() +
                                       "\n[--com1]\n[/dev/ttyUSB0]\n[--scale]\n[2]\n[--com2]\n"
                                       "[/dev/serial/by-id/a b]\n");
  EXPECT_EQ(ReadFile("here/icons.kot"), "icons");
}

// Every executable: --help and --version answered on standard output with exit status 0, and
// an option it does not know refused on standard error with the usage and exit status 2. None
// of them starts its work for these (kota opens no window).
TEST(EveryExecutable, AnswersHelpAndVersionAndRefusesUnknownOptions) {
  for (const char* program :
       {"app/kota", "app/kota-headless", "tools/kota-icons", "tools/kota-host"}) {
    const std::filesystem::path path = std::filesystem::path(KOTA_BINARY_DIR) / program;
    if (!std::filesystem::exists(path)) continue;
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    ScratchDirectory dir;
    const struct {
      const char* arguments;
      int status;
      std::string out;  // standard output begins with it
      std::string err;  // standard error holds it
      bool usage;       // the usage is shown, on standard output for an answer
    } cases[] = {
        {"--help", 0, "usage: " + name, "", true},
        {"--version", 0, name + " " + KOTA_VERSION + "\n", "", false},
        {"--help --frobnicate", 0, "usage: " + name, "", true},
        {"--frobnicate", 2, "", name + ": unknown option --frobnicate\nusage: " + name, true},
        {"--frobnicate --help", 2, "", "unknown option --frobnicate", true},
        {"-x", 2, "", "unknown option -x", true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.arguments);
      const CommandOutcome o = RunCommand(path.string() + " " + c.arguments);
      EXPECT_EQ(o.status, c.status) << o.output;
      if (c.usage) {
        EXPECT_TRUE(o.out.starts_with(c.out)) << o.out;
        EXPECT_NE((c.status == 0 ? o.out : o.err).find("--help | --version"), std::string::npos)
            << o.output;
      } else {
        EXPECT_EQ(o.out, c.out);
      }
      if (c.err.empty()) {
        EXPECT_EQ(o.err, "");
      } else {
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
      }
    }
    // Nothing of the program's own work was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // An answer that cannot be written is no success.
    EXPECT_NE(RunCommand(path.string() + " --help >/dev/full").status, 0);
  }
}

// A signal from the system ends the terminal as Quit to DOS does, without asking: the capture
// written, the run over. Real processes, each signal at a terminal waiting for the user, and
// once while the user's shell runs.
TEST_F(CommandLine, SignalsEndInOrderWithTheCaptureWritten) {
  constexpr double PatienceSeconds = 20;
  const std::string capture = "key F1\nclick 230 152\nkey Esc\nkey \"AT\"\nkey Enter\n";
  WriteFile("terminal.kts", capture + "text ready.txt\nwait 60\n");
  WriteFile("shell.kts", capture + "key F1\nkey Enter\ntext ready.txt\nwait 60\n");
  const struct {
    int signal;
    const char* script;
  } cases[] = {
      {SIGTERM, "terminal.kts"},
      {SIGINT, "terminal.kts"},
      {SIGHUP, "terminal.kts"},
      {SIGTERM, "shell.kts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " in " + c.script);
    std::filesystem::remove("ready.txt");
    std::filesystem::remove("KOTA.CAP");
    const std::string script = c.script;
    const char* argv[] = {Executable.c_str(), "--line",       "modem",
                          "--script",         script.c_str(), nullptr};
    ScopedVariable shell("COMSPEC", "/bin/sh");
    pid_t pid = -1;
    ASSERT_EQ(
        posix_spawn(&pid, Executable.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
        0);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(PatienceSeconds);
    while (!std::filesystem::exists("ready.txt") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists("ready.txt")) << "the script never got to its wait";
    kill(pid, c.signal);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "still running after the signal";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), platform::ExitProgramEnded);
    EXPECT_NE(ReadFile("KOTA.CAP").find("OK"), std::string::npos) << ReadFile("KOTA.CAP");
  }
}

}  // namespace
}  // namespace kota::test
