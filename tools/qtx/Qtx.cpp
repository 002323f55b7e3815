#include "tools/qtx/Qtx.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "app/StandardOptions.h"
#include "core/HostBytes.h"
#include "platform/base/Ascii.h"

namespace kota::qtx {
namespace {

struct ArgumentForm {
  std::string_view letters;
  Direction direction;
  Protocol protocol;
  bool takesName;  // false: followed by the current directory
};

// The arguments the terminal passes. There is no receive argument of its own for Xmodem 1k
// (lrzsz's rx takes both block sizes) and no send argument for Ymodem G (sb streams when the
// receiver asks for it).
constexpr std::array<ArgumentForm, 8> Forms = {{
    {"-XR", Direction::Receive, Protocol::Xmodem, true},
    {"-YR", Direction::Receive, Protocol::Ymodem, false},
    {"-GR", Direction::Receive, Protocol::YmodemG, false},
    {"-ZR", Direction::Receive, Protocol::Zmodem, false},
    {"-XS", Direction::Send, Protocol::Xmodem, true},
    {"-KS", Direction::Send, Protocol::Xmodem1k, true},
    {"-YS", Direction::Send, Protocol::Ymodem, true},
    {"-ZS", Direction::Send, Protocol::Zmodem, true},
}};

// The longest file name the system takes, as one part of a path and as a whole path (without
// its ending byte). Longer ones are refused before lrzsz sees them.
constexpr size_t LongestNamePart = NAME_MAX;
constexpr size_t LongestPath = PATH_MAX - 1;
// The files an ambiguous send name matches that are named in the message.
constexpr size_t AmbiguousNamesShown = 4;
// After a failure or a file stored under another name, the messages stay on the screen this
// long, or until a key.
constexpr int MessageHoldMilliseconds = 3000;
// Bytes carried between the line and lrzsz at once, and the longest wait for either.
constexpr size_t RelayChunkBytes = 65536;
constexpr int RelayWaitMilliseconds = 10;
// How long lrzsz has to end once its end of the line is shut, before it is killed.
constexpr int StopGraceMilliseconds = 2000;

constexpr char Program[] = "qtx";
constexpr char Usage[] =
    "usage: qtx PORT /S [/F] [/Z] -XR NAME | -YR .\\ | -GR .\\ | -ZR .\\\n"
    "       qtx PORT /S [/F] [/Z] -XS NAME | -KS NAME | -YS NAME | -ZS NAME\n"
    "       qtx --help | --version\n"
    "The line of COM PORT is the terminal device that KOTA_COM<PORT> names.\n";

// True when name is no longer than a file name can be, each of its parts ('/' or '\\' between
// them) and the whole.
bool FitsFileName(std::string_view name) {
  if (name.size() > LongestPath) return false;
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (end - start > LongestNamePart) return false;
    start = end + 1;
  }
  return true;
}

std::optional<int> PortNumber(std::string_view word) {
  if (word.size() != 1 || word[0] < '0' + FirstPort || word[0] > '0' + LastPort) return {};
  return word[0] - '0';
}

std::string LineOfPort(int port) {
  return std::string(LinePrefix) + std::to_string(port);
}

// Opens the line and puts it in raw mode; with flow control, RTS/CTS handshake on.
int OpenLine(const Request& request, std::string& error) {
  const std::string variable = LineOfPort(request.port);
  const char* path = std::getenv(variable.c_str());
  if (path == nullptr || *path == '\0') {
    error = "no line for COM" + std::to_string(request.port) + " (" + variable + " is not set)";
    return -1;
  }
  // Without waiting: a serial port waits for the carrier on open, a named pipe for a writer.
  const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::string(path) + ": " + std::strerror(errno);
    return -1;
  }
  // A line is a terminal device. Anything else would take the protocol's frames as a file
  // does, or end at once, as /dev/null does.
  termios settings{};
  if (tcgetattr(fd, &settings) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = std::string(path) + " (" + variable + ") is not a terminal device";
    close(fd);
    return -1;
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (request.flowControl) {
    settings.c_cflag |= CRTSCTS;
  } else {
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  }
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
  return fd;
}

// Writes all of bytes to fd, waiting while it is full; false when fd has gone.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put > 0) {
      bytes += put, size -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, RelayWaitMilliseconds);
      continue;
    }
    return false;
  }
  return true;
}

// A signal that asks this program to stop (SIGTERM, SIGHUP, SIGINT), once one has come.
volatile sig_atomic_t StopSignal = 0;

void NoteStopSignal(int signal) {
  StopSignal = signal;
}

// Carries bytes between the line and lrzsz's end until lrzsz has ended, then passes on
// everything it wrote. lrzsz flushes its terminal's queues as it ends, which would throw away
// its last answer before the far end has it, so it never gets the line's terminal itself: it
// talks through a socket pair and this program alone writes to the line.
void Relay(int line, int program, pid_t pid, int& status, bool& hungUp) {
  std::vector<char> buffer(RelayChunkBytes);
  fcntl(program, F_SETFL, fcntl(program, F_GETFL) | O_NONBLOCK);
  bool ended = false, stopped = false, killed = false;
  std::chrono::steady_clock::time_point stoppedAt;
  while (!ended) {
    // The line hung up (the call is gone) or this program is asked to stop: lrzsz is stopped
    // too, rather than left to wait out its timeouts. Its end of the line is shut, so that it
    // ends at its next read or write; a signal would end it from its handler, which can come
    // in the middle of a write of the received file and write that piece twice. On a line that
    // is still there, the far end is asked to give up, as lrzsz would have asked it.
    if ((hungUp || StopSignal != 0) && !stopped) {
      if (!hungUp) WriteAll(line, CancelTransfer.data(), CancelTransfer.size());
      shutdown(program, SHUT_RDWR);
      stopped = true;
      stoppedAt = std::chrono::steady_clock::now();
    }
    if (stopped && !killed &&
        std::chrono::steady_clock::now() - stoppedAt >
            std::chrono::milliseconds(StopGraceMilliseconds)) {
      kill(pid, SIGKILL);
      killed = true;
    }
    pollfd fds[2] = {{hungUp ? -1 : line, POLLIN, 0}, {stopped ? -1 : program, POLLIN, 0}};
    poll(fds, 2, RelayWaitMilliseconds);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = read(line, buffer.data(), buffer.size());
      if (got > 0) {
        WriteAll(program, buffer.data(), static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN) ||
                 (fds[0].revents & (POLLHUP | POLLERR))) {
        // The line has ended (end of file, a read that fails, a hang-up): nothing more can
        // come, so waiting on it would only spin until lrzsz gives up.
        hungUp = true;
      }
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t got = read(program, buffer.data(), buffer.size());
      if (got > 0) WriteAll(line, buffer.data(), static_cast<size_t>(got));
    }
    int s = 0;
    const pid_t done = waitpid(pid, &s, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      ended = true;
      status = done != pid      ? -1
               : WIFEXITED(s)   ? WEXITSTATUS(s)
               : WIFSIGNALED(s) ? 128 + WTERMSIG(s)
                                : -1;
    }
  }
  ssize_t got;
  while ((got = read(program, buffer.data(), buffer.size())) > 0)
    WriteAll(line, buffer.data(), static_cast<size_t>(got));
  // The line's terminal holds what was written until the far end has taken it.
  tcdrain(line);
}

// Runs plan on the line, in directory (for a receive); its error output stays the console,
// where lrzsz reports its progress.
int RunLrzsz(const Plan& plan, int line, const std::string& directory, bool& hungUp) {
  std::vector<char*> argv;
  std::vector<std::string> words = plan.argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (pid == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    if (dup2(ends[1], STDIN_FILENO) < 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(126);
    execvp(argv[0], argv.data());
    const char* message = "qtx: lrzsz could not be started\r\n";
    ssize_t ignored = write(STDERR_FILENO, message, std::strlen(message));
    (void)ignored;
    _exit(127);
  }
  close(ends[1]);
  int status = -1;
  Relay(line, ends[0], pid, status, hungUp);
  close(ends[0]);
  return status;
}

// A line on the text screen, where a line ends with a carriage return and a line feed.
void SayLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

void Say(std::string_view text) {
  SayLine(std::string(Program) + ": " + std::string(text));
}

// A message about a failure, or about a file stored under another name, stays readable before
// the terminal's screen comes back: until a key (any key, without Enter) or for a few seconds.
void HoldMessages() {
  if (!isatty(STDIN_FILENO)) return;
  termios saved{};
  const bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios keys = saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  pollfd key{STDIN_FILENO, POLLIN, 0};
  poll(&key, 1, MessageHoldMilliseconds);
  if (raw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

// Says which files an upload's name matches when it matches more than one.
void SayAmbiguous(const std::string& name, const std::vector<std::string>& found) {
  // The terminal sends the name in capitals, so which of these the user meant is unknown.
  std::string names;
  for (size_t i = 0; i < found.size() && i < AmbiguousNamesShown; ++i)
    names += (i == 0 ? "" : ", ") + found[i];
  if (found.size() > AmbiguousNamesShown)
    names += " and " + std::to_string(found.size() - AmbiguousNamesShown) + " more";
  Say(name + " is the name of " + std::to_string(found.size()) +
      " files in different letters: " + names);
  Say("nothing is sent; give the file to send a name of its own");
}

// The file the lrzsz program of a request is given: for a send the file found (see
// FindSendFiles), for an Xmodem receive the name it is received under, for a batch an empty
// one. Nothing, with the reason said, when there is none.
std::optional<std::string> FileOfRequest(const Request& request) {
  if (request.direction == Direction::Send) {
    std::vector<std::string> found = FindSendFiles(request.name);
    if (found.size() == 1) return std::move(found[0]);
    if (found.empty()) {
      Say(request.name + ": no such file");
    } else {
      SayAmbiguous(request.name, found);
    }
    return {};
  }
  if (request.protocol != Protocol::Xmodem && request.protocol != Protocol::Xmodem1k)
    return std::string();
  std::optional<std::string> name = ReceivedName(request.name);
  if (!name) Say(request.name + ": not a name a received file may have");
  return name;
}

}  // namespace

ParseResult ParseCommandLine(std::span<const std::string> words) {
  ParseResult result;
  size_t at = 0;
  auto next = [&]() -> std::optional<std::string_view> {
    if (at == words.size()) return {};
    return std::string_view(words[at++]);
  };
  Request request;
  const auto port = next();
  if (!port || !PortNumber(*port)) {
    result.error = "the first word must be the port number, 1 to 4";
    return result;
  }
  request.port = *PortNumber(*port);
  if (next() != std::optional<std::string_view>("/S")) {
    result.error = "the port number must be followed by /S";
    return result;
  }
  auto word = next();
  if (word == "/F") request.flowControl = true, word = next();
  if (word == "/Z") request.sound = true, word = next();
  const auto form = std::find_if(Forms.begin(), Forms.end(),
                                 [&](const ArgumentForm& f) { return word && f.letters == *word; });
  if (form == Forms.end()) {
    result.error = "expected one of -XR -YR -GR -ZR -XS -KS -YS -ZS";
    return result;
  }
  request.direction = form->direction;
  request.protocol = form->protocol;
  const auto name = next();
  if (!name || name->empty()) {
    result.error = std::string(form->letters) + " must be followed by " +
                   (form->takesName ? "a file name" : ".\\");
    return result;
  }
  if (!form->takesName && *name != CurrentDirectory) {
    result.error = std::string(form->letters) + " must be followed by .\\";
    return result;
  }
  if (at != words.size()) {
    result.error = "nothing may follow the file name (a name is one word)";
    return result;
  }
  if (!FitsFileName(*name)) {
    result.error = "the file name is longer than a file name can be (" +
                   std::to_string(LongestNamePart) + " characters, " + std::to_string(LongestPath) +
                   " with its folders)";
    return result;
  }
  if (form->takesName) request.name = *name;
  result.request = request;
  return result;
}

Plan PlanFor(const Request& request, std::string_view file) {
  // A name that starts with '-' would be read as an option: it goes as a path.
  const std::string f = file.starts_with('-') ? "./" + std::string(file) : std::string(file);
  if (request.direction == Direction::Receive) {
    // Restricted twice: no absolute names, no "..", no directories, no names with a leading
    // dot. Batches run in a staging directory of their own, so "rename" only parts two files
    // of one batch that share a name.
    switch (request.protocol) {
      case Protocol::Xmodem:
      case Protocol::Xmodem1k:
        return {{"rx", "-c", "-R", "-R", f}};
      case Protocol::Ymodem:
      case Protocol::YmodemG:
        // lrzsz's rb never asks for streaming: Ymodem G is received as Ymodem.
        return {{"rb", "-R", "-R", "-E"}};
      case Protocol::Zmodem:
        return {{"rz", "-R", "-R", "-E"}};
    }
  }
  switch (request.protocol) {
    case Protocol::Xmodem:
      // The CRC or the checksum, as the receiver asks.
      return {{"sx", f}};
    case Protocol::Xmodem1k:
      return {{"sx", "-k", f}};
    case Protocol::Ymodem:
    case Protocol::YmodemG:
      // Streams (Ymodem G) when the receiver asks for it.
      return {{"sb", "-k", f}};
    case Protocol::Zmodem:
      break;
  }
  return {{"sz", f}};
}

std::vector<std::string> FindSendFiles(std::string_view name) {
  auto regular = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  };
  // The regular files of path's directory whose names match its last part in any letters; the
  // path itself when the directory cannot be listed.
  auto matching = [&](const std::string& path) {
    const size_t cut = path.rfind('/');
    const std::string directory = cut == std::string::npos ? "." : path.substr(0, cut + 1);
    const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
    std::vector<std::string> found;
    for (const std::string& e : DirectoryEntries(directory)) {
      const std::string candidate = cut == std::string::npos ? e : directory + e;
      if (platform::SameLetters(e, last) && regular(candidate)) found.push_back(candidate);
    }
    if (found.empty() && regular(path)) found.push_back(path);
    return found;
  };
  std::string path(name);
  if (path.empty()) return {};
  std::vector<std::string> found = matching(path);
  if (found.empty() && path.find('/') == std::string::npos &&
      path.find('\\') != std::string::npos) {
    std::replace(path.begin(), path.end(), '\\', '/');
    found = matching(path);
  }
  return found;
}

int Run(std::span<const std::string> words) {
  // The terminal's command line starts with the port, so only a first word can be one of these.
  if (!words.empty()) {
    if (const app::Request asked = app::StandardOption(words[0]); asked != app::Request::Run)
      return app::Answer(asked, Program, Usage);
  }
  const ParseResult parsed = ParseCommandLine(words);
  if (!parsed.request) {
    Say(parsed.error);
    // The usage line by line, each ended for the text screen.
    for (std::string_view rest = Usage; !rest.empty();) {
      const size_t end = rest.find('\n');
      SayLine(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    HoldMessages();
    return app::ExitBadUsage;
  }
  const Request& request = *parsed.request;
  // What a transfer killed outright left comes in first, whatever this run is for; the
  // messages are held on the screen when the run ends.
  std::vector<std::string> messages;
  bool mustRead = RecoverStaleStaging(".", messages) > 0;
  for (const std::string& m : messages) Say(m);
  const std::optional<std::string> file = FileOfRequest(request);
  if (!file) {
    HoldMessages();
    return 2;
  }

  std::string error;
  const int line = OpenLine(request, error);
  if (line < 0) {
    Say(error);
    HoldMessages();
    return 2;
  }
  // A receive lands in a staging directory of its own beside the files it joins (see
  // ReceivedFiles.h); the files move out afterwards.
  Staging staging;
  if (request.direction == Direction::Receive && !staging.Make(error)) {
    Say(error);
    close(line);
    HoldMessages();
    return 2;
  }
  // lrzsz ends a transfer that the far end breaks off itself; this program must outlive it.
  signal(SIGPIPE, SIG_IGN);
  // Asked to stop in the middle, it stops lrzsz and still clears its staging directory away.
  struct sigaction stop {};
  stop.sa_handler = NoteStopSignal;
  sigemptyset(&stop.sa_mask);
  for (const int s : {SIGTERM, SIGHUP, SIGINT}) sigaction(s, &stop, nullptr);
  bool hungUp = false;
  const int status = RunLrzsz(PlanFor(request, *file), line, staging.Path(), hungUp);
  close(line);
  if (!staging.Path().empty()) {
    messages.clear();
    // A file not under the name it came with is news the user must be able to read.
    mustRead = staging.Finish(messages) > 0 || mustRead;
    for (const std::string& m : messages) Say(m);
  }
  if (request.sound) {
    ssize_t ignored = write(STDERR_FILENO, "\a", 1);
    (void)ignored;
  }
  if (hungUp) Say("the line hung up");
  if (status != 0) {
    Say(status < 0 ? std::string("lrzsz could not be run") : "the transfer failed");
  }
  if (status != 0 || mustRead) HoldMessages();
  return status < 0 ? 1 : status;
}

}  // namespace kota::qtx
