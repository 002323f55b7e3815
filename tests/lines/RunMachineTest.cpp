/*
 * Checks the order in which RunMachine takes a machine apart: every port lets go of its line
 * before the line is destroyed. The wiring callback puts a line into the list and plugs it in, the
 * program then returns or halts, and the line's destructor writes to a shared log whether some
 * port still held it. Comparing the whole log shows both the order and whether the program ran.
 */
#include "platform/lines/RunMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console/CommandInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/machine/Cpu.h"
#include "tests/support/SendingLine.h"

namespace kota::platform {
namespace {

struct QuietFrontend final : Frontend {
  void OnPoll(Machine&) override {}
};

// A line that notes, as it goes, whether the machine still had it plugged into a port.
class WatchedLine final : public test::SendingLine {
 public:
  WatchedLine(Cpu& cpu, std::vector<std::string>& log) : cpu_(cpu), log_(log) {}
  ~WatchedLine() override {
    bool plugged = false;
    // Ports are numbered from 1. The line only compares addresses here, so nothing is called on a
    // line that is being destroyed.
    for (int com = 1; com <= ComPorts; ++com) {
      plugged = plugged || cpu_.UartAt(com).PluggedLine() == this;
    }
    log_.push_back(plugged ? "line gone while plugged" : "line gone unplugged");
  }
  bool Receive(uint8_t&) override { return false; }
  bool ReceivePending() override { return false; }

 private:
  // Used in the destructor, so the processor and the log must both outlive the line.
  Cpu& cpu_;
  std::vector<std::string>& log_;
};

TEST(RunMachine, UnplugsEveryPortBeforeTheLinesGoHoweverTheRunEnds) {
  enum class Ending { Returns, Halts, CannotWire };
  const struct {
    Ending ending;
    MachineEnd::How how;
    int status;
    std::vector<std::string> log;
  } cases[] = {
      {Ending::Returns, MachineEnd::How::Returned, 0, {"program", "line gone unplugged"}},
      {Ending::Halts, MachineEnd::How::Halted, 5, {"program", "line gone unplugged"}},
      // The line made before the one that failed goes too, and the program never runs.
      {Ending::CannotWire, MachineEnd::How::NotWired, 0, {"line gone unplugged"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    QuietFrontend frontend;
    VirtualTimeSource time;
    RecordingInterpreter interpreter;
    std::vector<std::string> log;
    const auto wiring = [&](Machine& machine, MachineLines& lines, std::string& error) {
      Line* line = lines.emplace_back(std::make_unique<WatchedLine>(machine.cpu, log)).get();
      machine.cpu.Plug(1, line);
      // The same line sits in two ports, so clearing only the first would show up in the log.
      machine.cpu.Plug(3, line);
      // The wiring fails after the line is made and plugged in, so there is already something to
      // undo.
      if (c.ending != Ending::CannotWire) return true;
      error = "COM2: no such line";
      return false;
    };
    const MachineEnd end = RunMachine(frontend, time, interpreter, wiring, [&](Machine&) {
      log.push_back("program");
      // A halt leaves the program as an exception; its 5 must come back as the status.
      if (c.ending == Ending::Halts) throw MachineHalt{5};
    });
    EXPECT_EQ(end.how, c.how);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.error, c.ending == Ending::CannotWire ? "COM2: no such line" : "");
    EXPECT_EQ(log, c.log);
  }
}

}  // namespace
}  // namespace kota::platform
