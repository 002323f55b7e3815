#pragma once
// Input for a program that waits: a list of steps (keys, presses, time passing, anything), each
// given when the program has gone idle. A program still waiting when the steps are used up
// ends its run with NoMoreSteps.
//
//   IdleSteps steps{tm};
//   steps.Keys("y");
//   steps.Click(250, 260);
//   EXPECT_EQ(RunToHalt([&] { RunTheDialog(); }), std::nullopt);
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "platform/devices/MouseDriver.h"
#include "tests/support/TestMachine.h"

namespace kota::test {

class IdleSteps {
 public:
  static constexpr int NoMoreSteps = 98;

  explicit IdleSteps(TestMachine& tm) : tm_(tm) {
    tm_.onIdle = [this](TestMachine&) {
      if (steps_.empty()) TestMachine::Halt(NoMoreSteps);
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    };
  }
  IdleSteps(const IdleSteps&) = delete;
  IdleSteps& operator=(const IdleSteps&) = delete;

  void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void Keys(std::string keys) {
    Then([this, keys] { tm_.TypeKeys(keys); });
  }
  void Scan(uint8_t scan) {
    Then([this, scan] { tm_.PressScan(scan); });
  }
  void Press(int x, int y, uint16_t buttons = platform::LeftButton) {
    Then([this, x, y, buttons] { tm_.Mouse(x, y, buttons); });
  }
  void Release() {
    Then([this] { tm_.Mouse(tm_.machine.mouse.X(), tm_.machine.mouse.Y(), 0); });
  }
  // A press, released when the program is idle again.
  void Click(int x, int y, uint16_t buttons = platform::LeftButton) {
    Press(x, y, buttons);
    Release();
  }
  // Time passes; the program runs on until it is idle again before the next step.
  void Wait(double seconds) {
    Then([this, seconds] {
      tm_.Advance(seconds);
      tm_.machine.ResetQuiet();
    });
  }

  void Clear() { steps_.clear(); }
  bool Empty() const { return steps_.empty(); }

 private:
  TestMachine& tm_;
  std::deque<std::function<void()>> steps_;
};

}  // namespace kota::test
