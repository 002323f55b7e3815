#pragma once
// A complete emulated PC for unit tests: the real machine on a virtual clock, with a frontend
// that records every sound and lets a test give input whenever the program has gone idle.
//
//   kota::test::TestMachine t;
//   t.onIdle = [](kota::test::TestMachine& m) { m.TypeKeys("y"); };
//   ... run the code under test on t.machine ...
//
// A test ends a run that would otherwise wait forever by throwing platform::MachineHalt from
// onIdle (see Halt()). As a safety net, a program that polls PollLimit times without the test
// giving input (through the helpers below) or ending the run is halted with HungStatus, so a
// wrong wait fails instead of hanging.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/console/CommandInterpreter.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/Speaker.h"
#include "platform/devices/TimeSources.h"
#include "platform/machine/Frontend.h"
#include "platform/machine/Machine.h"
#include "tests/support/RunToHalt.h"

namespace kota::test {

class TestMachine final : public platform::Frontend, public platform::SoundSink {
 public:
  static constexpr int HungStatus = 99;
  static constexpr uint64_t PollLimit = 20'000'000;

  explicit TestMachine(double secondsSinceMidnight = platform::VirtualTimeSource::Noon)
      : time(secondsSinceMidnight), machine(*this, time, interpreter) {
    machine.speaker.SetSink(this);
  }
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  // Frontend: called on every input poll, after the machine's idle accounting.
  void OnPoll(platform::Machine& m) override {
    ++polls;
    if (++pollsThisRun_ > PollLimit) {
      pollsThisRun_ = 0;
      throw platform::MachineHalt{HungStatus};
    }
    if (onBusyPoll && !m.Quiet()) onBusyPoll(*this);
    // onIdle may itself call services that poll; those polls do not call it again.
    if (onIdle && !inIdle_ && m.Idle()) {
      inIdle_ = true;
      ++idleCalls;
      struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
      } leave{inIdle_};
      onIdle(*this);
    }
  }

  // SoundSink: sounds are recorded; waiting moves the virtual clock on by what was queued.
  void Queue(const platform::Sound& sound) override {
    sounds.push_back(sound);
    queuedMilliseconds_ += sound.milliseconds;
  }
  void WaitUntilPlayed() override {
    const double seconds = queuedMilliseconds_ / 1000.0;
    queuedMilliseconds_ = 0;
    Advance(seconds);
  }

  // Lets virtual time pass.
  void Advance(double seconds) {
    time.Advance(seconds);
    pollsThisRun_ = 0;
  }

  // Input, as a user gives it. Each starts the machine's quiet count again.
  void TypeKeys(std::string_view text) {
    for (char c : text) machine.keyboard.Push(platform::Key::Char(static_cast<uint8_t>(c)));
    Given();
  }
  void PressKey(platform::Key key) {
    machine.keyboard.Push(key);
    Given();
  }
  void PressScan(uint8_t scan) { PressKey(platform::Key::Scan(scan)); }
  void Mouse(int x, int y, uint16_t buttons) {
    machine.mouse.MoveTo(x, y);
    machine.mouse.SetButtons(buttons);
    Given();
  }

  // Ends the current run: unwinds the code under test back to the test (see RunToHalt).
  [[noreturn]] static void Halt(int status = 0) { throw platform::MachineHalt{status}; }

  // Milliseconds of everything recorded, tones, rests and beeps alike.
  double SoundMilliseconds() const {
    double total = 0;
    for (const auto& s : sounds) total += s.milliseconds;
    return total;
  }

  platform::VirtualTimeSource time;
  platform::RecordingInterpreter interpreter;
  std::vector<platform::Sound> sounds;
  std::function<void(TestMachine&)> onIdle;
  // Called on the polls of a busy program that reach the frontend (see
  // Machine::SetBusyPollInterval).
  std::function<void(TestMachine&)> onBusyPoll;
  uint64_t polls = 0;
  uint64_t idleCalls = 0;
  platform::Machine machine;

 private:
  void Given() {
    machine.ResetQuiet();
    pollsThisRun_ = 0;
  }

  double queuedMilliseconds_ = 0;
  uint64_t pollsThisRun_ = 0;
  bool inIdle_ = false;
};

}  // namespace kota::test
