#pragma once

namespace kota::platform {

class Machine;

// Why the program is asked to end.
enum class QuitReason {
  Close,   // the user closed the window: the program may ask first
  Signal,  // the system asked (SIGTERM, SIGINT, SIGHUP): it ends in order without asking
};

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
  // Program thread: the program has ended in order at a request (Machine::RequestClose,
  // RequestEnd), and the machine is about to be powered off. A frontend stops what it plays.
  virtual void OnPowerOff(QuitReason /*reason*/) {}
};

// The power-off: thrown from within a service call by a frontend (the script has ended) or by
// the machine (the program stopped, or ended in order at a close or a signal). It is the one
// exception that crosses the system, and the only way out for it: the program is written as
// routines that do not return while they wait (the terminal loop, a dialog waiting for the
// user), so only unwinding reaches the top from inside such a wait. On its way it runs every
// destructor on the stack: files held by their handles are closed, scope-exit actions run.
// RunMachine catches it and the executable exits with the status. Nothing else is thrown to hand
// control on; errors are values.
struct MachineHalt {
  int status = 0;
};

}  // namespace kota::platform
