#pragma once
// A terminal on the test machine with the graphics screen up, the mouse present and the pointer
// shown, as the dialogs find it, and the steps a test gives it while it waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"
#include "terminal/Terminal.h"
#include "tests/support/IdleSteps.h"
#include "tests/support/ScreenChecks.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace kota::test {

class UiTest : public ::testing::Test {
 protected:
  static constexpr int NoMoreSteps = IdleSteps::NoMoreSteps;

  UiTest() {
    tm.machine.display.GraphicsMode();
    term.mousePresent = tm.machine.mouse.Reset() == -1;
    ShowPointer(term);
  }

  template <typename F>
  int Run(F call) {
    return RunToHalt(call).value_or(-1);
  }

  platform::Display& display() { return tm.machine.display; }
  int Pixel(int x, int y) { return display().PointColour(x, y); }
  bool TextAt(int row, int column, std::string_view text, int colour) {
    return test::TextAt(display(), row, column, text, colour);
  }

  bool TextLinesAt(int row, int column, std::string_view text, int colour, int from, int to) {
    return test::TextLinesAt(display(), row, column, text, colour, from, to);
  }

  // The whole picture, for before/after comparisons.
  std::vector<uint8_t> Snapshot() { return test::Snapshot(display()); }

  void Paint() { PaintEveryColour(display()); }

  TestMachine tm;
  Terminal term{tm.machine};
  IdleSteps steps{tm};
};

}  // namespace kota::test
