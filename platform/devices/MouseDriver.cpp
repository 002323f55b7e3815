#include "platform/devices/MouseDriver.h"

#include <algorithm>

namespace kota::platform {

namespace {

// Only the three button bits exist.
constexpr uint16_t ButtonMask = LeftButton | RightButton | MiddleButton;
// The show/hide level is a 16-bit counter in the driver; hides beyond it are not counted.
constexpr int LowestLevel = -32768;

// A range as given, put in order and kept on the screen, so that the pointer always lies on it.
void OrderRange(int& min, int& max, int limit) {
  if (min > max) std::swap(min, max);
  min = std::clamp(min, 0, limit);
  max = std::clamp(max, 0, limit);
}

}  // namespace

int16_t MouseDriver::Reset() {
  bus_.Boundary();
  if (!installed_) return 0;
  const bool wasShown = level_ >= 0;
  level_ = -1;
  minX_ = 0;
  maxX_ = width_ - 1;
  minY_ = 0;
  maxY_ = height_ - 1;
  x_ = width_ / 2;
  y_ = height_ / 2;
  changed_ = false;
  pressedSinceRead_ = 0;
  if (wasShown) bus_.Activity();
  return -1;
}

void MouseDriver::Show() {
  bus_.Boundary();
  if (!installed_ || level_ >= 0) return;
  if (++level_ == 0) bus_.Activity();
}

void MouseDriver::Hide() {
  bus_.Boundary();
  if (!installed_ || level_ <= LowestLevel) return;
  if (level_-- == 0) bus_.Activity();
}

MouseState MouseDriver::TakeChange() {
  changed_ = false;
  bus_.Activity();
  const MouseState state{static_cast<uint16_t>(buttons_ | pressedSinceRead_), x_, y_};
  pressedSinceRead_ = 0;
  return state;
}

void MouseDriver::SetPosition(int x, int y) {
  bus_.Boundary();
  if (!installed_) return;
  x = std::clamp(x, minX_, maxX_);
  y = std::clamp(y, minY_, maxY_);
  if (x == x_ && y == y_) return;
  x_ = x;
  y_ = y;
  bus_.Activity();
}

void MouseDriver::SetHorizontalRange(int min, int max) {
  bus_.Boundary();
  if (!installed_) return;
  OrderRange(min, max, width_ - 1);
  minX_ = min;
  maxX_ = max;
  SetPosition(x_, y_);
}

void MouseDriver::SetVerticalRange(int min, int max) {
  bus_.Boundary();
  if (!installed_) return;
  OrderRange(min, max, height_ - 1);
  minY_ = min;
  maxY_ = max;
  SetPosition(x_, y_);
}

void MouseDriver::MoveTo(int x, int y) {
  x = std::clamp(x, minX_, maxX_);
  y = std::clamp(y, minY_, maxY_);
  if (x == x_ && y == y_) return;
  x_ = x;
  y_ = y;
  // Without a driver the program never reads the change, so none is waiting for it.
  if (installed_) changed_ = true;
}

void MouseDriver::SetButtons(uint16_t buttons) {
  buttons &= ButtonMask;
  if (buttons == buttons_) return;
  if (installed_) pressedSinceRead_ |= buttons & ~buttons_;
  buttons_ = buttons;
  if (installed_) changed_ = true;
}

}  // namespace kota::platform
