#include "screen/ScreenEmulator.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/base/Ascii.h"
#include "platform/display/Geometry.h"
#include "screen/ScreenContext.h"

namespace kota {

namespace {

constexpr uint8_t CarriageReturn = 13;

// Cursor numbers above this are all beyond the screen, so reading stops growing them here.
constexpr int64_t CursorNumberCeiling = std::numeric_limits<int16_t>::max();
// Rendition values above this do not fit their 32-bit integer and are ignored.
constexpr int64_t RenditionCeiling = std::numeric_limits<int32_t>::max();

// What ESC [ K prints: blanks up to column 79.
constexpr auto Blanks = [] {
  std::array<char, platform::TextColumns> blanks{};
  blanks.fill(' ');
  return blanks;
}();

// Writes a full piece of the capture out and empties the buffer.
[[gnu::noinline]] void FlushCapture(CaptureFile& capture) {
  std::string& buffer = capture.captureBuffer;
  if (capture.file != nullptr) {
    const bool written =
        std::fwrite(buffer.data(), 1, buffer.size(), capture.file.get()) == buffer.size() &&
        std::fflush(capture.file.get()) == 0;
    if (!written) {
      // A full disk or a lost file: capture ends here rather than dropping piece after
      // piece; what the file already holds stays.
      capture.file.reset();
      capture.captureName.clear();
      capture.writeFailed = true;
    }
  }
  buffer.clear();
}

// The decimal number at the start of the text, up to the first ";" (empty reads as 0). A value
// above the ceiling reads as one more than it, so that callers can tell it from every value that
// fits.
int64_t LeadingNumber(std::string_view text, int64_t ceiling) {
  int64_t value = 0;
  for (const char c : text) {
    if (c == ';') break;
    value = std::min(value * 10 + (c - '0'), ceiling + 1);
  }
  return value;
}

// A cursor count: 0 counts as 1.
int Count(std::string_view parameters) {
  const int64_t n = LeadingNumber(parameters, CursorNumberCeiling);
  return n == 0 ? 1 : static_cast<int>(n);
}

void SetRendition(ScreenContext& term, std::string_view parameters) {
  EmulatorState& e = term.emulator;
  platform::Display& display = term.machine.display;
  for (;;) {
    const size_t semicolon = parameters.find(';');
    const int64_t v = LeadingNumber(parameters, RenditionCeiling);
    if (v == 0) {
      e.textColour = DefaultTextColour;
      e.brightText = false;
    } else if (v == 1) {
      e.brightText = true;
      if (e.textColour < AnsiBright) e.textColour = static_cast<int16_t>(e.textColour + AnsiBright);
    } else if (v >= AnsiColourFirst && v <= AnsiColourLast) {
      const int colour = AnsiColourTable[static_cast<size_t>(v - AnsiColourFirst)];
      e.textColour = static_cast<int16_t>(e.brightText ? colour + AnsiBright : colour);
    }
    display.SetColour(e.textColour);
    if (semicolon == std::string_view::npos) return;
    parameters.remove_prefix(semicolon + 1);
  }
}

// The final byte of an ESC [ sequence (a letter; upper and lower case act differently).
void FinishSequence(ScreenContext& term, uint8_t final, std::string_view parameters) {
  platform::Display& display = term.machine.display;
  const int row = display.CursorRow();
  const int column = display.CursorColumn();
  switch (final) {
    case 'A':
      display.Locate(std::max(row - Count(parameters), 1), column);
      break;
    case 'B':
      display.Locate(std::min(row + Count(parameters), SequenceRows), column);
      break;
    case 'C':
      display.Locate(row, std::min(column + Count(parameters), platform::TextColumns));
      break;
    case 'D':
      display.Locate(row, std::max(column - Count(parameters), 1));
      break;
    case 'H':
    case 'f': {
      const size_t semicolon = parameters.find(';');
      if (semicolon == std::string_view::npos) break;
      const int64_t r = LeadingNumber(parameters, CursorNumberCeiling);
      const int64_t c = LeadingNumber(parameters.substr(semicolon + 1), CursorNumberCeiling);
      display.Locate(static_cast<int>(std::clamp<int64_t>(r, 1, SequenceRows)),
                     static_cast<int>(std::clamp<int64_t>(c, 1, platform::TextColumns)));
      break;
    }
    case 'J':
      display.ClearScreen();
      term.emulator.textColour = DefaultTextColour;
      display.SetColour(DefaultTextColour);
      term.iconSpots.Clear();
      term.textSpots.Clear();
      break;
    case 'K': {
      const int blanks = platform::TextColumns - column;
      if (blanks > 0) {
        display.Print(std::string_view(Blanks.data(), static_cast<size_t>(blanks)));
        display.Locate(row, column);
      }
      break;
    }
    case 'm':
      SetRendition(term, parameters);
      break;
    case 'n':
      term.serial.SendString(CursorPositionReport);
      break;
    default:
      break;
  }
}

}  // namespace

void CaptureCharacter(CaptureFile& capture, uint8_t c) {
  std::string& buffer = capture.captureBuffer;
  buffer += static_cast<char>(c);
  if (c == CarriageReturn) buffer += '\n';
  if (buffer.size() >= CaptureFlushSize) FlushCapture(capture);
}

void CaptureRun(CaptureFile& capture, std::span<const uint8_t> run) {
  // A run holds no carriage return, so it fills the buffer byte for byte up to each piece.
  while (!run.empty() && !capture.captureName.empty()) {
    const size_t room = CaptureFlushSize - capture.captureBuffer.size();
    const size_t part = std::min(room, run.size());
    capture.captureBuffer.append(reinterpret_cast<const char*>(run.data()), part);
    run = run.subspan(part);
    if (capture.captureBuffer.size() >= CaptureFlushSize) FlushCapture(capture);
  }
}

void ScreenEvents::Backspace() {
  platform::Display& display = term.machine.display;
  const int column = display.CursorColumn();
  if (column > 1) display.Locate(display.CursorRow(), column - 1);
}

void ScreenEvents::Sequence(uint8_t final, std::string_view parameters) {
  FinishSequence(term, final, parameters);
}

void ScreenEvents::ColourCode(uint8_t code) {
  EmulatorState& e = term.emulator;
  if (code < ColourCodeTable.size()) {
    e.textColour = ColourCodeTable[code];
    if (code == 0) e.brightText = false;
  } else if (code >= BrightColourCodeFirst && code <= BrightColourCodeLast) {
    e.brightText = true;
    e.textColour = static_cast<int16_t>(AnsiColourTable[code - BrightColourCodeFirst] + AnsiBright);
  } else {
    return;
  }
  term.machine.display.SetColour(e.textColour);
}

void ScreenEvents::HotTextBegin() {
  const platform::Display& display = term.machine.display;
  kota::HotText& hot = term.emulator.hotText;
  hot.x = (display.CursorColumn() - 1) * platform::CellWidth;
  hot.y = (display.CursorRow() - 1) * platform::CellHeight;
}

void ScreenEvents::HotText(std::string_view word, int cells) {
  TextSpotTable& spots = term.textSpots;
  if (spots.Full()) return;
  const kota::HotText& hot = term.emulator.hotText;
  const int x2 = hot.x + cells * platform::CellWidth - 1;
  const int y2 = hot.y + platform::CellHeight - 1;
  term.machine.display.Box(hot.x, hot.y, x2, y2, HotTextBoxColour);
  TextSpotEntry& spot = *spots.Add();
  spot.x1 = static_cast<int16_t>(hot.x);
  spot.y1 = static_cast<int16_t>(hot.y);
  // A box wider than the screen is held to the 16-bit corner; clicks fall on the screen anyway.
  spot.x2 =
      static_cast<int16_t>(std::min(x2, static_cast<int>(std::numeric_limits<int16_t>::max())));
  spot.y2 = static_cast<int16_t>(y2);
  spot.text.assign(word);
  std::transform(spot.text.begin(), spot.text.end(), spot.text.begin(), platform::UpperCase);
}

void ScreenEmulator(ScreenContext& term, uint8_t b) {
  ScreenEvents events{term};
  StreamInterpreter(term.emulator).Step(b, events);
}

}  // namespace kota
