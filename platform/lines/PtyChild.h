#pragma once
#include <sys/types.h>
#include <termios.h>

#include <string>

namespace kota::platform {

// The child process on its pseudo-terminal. A child still running when this ends is hung up
// and, if it does not end, killed; it is always reaped.
class PtyChild {
 public:
  PtyChild() = default;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();

  // Starts program with argv and envp (both ending in nullptr) on a new terminal of rows x
  // columns, with the terminal's settings when given (else the system's defaults). False when
  // the terminal could not be made or the program could not be executed.
  bool Start(const char* program, char* const* argv, char* const* envp, int rows, int columns,
             const termios* settings = nullptr);

  int Master() const { return master_; }
  pid_t Pid() const { return pid_; }
  // The child's side of the terminal (/dev/pts/N).
  const std::string& ConsolePath() const { return consolePath_; }
  // Whether input written to the terminal waits for the child: bytes it can read now (in
  // canonical mode, a whole line). False when that cannot be known.
  bool InputWaiting() const;
  // A descriptor that becomes readable when the child has ended (-1 when there is none).
  int EndFd() const { return endFd_; }

  // Whether the child has ended; its status is then Status().
  bool Ended();
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  // The child's side, held open here so its input queue can be looked at.
  int slave_ = -1;
  int endFd_ = -1;
  std::string consolePath_;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace kota::platform
