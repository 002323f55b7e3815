#pragma once
#include <string_view>

namespace kota::platform {

class Display;

// The graphics macro language: a turtle-graphics command string drawn from the display's
// graphics cursor. Scale, angle and colour persist from one string to the next, as the
// language's users expect. Bounded: no input loops, recurses deeply or allocates.
class GraphicsMacro {
 public:
  explicit GraphicsMacro(Display& display) : display_(display) {}
  void Run(std::string_view commands);
  void Reset();  // scale 4, angle 0, colour 15 (a new graphics screen)

 private:
  Display& display_;
  int scale_ = 4;     // S: n/4 pixels a unit
  int angle_ = 0;     // TA: degrees, -360..360 (A n gives n * 90)
  int colour_ = 15;   // C
  int depth_ = 0;     // X nesting
};

}  // namespace kota::platform
