#pragma once
// A terminal on the test machine, in a fresh directory of its own, with a scripted host behind
// COM 1 (what the terminal sends is kept in line.sent). Tests either drive the screen emulation
// directly or run the terminal loop with a list of steps, one given each time the program has gone
// idle; when the steps are used up the run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display/Font.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/Line.h"
#include "screen/ScreenEmulator.h"
#include "terminal/StartUp.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalLoop.h"
#include "tests/support/FakeLine.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ScreenChecks.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace kota::test {

class CoreTest : public ::testing::Test {
 protected:
  CoreTest() {
    line.lines = FakeLine::Connected;
    tm.machine.cpu.Plug(1, &line);
  }
  ~CoreTest() override {
    term.serial.ClosePort();
    tm.machine.cpu.Plug(1, nullptr);
  }

  // A terminal ready for the screen emulation: graphics screen, port open, pointer shown.
  void Ready() {
    tm.machine.display.GraphicsMode();
    term.serial.SetLine(platform::ComBase[0], 2400);
    term.serial.OpenPort(platform::ComBase[0], platform::ComIrq[0], 0);
    term.mousePresent = tm.machine.mouse.Reset() == -1;
    ShowPointer(term);
  }

  // The bytes through the screen emulation, as the loop hands them over.
  void Emulate(std::string_view bytes) {
    HidePointer(term);
    for (const char c : bytes) ScreenEmulator(term, static_cast<uint8_t>(c));
    ShowPointer(term);
  }

  // One step given when the program has gone idle.
  void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
  void ThenHost(std::string bytes) {
    Then([this, bytes] { line.Send(bytes); });
  }
  void ThenKeys(std::string keys) {
    Then([this, keys] { tm.TypeKeys(keys); });
  }
  void ThenScan(uint8_t scan) {
    Then([this, scan] { tm.PressScan(scan); });
  }
  // A press at (x, y) with the buttons, released once the program is idle again.
  void ThenClick(int x, int y, uint16_t buttons) {
    Then([this, x, y, buttons] { tm.Mouse(x, y, buttons); });
    Then([this, x, y] { tm.Mouse(x, y, 0); });
  }

  // Runs start-up and the terminal loop until the steps are used up; the halt status.
  int RunTerminal() {
    tm.onIdle = [this](TestMachine&) {
      if (steps.empty()) TestMachine::Halt(0);
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    };
    return RunToHalt([this] { kota::RunTerminal(term); }).value_or(-1);
  }

  platform::Display& display() { return tm.machine.display; }
  int Pixel(int x, int y) { return display().PointColour(x, y); }

  bool CellShows(int row, int column, uint8_t c, int colour) {
    return test::CellShows(display(), row, column, c, colour);
  }
  bool TextAt(int row, int column, std::string_view text, int colour) {
    return test::TextAt(display(), row, column, text, colour);
  }
  // Whether the row is blank from the column on.
  bool BlankFrom(int row, int column) {
    for (int c = column; c <= platform::TextColumns; ++c) {
      if (!CellShows(row, c, ' ', 0)) return false;
    }
    return true;
  }

  // The whole picture, for before/after comparisons.
  std::vector<uint8_t> Snapshot() { return test::Snapshot(display()); }

  ScratchDirectory dir;
  TestMachine tm;
  FakeLine line;
  Terminal term{tm.machine};
  std::deque<std::function<void()>> steps;
};

}  // namespace kota::test
