#pragma once
// The screen emulation: what the stream's events (screen/StreamInterpreter.h) do on the screen,
// the hot text's spots and the capture.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/display/Display.h"
#include "screen/ScreenContext.h"
#include "screen/StreamInterpreter.h"

namespace kota {

// SGR colour number 30..37 -> palette colour (index 0 is 30).
inline constexpr std::array<uint8_t, 8> AnsiColourTable = {1, 4, 2, 6, 1, 5, 3, 7};
inline constexpr int AnsiColourFirst = 30;
inline constexpr int AnsiColourLast = 37;
inline constexpr int AnsiBright = 8;

// Colour code after byte 3 -> palette colour.
inline constexpr std::array<uint8_t, 36> ColourCodeTable = {
    7, 11, 14, 5, 15, 10, 12, 9, 6, 3, 2,  13, 15, 14, 11, 7, 1,  4,
    4, 14, 3,  7, 15, 6,  6,  4, 1, 7, 12, 9,  15, 6,  6,  6, 15, 15};
// Colour codes 36..43 pick the bright ANSI colours 30..37.
inline constexpr int BrightColourCodeFirst = 36;
inline constexpr int BrightColourCodeLast = 43;

// Cursor movement and positioning by ESC [ sequences stay within these rows.
inline constexpr int SequenceRows = 25;
// The colour after ESC [ J, and after SGR 0.
inline constexpr int DefaultTextColour = 7;
inline constexpr int HotTextBoxColour = 14;

// The answer to ESC [ n, wherever the cursor is.
inline constexpr std::string_view CursorPositionReport = "\x1b[1;1R";

// Appends text printed to the capture while capture is on, written out in pieces of
// CaptureFlushSize.
void CaptureCharacter(CaptureFile& capture, uint8_t c);
void CaptureRun(CaptureFile& capture, std::span<const uint8_t> run);

// The screen's events: each prints, moves, colours or boxes as the screen emulation does. The
// loop's bytes (the login request, a packet start, a Zmodem header) are not the screen's and
// change nothing here; the terminal loop's events extend these by them, by the activity pixel
// and by the looks at keyboard and mouse.
struct ScreenEvents {
  ScreenContext& term;

  TextTaken Text(std::span<const uint8_t> run) {
    platform::Display& display = term.machine.display;
    for (const uint8_t c : run) display.PrintCharacter(c);
    Captured(run);
    return {run.size(), false};
  }
  // What a run of plain text gives the capture, once it is printed.
  void Captured(std::span<const uint8_t> run) {
    if (!term.capture.captureName.empty()) [[unlikely]]
      CaptureRun(term.capture, run);
  }
  bool Byte() { return false; }
  void LoginRequest() {}
  bool PacketStart() { return false; }
  bool WatchesZmodem() const { return false; }
  void ZmodemRequest(char) {}
  bool HoldHeaderStart() { return false; }

  void Character(uint8_t c) {
    term.machine.display.PrintCharacter(c);
    if (!term.capture.captureName.empty()) [[unlikely]]
      CaptureCharacter(term.capture, c);
  }
  void Control(uint8_t c) { Character(c); }
  void Backspace();
  void Sequence(uint8_t final, std::string_view parameters);
  void ColourCode(uint8_t code);
  void HotTextBegin();
  void HotText(std::string_view word, int cells);
};

// The received bytes through the stream's interpreter, from their start, to the events; the
// count taken (see StreamInterpreter::Interpret).
template <class Events>
size_t InterpretStream(ScreenContext& term, std::span<const uint8_t> bytes, Events& events) {
  return StreamInterpreter(term.emulator).Interpret(bytes, events);
}

// Interprets one received byte that is not part of a command packet on the screen alone: text,
// control codes, ESC [ sequences, colour codes after byte 3 and hot text after byte 5.
void ScreenEmulator(ScreenContext& term, uint8_t b);

}  // namespace kota
