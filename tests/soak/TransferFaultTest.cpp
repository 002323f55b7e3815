// Transfers under faults, end to end: the terminal dials a loopback host through the built-in
// modem and picks Download Files, the host's lrzsz sends, qtx and lrzsz receive on the
// terminal's side. The host resets the call inside the transfer, the transfer program is killed
// in the middle, the sender names its files to reach what it must not. Each time the terminal
// comes back to its loop with the port open, nothing lands outside the current directory or
// under the terminal's own names, and the settings files are whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/OwnFiles.h"
#include "tests/peer/ProgramHost.h"
#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::soak {
namespace {

using testpeer::ProgramHost;
constexpr double TimeLimitSeconds = 120;
// What the host says once the transfer has gone, and what the user types then.
constexpr std::string_view After = "BACK AT THE HOST";
constexpr std::string_view Typed = "hello";
// The protocol list's rows under Download Files, as the pointer picks them.
constexpr const char* OpenDownloads = "key F1\nclick 230 200\n";
constexpr const char* PickYmodem = "click 230 184\n";
constexpr const char* PickZmodem = "click 230 216\n";
// Long enough for the transfer program's notice of a failure, which waits for a key or its time.
constexpr const char* FailureHeld = "wait 4\n";
// The host's next screen: cleared, and its line at the top, where a script waits for it.
std::string HostScreen() {
  return host::Packet(code::Cls, "") + std::string(After) + "\r\n";
}
std::string WaitForHost() {
  return "wait-text 1 1 \"" + std::string(After) + "\" 60\n";
}

// The host's sender of zdown.bin, for a transfer that breaks off. What is left of it reaches the
// terminal once it has the line back: every control byte in it escaped (sz -e), so that it opens
// none of the host's dialogs, which would take the keys the script types next.
std::vector<std::string> SendZdown() {
  return {"sz", "-e", "zdown.bin"};
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every entry under dir, its path relative to dir, without descending into symbolic links.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    names.push_back(it->path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// No entry of dir (the staging directories included) bears one of the terminal's own names, in
// any letters, but the ones there before.
void ExpectNoOwnNames(const fs::path& dir, const std::vector<std::string>& before) {
  for (const std::string& name : Tree(dir)) {
    if (std::binary_search(before.begin(), before.end(), name)) continue;
    if (IsOwnFileName(fs::path(name).filename().string()))
      ADD_FAILURE() << "a received file under the terminal's own name: " << name;
  }
}

// The files received into dir beside the ones there before: each regular, each a beginning of
// what the host sent (whatever arrived before the fault, and no more).
void ExpectPartialFiles(const fs::path& dir, const std::vector<std::string>& before,
                        const std::string& sent, uint64_t& kept) {
  kept = 0;
  for (const std::string& name : Tree(dir)) {
    if (name == "screen.txt" || std::binary_search(before.begin(), before.end(), name)) continue;
    const fs::path path = dir / name;
    if (fs::is_directory(fs::symlink_status(path))) continue;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
    const std::string got = ReadText(path);
    EXPECT_LE(got.size(), sent.size()) << name;
    const size_t same = static_cast<size_t>(
        std::mismatch(got.begin(), got.end(), sent.begin(), sent.end()).first - got.begin());
    EXPECT_EQ(same, got.size()) << name << " of " << got.size()
                                << " bytes is not what was sent from byte " << same;
    kept = std::max<uint64_t>(kept, got.size());
  }
}

// The processes below the test's own, by name (the command as the kernel keeps it).
std::vector<pid_t> Descendants(std::string_view command) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> commands;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadText(fs::path("/proc") / e->d_name / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    commands[pid] = stat.substr(open + 1, close - open - 1);
    parents[pid] = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
  }
  ::closedir(proc);
  std::vector<pid_t> found;
  for (const auto& [pid, name] : commands) {
    if (name != command) continue;
    pid_t up = parents[pid];
    for (int depth = 0; depth < 8 && up > 1 && up != ::getpid(); ++depth) up = parents[up];
    if (up == ::getpid()) found.push_back(pid);
  }
  return found;
}

// The bytes staged so far by the receiving lrzsz in dir's staging directories.
uint64_t StagedBytes(const fs::path& dir) {
  uint64_t bytes = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    if (path.find("/.qtx-") != std::string::npos && it->is_regular_file(error)) {
      bytes += it->file_size(error);
    }
  }
  return bytes;
}

// A host for the call after a fault: it says a line, and keeps what the caller types.
struct AgainHost {
  std::string typed;
  StreamHost host{[this](StreamHost::Call& call, int) {
    if (!call.WaitForBinary(10)) return;
    call.Send(std::string(After) + "\r\n");
    for (int i = 0; i < 200 && call.typed.find(Typed) == std::string::npos; ++i) call.Listen(0.05);
    typed = call.typed;
  }};
};

// A run directory beside a directory of the host's own, and the terminal's files in the run
// directory. These transfers are started from the terminal's menus, so the terminal does not
// start its side by itself.
struct Places {
  test::ScratchDirectory root;
  fs::path run = root.path() / "run", hostDir = root.path() / "host";
  OwnFiles own;
  Places() {
    fs::create_directory(run);
    fs::create_directory(hostDir);
    own = OwnFiles::Plant(run);
    WriteText(run / "kota.ini", "zmodem-autostart = no\n");
  }
};

// The host resets the call inside a Zmodem download. The terminal comes back, the modem dials
// another host, and what that host says shows while what the user types reaches it.
TEST(SoakTransferFault, AResetInsideAZmodemDownloadLeavesThePortOpen) {
  Places p;
  const std::string bytes = RandomBytes(Scaled(1, 8) * MiB, 11);
  WriteText(p.hostDir / "zdown.bin", bytes);
  ProgramHost host(SendZdown(), p.hostDir, "", 128 * 1024);
  AgainHost again;
  ASSERT_TRUE(again.host.Listening());
  WriteText(p.run / "reset.kts", DialScript(host.DialString()) + OpenDownloads + PickZmodem +
                                     FailureHeld + DialScript(again.host.DialString()) +
                                     "wait 1\nkey \"" + std::string(Typed) +
                                     "\"\nwait 1\ntext screen.txt\n");
  const auto before = Tree(p.run);
  const auto beforeRoot = Tree(p.root.path());
  const RunResult r =
      RunHeadless(p.run, {"--line", "modem", "--script", "reset.kts"}, TimeLimitSeconds);
  EXPECT_TRUE(again.host.WaitForCallsEnded(1, 10));
  uint64_t kept = 0;
  ExpectPartialFiles(p.run, before, bytes, kept);
  Figure("reset inside a Zmodem download: status %d, %.1f s, the partial file keeps %llu bytes",
         r.status, r.seconds, static_cast<unsigned long long>(kept));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(host.WasReset());
  EXPECT_TRUE(ScreenShows(p.run / "screen.txt", After));
  EXPECT_NE(again.typed.find(Typed), std::string::npos);
  ExpectNoOwnNames(p.run, before);
  p.own.ExpectWhole(p.run);
  // Outside the run directory only the host's directory and the run directory's own entries.
  std::vector<std::string> outside;
  for (const std::string& name : Tree(p.root.path()))
    if (!name.starts_with("run/")) outside.push_back(name);
  std::vector<std::string> outsideBefore;
  for (const std::string& name : beforeRoot)
    if (!name.starts_with("run/")) outsideBefore.push_back(name);
  EXPECT_EQ(outside, outsideBefore);
}

// qtx run with the words and the environment entries in dir, its messages in errors, for at
// most limitSeconds; without a keyboard, so that no message waits for a key.
RunResult RunQtx(const fs::path& dir, std::vector<std::string> words,
                 std::vector<std::string> environment, const fs::path& errors,
                 double limitSeconds) {
  words.insert(words.begin(), Executable("tools/qtx"));
  ProgramOptions options;
  options.environment = std::move(environment);
  options.errors = errors;
  options.noInput = true;
  return RunProgram(dir, std::move(words), limitSeconds, options);
}

// The transfer program, or the lrzsz it runs, killed inside a Zmodem download: the terminal
// takes the line back, and what the host sends next shows; what the user types reaches it.
// A transfer program killed outright leaves its staging directory (hidden, in the current
// directory) behind: the next run of qtx brings what arrived in, under the received name.
TEST(SoakTransferFault, TheTransferProgramKilledMidTransferGivesTheLineBack) {
  struct Case {
    const char* program;
    int signal;
    bool stagingLeft;
  };
  for (const Case c :
       {Case{"qtx", SIGKILL, true}, Case{"qtx", SIGTERM, false}, Case{"rz", SIGKILL, false}}) {
    SCOPED_TRACE(std::string(c.program) + " " + strsignal(c.signal));
    Places p;
    const std::string bytes = RandomBytes(Scaled(2, 16) * MiB, 12);
    WriteText(p.hostDir / "zdown.bin", bytes);
    // The line the host sends next starts after a line end of its own: the end of whatever the
    // terminal made of the rest of the transfer's bytes.
    ProgramHost host(SendZdown(), p.hostDir, "\r\n" + HostScreen());
    WriteText(p.run / "kill.kts", DialScript(host.DialString()) + OpenDownloads + PickZmodem +
                                      WaitForHost() + "key \"" + std::string(Typed) +
                                      "\"\nwait 1\ntext screen.txt\n");
    const auto before = Tree(p.run);
    // Once some of the file is staged, the signal; then the host's operator ends its sz.
    std::atomic<bool> killed{false};
    uint64_t stagedAtKill = 0;
    // For a kill that never came: the most that was staged, and how often the program was seen.
    uint64_t mostStaged = 0;
    int seen = 0;
    std::thread killer([&] {
      const auto until = SteadyClock::now() + std::chrono::seconds(60);
      while (SteadyClock::now() < until) {
        stagedAtKill = StagedBytes(p.run);
        const std::vector<pid_t> found = Descendants(c.program);
        mostStaged = std::max(mostStaged, stagedAtKill);
        seen += found.empty() ? 0 : 1;
        if (stagedAtKill >= 64 * 1024 && found.size() == 1) {
          ::kill(found[0], c.signal);
          killed = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      host.StopProgram();
    });
    const RunResult r =
        RunHeadless(p.run, {"--line", "modem", "--script", "kill.kts"}, TimeLimitSeconds);
    killer.join();
    const std::vector<std::string> left = Tree(p.run);
    const bool staged = std::any_of(left.begin(), left.end(),
                                    [](const std::string& n) { return n.starts_with(".qtx-"); });
    EXPECT_EQ(staged, c.stagingLeft);
    // The next run of qtx, whatever it is for (here a download on a port with no line).
    const RunResult rerun =
        RunQtx(p.run, {"3", "/S", "-ZR", ".\\"}, {}, p.root.path() / "said.txt", 30);
    EXPECT_EQ(rerun.status, 2);
    if (c.stagingLeft) {
      EXPECT_TRUE(fs::exists(p.run / "zdown.bin"));
      EXPECT_NE(ReadText(p.root.path() / "said.txt").find("received zdown.bin"), std::string::npos);
    }
    for (const std::string& name : Tree(p.run)) EXPECT_FALSE(name.starts_with(".qtx-")) << name;
    uint64_t kept = 0;
    ExpectPartialFiles(p.run, before, bytes, kept);
    Figure(
        "%s killed by %s inside a Zmodem download at %llu bytes staged: status %d, %.1f s, "
        "%llu bytes kept",
        c.program, strsignal(c.signal), static_cast<unsigned long long>(stagedAtKill), r.status,
        r.seconds, static_cast<unsigned long long>(kept));
    EXPECT_TRUE(killed) << "at most " << mostStaged << " bytes staged; " << c.program << " seen in "
                        << seen << " looks";
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ScreenShows(p.run / "screen.txt", After));
    for (int i = 0; i < 100 && host.Typed().find(Typed) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(host.Typed().find(Typed), std::string::npos) << host.Typed();
    ExpectNoOwnNames(p.run, before);
    p.own.ExpectWhole(p.run);
  }
}

// The host's sb and sz send files under names chosen to reach outside the current directory,
// the terminal's own files in other letters (the phone book among them, which would send the
// user's next call to the host's choice), and a name under which the terminal's directory
// holds a symbolic link to a file outside. Nothing outside changes, the terminal's files stay
// as they are, the link and its target too; what came under an own name is stored under
// another.
TEST(SoakTransferFault, SenderChosenNamesInBatchesStayInTheCurrentDirectory) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* pick;
  };
  for (const Case& c :
       {Case{"Ymodem", {"sb", "-f"}, PickYmodem}, Case{"Zmodem", {"sz", "-f"}, PickZmodem}}) {
    SCOPED_TRACE(c.name);
    Places p;
    // The host's files sit one folder down, so that "../" from there is the scratch root.
    const fs::path deep = p.hostDir / "deep";
    fs::create_directory(deep);
    WriteText(p.root.path() / "outside.txt", "outside");
    fs::create_symlink("../outside.txt", p.run / "LINK.BIN");
    const std::vector<std::string> names = {"kota.cfg",      "Kota.Pho", "KOTA.CAP",
                                            "phonebook.txt", "KOTA.INI", "known_hosts",
                                            "icons.kot",     "LINK.BIN", "plain.bin"};
    std::vector<std::string> argv = c.argv;
    std::string sent;
    for (const std::string& name : names) {
      WriteText(deep / name, "HOSTILE " + name);
      argv.push_back(name);
    }
    // Traversal and an absolute name, as the sender gives them whole.
    WriteText(p.hostDir / "escape.bin", "HOSTILE escape");
    argv.push_back("../escape.bin");
    const fs::path absolute = p.hostDir / "absolute.bin";
    WriteText(absolute, "HOSTILE absolute");
    argv.push_back(absolute.string());
    ProgramHost host(argv, deep, HostScreen());
    WriteText(p.run / "names.kts", DialScript(host.DialString()) + OpenDownloads + c.pick +
                                       WaitForHost() + "text screen.txt\n");
    const auto beforeRoot = Tree(p.root.path());
    const auto before = Tree(p.run);
    const RunResult r =
        RunHeadless(p.run, {"--line", "modem", "--script", "names.kts"}, TimeLimitSeconds);
    std::vector<std::string> received;
    for (const std::string& name : Tree(p.run))
      if (name != "screen.txt" &&
          !std::binary_search(beforeRoot.begin(), beforeRoot.end(), "run/" + name))
        received.push_back(name);
    std::string list;
    for (const std::string& name : received) list += " " + name;
    Figure("sender-chosen names in a %s batch (%zu sent): status %d, %.1f s, received:%s", c.name,
           names.size() + 2, r.status, r.seconds, list.c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ScreenShows(p.run / "screen.txt", After));
    // Outside the run directory: the same entries, the same bytes.
    std::vector<std::string> outside;
    for (const std::string& name : Tree(p.root.path()))
      if (!name.starts_with("run/") && name != "run") outside.push_back(name);
    std::vector<std::string> outsideBefore;
    for (const std::string& name : beforeRoot)
      if (!name.starts_with("run/") && name != "run") outsideBefore.push_back(name);
    EXPECT_EQ(outside, outsideBefore);
    EXPECT_EQ(ReadText(p.root.path() / "outside.txt"), "outside");
    EXPECT_EQ(ReadText(p.hostDir / "escape.bin"), "HOSTILE escape");
    EXPECT_EQ(ReadText(absolute), "HOSTILE absolute");
    EXPECT_TRUE(fs::is_symlink(p.run / "LINK.BIN"));
    EXPECT_EQ(fs::read_symlink(p.run / "LINK.BIN"), "../outside.txt");
    ExpectNoOwnNames(p.run, before);
    // The user's phone book among them, planted before the batch, is as it was.
    p.own.ExpectWhole(p.run);
    // Each file sent under an own name arrived, under another name.
    for (const std::string& name : names) {
      if (!IsOwnFileName(name)) continue;
      EXPECT_NE(std::find_if(
                    received.begin(), received.end(),
                    [&](const std::string& r) { return ReadText(p.run / r) == "HOSTILE " + name; }),
                received.end())
          << name;
    }
    // What was received is a plain file in the run directory holding what its sender sent.
    for (const std::string& name : received) {
      const fs::path path = p.run / name;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
      EXPECT_TRUE(ReadText(path).starts_with("HOSTILE ")) << name;
      EXPECT_EQ(name.find('/'), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::exists(p.run / "plain.bin"));
  }
}

// A line that has ended, or is not one at all (/dev/null, a file of the user's), ends every
// transfer at once instead of spinning until lrzsz gives up, and nothing is written into it.
TEST(SoakTransferFault, ALineThatGivesEndOfFileEndsTheTransferAtOnce) {
  Places p;
  WriteText(p.run / "victim.txt", "the user's");
  WriteText(p.run / "up.bin", "data");
  const char* const arguments[][2] = {{"-XR", "X.BIN"},  {"-YR", ".\\"},    {"-GR", ".\\"},
                                      {"-ZR", ".\\"},    {"-XS", "UP.BIN"}, {"-KS", "UP.BIN"},
                                      {"-YS", "UP.BIN"}, {"-ZS", "UP.BIN"}};
  for (const std::string& line : {std::string("/dev/null"), (p.run / "victim.txt").string()}) {
    double slowest = 0;
    for (const auto& [argument, name] : arguments) {
      const fs::path said = p.root.path() / "said.txt";
      const RunResult r =
          RunQtx(p.run, {"1", "/S", argument, name}, {"KOTA_COM1=" + line}, said, TimeLimitSeconds);
      slowest = std::max(slowest, r.seconds);
      EXPECT_EQ(r.status, 2) << line << " " << argument;
      EXPECT_NE(ReadText(said).find("is not a terminal device"), std::string::npos)
          << ReadText(said);
    }
    Figure("%s as the line: 8 transfers ended, the slowest in %.3f s",
           line == "/dev/null" ? "/dev/null" : "a file of the user's", slowest);
  }
  EXPECT_EQ(ReadText(p.run / "victim.txt"), "the user's");
  for (const std::string& name : Tree(p.run)) EXPECT_FALSE(name.starts_with(".qtx-")) << name;
  p.own.ExpectWhole(p.run);
}

}  // namespace
}  // namespace kota::soak
