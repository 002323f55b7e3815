#pragma once
#include "platform/display/Display.h"

namespace kota {

// The graphics cursor ("last point referenced") belongs to the host: its drawing commands and
// macro strings move from it. The terminal's own drawing (the lamp, the activity pixel, the
// panels, the dialogs) moves it as a side effect, so it is put back where the host left it
// when that drawing is done.
class KeepGraphicsCursor {
 public:
  explicit KeepGraphicsCursor(platform::Display& display)
      : display_(display), x_(display.LastX()), y_(display.LastY()) {}
  ~KeepGraphicsCursor() { display_.SetLastPoint(x_, y_); }
  KeepGraphicsCursor(const KeepGraphicsCursor&) = delete;
  KeepGraphicsCursor& operator=(const KeepGraphicsCursor&) = delete;

 private:
  platform::Display& display_;
  int x_;
  int y_;
};

}  // namespace kota
