#include "platform/lines/ExecLink.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/lines/Programs.h"
#include "platform/lines/PtyChild.h"

namespace kota::platform {

namespace {

constexpr int StatusPollMilliseconds = 10;

// TERM=, naming the screen's type as terminfo spells it.
std::string TermEntry() {
  std::string entry = "TERM=";
  for (const char c : HostTerminalType) {
    entry.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return entry;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string EndText(int status) {
  if (status < 0) return "PROGRAM ENDED";
  return "PROGRAM ENDED (STATUS " + std::to_string(status) + ")";
}

}  // namespace

ExecLink::ExecLink(std::vector<std::string> words, Bus* bus) : QueuedLink(bus) {
  // A link that could not be set up is Finished already, and Start leaves it so.
  if (Finished()) reason_ = "PROGRAM CANNOT RUN";
  Start([this, words = std::move(words)]() mutable { Run(std::move(words)); });
}

ExecLink::~ExecLink() {
  Join();
}

std::string ExecLink::Reason() const {
  // Until the call has failed or ended the thread may still write it.
  const State state = CurrentState();
  if (state == State::Connecting || state == State::Connected) return {};
  return reason_;
}

void ExecLink::Fail(std::string reason) {
  reason_ = std::move(reason);
  SetState(State::Unreachable);
  Finish();
}

void ExecLink::Run(std::vector<std::string> words) {
  const std::optional<std::string> path = FindProgram(words.front(), ProgramSearchPath());
  if (!path || !IsExecutableFile(*path)) return Fail("PROGRAM NOT FOUND");
  std::vector<char*> argv = ArgumentPointers(words);
  std::vector<std::string> environment = ProgramEnvironment(TermEntry());
  std::vector<char*> envp = ArgumentPointers(environment);
  // The far end gets the bytes as they are: no echo, no line editing, no signals from keys, no
  // CR LF made of a line feed.
  termios settings{};
  cfmakeraw(&settings);
  settings.c_cflag |= CREAD | CLOCAL;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  {
    PtyChild child;
    if (!child.Start(path->c_str(), argv.data(), envp.data(), HostRows, HostColumns, &settings)) {
      return Fail("PROGRAM CANNOT RUN");
    }
    SetState(State::Connected);
    Announce();
    if (Serve(child.Master(), child)) {
      for (int waited = 0; !child.Ended() && waited < StatusWaitMilliseconds;
           waited += StatusPollMilliseconds) {
        poll(nullptr, 0, StatusPollMilliseconds);
      }
      reason_ = EndText(child.Ended() ? child.Status() : -1);
      SetState(State::Closed);
      Announce();
    }
    // Leaving: the terminal closes, which hangs up a program still running, and the child is
    // killed if it does not end in time.
  }
  if (CurrentState() != State::Closed) {
    reason_ = "HUNG UP";
    SetState(State::Closed);
  }
  Finish();
}

bool ExecLink::Serve(int master, PtyChild& child) {
  bool gone = false;     // the terminal has closed: the program and all it started are done
  bool drained = false;  // the last read found nothing waiting
  while (!Stopped()) {
    bool progress = false;

    const std::span<uint8_t> room = received_.WriteSpan();
    if (!room.empty()) {
      const ssize_t n = read(master, room.data(), std::min(room.size(), Chunk));
      drained = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      if (n > 0) {
        received_.Commit(static_cast<size_t>(n));
        Announce();
        progress = true;
      } else if (n == 0 || (!drained && errno != EINTR)) {
        gone = true;  // EIO: nothing holds the program's side of the terminal any more
      }
    }
    if (gone) return true;

    const std::span<const uint8_t> pending = toSend_.ReadSpan();
    if (!pending.empty()) {
      const ssize_t n = write(master, pending.data(), pending.size());
      if (n > 0) {
        toSend_.Consume(static_cast<size_t>(n));
        progress = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        toSend_.Discard();
      }
    }
    if (progress) continue;
    // The program has ended and everything it wrote has been read (what it left running on
    // the terminal goes with the hang-up).
    if (drained && child.Ended()) return true;

    const bool blockedOnRoom = received_.Room() == 0;
    if (blockedOnRoom && WaitForRoom()) continue;
    short events = 0;
    if (!blockedOnRoom) events |= POLLIN;
    if (!toSend_.Empty()) events |= POLLOUT;
    if (!Sleep(master, events, blockedOnRoom)) return true;
  }
  return false;
}

}  // namespace kota::platform
