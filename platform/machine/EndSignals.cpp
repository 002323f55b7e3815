#include "platform/machine/EndSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kota::platform {
namespace {

// The write end of the live EndSignals' pipe. A signal handler can reach nothing but state of
// this kind: it is set before the handlers are installed and cleared after they are gone.
volatile sig_atomic_t signalPipe = -1;

// The byte that ends the watcher: no signal has the number 0.
constexpr uint8_t StopWatching = 0;

void NoteSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<uint8_t>(signal);
  const ssize_t ignored = write(signalPipe, &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

EndSignals::EndSignals(Machine& machine, int status) : machine_(machine), status_(status) {
  if (pipe2(pipe_.data(), O_CLOEXEC) != 0) {
    pipe_ = {-1, -1};
    return;
  }
  // A handler never blocks, however many signals come before the watcher reads.
  fcntl(pipe_[1], F_SETFL, fcntl(pipe_[1], F_GETFL) | O_NONBLOCK);
  signalPipe = pipe_[1];
  watcher_ = std::thread([this] { Watch(); });
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < Signals.size(); ++i) sigaction(Signals[i], &action, &previous_[i]);
}

EndSignals::~EndSignals() {
  if (!Installed()) return;
  for (size_t i = 0; i < Signals.size(); ++i) sigaction(Signals[i], &previous_[i], nullptr);
  signalPipe = -1;
  const uint8_t stop = StopWatching;
  // A pipe full of signals empties as the watcher reads them.
  while (write(pipe_[1], &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  watcher_.join();
  close(pipe_[0]);
  close(pipe_[1]);
}

void EndSignals::Watch() {
  for (;;) {
    uint8_t byte = StopWatching;
    const ssize_t got = read(pipe_[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == StopWatching) return;
    machine_.RequestEnd(status_);
    machine_.bus.Wake();
  }
}

}  // namespace kota::platform
