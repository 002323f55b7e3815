#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/Paste.h"
#include "platform/devices/Speaker.h"
#include "platform/devices/TimeSources.h"
#include "platform/headless/Script.h"
#include "platform/machine/Frontend.h"

namespace kota::platform {

class Machine;
class ScriptLine;
class SharedLine;

// Exit statuses of a headless session.
inline constexpr int ExitPassed = 0;
inline constexpr int ExitExpectationFailed = 1;
inline constexpr int ExitBadScript = 2;
inline constexpr int ExitStopped = 3;
inline constexpr int ExitProgramEnded = 4;
inline constexpr int ExitProgramRunning = 5;

// How long a real line must have been silent before the machine counts as idle.
inline constexpr std::chrono::milliseconds RealLineQuiet{100};
// A wait for a real line's next byte, short enough not to delay anything noticeably.
inline constexpr std::chrono::milliseconds WakeWait{1};

// Where a session's failures and errors go, one message at a time.
using Reporter = std::function<void(std::string_view message)>;

// The frontend of the headless machine: no window, a virtual clock, and a script that it runs
// from the program's own input polls. Whenever the program is idle, the next statement runs;
// a statement that gives input lets the program run until it is idle again before the one
// after it. When the script ends, the frontend powers the machine off (MachineHalt with the
// session's exit status).
//
// Sounds take no real time: they are recorded, and waiting for them moves the virtual clock on
// by their length.
class HeadlessFrontend final : public Frontend, public SoundSink {
 public:
  // `name` prefixes every message (the script's file name).
  HeadlessFrontend(const Script& script, VirtualTimeSource& time, std::string name,
                   Reporter report);

  // The machine and the line the script drives; `remote` is the script's remote end, or null
  // when a real line stands behind the ports (then `line` is watched until it is quiet).
  void Connect(Machine& machine, SharedLine& line, ScriptLine* remote, bool realLine);

  void OnPoll(Machine& machine) override;
  void Wake() override;
  void OnPowerOff(QuitReason reason) override { closed_ = reason == QuitReason::Close; }
  // The program ended in order at the script's `close`: the rest of the script runs as after a
  // program that returned.
  bool Closed() const { return closed_; }

  void Queue(const Sound& sound) override;
  void WaitUntilPlayed() override;

  // The program has returned: the rest of the script runs without it, which only expectations
  // and outputs can. Returns the session's exit status.
  int FinishWithoutProgram();

  int Failures() const { return failures_; }
  const std::vector<Sound>& Sounds() const { return sounds_; }

 private:
  struct Step {
    bool done;  // the statement has given all its input
    bool wait;  // run the program until idle before going on
  };

  // OnPoll of a program that has gone quiet: the script's next statement when it is idle.
  [[gnu::noinline]] void OnQuietPoll(Machine& machine);
  bool Idle(Machine& machine);
  // Sleeps until the line wakes the frontend, or for at most `longest`.
  void WaitBriefly(std::chrono::duration<double> longest = WakeWait);
  // Runs statements until one needs the program to run.
  void Proceed(Machine& machine);
  // The script has ended while a program the terminal started is still running: the machine
  // stops, which hangs the program up.
  [[noreturn]] void EndWithProgramRunning();
  Step RunStep(const Statement& st);
  // Output statements and expectations: they need no program.
  void RunAtOnce(const Statement& st);
  void Advance(double seconds);
  // One step of a statement's time: a tick of virtual time; on a real line (`real`) the real
  // time since the statement began, the virtual clock keeping pace a tick at most a step.
  // Returns false, doing nothing, once all of it has passed; `last` says whether the step just
  // taken completed it.
  bool PassTime(const Statement& st, bool real, bool& last);
  Step WaitText(const Statement& st);

  void Fail(const Statement& st, const std::string& what);
  void Note(const Statement& st, const std::string& what);
  [[noreturn]] void Fatal(const Statement& st, const std::string& what, int status);
  void WriteOutput(const Statement& st, std::string_view bytes);

  void ExpectSent(const Statement& st);
  void ExpectText(const Statement& st);
  // Whether the text grid from the statement's row and column begins with its bytes; if not,
  // what it shows there instead.
  bool TextShown(const Statement& st, std::string& shown) const;
  void ExpectFile(const Statement& st);
  std::string StateJson() const;
  std::string SoundLines() const;
  int ExitStatus() const { return failures_ > 0 ? ExitExpectationFailed : ExitPassed; }

  const Script& script_;
  VirtualTimeSource& time_;
  std::string name_;
  Reporter report_;
  Machine* machine_ = nullptr;
  SharedLine* line_ = nullptr;
  ScriptLine* remote_ = nullptr;
  bool realLine_ = false;

  size_t next_ = 0;                     // the next statement to start
  const Statement* current_ = nullptr;  // the statement giving its input
  size_t phase_ = 0;                    // how far the current statement has got
  Paste paste_;                         // a paste statement's keys
  double advanceStart_ = 0;             // virtual time elapsed when the statement's time began
  std::chrono::steady_clock::time_point realStart_{};  // and the real time
  bool finishing_ = false;  // the script has ended; the last run until idle
  bool running_ = true;     // the program has not returned
  bool busy_ = false;       // a statement is running (its polls run no other)
  bool closed_ = false;
  int failures_ = 0;
  size_t sentMark_ = 0;  // bytes sent before the last expect-sent

  std::vector<Sound> sounds_;
  double queuedMilliseconds_ = 0;  // queued sound not yet played

  std::mutex wakeMutex_;
  std::condition_variable wakeSignal_;
  bool woken_ = false;
};

}  // namespace kota::platform
