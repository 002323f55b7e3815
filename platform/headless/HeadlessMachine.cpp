#include "platform/headless/HeadlessMachine.h"

#include <cstdio>
#include <memory>

#include "platform/console/CommandInterpreter.h"
#include "platform/console/PtyInterpreter.h"
#include "platform/headless/ScriptLine.h"
#include "platform/headless/SharedLine.h"
#include "platform/lines/LineFactory.h"
#include "platform/machine/Cpu.h"

namespace kota::platform {

namespace {

constexpr double HeadlessSettleSeconds = 0.1;

void ToStandardError(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

bool UsesRemoteEnd(const Statement& st) {
  return st.kind == StatementKind::Host || st.kind == StatementKind::HostFile ||
         st.kind == StatementKind::Carrier || st.kind == StatementKind::Cts;
}

// What can be known to be wrong before anything runs.
bool Check(const Script& script, const HeadlessOptions& options, const Reporter& report) {
  for (const Statement& st : script.statements) {
    const std::string where = options.scriptName + ":" + std::to_string(st.line) + ": ";
    if (!options.line.empty() && UsesRemoteEnd(st)) {
      report(where + "the remote end is a real line (--line); the script cannot send for it");
      return false;
    }
    if (st.kind == StatementKind::HostFile) {
      std::FILE* f = std::fopen(st.path.c_str(), "rb");
      if (f == nullptr) {
        report(where + "hostfile: cannot read " + st.path);
        return false;
      }
      std::fclose(f);
    }
  }
  return true;
}

}  // namespace

int RunHeadless(const Script& script, const HeadlessOptions& options, const Program& program) {
  const Reporter report = options.report ? options.report : Reporter(ToStandardError);
  if (!Check(script, options, report)) return ExitBadScript;

  VirtualTimeSource time(options.clock);
  // Child programs run for real on a pseudo-terminal; the settle time lets a script see a
  // child's answer to what it typed before the next statement.
  PtyInterpreter interpreter(PtyInterpreter::Options{.settleSeconds = HeadlessSettleSeconds});
  HeadlessFrontend frontend(script, time, options.scriptName, report);
  Machine machine(frontend, time, interpreter);
  interpreter.Attach(machine);
  machine.speaker.SetSink(&frontend);
  machine.mouse.SetInstalled(options.mouse);

  std::unique_ptr<Line> far;
  ScriptLine* remote = nullptr;
  if (options.line.empty()) {
    auto scriptLine = std::make_unique<ScriptLine>();
    remote = scriptLine.get();
    far = std::move(scriptLine);
  } else {
    std::string error;
    far = MakeLine(options.line, machine.clock, error);
    if (!far) {
      report(options.line + ": " + error);
      return ExitBadScript;
    }
  }
  std::unique_ptr<SharedLine> shared = remote != nullptr ? std::make_unique<SharedLine>(*remote)
                                                         : std::make_unique<SharedLine>(*far, true);
  for (int com = 1; com <= ComPorts; ++com) machine.cpu.Plug(com, &shared->Port(com));
  frontend.Connect(machine, *shared, remote, remote == nullptr);

  int status = ExitPassed;
  try {
    program(machine);
    status = frontend.FinishWithoutProgram();
  } catch (const MachineHalt& halt) {
    status = halt.status;
  }
  // A line with threads of its own stops before the machine it wakes goes away.
  for (int com = 1; com <= ComPorts; ++com) machine.cpu.Plug(com, nullptr);
  far.reset();
  return status;
}

}  // namespace kota::platform
