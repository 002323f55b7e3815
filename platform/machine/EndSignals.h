#pragma once
#include <signal.h>

#include <array>
#include <thread>

#include "platform/machine/Machine.h"

namespace kota::platform {

// While it lives, SIGTERM, SIGINT and SIGHUP do not kill the process: each asks the machine to
// end the program (Machine::RequestEnd with the status given), which ends it in order as Quit to
// DOS does, without asking. A signal from the system is not the user closing the window.
//
// The handler does nothing but write the signal's number to a pipe; a thread of this object's
// passes it on to the machine and wakes the frontend, so the program acts on it at its next
// poll, also while it waits inside a child program's run. Only one lives at a time.
class EndSignals {
 public:
  static constexpr std::array<int, 3> Signals = {SIGTERM, SIGINT, SIGHUP};

  EndSignals(Machine& machine, int status);
  // The dispositions from before come back, and the thread ends.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Whether the handlers are in place (a pipe could be made).
  bool Installed() const { return pipe_[1] >= 0; }

 private:
  void Watch();

  Machine& machine_;
  int status_;
  std::array<int, 2> pipe_{-1, -1};
  std::array<struct sigaction, Signals.size()> previous_{};
  std::thread watcher_;
};

}  // namespace kota::platform
