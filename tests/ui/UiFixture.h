#pragma once
// A terminal on the test machine with the graphics screen up, the mouse present and the pointer
// shown, as the dialogs find it. A test lists its steps (keys, presses, time passing); each is
// given when the program has gone idle, and a dialog still waiting when they are used up ends
// the run with NoMoreSteps.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Terminal.h"
#include "platform/display/Font.h"
#include "platform/display/Geometry.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "tests/support/ScreenChecks.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace kota::test {

class UiTest : public ::testing::Test {
 protected:
  static constexpr int NoMoreSteps = 98;

  UiTest() {
    tm.machine.display.GraphicsMode();
    term.MousePresent = tm.machine.mouse.Reset() == -1;
    ShowPointer(term);
    tm.onIdle = [this](TestMachine&) {
      if (steps.empty()) TestMachine::Halt(NoMoreSteps);
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    };
  }

  // One step given when the program has gone idle.
  void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
  void ThenKeys(std::string keys) {
    Then([this, keys] { tm.TypeKeys(keys); });
  }
  void ThenScan(uint8_t scan) {
    Then([this, scan] { tm.PressScan(scan); });
  }
  void ThenPress(int x, int y, uint16_t buttons = platform::LeftButton) {
    Then([this, x, y, buttons] { tm.Mouse(x, y, buttons); });
  }
  void ThenRelease() {
    Then([this] { tm.Mouse(tm.machine.mouse.X(), tm.machine.mouse.Y(), 0); });
  }
  void ThenClick(int x, int y, uint16_t buttons = platform::LeftButton) {
    ThenPress(x, y, buttons);
    ThenRelease();
  }
  // Time passes; the program runs on until it is idle again before the next step.
  void ThenWait(double seconds) {
    Then([this, seconds] {
      tm.Advance(seconds);
      tm.machine.ResetQuiet();
    });
  }

  // Runs the call; the halt status, or -1 when it returned.
  template <typename F>
  int Run(F call) {
    try {
      call();
    } catch (const platform::MachineHalt& halt) {
      return halt.status;
    }
    return -1;
  }

  platform::Display& display() { return tm.machine.display; }
  int Pixel(int x, int y) { return display().PointColour(x, y); }
  bool TextAt(int row, int column, std::string_view text, int colour) {
    return test::TextAt(display(), row, column, text, colour);
  }

  // Like TextAt, on the pixel lines `from` to `to` of each cell only (where a box is drawn over
  // the others).
  bool TextLinesAt(int row, int column, std::string_view text, int colour, int from, int to) {
    for (size_t i = 0; i < text.size(); ++i) {
      const int x0 = (column - 1 + static_cast<int>(i)) * platform::CellWidth;
      const int y0 = (row - 1) * platform::CellHeight;
      for (int dy = from; dy <= to; ++dy) {
        for (int dx = 0; dx < platform::CellWidth; ++dx) {
          const bool on = (platform::Cp437Font[static_cast<uint8_t>(text[i])][dy] >> (7 - dx)) & 1;
          if (Pixel(x0 + dx, y0 + dy) != (on ? colour : 0)) return false;
        }
      }
    }
    return true;
  }

  // The whole picture, for before/after comparisons.
  std::vector<uint8_t> Snapshot() { return test::Snapshot(display()); }

  // A picture with every colour in it, so that anything drawn or left over shows.
  void Paint() {
    for (int y = 0; y < platform::ScreenHeight; ++y) {
      for (int x = 0; x < platform::ScreenWidth; ++x) display().Point(x, y, (x / 3 + y) % 16);
    }
  }

  TestMachine tm;
  Terminal term{tm.machine};
  std::deque<std::function<void()>> steps;
};

}  // namespace kota::test
