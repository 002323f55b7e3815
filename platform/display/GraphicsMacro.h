#pragma once
#include <string_view>

namespace kota::platform {

class Display;

// The graphics macro language: a turtle-graphics command string drawn from the display's
// graphics cursor. Scale, angle and colour persist from one string to the next, as the
// language's users expect. Bounded: no input loops, recurses deeply or allocates, and the work
// for a string is proportional to its length.
//
// Commands (letters in either case; blanks and ";" separate; n is a decimal number, optionally
// signed, limited to -32767..32767):
//   U n, D n, L n, R n   move up, down, left, right n units (n may be left out: 1)
//   E n, F n, G n, H n   move diagonally: up-right, down-right, down-left, up-left
//   M x,y                move to the point (x, y); when x carries a sign (+ or -), move by
//                        x, y units instead (scaled and turned like the moves above)
//   B                    prefix: the next move only moves, it draws nothing
//   N                    prefix: after the next move, go back to where it started
//   A n                  angle n quarter turns counterclockwise, n 0..3
//   TA n                 angle n degrees counterclockwise, n -360..360 (replaces A)
//   C n                  colour n (0..15; other values keep their low four bits)
//   S n                  scale: a unit is n/4 pixels, n 1..255; S0 is the default 4
//   P f,b                flood fill from the current point with colour f, bounded by b
//   X text;              runs the text up to the next ";" (or the end) as a sub-string; a
//                        sub-string may hold X in its turn, down to MaxMacroNesting levels,
//                        below which X skips its text
// A unit move is the unit vector in the move's direction turned by the angle and scaled, then
// rounded to whole pixels. Drawing may run off the screen; it is clipped. A malformed command
// (an unknown letter, a missing or out-of-range number, a missing comma) is skipped up to the
// next letter.
inline constexpr int MaxMacroNumber = 32767;
inline constexpr int MaxMacroNesting = 8;
inline constexpr int MaxMacroScale = 255;
inline constexpr int DefaultMacroScale = 4;
inline constexpr int MaxMacroDegrees = 360;
inline constexpr int DefaultMacroColour = 15;

class GraphicsMacro {
 public:
  explicit GraphicsMacro(Display& display) : display_(display) {}
  void Run(std::string_view commands);
  void Reset();  // scale 4, angle 0, colour 15 (a new graphics screen)

  int Scale() const { return scale_; }
  int Angle() const { return angle_; }
  int Colour() const { return colour_; }

 private:
  void RunText(std::string_view text);
  // Moves by (dx, dy) units of the current scale and angle.
  void MoveBy(double dx, double dy);
  // Moves to (x, y) in pixels, drawing unless the B prefix is pending.
  void MoveTo(long long x, long long y);

  Display& display_;
  int scale_ = DefaultMacroScale;    // S: n/4 pixels a unit
  int angle_ = 0;                    // TA: degrees, -360..360 (A n gives n * 90)
  int colour_ = DefaultMacroColour;  // C
  int depth_ = 0;                    // X nesting
  bool noDraw_ = false;              // B pending
  bool returnAfter_ = false;         // N pending
};

}  // namespace kota::platform
