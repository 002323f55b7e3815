#include "platform/headless/HeadlessFrontend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/Ascii.h"
#include "platform/base/ScopeExit.h"
#include "platform/console/CommandInterpreter.h"
#include "platform/devices/Clock.h"
#include "platform/headless/ScreenCapture.h"
#include "platform/headless/ScriptLine.h"
#include "platform/headless/SharedLine.h"
#include "platform/headless/TextRecognition.h"
#include "platform/machine/Machine.h"

namespace kota::platform {

namespace {

// Messages show at most this much of a string.
constexpr size_t QuoteLimit = 200;
// An advance a hair over a whole number of ticks (rounding in the division) takes no extra
// step for the hair.
constexpr double StepSlack = 1e-9;

// A string as a message shows it: printable ASCII as it is, everything else escaped.
std::string Quote(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == QuoteLimit) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case 27:
        out += "\\e";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          out += "\\x";
          out += HexDigit(c >> 4);
          out += HexDigit(c);
        }
    }
  }
  return out + "\"";
}

// Seconds to the microsecond, without trailing zeros: sums of tick steps carry rounding far
// below that.
std::string Seconds(double value) {
  std::array<char, 64> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%.6f", value);
  std::string text(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Code points in a UTF-8 string (continuation bytes do not start one).
size_t CodePoints(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// "expect-text ROW COL: " or "wait-text ROW COL: ", as messages begin.
std::string TextPlace(const Statement& st) {
  const char* name = st.kind == StatementKind::WaitText ? "wait-text " : "expect-text ";
  return name + std::to_string(st.y) + " " + std::to_string(st.x) + ": ";
}

// What a key of the script means to the scrollback view, as Shift+PgUp, Shift+PgDn and any
// other key do in the window.
ScrollbackView::Input ScrollbackInputOf(const Key& key) {
  if (key == ScrollbackPageUpKey) return ScrollbackView::Input::PageUp;
  if (key == ScrollbackPageDownKey) return ScrollbackView::Input::PageDown;
  return ScrollbackView::Input::Other;
}

}  // namespace

HeadlessFrontend::HeadlessFrontend(const Script& script, VirtualTimeSource& time, std::string name,
                                   Reporter report)
    : script_(script), time_(time), name_(std::move(name)), report_(std::move(report)) {}

void HeadlessFrontend::Connect(Machine& machine, SharedLine& line, ScriptLine* remote,
                               bool realLine) {
  machine_ = &machine;
  line_ = &line;
  remote_ = remote;
  realLine_ = realLine;
  // Only a quiet program can be idle; the polls of a busy one have nothing to do here.
  machine.SetBusyPollInterval(0);
}

void HeadlessFrontend::OnPoll(Machine& machine) {
  // Only a quiet program can be idle (busy polls come here only before Connect).
  if (busy_ || !machine.Quiet()) return;
  OnQuietPoll(machine);
}

void HeadlessFrontend::OnQuietPoll(Machine& machine) {
  if (!Idle(machine)) return;
  busy_ = true;
  const ScopeExit leave([this] { busy_ = false; });
  Proceed(machine);
}

bool HeadlessFrontend::Idle(Machine& machine) {
  if (!machine.Idle()) return false;
  // Bytes for a port nobody has opened wait on the remote end, not in a UART; they count as
  // waiting input like any other until the program is plainly not taking them.
  if (remote_ != nullptr && remote_->Pending() && machine.QuietPollCount() < Machine::StuckPolls)
    return false;
  // A wait in real time keeps its own time: it looks whenever the program is quiet, even on a
  // line that never falls silent for long.
  const bool realWait =
      current_ != nullptr && phase_ > 0 &&
      (current_->kind == StatementKind::Wait || current_->kind == StatementKind::WaitText);
  if (realLine_ && !realWait &&
      std::chrono::steady_clock::now() - line_->LastTraffic() < RealLineQuiet) {
    WaitBriefly();
    return false;
  }
  return true;
}

void HeadlessFrontend::WaitBriefly(std::chrono::duration<double> longest) {
  std::unique_lock lock(wakeMutex_);
  wakeSignal_.wait_for(lock, longest, [this] { return woken_; });
  woken_ = false;
}

void HeadlessFrontend::Wake() {
  {
    std::lock_guard lock(wakeMutex_);
    woken_ = true;
  }
  wakeSignal_.notify_one();
}

void HeadlessFrontend::Queue(const Sound& sound) {
  sounds_.push_back(sound);
  queuedMilliseconds_ += sound.milliseconds;
}

void HeadlessFrontend::WaitUntilPlayed() {
  const double seconds = queuedMilliseconds_ / 1000.0;
  queuedMilliseconds_ = 0;
  time_.Advance(seconds);
}

void HeadlessFrontend::Proceed(Machine& machine) {
  while (true) {
    // A paste types a key each time the program is idle, before the script goes on.
    if (paste_.Feed(machine)) {
      machine.ResetQuiet();
      return;
    }
    if (current_ == nullptr) {
      if (finishing_) throw MachineHalt{ExitStatus()};
      if (next_ == script_.statements.size()) {
        // Every statement has waited for the started program already; it would wait for input
        // for ever, so the run ends here.
        if (machine.interpreter.ProgramRunning()) EndWithProgramRunning();
        // The script has ended: the program runs until idle once more, then the machine stops.
        finishing_ = true;
        machine.ResetQuiet();
        return;
      }
      current_ = &script_.statements[next_++];
      phase_ = 0;
    }
    const Step step = RunStep(*current_);
    if (step.done) current_ = nullptr;
    if (step.wait) {
      machine.ResetQuiet();
      return;
    }
  }
}

HeadlessFrontend::Step HeadlessFrontend::RunStep(const Statement& st) {
  Machine& m = *machine_;
  const bool wait = !st.nowait;
  switch (st.kind) {
    case StatementKind::Host:
      remote_->Send(st.bytes);
      return {true, wait};
    case StatementKind::HostFile: {
      std::string error;
      if (!remote_->SendFile(st.path, error)) Fatal(st, "cannot send " + error, ExitBadScript);
      return {true, wait};
    }
    case StatementKind::Carrier:
      remote_->SetCarrier(st.on);
      return {true, wait};
    case StatementKind::Cts:
      remote_->SetCts(st.on);
      return {true, wait};
    case StatementKind::Key: {
      // One key at a time, so each is handled before the next arrives; behind nowait they are
      // typed ahead into the keyboard buffer together.
      const size_t last = st.nowait ? st.keys.size() : std::min(phase_ + 1, st.keys.size());
      for (; phase_ < last; ++phase_) {
        const Key key = st.keys[phase_];
        if (m.overlays.question.IsOpen()) {
          m.overlays.question.Close();
          paste_.Answer(key.character == 'y' || key.character == 'Y');
          continue;
        }
        if (m.overlays.scrollback.Take(ScrollbackInputOf(key), m.display)) continue;
        if (!m.keyboard.Push(key)) Note(st, "the keyboard buffer is full; a key was dropped");
      }
      return {phase_ == st.keys.size(), wait};
    }
    case StatementKind::Mouse:
      m.mouse.MoveTo(st.x, st.y);
      m.mouse.SetButtons(st.buttons);
      return {true, wait};
    case StatementKind::Click:
      // A click while the scrollback view is open only closes it, as in the window.
      if (phase_ == 0 && m.overlays.scrollback.Take(ScrollbackView::Input::Other, m.display))
        return {true, wait};
      // The press is always seen before the release, or the click would be lost.
      if (phase_++ == 0) {
        m.mouse.MoveTo(st.x, st.y);
        m.mouse.SetButtons(st.buttons);
        return {false, true};
      }
      m.mouse.SetButtons(0);
      return {true, wait};
    case StatementKind::Paste:
      // A key at a time, as the window types a paste: each taken before the next.
      // A paste of many lines asks first, as in the window; the next key answers.
      if (paste_.Offer(Paste::KeysOf(st.bytes))) m.overlays.question.Ask(paste_.Question());
      return {true, wait};
    case StatementKind::Wheel:
      for (int notch = 0; notch < std::abs(st.x); ++notch) {
        m.overlays.scrollback.Take(
            st.x > 0 ? ScrollbackView::Input::PageUp : ScrollbackView::Input::PageDown, m.display);
      }
      return {true, wait};
    case StatementKind::Advance:
    case StatementKind::Wait: {
      // Time passes a tick at a time, and the program runs after each, so everything it does
      // on the clock happens at the tick it would happen at.
      bool last = true;
      const bool done = !PassTime(st, st.kind == StatementKind::Wait && realLine_, last) || last;
      return {done, !done || wait};
    }
    case StatementKind::WaitText:
      return WaitText(st);
    case StatementKind::Run:
      return {true, true};
    case StatementKind::Close:
      // Answered at the program's next poll, from within whatever it waits in.
      m.RequestClose();
      return {true, wait};
    case StatementKind::ExpectExit:
      Fail(st, "expect-exit: the program is still running");
      return {true, false};
    default:
      RunAtOnce(st);
      return {true, false};
  }
}

bool HeadlessFrontend::PassTime(const Statement& st, bool real, bool& last) {
  if (phase_++ == 0) {
    advanceStart_ = time_.Elapsed();
    realStart_ = std::chrono::steady_clock::now();
  }
  const double passed = time_.Elapsed() - advanceStart_;
  if (!real) {
    const auto steps = static_cast<size_t>(std::ceil(st.seconds / TickSeconds - StepSlack));
    const size_t step = phase_ - 1;
    if (step >= steps) return false;
    // Measured from the statement's start, so the steps add up to exactly what was asked.
    const double after =
        step + 1 == steps ? st.seconds : static_cast<double>(step + 1) * TickSeconds;
    Advance(advanceStart_ + after - time_.Elapsed());
    last = step + 1 == steps;
    return true;
  }
  const double realPassed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart_).count();
  // The virtual clock keeps pace in whole ticks, as the program reads it, and a tick at most a
  // step, so the program sees every reading.
  const double target =
      realPassed >= st.seconds ? st.seconds : std::floor(realPassed / TickSeconds) * TickSeconds;
  if (passed < target) {
    const double step = std::min(target - passed, TickSeconds);
    Advance(step);
    last = realPassed >= st.seconds && passed + step >= st.seconds;
    return true;
  }
  if (realPassed >= st.seconds) return false;
  // Nothing to do until the line speaks or the next tick (or the end) comes.
  const double next = std::min(std::floor(realPassed / TickSeconds + 1) * TickSeconds, st.seconds);
  WaitBriefly(std::chrono::duration<double>(next - realPassed));
  last = false;
  return true;
}

HeadlessFrontend::Step HeadlessFrontend::WaitText(const Statement& st) {
  // The program is idle whenever this runs: look, and let time pass until it shows.
  std::string shown;
  if (TextShown(st, shown)) return {true, false};
  // After the last step the program runs once more, and the text is looked at again.
  bool last = false;
  if (PassTime(st, realLine_, last)) return {false, true};
  Fail(st, TextPlace(st) + Quote(st.bytes) + " did not show within " + Seconds(st.seconds) +
               " s; the screen shows " + Quote(shown));
  return {true, false};
}

void HeadlessFrontend::Advance(double seconds) {
  time_.Advance(seconds);
  // Music in the background plays on while time passes.
  queuedMilliseconds_ = std::max(0.0, queuedMilliseconds_ - seconds * 1000.0);
}

void HeadlessFrontend::RunAtOnce(const Statement& st) {
  const Machine& m = *machine_;
  switch (st.kind) {
    case StatementKind::Screenshot: {
      RgbImage image;
      RenderScreen(m.display, st.pointer ? &m.mouse : nullptr, image, &m.overlays);
      std::string error;
      // An output that cannot be written is the script's error, not a failed expectation.
      if (!WritePng(st.path, image, error)) Fatal(st, "cannot write " + error, ExitBadScript);
      break;
    }
    case StatementKind::Dump:
      WriteOutput(st, FrameDump(m.display, &m.overlays));
      break;
    case StatementKind::Text: {
      // Always the picture's 30 rows: below a text-mode screen's 25 the rows are blank.
      std::vector<std::u32string> grid = ReadTextGrid(m.display, &m.overlays);
      grid.resize(TextRows, std::u32string(TextColumns, U' '));
      WriteOutput(st, TextGridFile(grid));
      break;
    }
    case StatementKind::State:
      WriteOutput(st, StateJson());
      break;
    case StatementKind::Sent:
      WriteOutput(st, line_->Sent());
      break;
    case StatementKind::Sound:
      WriteOutput(st, SoundLines());
      break;
    case StatementKind::Commands: {
      std::string lines;
      for (const std::string& command : m.interpreter.History()) lines += command + '\n';
      WriteOutput(st, lines);
      break;
    }
    case StatementKind::ExpectSent:
      ExpectSent(st);
      break;
    case StatementKind::ExpectText:
      ExpectText(st);
      break;
    case StatementKind::WaitText: {
      // The program has ended: nothing on the screen changes any more.
      std::string shown;
      if (!TextShown(st, shown))
        Fail(st, TextPlace(st) + Quote(st.bytes) + " is not shown and the program has ended; " +
                     "the screen shows " + Quote(shown));
      break;
    }
    case StatementKind::ExpectPixel: {
      const int colour = ShownRow(m.display, &m.overlays, st.y)[st.x];
      if (colour != st.colour)
        Fail(st, "expect-pixel " + std::to_string(st.x) + " " + std::to_string(st.y) +
                     ": expected colour " + std::to_string(st.colour) + ", the pixel has " +
                     std::to_string(colour));
      break;
    }
    case StatementKind::ExpectFile:
      ExpectFile(st);
      break;
    case StatementKind::ExpectNoFile: {
      std::error_code ec;
      if (std::filesystem::symlink_status(st.path, ec).type() !=
          std::filesystem::file_type::not_found)
        Fail(st, "expect-no-file: " + st.path + " exists");
      break;
    }
    case StatementKind::ExpectExit:
      if (running_) Fail(st, "expect-exit: the program is still running");
      break;
    default:
      break;
  }
}

void HeadlessFrontend::ExpectSent(const Statement& st) {
  const std::string& sent = line_->Sent();
  const std::string_view since = std::string_view(sent).substr(std::min(sentMark_, sent.size()));
  sentMark_ = sent.size();
  if (since != st.bytes)
    Fail(st, "expect-sent: expected " + Quote(st.bytes) + ", sent " + Quote(since));
}

bool HeadlessFrontend::TextShown(const Statement& st, std::string& shown) const {
  const std::vector<std::u32string> grid = ReadTextGrid(machine_->display, &machine_->overlays);
  // The text screen has fewer rows than the picture: a row below it shows nothing.
  if (static_cast<size_t>(st.y) > grid.size()) {
    shown.clear();
    return false;
  }
  const std::u32string& row = grid[static_cast<size_t>(st.y - 1)];
  const std::u32string_view rest = std::u32string_view(row).substr(static_cast<size_t>(st.x - 1));
  if (Utf8(rest).starts_with(st.bytes)) return true;
  shown = Utf8(rest.substr(0, CodePoints(st.bytes)));
  return false;
}

void HeadlessFrontend::ExpectText(const Statement& st) {
  const size_t rows = ReadTextGrid(machine_->display, &machine_->overlays).size();
  if (static_cast<size_t>(st.y) > rows) {
    Fail(st, TextPlace(st) + "the screen has " + std::to_string(rows) + " rows");
    return;
  }
  std::string shown;
  if (!TextShown(st, shown))
    Fail(st, TextPlace(st) + "expected " + Quote(st.bytes) + ", the screen shows " + Quote(shown));
}

void HeadlessFrontend::ExpectFile(const Statement& st) {
  std::ifstream in(st.path, std::ios::binary);
  if (!in) {
    Fail(st, "expect-file: there is no file " + st.path);
    return;
  }
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (content != st.bytes)
    Fail(st, "expect-file " + st.path + ": expected " + Quote(st.bytes) + ", the file holds " +
                 Quote(content));
}

std::string HeadlessFrontend::StateJson() const {
  const Machine& m = *machine_;
  const bool text = m.display.IsTextMode();
  const int row = text ? m.display.Text().cursorRow : m.display.CursorRow();
  const int column = text ? m.display.Text().cursorColumn : m.display.CursorColumn();
  std::string json = "{\"mode\": \"";
  json += text ? "text" : "graphics";
  json += "\", \"cursor\": [" + std::to_string(row) + ", " + std::to_string(column) + "]";
  json += ", \"colour\": " + std::to_string(m.display.Colour());
  json += ", \"pointer\": {\"shown\": ";
  json += m.mouse.PointerShown() ? "true" : "false";
  json += ", \"x\": " + std::to_string(m.mouse.X()) + ", \"y\": " + std::to_string(m.mouse.Y());
  json += "}, \"clock\": " + Seconds(time_.SecondsSinceMidnight());
  json += ", \"running\": ";
  json += running_ ? "true" : "false";
  json += "}\n";
  return json;
}

std::string HeadlessFrontend::SoundLines() const {
  std::string lines;
  for (const Sound& s : sounds_) {
    const long ms = std::lround(s.milliseconds);
    switch (s.kind) {
      case Sound::Kind::Tone:
        lines += "tone " + std::to_string(std::lround(s.frequency)) + " " + std::to_string(ms);
        break;
      case Sound::Kind::Rest:
        lines += "rest " + std::to_string(ms);
        break;
      case Sound::Kind::Beep:
        lines += "beep";
        break;
    }
    lines += '\n';
  }
  return lines;
}

void HeadlessFrontend::WriteOutput(const Statement& st, std::string_view bytes) {
  std::FILE* f = std::fopen(st.path.c_str(), "wb");
  bool written = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int error = errno;
  if (f != nullptr && std::fclose(f) != 0 && written) {
    written = false;
    error = errno;
  }
  // An output that cannot be written is the script's error, not a failed expectation.
  if (!written) Fatal(st, "cannot write " + st.path + ": " + std::strerror(error), ExitBadScript);
}

void HeadlessFrontend::EndWithProgramRunning() {
  if (report_)
    report_(MessagePrefix(name_, 0) +
            "the script ended while a program the terminal started was still running; it was "
            "hung up");
  // A failed expectation says more than the way the run ended.
  throw MachineHalt{failures_ > 0 ? ExitExpectationFailed : ExitProgramRunning};
}

void HeadlessFrontend::Fail(const Statement& st, const std::string& what) {
  ++failures_;
  Note(st, what);
}

void HeadlessFrontend::Note(const Statement& st, const std::string& what) {
  if (report_) report_(MessagePrefix(name_, st.line) + what);
}

void HeadlessFrontend::Fatal(const Statement& st, const std::string& what, int status) {
  Note(st, what);
  throw MachineHalt{status};
}

int HeadlessFrontend::FinishWithoutProgram() {
  running_ = false;
  if (finishing_) return ExitStatus();
  if (current_ != nullptr) {
    Note(*current_, "the program ended before this statement had given all its input");
    return ExitProgramEnded;
  }
  if (next_ == script_.statements.size()) return ExitStatus();
  const Statement& expected = script_.statements[next_];
  if (expected.kind != StatementKind::ExpectExit) {
    Note(expected, "the program ended before this statement (expect-exit was not next)");
    return ExitProgramEnded;
  }
  for (; next_ < script_.statements.size(); ++next_) {
    const Statement& st = script_.statements[next_];
    if (st.GivesInput()) {
      Note(st, "the program has ended; there is nothing to give this input to");
      return ExitProgramEnded;
    }
    if (st.kind != StatementKind::Run) RunAtOnce(st);
  }
  return ExitStatus();
}

}  // namespace kota::platform
