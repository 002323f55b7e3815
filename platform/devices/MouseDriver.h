#pragma once
#include <cstdint>

#include "platform/base/Bus.h"

namespace kota::platform {

inline constexpr uint16_t LeftButton = 1;
inline constexpr uint16_t RightButton = 2;
inline constexpr uint16_t MiddleButton = 4;

struct MouseState {
  uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  int x = 0;
  int y = 0;
};

// The resident mouse driver, as its seven functions. The driver keeps its own show/hide level;
// the pointer is visible while the level is 0 and starts hidden (-1) after the reset. The
// pointer is drawn by the frontend over the framebuffer, never into it.
class MouseDriver {
 public:
  // The pointer moves on a screen of width x height pixels; the reset centres it there.
  MouseDriver(Bus& bus, int width, int height)
      : bus_(bus),
        width_(width),
        height_(height),
        x_(width / 2),
        y_(height / 2),
        maxX_(width - 1),
        maxY_(height - 1) {}

  int16_t Reset();  // function 0: -1 when a driver is installed (else 0); pointer hidden
  void Show();      // function 1
  void Hide();      // function 2
  // Function 3; an input poll. A busy program reads the mouse every few bytes it receives, so
  // the read is inline.
  MouseState Read() {
    bus_.Poll();
    // Without a driver nothing answers: no button is down and the position stays where it was.
    if (!installed_) [[unlikely]]
      return MouseState{0, x_, y_};
    if (changed_) [[unlikely]]
      return TakeChange();
    return MouseState{buttons_, x_, y_};
  }
  void SetPosition(int x, int y);             // function 4
  void SetHorizontalRange(int min, int max);  // function 7
  void SetVerticalRange(int min, int max);    // function 8

  // Frontend side.
  void SetInstalled(bool installed) { installed_ = installed; }
  bool Installed() const { return installed_; }
  void MoveTo(int x, int y);  // limited to the ranges
  void SetButtons(uint16_t buttons);
  bool PointerShown() const { return installed_ && level_ >= 0; }
  int Level() const { return level_; }
  int X() const { return x_; }
  int Y() const { return y_; }
  uint16_t Buttons() const { return buttons_; }
  // A change of position or buttons that the program has not read yet.
  bool ChangePending() const { return installed_ && changed_; }

 private:
  // The program reads a change of position or buttons: the state now, with every button that
  // was pressed since the last read counted as down once, even when it is up again already.
  MouseState TakeChange();

  Bus& bus_;
  const int width_;
  const int height_;
  bool installed_ = true;
  int level_ = -1;
  int x_;
  int y_;
  uint16_t buttons_ = 0;
  int minX_ = 0, maxX_;
  int minY_ = 0, maxY_;
  bool changed_ = false;
  // Buttons pressed since the program last read the mouse. A quick click (a tap on a touchpad,
  // a press and release that arrive in one batch of window events) is then still seen.
  uint16_t pressedSinceRead_ = 0;
};

}  // namespace kota::platform
