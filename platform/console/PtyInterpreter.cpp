#include "platform/console/PtyInterpreter.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/console/Cp437Codec.h"
#include "platform/devices/LetterKeys.h"
#include "platform/display/Font.h"
#include "platform/display/Palette.h"
#include "platform/machine/Machine.h"

extern char** environ;

namespace kota::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

inline constexpr int ConsoleRows = TextModeRows;
inline constexpr int ConsoleColumns = TextModeColumns;
// Output is read in chunks; a child that prints without pause still lets the machine poll
// after this many chunks.
inline constexpr size_t ReadChunkBytes = 4096;
inline constexpr int ChunksPerPoll = 16;
// After the child has ended, what it printed last is read in at most this many rounds.
inline constexpr int DrainPolls = 4;
// Bytes for the child (typed keys, terminal answers) that it has not taken yet.
inline constexpr size_t PendingCapacity = 4096;
// While the machine is quiet the loop waits this long for the child's output, so a child that
// sits waiting for a key costs almost nothing.
inline constexpr int QuietWaitMilliseconds = 1;
// A child that is still running when the interpreter is torn down is hung up, given this long
// to end, then killed.
inline constexpr int HangUpGraceMilliseconds = 500;
// Where a kernel without close_range stops looking for descriptors to close in the child.
inline constexpr int InheritedFdLimit = 4096;
inline constexpr const char* DefaultShell = "/bin/sh";
inline constexpr const char* DefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
inline constexpr const char* ConsoleTerm = "TERM=xterm";
inline constexpr uint8_t DefaultForeground = 7;
inline constexpr uint8_t DefaultBackground = 0;

// The eight basic terminal colours (black, red, green, yellow, blue, magenta, cyan, white) as
// the PC's colour numbers, and back.
inline constexpr std::array<uint8_t, 8> AnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr std::array<uint8_t, 8> PcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

double SecondsSince(SteadyClock::time_point since) {
  return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

// The colour of the 16 nearest to an RGB value.
uint8_t NearestColour(uint8_t red, uint8_t green, uint8_t blue) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < Colours; ++i) {
    const Rgb6& c = DefaultPaletteTable[static_cast<size_t>(i)];
    const long dr = Expand6(c.red) - red, dg = Expand6(c.green) - green,
               db = Expand6(c.blue) - blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) bestDistance = distance, best = i;
  }
  return static_cast<uint8_t>(best);
}

// The child process on its pseudo-terminal. A child still running when this ends is hung up
// and, if it does not end, killed; it is always reaped.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (master_ >= 0) close(master_);  // hangs up the child's terminal
    if (pid_ <= 0 || reaped_) return;
    for (int waited = 0; waited < HangUpGraceMilliseconds; waited += 10) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      poll(nullptr, 0, 10);
    }
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  // Starts program with argv and envp (both ending in nullptr) on a new 80x25 terminal. False
  // when the terminal could not be made or the program could not be executed.
  bool Start(const char* program, char* const* argv, char* const* envp) {
    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    winsize size{};
    size.ws_row = ConsoleRows;
    size.ws_col = ConsoleColumns;
    const pid_t pid = forkpty(&master_, nullptr, nullptr, &size);
    if (pid < 0) {
      close(report[0]);
      close(report[1]);
      master_ = -1;
      return false;
    }
    if (pid == 0) RunChild(report[1], program, argv, envp);
    pid_ = pid;
    close(report[1]);
    int childErrno = 0;
    ssize_t got;
    while ((got = read(report[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (got > 0) {
      // The exec failed: the child has ended already.
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      return false;
    }
    return true;
  }

  int Master() const { return master_; }

  // Whether the child has ended; its status is then Status().
  bool Ended() {
    if (reaped_) return true;
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got < 0 && errno == ECHILD) {
      // Someone else reaped it (children ignored): it has ended, how is not known.
      reaped_ = true;
      status_ = -1;
      return true;
    }
    if (got != pid_) return false;
    reaped_ = true;
    if (WIFEXITED(status)) {
      status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      status_ = 128 + WTERMSIG(status);
    } else {
      status_ = -1;
    }
    return true;
  }
  int Status() const { return status_; }

 private:
  // In the new process: only async-signal-safe calls until the exec.
  [[noreturn]] static void RunChild(int report, const char* program, char* const* argv,
                                    char* const* envp) {
    // Dispositions and the signal mask survive an exec; the child starts with the defaults,
    // whatever this process ignores or blocks.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing this process has open (the lines' sockets and devices, the window's connection)
    // goes on to the child; the report pipe still closes only with the exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < InheritedFdLimit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    execve(program, argv, envp);
    const int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// The child's terminal: libvterm interprets its output; the cells that changed are copied into
// the display's text screen.
class Console {
 public:
  explicit Console(Speaker& speaker) : speaker_(speaker) {
    vt_ = vterm_new(ConsoleRows, ConsoleColumns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Console::OnOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    static constexpr VTermScreenCallbacks Callbacks = {
        .damage = &Console::OnDamage,
        .moverect = nullptr,
        .movecursor = &Console::OnMoveCursor,
        .settermprop = &Console::OnTermProp,
        .bell = &Console::OnBell,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &Callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { vterm_free(vt_); }

  // Starts from what the text screen shows (a caller may have printed a line for the user
  // before the child starts), with the cursor where the text screen has it.
  void Seed(const TextScreen& text) {
    std::string seed;
    char utf8[Utf8MaxBytes];
    for (int row = 0; row < ConsoleRows; ++row) {
      seed += "\x1b[" + std::to_string(row + 1) + ";1H";
      int last = ConsoleColumns - 1;
      const auto& cells = text.cells[static_cast<size_t>(row)];
      while (last >= 0 && cells[static_cast<size_t>(last)] == TextCell{}) --last;
      for (int column = 0; column <= last; ++column) {
        const TextCell cell = cells[static_cast<size_t>(column)];
        const int fg = cell.attribute & 0x0F, bg = (cell.attribute >> 4) & 0x0F;
        seed += "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + PcToAnsi[fg & 7]) + ';' +
                std::to_string((bg < 8 ? 40 : 100) + PcToAnsi[bg & 7]) + 'm';
        const char32_t shown = Cp437ToUnicode[cell.character];
        seed.append(utf8, EncodeUtf8(shown == 0 ? U' ' : shown, utf8));
      }
    }
    seed += "\x1b[0m\x1b[" + std::to_string(std::clamp(text.cursorRow, 1, ConsoleRows)) + ';' +
            std::to_string(std::clamp(text.cursorColumn, 1, ConsoleColumns)) + 'H';
    Write(seed.data(), seed.size());
    pending_ = 0;  // nothing the seed made the terminal answer goes to the child
  }

  void Write(const char* bytes, size_t length) {
    vterm_input_write(vt_, bytes, length);
    vterm_screen_flush_damage(screen_);
  }

  // A key from the machine's keyboard, as the terminal sends it.
  void Key(platform::Key key) {
    if (key.Extended()) {
      ExtendedKey(key.scan);
      return;
    }
    switch (key.character) {
      case 8:
        vterm_keyboard_key(vt_, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
        return;
      case 9:
        vterm_keyboard_key(vt_, VTERM_KEY_TAB, VTERM_MOD_NONE);
        return;
      case 13:
        vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE);
        return;
      case 27:
        vterm_keyboard_key(vt_, VTERM_KEY_ESCAPE, VTERM_MOD_NONE);
        return;
      default:
        break;
    }
    // Other control characters go as they are; the rest as the character their glyph shows.
    const uint8_t c = key.character;
    const char32_t u = c < 0x80 ? c : Cp437ToUnicode[c];
    vterm_keyboard_unichar(vt_, u, VTERM_MOD_NONE);
  }

  // Copies the cells that changed into text; true when anything did.
  bool CopyInto(TextScreen& text) {
    bool changed = false;
    if (dirty_) {
      for (int row = top_; row < bottom_; ++row) {
        for (int column = left_; column < right_; ++column) {
          TextCell& target = text.cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
          const TextCell cell = CellAt(row, column);
          if (target != cell) target = cell, changed = true;
        }
      }
      dirty_ = false;
    }
    if (text.cursorRow != cursorRow_ + 1 || text.cursorColumn != cursorColumn_ + 1 ||
        text.cursorVisible != cursorVisible_) {
      text.cursorRow = cursorRow_ + 1;
      text.cursorColumn = cursorColumn_ + 1;
      text.cursorVisible = cursorVisible_;
      changed = true;
    }
    return changed;
  }

  // What the terminal has for the child (answers to its queries, typed keys).
  const char* Pending() const { return pendingBytes_.data(); }
  size_t PendingSize() const { return pending_; }
  void Consume(size_t count) {
    std::memmove(pendingBytes_.data(), pendingBytes_.data() + count, pending_ - count);
    pending_ -= count;
  }

 private:
  TextCell CellAt(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    uint8_t character = ' ';
    const char32_t c = cell.chars[0];
    if (c != 0 && c <= 0x10FFFF) character = UnicodeToCp437(c).value_or('?');
    uint8_t fg = ColourOf(cell.fg, true, cell.attrs.bold);
    uint8_t bg = ColourOf(cell.bg, false, false);
    if (cell.attrs.reverse) std::swap(fg, bg);
    return TextCell{character, static_cast<uint8_t>((bg << 4) | fg)};
  }

  uint8_t ColourOf(VTermColor colour, bool foreground, bool bold) const {
    uint8_t pc;
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
      pc = DefaultForeground;
    } else if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      pc = DefaultBackground;
    } else if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
      const uint8_t index = colour.indexed.idx;
      pc = static_cast<uint8_t>(AnsiToPc[index & 7] | (index & 8));
    } else {
      vterm_screen_convert_color_to_rgb(screen_, &colour);
      return NearestColour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
    }
    // Bold text in one of the eight basic colours shows as its bright form, as on a PC.
    if (bold && pc < 8) pc = static_cast<uint8_t>(pc + 8);
    return pc;
  }

  void ExtendedKey(uint8_t scan) {
    struct Mapping {
      uint8_t scan;
      VTermKey key;
      VTermModifier modifier;
    };
    static constexpr Mapping Keys[] = {
        {scan::Up, VTERM_KEY_UP, VTERM_MOD_NONE},
        {scan::Down, VTERM_KEY_DOWN, VTERM_MOD_NONE},
        {scan::Left, VTERM_KEY_LEFT, VTERM_MOD_NONE},
        {scan::Right, VTERM_KEY_RIGHT, VTERM_MOD_NONE},
        {scan::Home, VTERM_KEY_HOME, VTERM_MOD_NONE},
        {scan::End, VTERM_KEY_END, VTERM_MOD_NONE},
        {scan::PgUp, VTERM_KEY_PAGEUP, VTERM_MOD_NONE},
        {scan::PgDn, VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE},
        {scan::Insert, VTERM_KEY_INS, VTERM_MOD_NONE},
        {scan::Delete, VTERM_KEY_DEL, VTERM_MOD_NONE},
        {scan::CtrlLeft, VTERM_KEY_LEFT, VTERM_MOD_CTRL},
        {scan::CtrlRight, VTERM_KEY_RIGHT, VTERM_MOD_CTRL},
        {15, VTERM_KEY_TAB, VTERM_MOD_SHIFT},  // Shift+Tab
    };
    for (const Mapping& m : Keys) {
      if (m.scan == scan) {
        vterm_keyboard_key(vt_, m.key, m.modifier);
        return;
      }
    }
    if (scan >= scan::F1 && scan <= scan::F10) {
      vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(scan - scan::F1 + 1)),
                         VTERM_MOD_NONE);
      return;
    }
    // Alt and a letter: the letter behind an escape, as terminals send it.
    if (const char letter = LetterOfScan(scan); letter != 0) {
      vterm_keyboard_unichar(vt_, static_cast<uint32_t>(letter), VTERM_MOD_ALT);
    }
  }

  static void OnOutput(const char* bytes, size_t length, void* self) {
    auto& console = *static_cast<Console*>(self);
    // A child that does not read its input loses what does not fit.
    const size_t room = PendingCapacity - console.pending_;
    const size_t taken = std::min(room, length);
    std::memcpy(console.pendingBytes_.data() + console.pending_, bytes, taken);
    console.pending_ += taken;
  }

  static int OnDamage(VTermRect rect, void* self) {
    auto& console = *static_cast<Console*>(self);
    const int top = std::clamp(rect.start_row, 0, ConsoleRows);
    const int bottom = std::clamp(rect.end_row, 0, ConsoleRows);
    const int left = std::clamp(rect.start_col, 0, ConsoleColumns);
    const int right = std::clamp(rect.end_col, 0, ConsoleColumns);
    if (top >= bottom || left >= right) return 1;
    if (!console.dirty_) {
      console.top_ = top, console.bottom_ = bottom, console.left_ = left, console.right_ = right;
      console.dirty_ = true;
    } else {
      console.top_ = std::min(console.top_, top);
      console.bottom_ = std::max(console.bottom_, bottom);
      console.left_ = std::min(console.left_, left);
      console.right_ = std::max(console.right_, right);
    }
    return 1;
  }

  static int OnMoveCursor(VTermPos position, VTermPos, int visible, void* self) {
    auto& console = *static_cast<Console*>(self);
    console.cursorRow_ = std::clamp(position.row, 0, ConsoleRows - 1);
    console.cursorColumn_ = std::clamp(position.col, 0, ConsoleColumns - 1);
    console.cursorVisible_ = visible != 0;
    return 1;
  }

  static int OnTermProp(VTermProp property, VTermValue* value, void* self) {
    if (property == VTERM_PROP_CURSORVISIBLE) {
      static_cast<Console*>(self)->cursorVisible_ = value->boolean != 0;
    }
    return 1;
  }

  static int OnBell(void* self) {
    auto& console = *static_cast<Console*>(self);
    // A bell while the last one still sounds adds nothing, so a child that rings without
    // pause cannot fill the speaker's queue.
    if (console.bellSounded_ && SecondsSince(console.lastBell_) * 1000.0 < BeepMilliseconds) {
      return 1;
    }
    console.bellSounded_ = true;
    console.lastBell_ = SteadyClock::now();
    console.speaker_.Tone(BeepFrequency, BeepMilliseconds);
    return 1;
  }

  Speaker& speaker_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool dirty_ = false;
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  int cursorRow_ = 0, cursorColumn_ = 0;
  bool cursorVisible_ = true;
  std::array<char, PendingCapacity> pendingBytes_{};
  size_t pending_ = 0;
  bool bellSounded_ = false;
  SteadyClock::time_point lastBell_{};
};

// Wakes the machine when the child has printed something, so a frontend that waits for events
// while the program is quiet shows the output at once. After each wake-up it waits until the
// program has read what was there (Rearm) before it looks again.
class OutputWatcher {
 public:
  OutputWatcher(Bus& bus, int master) : bus_(bus), master_(master) {
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ >= 0) thread_ = std::thread([this] { Watch(); });
  }
  OutputWatcher(const OutputWatcher&) = delete;
  OutputWatcher& operator=(const OutputWatcher&) = delete;
  ~OutputWatcher() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      armed_.notify_one();
      const uint64_t one = 1;
      ssize_t ignored = write(stop_, &one, sizeof one);
      (void)ignored;
      thread_.join();
    }
    if (stop_ >= 0) close(stop_);
  }

  // The program has read everything the child had printed.
  void Rearm() {
    {
      std::lock_guard lock(mutex_);
      if (rearmed_) return;
      rearmed_ = true;
    }
    armed_.notify_one();
  }

 private:
  void Watch() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        armed_.wait(lock, [this] { return rearmed_ || stopping_; });
        if (stopping_) return;
        rearmed_ = false;
      }
      pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
      while (poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if (fds[1].revents != 0) return;
      bus_.Wake();
      // A terminal whose child side has closed stays readable: the program's loop finds that
      // out by itself, so there is nothing more to watch.
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    }
  }

  Bus& bus_;
  int master_;
  int stop_ = -1;
  std::mutex mutex_;
  std::condition_variable armed_;
  bool rearmed_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

// The environment of the child: this process's, with the terminal type of its console and
// without sizes that would override the terminal's own.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view e(*entry);
    if (e.starts_with("TERM=") || e.starts_with("LINES=") || e.starts_with("COLUMNS=")) continue;
    environment.emplace_back(e);
  }
  environment.emplace_back(ConsoleTerm);
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what the child printed into the console; false when nothing was there. hungUp is set
// when the child's side of the terminal has closed.
bool ReadOutput(int master, Console& console, bool& hungUp) {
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

void WriteInput(int master, Console& console, bool hungUp) {
  if (console.PendingSize() == 0) return;
  if (hungUp) {
    console.Consume(console.PendingSize());
    return;
  }
  const ssize_t put = write(master, console.Pending(), console.PendingSize());
  if (put > 0) console.Consume(static_cast<size_t>(put));
}

void WaitForOutput(int master, bool hungUp, int milliseconds) {
  if (milliseconds <= 0) return;
  pollfd fd{master, POLLIN, 0};
  poll(&fd, hungUp ? 0 : 1, milliseconds);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return std::string(name);
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view directory = searchPath.substr(start, end - start);
    std::string candidate = directory.empty() ? std::string(".") : std::string(directory);
    candidate += '/';
    candidate += name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

int PtyInterpreter::Run(std::optional<std::string_view> commandLine) {
  Record(commandLine);
  if (machine_ == nullptr) return -1;
  Machine& machine = *machine_;
  machine.bus.Boundary();

  std::vector<std::string> words;
  if (commandLine) {
    words = SplitCommandLine(*commandLine);
  } else {
    const char* shell = std::getenv("SHELL");
    words.emplace_back(shell != nullptr && *shell != '\0' ? shell : DefaultShell);
  }
  if (words.empty()) return -1;
  const char* searchPath = std::getenv("PATH");
  const std::optional<std::string> program =
      FindProgram(words[0], searchPath != nullptr ? searchPath : DefaultSearchPath);
  if (!program) return -1;
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> envp = Pointers(environment);

  Console console(machine.speaker);
  console.Seed(machine.display.Text());
  Child child;
  if (!child.Start(program->c_str(), argv.data(), envp.data())) return -1;

  const int master = child.Master();
  OutputWatcher watcher(machine.bus, master);
  bool hungUp = false;
  bool settling = false;
  SteadyClock::time_point lastEvent{}, settleStart{};
  for (;;) {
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
        WaitForOutput(master, hungUp, std::max(1, static_cast<int>(left * 1000.0)));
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
    } else if (machine.Quiet()) {
      WaitForOutput(master, hungUp, QuietWaitMilliseconds);
    }
  }

  // What the child printed last may still be in the terminal (a little: something it left
  // running may go on printing for ever).
  for (int i = 0; i < DrainPolls && !hungUp && ReadOutput(master, console, hungUp); ++i) {
  }
  if (console.CopyInto(machine.display.Text())) machine.display.Touch();
  machine.bus.Boundary();
  return child.Status();
}

}  // namespace kota::platform
