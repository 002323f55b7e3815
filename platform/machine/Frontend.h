#pragma once

namespace kota::platform {

class Machine;

// What a frontend (the headless machine, the SDL window) supplies to the machine.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // Called on the program's input polls, after the machine's own idle accounting: on every
  // poll of a quiet program (Machine::Quiet), and on the busy polls that
  // Machine::SetBusyPollInterval asks for (every one unless the frontend says otherwise). The
  // frontend may pump its events, present a frame, wait briefly for an event when the program
  // has been idle (Machine::Idle), or run the next statement of a script.
  virtual void OnPoll(Machine& machine) = 0;
  // Any thread: something arrived for the program (a byte on a line). A frontend that waits
  // for events wakes up.
  virtual void Wake() {}
};

// Thrown by a frontend to power the machine off (the script has ended, the window was closed,
// the program stopped). It unwinds the program's stack so that every open file is closed; the
// executable catches it and exits with the status.
struct MachineHalt {
  int status = 0;
};

}  // namespace kota::platform
