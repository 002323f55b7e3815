#pragma once
// The terminal as the terminal loop hands packets over: a line behind COM 1, the port open, the
// command table loaded and the background pump registered, the graphics screen, the pointer shown.
#include "platform/machine/Cpu.h"
#include "platform/machine/Line.h"
#include "protocol/BackgroundPump.h"
#include "protocol/CommandTable.h"
#include "terminal/Terminal.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace kota::test {

inline void ConnectHostTerminal(TestMachine& tm, Terminal& term, platform::Line& line, int baud) {
  tm.machine.cpu.Plug(1, &line);
  term.serial.SetLine(platform::ComBase[0], baud);
  term.serial.OpenPort(platform::ComBase[0], platform::ComIrq[0], 0);
  LoadCommandTable(term);
  RegisterBackgroundPump(term);
  tm.machine.display.GraphicsMode();
  term.mousePresent = tm.machine.mouse.Reset() == -1;
  ShowPointer(term);
}

}  // namespace kota::test
