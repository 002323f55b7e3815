#include "platform/lines/RunMachine.h"

#include "platform/base/ScopeExit.h"
#include "platform/machine/Cpu.h"

namespace kota::platform {

MachineEnd RunMachine(Frontend& frontend, TimeSource& time, CommandInterpreter& interpreter,
                      const MachineWiring& wiring, const Program& program) {
  Machine machine(frontend, time, interpreter);
  // The lines are the PC's cables: they are unplugged before they and the machine go away.
  MachineLines lines;
  const ScopeExit unplug([&] {
    for (int com = 1; com <= ComPorts; ++com) machine.cpu.Plug(com, nullptr);
    lines.clear();
  });
  MachineEnd end;
  if (!wiring(machine, lines, end.error)) {
    end.how = MachineEnd::How::NotWired;
    return end;
  }
  try {
    program(machine);
  } catch (const MachineHalt& halt) {
    end.how = MachineEnd::How::Halted;
    end.status = halt.status;
  }
  return end;
}

}  // namespace kota::platform
