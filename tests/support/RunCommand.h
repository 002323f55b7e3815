/*
 * Starts the line under /bin/sh with a pipe on each output stream, drains both pipes through one
 * poll loop, then reaps the shell. The order matters: a child blocked on a full pipe would never
 * exit to be waited for. Standard input stays the caller's.
 */
#pragma once
// Runs a shell command line and collects its exit status, standard output and standard error
// apart, leaving no file behind.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

extern char** environ;

namespace kota::test {

struct CommandOutcome {
  int status = -1;  // the exit status; -1 when it could not run or was killed
  std::string out;
  std::string err;
  std::string output;  // both, standard output first
};

inline CommandOutcome RunCommand(const std::string& commandLine) {
  CommandOutcome o;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) return o;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return o;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  const char* argv[] = {"/bin/sh", "-c", commandLine.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go before reading, or the pipes would never report their end.
  close(outPipe[1]);
  close(errPipe[1]);
  std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
  std::string* into[2] = {&o.out, &o.err};
  // Counts the pipes still to reach their end; a failed spawn skips the loop.
  int open = spawned == 0 ? 2 : 0;
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      // A hang-up also sets revents, so the read that returns 0 is reached.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // poll ignores negative descriptors; the real ones stay in the pipe arrays for closing.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  // "exit 3" gives 3; a shell ended by a signal keeps -1.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    o.status = WEXITSTATUS(status);
  o.output = o.out + o.err;
  return o;
}

}  // namespace kota::test
