#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/Clock.h"
#include "platform/machine/Frontend.h"
#include "platform/machine/Line.h"
#include "platform/machine/Machine.h"

namespace kota::platform {

// A program the machine runs: the terminal, the demo, or a test's own.
using Program = std::function<void(Machine&)>;

// The lines a run has made. They stay until every port has been unplugged, then go before the
// machine does (a line with threads of its own stops before the machine it wakes).
using MachineLines = std::vector<std::unique_ptr<Line>>;

// Sets a built machine up for its frontend: attaches what needs the machine, makes the lines
// (keeping in lines those it makes, see MakeLine) and plugs the COM ports. False, with the
// reason in error, when a line cannot be made; the program then does not run.
using MachineWiring =
    std::function<bool(Machine& machine, MachineLines& lines, std::string& error)>;

struct MachineEnd {
  enum class How { Returned, Halted, NotWired };
  How how = How::Returned;
  int status = 0;     // Halted: the halt's status
  std::string error;  // NotWired: why
};

// The one assembly of the emulated PC, shared by the window and the headless machine: builds
// the machine on the frontend, the time source and the command interpreter, wires it, runs the
// program until it returns or the machine halts (MachineHalt, the power-off), and unplugs every
// port before the lines and the machine go.
MachineEnd RunMachine(Frontend& frontend, TimeSource& time, CommandInterpreter& interpreter,
                      const MachineWiring& wiring, const Program& program);

}  // namespace kota::platform
