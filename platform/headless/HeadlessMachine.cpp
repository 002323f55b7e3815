#include "platform/headless/HeadlessMachine.h"

#include <cstdio>
#include <memory>

#include "platform/console/CommandInterpreter.h"
#include "platform/console/PtyInterpreter.h"
#include "platform/headless/ScriptLine.h"
#include "platform/headless/SharedLine.h"
#include "platform/lines/KnownHosts.h"
#include "platform/lines/LineFactory.h"
#include "platform/lines/PhoneBook.h"
#include "platform/lines/RunMachine.h"
#include "platform/machine/Cpu.h"

namespace kota::platform {

namespace {

bool UsesRemoteEnd(const Statement& st) {
  return st.kind == StatementKind::Host || st.kind == StatementKind::HostFile ||
         st.kind == StatementKind::Carrier || st.kind == StatementKind::Cts;
}

// What can be known to be wrong before anything runs.
bool Check(const Script& script, const HeadlessOptions& options, const Reporter& report) {
  for (const Statement& st : script.statements) {
    const std::string where = MessagePrefix(options.scriptName, st.line);
    if (!options.line.empty() && UsesRemoteEnd(st)) {
      report(where + "the remote end is a real line (--line); the script cannot send for it");
      return false;
    }
    if (st.kind == StatementKind::HostFile) {
      std::string error;
      std::FILE* f = ScriptLine::OpenStream(st.path, error);
      if (f == nullptr) {
        report(where + "cannot send " + error);
        return false;
      }
      std::fclose(f);
    }
  }
  return true;
}

}  // namespace

void ReportToStandardError(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int RunHeadless(const Script& script, const HeadlessOptions& options, const Program& program) {
  const Reporter report = options.report ? options.report : Reporter(ReportToStandardError);
  if (!Check(script, options, report)) return ExitBadScript;

  VirtualTimeSource time(options.clock);
  // Child programs run for real on a pseudo-terminal; the machine polls (and the script goes
  // on) only once a child has settled, so a script sees its whole answer to what it typed.
  PtyInterpreter interpreter(PtyInterpreter::Options{.pollWhenSettled = true});
  HeadlessFrontend frontend(script, time, options.scriptName, report);
  // Every COM port is plugged into one far end; it outlives the run's unplugging.
  std::unique_ptr<SharedLine> shared;
  const auto wiring = [&](Machine& machine, MachineLines& lines, std::string& error) {
    interpreter.Attach(machine);
    machine.speaker.SetSink(&frontend);
    machine.mouse.SetInstalled(options.mouse);
    ScriptLine* remote = nullptr;
    if (options.line.empty()) {
      remote = static_cast<ScriptLine*>(lines.emplace_back(std::make_unique<ScriptLine>()).get());
      shared = std::make_unique<SharedLine>(*remote);
    } else {
      // The built-in modem reads the run directory's phone book, if there is one.
      ModemOptions modem;
      modem.phoneBookPath = PhoneBookPath();
      modem.knownHostsPath = KnownHostsPath();
      modem.lineSpeed = options.lineSpeed;
      modem.sshKeyDirectory = options.sshKeyDirectory;
      std::unique_ptr<Line> far = MakeLine(options.line, machine.clock, error, modem);
      if (far == nullptr) {
        error = options.line + ": " + error;
        return false;
      }
      shared = std::make_unique<SharedLine>(*lines.emplace_back(std::move(far)), true);
    }
    for (int com = 1; com <= ComPorts; ++com) machine.cpu.Plug(com, &shared->Port(com));
    frontend.Connect(machine, *shared, remote, remote == nullptr);
    return true;
  };
  int status = ExitPassed;
  const MachineEnd end = RunMachine(frontend, time, interpreter, wiring, [&](Machine& machine) {
    try {
      program(machine);
    } catch (const MachineHalt&) {
      // Ended in order at the script's close, from within a wait that does not return: as far
      // as the script is concerned the program has ended like one that returned.
      if (!frontend.Closed()) throw;
    }
    status = frontend.FinishWithoutProgram();
  });
  switch (end.how) {
    case MachineEnd::How::NotWired:
      report(end.error);
      return ExitBadScript;
    case MachineEnd::How::Halted:
      return end.status;
    case MachineEnd::How::Returned:
      break;
  }
  return status;
}

}  // namespace kota::platform
