/*
 * Carries out the host's drawing, text and sound commands on the machine's display and macro
 * players. Arguments arrive as decoded words counted from 1, or as the text left after the
 * packet's head. Each routine that hides the pointer shows it again on its single way out, so an
 * early return added between the two would leave it hidden.
 */
#include "protocol/DrawingCommands.h"

#include "platform/display/Geometry.h"
#include "protocol/ProtocolContext.h"
#include "ui/Pointer.h"

namespace kota {

namespace {

constexpr int ClsColour = 15;

}  // namespace

// Changes both in place: -5, 20 becomes 0, 20.
void ApplyCoordinateRule(int16_t& x, int16_t& y) {
  if (x < 0 || x >= platform::ScreenWidth) x = 0;
  if (y < 0 || y >= platform::ScreenHeight) y = 0;
}

void ClsCommand(ProtocolContext& term) {
  platform::Display& display = term.machine.display;
  HidePointer(term);
  display.GraphicsMode();
  // Later "draw" strings run on this same object, so they start afresh along with the screen.
  term.machine.graphicsMacro.Reset();
  display.DefaultPalette();
  display.SetColour(ClsColour);
  display.ClearScreen();
  // The icon images stay cached; only what can be clicked is forgotten.
  term.iconSpots.Clear();
  term.textSpots.Clear();
  ShowPointer(term);
}

void ColorCommand(ProtocolContext& term, const WordList& args) {
  term.machine.display.SetColour(args[1]);
}

void TextCommand(ProtocolContext& term, std::string_view text) {
  term.machine.display.Print(text);
}

void XyCommand(ProtocolContext& term, const WordList& args) {
  const int column = args[1];
  const int row = args[2];
  // Unlike a point, a position out of range is ignored whole: row 25 leaves the text position as
  // it was.
  if (column < 1 || column > platform::TextColumns || row < 1 || row > XyRows) return;
  term.machine.display.Locate(row, column);
}

void LineCommand(ProtocolContext& term, const WordList& args) {
  int16_t x1 = args[1], y1 = args[2], x2 = args[3], y2 = args[4];
  const int colour = args[5];
  HidePointer(term);
  ApplyCoordinateRule(x1, y1);
  // An end past the right edge lands on the left one, so the line changes direction instead of
  // being clipped.
  ApplyCoordinateRule(x2, y2);
  // Any nonzero word selects the box, negative ones too.
  if (args[6] != 0) {
    term.machine.display.Box(x1, y1, x2, y2, colour);
  } else {
    term.machine.display.Line(x1, y1, x2, y2, colour);
  }
  ShowPointer(term);
}

void CircleCommand(ProtocolContext& term, const WordList& args) {
  int16_t x = args[1], y = args[2];
  HidePointer(term);
  ApplyCoordinateRule(x, y);
  // Only the centre is corrected; radius and colour pass as received.
  term.machine.display.Circle(x, y, args[3], args[4]);
  ShowPointer(term);
}

void PaintCommand(ProtocolContext& term, const WordList& args) {
  int16_t x = args[1], y = args[2];
  HidePointer(term);
  ApplyCoordinateRule(x, y);
  // A start off the screen still fills, from the edge it was moved to.
  term.machine.display.FloodFill(x, y, args[3], args[4]);
  ShowPointer(term);
}

void DrawCommand(ProtocolContext& term, std::string_view text) {
  HidePointer(term);
  term.machine.graphicsMacro.Run(text);
  ShowPointer(term);
}

void PaletteCommand(ProtocolContext& term, const WordList& args) {
  // The value is the word widened with its sign: red from its low byte, green from its high
  // byte, blue always 0.
  term.machine.display.SetPaletteEntry(args[1], static_cast<int32_t>(args[2]));
}

void PlayCommand(ProtocolContext& term, std::string_view text) {
  // With sound off the string is dropped, not kept for later.
  if (term.settings.sound == 0) return;
  term.machine.musicMacro.Play(text);
}

void PlotCommand(ProtocolContext& term, const WordList& args) {
  int16_t x = args[1], y = args[2];
  ApplyCoordinateRule(x, y);
  HidePointer(term);
  term.machine.display.Point(x, y, args[3]);
  ShowPointer(term);
}

}  // namespace kota
