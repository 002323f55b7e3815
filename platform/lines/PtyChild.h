#pragma once
#include <sys/types.h>
#include <termios.h>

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

  // Whether the child has ended; its status is then Status().
  bool Ended();
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace kota::platform
