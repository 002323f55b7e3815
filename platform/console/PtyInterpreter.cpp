#include "platform/console/PtyInterpreter.h"

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/base/Ascii.h"
#include "platform/console/ChildConsole.h"
#include "platform/console/LineBridge.h"
#include "platform/console/OutputWatcher.h"
#include "platform/lines/PtyChild.h"
#include "platform/machine/Machine.h"

namespace kota::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Output is read in chunks; a child that prints without pause still lets the machine poll
// after this many chunks.
inline constexpr size_t ReadChunkBytes = 4096;
inline constexpr int ChunksPerPoll = 16;
// After the child has ended, what it printed last is read in at most this many rounds.
inline constexpr int DrainPolls = 4;
// While the machine is quiet the loop waits this long for the child's output, so a child that
// sits waiting for a key costs almost nothing.
inline constexpr int QuietWaitMilliseconds = 1;
inline constexpr int CarryingPassesPerLook = 16;
inline constexpr const char* DefaultShell = "/bin/sh";
inline constexpr const char* ConsoleTerm = "TERM=xterm";

double SecondsSince(SteadyClock::time_point since) {
  return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

// Reads what the child printed into the console; false when nothing was there. hungUp is set
// when the child's side of the terminal has closed.
bool ReadOutput(int master, ChildConsole& console, bool& hungUp) {
  std::array<char, ReadChunkBytes> buffer;
  bool any = false;
  for (int chunk = 0; chunk < ChunksPerPoll && !hungUp; ++chunk) {
    const ssize_t got = read(master, buffer.data(), buffer.size());
    if (got > 0) {
      console.Write(buffer.data(), static_cast<size_t>(got));
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) hungUp = true;
    break;
  }
  return any;
}

void WriteInput(int master, ChildConsole& console, bool hungUp) {
  if (console.PendingSize() == 0) return;
  if (hungUp) {
    console.Consume(console.PendingSize());
    return;
  }
  const ssize_t put = write(master, console.Pending(), console.PendingSize());
  if (put > 0) console.Consume(static_cast<size_t>(put));
}

// Waits for the child's output or for its side of a bridge. A line's own arrivals are not
// waited for: the wait is short, and the bridges are pumped after it.
void WaitForOutput(int master, bool hungUp, const std::vector<std::unique_ptr<LineBridge>>& bridges,
                   int milliseconds) {
  if (milliseconds <= 0) return;
  std::array<pollfd, 1 + ComPorts> fds{};
  size_t count = 0;
  if (!hungUp) fds[count++] = {master, POLLIN, 0};
  for (const auto& bridge : bridges) fds[count++] = {bridge->Fd(), bridge->Events(), 0};
  poll(fds.data(), count, milliseconds);
}

std::string LowerCase(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::string UserInterpreter() {
  for (const char* variable : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  const passwd* user = getpwuid(getuid());
  if (user != nullptr && user->pw_shell != nullptr && *user->pw_shell != '\0')
    return user->pw_shell;
  return DefaultShell;
}

std::optional<std::string> TransferProgram(std::string_view exe, std::string_view searchPath) {
  if (const char* chosen = std::getenv(TransferProgramVariable); chosen != nullptr && *chosen) {
    return FindProgram(chosen, searchPath);
  }
  const size_t cut = exe.rfind('/');
  if (cut != std::string_view::npos) {
    const std::string directory(exe.substr(0, cut + 1));
    for (const char* relative : {"qtx", "../tools/qtx"}) {
      const std::string candidate = directory + relative;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return FindProgram("qtx", searchPath);
}

int PtyInterpreter::Run(std::optional<std::string_view> commandLine) {
  Record(commandLine);
  std::vector<std::string> words;
  if (commandLine) {
    words = SplitCommandLine(*commandLine);
  } else {
    words.push_back(UserInterpreter());
  }
  return RunWords(std::move(words));
}

int PtyInterpreter::RunProgram(std::span<const std::string> words) {
  Record(words);
  return RunWords(std::vector<std::string>(words.begin(), words.end()));
}

int PtyInterpreter::RunWords(std::vector<std::string> words) {
  if (machine_ == nullptr) return -1;
  Machine& machine = *machine_;
  machine.bus.Boundary();
  if (words.empty()) return -1;
  const std::string_view searchPath = ProgramSearchPath();
  std::optional<std::string> program;
  if (platform::SameLetters(words[0], TransferProgramName)) {
    char exe[4096];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    program = TransferProgram(std::string_view(exe, length > 0 ? static_cast<size_t>(length) : 0),
                              searchPath);
  } else {
    program = FindProgram(words[0], searchPath);
    if (!program) program = FindProgram(LowerCase(words[0]), searchPath);
  }
  if (!program) return -1;
  std::vector<char*> argv = ArgumentPointers(words);
  std::vector<std::string> environment = ProgramEnvironment(ConsoleTerm);
  // Every port closed with its line up is lent to the child.
  std::vector<std::unique_ptr<LineBridge>> bridges;
  for (int com = 1; com <= ComPorts; ++com) {
    if (!machine.cpu.PortClosedWithLineUp(com)) continue;
    auto bridge = std::make_unique<LineBridge>(machine.cpu, com);
    if (!bridge->Valid()) continue;
    environment.push_back(bridge->LineEnvironment());
    bridges.push_back(std::move(bridge));
  }
  std::vector<char*> envp = ArgumentPointers(environment);

  ChildConsole console(machine.speaker);
  console.Seed(machine.display.Text());
  PtyChild child;
  if (!child.Start(program->c_str(), argv.data(), envp.data(), ConsoleRows, ConsoleColumns))
    return -1;

  const int master = child.Master();
  OutputWatcher watcher(machine.bus, master);
  bool hungUp = false;
  bool settling = false;
  SteadyClock::time_point lastEvent{}, settleStart{};
  int carryingPasses = 0;
  for (;;) {
    bool carried = false;
    for (auto& bridge : bridges) carried |= bridge->Pump();
    if (carried) {
      // A transfer under way: the console, the keys and the child's end are looked at on
      // every CarryingPassesPerLook-th pass only, so the line's bytes are not held up.
      machine.bus.Activity();
      if (++carryingPasses < CarryingPassesPerLook) continue;
      carryingPasses = 0;
    }
    bool progressed = ReadOutput(master, console, hungUp);
    if (!hungUp) watcher.Rearm();
    if (console.CopyInto(machine.display.Text())) machine.display.Touch();
    if (child.Ended()) break;

    if (settling) {
      machine.bus.Boundary();
      if (progressed) lastEvent = SteadyClock::now();
      const double silent = SecondsSince(lastEvent), settled = SecondsSince(settleStart);
      if (silent < options_.settleSeconds && settled < options_.settleLimitSeconds) {
        const double left =
            std::min(options_.settleSeconds - silent, options_.settleLimitSeconds - settled);
        if (!carried)
          WaitForOutput(master, hungUp, bridges, std::max(1, static_cast<int>(left * 1000.0)));
        WriteInput(master, console, hungUp);
        continue;
      }
      settling = false;
    }

    while (const std::optional<Key> key = machine.keyboard.ReadKey()) {
      console.Key(*key);
      progressed = true;
    }
    WriteInput(master, console, hungUp);

    if (progressed) {
      if (options_.settleSeconds > 0) {
        settling = true;
        lastEvent = settleStart = SteadyClock::now();
      }
    } else if (machine.Quiet() && !carried) {
      WaitForOutput(master, hungUp, bridges, QuietWaitMilliseconds);
    }
  }

  // What the child printed last may still be in the terminal (a little: something it left
  // running may go on printing for ever).
  for (int i = 0; i < DrainPolls && !hungUp && ReadOutput(master, console, hungUp); ++i) {
  }
  if (console.CopyInto(machine.display.Text())) machine.display.Touch();
  // The lines go back to their ports, with what the child left unread.
  for (auto& bridge : bridges) bridge->Finish();
  machine.bus.Boundary();
  return child.Status();
}

}  // namespace kota::platform
