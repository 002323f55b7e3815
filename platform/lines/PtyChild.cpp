#include "platform/lines/PtyChild.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace kota::platform {
namespace {

// A child that is still running when the terminal is torn down is hung up, given this long
// to end, then killed.
constexpr int HangUpGraceMilliseconds = 500;
// Where a kernel without close_range stops looking for descriptors to close in the child.
constexpr int InheritedFdLimit = 4096;

// In the new process: only async-signal-safe calls until the exec.
[[noreturn]] void RunChild(int report, const char* program, char* const* argv, char* const* envp) {
  // Dispositions and the signal mask survive an exec; the child starts with the defaults,
  // whatever this process ignores or blocks.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing this process has open (the lines' sockets and devices, the window's connection)
  // goes on to the child; the report pipe still closes only with the exec.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < InheritedFdLimit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execve(program, argv, envp);
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

PtyChild::~PtyChild() {
  if (master_ >= 0) close(master_);  // hangs up the child's terminal
  if (slave_ >= 0) close(slave_);
  if (endFd_ >= 0) close(endFd_);
  if (pid_ <= 0 || reaped_) return;
  for (int waited = 0; waited < HangUpGraceMilliseconds; waited += 10) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    poll(nullptr, 0, 10);
  }
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool PtyChild::Start(const char* program, char* const* argv, char* const* envp, int rows,
                     int columns, const termios* settings) {
  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  const pid_t pid = forkpty(&master_, nullptr, settings, &size);
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    master_ = -1;
    return false;
  }
  if (pid == 0) RunChild(report[1], program, argv, envp);
  pid_ = pid;
  close(report[1]);
  int childErrno = 0;
  ssize_t got;
  while ((got = read(report[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  char name[128];
  if (ptsname_r(master_, name, sizeof name) == 0) {
    consolePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  endFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (got > 0) {
    // The exec failed: the child has ended already.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return false;
  }
  return true;
}

bool PtyChild::InputWaiting() const {
  if (slave_ < 0) return false;
  // A poll of the child's side first moves what is on its way to the child into its input
  // queue, so nothing just written is missed.
  pollfd input{slave_, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
}

bool PtyChild::Ended() {
  if (reaped_) return true;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got < 0 && errno == ECHILD) {
    // Someone else reaped it (children ignored): it has ended, how is not known.
    reaped_ = true;
    status_ = -1;
    return true;
  }
  if (got != pid_) return false;
  reaped_ = true;
  if (WIFEXITED(status)) {
    status_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    status_ = 128 + WTERMSIG(status);
  } else {
    status_ = -1;
  }
  return true;
}

}  // namespace kota::platform
