#pragma once
#include <functional>
#include <string>

#include "platform/devices/TimeSources.h"
#include "platform/headless/HeadlessFrontend.h"
#include "platform/headless/Script.h"
#include "platform/lines/RunMachine.h"
#include "platform/machine/Machine.h"

namespace kota::platform {

struct HeadlessOptions {
  double clock = VirtualTimeSource::Noon;  // the virtual clock's start, seconds since midnight
  bool mouse = true;                       // false: the mouse driver does not answer its reset
  // What backs the COM ports: empty for the script's remote end, "modem" for the built-in
  // modem, otherwise the path of a serial device.
  std::string line;
  // The built-in modem passes a call's bytes at the connection's rate, on the virtual clock.
  bool lineSpeed = false;
  // Where the built-in modem finds the user's SSH keys; empty for ~/.ssh.
  std::string sshKeyDirectory;
  std::string scriptName = "script";  // prefixes every message
  Reporter report;                    // where messages go; standard error when empty
};

// The reporter used when the options give none: each message a line on standard error.
void ReportToStandardError(std::string_view message);

// Runs `program` on a fresh headless machine driven by `script` and returns the session's exit
// status (ExitPassed ... ExitProgramRunning). Output files are written relative to the current
// directory.
int RunHeadless(const Script& script, const HeadlessOptions& options, const Program& program);

}  // namespace kota::platform
