#include "platform/console/PtyInterpreter.h"

#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/base/Ascii.h"
#include "platform/base/ScopeExit.h"
#include "platform/console/ChildConsole.h"
#include "platform/console/LineBridge.h"
#include "platform/console/OutputWatcher.h"
#include "platform/console/ProgramState.h"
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
// While the machine waits for a child to settle, the child's processes are looked at again
// after each quiet wait, the wait doubling from the first up to the longest, so that a child at
// work costs little and one that has just fallen silent is seen at once.
inline constexpr int FirstSettleWaitMilliseconds = 1;
inline constexpr int LongestSettleWaitMilliseconds = 16;
inline constexpr const char* DefaultShell = "/bin/sh";
inline constexpr const char* ConsoleTerm = "TERM=xterm";

double SecondsSince(SteadyClock::time_point since) {
  return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

// Whether an environment entry (NAME=value) names a line's device, whose inherited value would
// send the program to another device than the line it was lent (an inherited KOTA_COM1=/dev/null,
// say).
bool LineVariable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (int com = 1; com <= ComPorts; ++com) {
    if (name == LineBridge::LineVariable(com)) return true;
  }
  return false;
}

// The environment of the child: a program's, with the console's terminal type, and with the
// lines' devices the terminal's own: the device of each line lent to it (lines: one NAME=value
// entry each), none inherited. The console's size the program learns from its terminal.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& lines) {
  std::vector<std::string> environment = ProgramEnvironment(ConsoleTerm);
  std::erase_if(environment, [](const std::string& e) { return LineVariable(e); });
  environment.insert(environment.end(), lines.begin(), lines.end());
  return environment;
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

// Waits for the child's output, for its side of a bridge, for its end (endFd) or for a wake-up
// of the machine (wakeFd, written when a line has received something); -1 leaves either out.
void WaitForOutput(int master, bool hungUp, const std::vector<std::unique_ptr<LineBridge>>& bridges,
                   int endFd, int wakeFd, int milliseconds) {
  if (milliseconds <= 0) return;
  std::array<pollfd, 3 + ComPorts> fds{};
  size_t count = 0;
  if (!hungUp) fds[count++] = {master, POLLIN, 0};
  for (const auto& bridge : bridges) fds[count++] = {bridge->Fd(), bridge->Events(), 0};
  fds[count++] = {endFd, POLLIN, 0};
  const size_t wake = count;
  fds[count++] = {wakeFd, POLLIN, 0};
  poll(fds.data(), count, milliseconds);
  if (fds[wake].revents & POLLIN) {
    uint64_t value = 0;
    ssize_t ignored = read(wakeFd, &value, sizeof value);
    (void)ignored;
  }
}

// Whether the child's output has all been read: nothing waits in its terminal.
bool OutputRead(int master, bool hungUp) {
  if (hungUp) return true;
  pollfd output{master, POLLIN, 0};
  return poll(&output, 1, 0) <= 0 || !(output.revents & POLLIN);
}

// What the output watcher looks at: the child's console until it has hung up, the child's end,
// and each lent line for what would move on it.
size_t WatchSet(const PtyChild& child, bool hungUp,
                const std::vector<std::unique_ptr<LineBridge>>& bridges,
                std::array<pollfd, OutputWatcher::MaxWatched>& set) {
  size_t count = 0;
  if (!hungUp) set[count++] = {child.Master(), POLLIN, 0};
  set[count++] = {child.EndFd(), POLLIN, 0};
  for (const auto& bridge : bridges) {
    if (count < set.size()) set[count++] = {bridge->Fd(), bridge->WakeEvents(), 0};
  }
  return count;
}

// Whether the child has settled, looked at as seldom as will do: the answer holds until
// something happens (output, input, a line's bytes), and while it is no the child's processes
// are looked at after waits that grow while nothing happens.
class SettleWatch {
 public:
  SettleWatch(PtyChild& child, double limitSeconds)
      : child_(child), state_(child.Pid(), child.ConsolePath()), limitSeconds_(limitSeconds) {
    Unsettle();
  }

  // Something happened: the child may be at work again. It is looked at once nothing more
  // has happened for the first wait, so a child that is answering (a transfer's turn on the
  // line) is not held up by looks.
  void Unsettle() {
    settled_ = false;
    waitMilliseconds_ = FirstSettleWaitMilliseconds;
    lastLook_ = SteadyClock::now();
  }
  // A lent line moved bytes: the child is at work, and is not stuck.
  void Carried() {
    Unsettle();
    unsettledSince_ = SteadyClock::now();
  }
  // The machine has polled (the child settled, or stuck).
  void Polled() { unsettledSince_ = SteadyClock::now(); }

  // Whether the child has settled (cached until Unsettle). Looks at its processes when the
  // current wait has passed; otherwise, or when they are at work, waits a little for them.
  bool Settled(int master, bool hungUp, const ChildConsole& console,
               const std::vector<std::unique_ptr<LineBridge>>& bridges, int wakeFd) {
    if (settled_) return true;
    const double since =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - lastLook_).count();
    if (since < waitMilliseconds_) {
      WaitForOutput(master, hungUp, bridges, child_.EndFd(), wakeFd,
                    std::max(1, static_cast<int>(waitMilliseconds_ - since)));
      return false;
    }
    settled_ = LookAtChild(master, hungUp, console);
    lastLook_ = SteadyClock::now();
    waitMilliseconds_ = std::clamp(waitMilliseconds_ * 2, FirstSettleWaitMilliseconds,
                                   LongestSettleWaitMilliseconds);
    return settled_;
  }

  // The child has neither settled nor moved a line's bytes for the limit: the machine looks
  // all the same.
  bool Stuck() const { return SecondsSince(unsettledSince_) >= limitSeconds_; }

 private:
  // Every process waits for input, then nothing is left to read or to be read, then the
  // processes are where they were: none of them ran in between.
  bool LookAtChild(int master, bool hungUp, const ChildConsole& console) {
    const ProgramState::Look before = state_.LookNow();
    if (!before.waiting) return false;
    if (console.PendingSize() != 0 || child_.InputWaiting() || !OutputRead(master, hungUp))
      return false;
    const ProgramState::Look after = state_.LookNow();
    return after.waiting && after.fingerprint == before.fingerprint;
  }

  PtyChild& child_;
  ProgramState state_;
  double limitSeconds_;
  bool settled_ = false;
  int waitMilliseconds_ = 0;
  SteadyClock::time_point lastLook_{};
  SteadyClock::time_point unsettledSince_ = SteadyClock::now();
};

// The machine's inputs are polled with the child's output left unread for as many polls as it
// takes to be quiet, so that a frontend can be idle beside a child that never settles. Keys
// taken go to the child.
void PollWithoutOutput(Machine& machine, ChildConsole& console) {
  for (uint32_t poll = 0; poll <= Bus::QuietPolls; ++poll) {
    if (const std::optional<Key> key = machine.keyboard.ReadKey()) {
      console.Key(*key);
      return;
    }
  }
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

PtyInterpreter::PtyInterpreter(PtyInterpreter&& other) noexcept
    : CommandInterpreter(std::move(other)),
      options_(other.options_),
      machine_(other.machine_),
      wakeFd_(std::exchange(other.wakeFd_, -1)) {}

PtyInterpreter& PtyInterpreter::operator=(PtyInterpreter&& other) noexcept {
  if (this != &other) {
    CommandInterpreter::operator=(std::move(other));
    options_ = other.options_;
    machine_ = other.machine_;
    std::swap(wakeFd_, other.wakeFd_);
  }
  return *this;
}

PtyInterpreter::~PtyInterpreter() {
  if (wakeFd_ >= 0) close(wakeFd_);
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
  // Every port closed with its line up is lent to the child.
  std::vector<std::unique_ptr<LineBridge>> bridges;
  std::vector<std::string> lineEntries;
  for (int com = 1; com <= ComPorts; ++com) {
    if (!machine.cpu.PortClosedWithLineUp(com)) continue;
    auto bridge = std::make_unique<LineBridge>(machine.cpu, com);
    if (!bridge->Valid()) continue;
    lineEntries.push_back(bridge->LineEnvironment());
    bridges.push_back(std::move(bridge));
  }
  std::vector<std::string> environment = ChildEnvironment(lineEntries);
  std::vector<char*> envp = ArgumentPointers(environment);

  ChildConsole console(machine.speaker);
  console.Seed(machine.display.Text());
  PtyChild child;
  if (!child.Start(program->c_str(), argv.data(), envp.data(), ConsoleRows, ConsoleColumns))
    return -1;

  const RunningProgram running(*this);
  const int master = child.Master();
  bool hungUp = false;
  std::array<pollfd, OutputWatcher::MaxWatched> watchSet{};
  OutputWatcher watcher(machine.bus,
                        std::span(watchSet.data(), WatchSet(child, hungUp, bridges, watchSet)));
  if (options_.pollWhenSettled && wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const bool waitForSettle = options_.pollWhenSettled && wakeFd_ >= 0;
  if (waitForSettle) machine.SetWakeDescriptor(wakeFd_);
  const ScopeExit noWake([&] {
    if (waitForSettle) machine.SetWakeDescriptor(-1);
  });
  SettleWatch settle(child, options_.settleLimitSeconds);
  int carryingPasses = 0;
  for (;;) {
    bool carried = false;
    for (auto& bridge : bridges) carried |= bridge->Pump();
    if (carried) {
      settle.Carried();
      // A transfer under way: the console, the keys and the child's end are looked at on
      // every CarryingPassesPerLook-th pass only, so the line's bytes are not held up.
      machine.bus.Activity();
      if (++carryingPasses < CarryingPassesPerLook) continue;
      carryingPasses = 0;
    }
    bool progressed = ReadOutput(master, console, hungUp);
    watcher.Rearm(std::span(watchSet.data(), WatchSet(child, hungUp, bridges, watchSet)));
    if (console.CopyInto(machine.display.Text())) machine.display.Touch();
    if (child.Ended()) break;

    if (waitForSettle) {
      // The machine polls only once the child has settled; until then its output is read, its
      // input written and the lines carried as fast as they come.
      WriteInput(master, console, hungUp);
      machine.bus.Boundary();
      const bool busy = progressed || carried || console.PendingSize() != 0;
      if (busy) settle.Unsettle();
      if (busy || !settle.Settled(master, hungUp, console, bridges, wakeFd_)) {
        if (settle.Stuck()) {
          PollWithoutOutput(machine, console);
          settle.Polled();
        }
        continue;
      }
      settle.Polled();
    }

    bool keys = false;
    while (const std::optional<Key> key = machine.keyboard.ReadKey()) {
      console.Key(*key);
      keys = true;
    }
    if (keys) settle.Unsettle();
    WriteInput(master, console, hungUp);

    if (!progressed && !keys && machine.Quiet() && !carried) {
      WaitForOutput(master, hungUp, bridges, child.EndFd(), -1, QuietWaitMilliseconds);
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
