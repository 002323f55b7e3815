#pragma once
#include <sys/types.h>

#include <string>

namespace kota::platform {

// What the processes of a started program (every process of its session: the program, what it
// runs, what those leave behind) are doing, as the system shows it in /proc: whether each of
// them waits for input on the program's console, or waits for another of them (a child, a
// pipe, a lock), so that nothing more happens until the program is given input. A process that
// runs, sleeps on a timer, or waits for anything else (the line, a socket, a file) is at work.
//
// A look gives that answer and a fingerprint of where every process stands (the system call it
// waits in and how often it has been run): two looks with the same fingerprint saw nothing run
// in between.
class ProgramState {
 public:
  struct Look {
    bool waiting = false;     // every process waits for input (or for another of them)
    std::string fingerprint;  // filled in only when waiting
  };

  // The session whose leader is `session`, on the console whose device is `console`
  // (/dev/pts/N).
  ProgramState(pid_t session, std::string console)
      : session_(session), console_(std::move(console)) {}

  Look LookNow();

 private:
  // Whether task tid of process pid waits for input; appends where it stands to fingerprint.
  bool TaskWaits(pid_t pid, pid_t tid, std::string& fingerprint) const;
  // Whether the process's descriptor fd is the console (or, with pipes, a pipe).
  bool IsConsole(pid_t pid, long fd, bool pipes) const;
  // Whether a poll or select of the task (at the user's addresses in its arguments) includes
  // the console among what it waits to read.
  bool PollsConsole(pid_t pid, long call, const long* args) const;
  bool HoldsConsole(pid_t pid) const;
  bool InSession(pid_t pid) const;
  // Notes the task found at work; no look.
  Look Busy(pid_t pid, pid_t tid);

  pid_t session_;
  std::string console_;
  // The task last found at work, looked at first: while it still is, nothing else need be.
  pid_t busyPid_ = -1;
  pid_t busyTid_ = -1;
};

}  // namespace kota::platform
