#include "platform/lines/PollWakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kota::platform {

PollWakeup::PollWakeup() {
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PollWakeup::~PollWakeup() {
  if (fd_ >= 0) close(fd_);
}

void PollWakeup::Signal() {
  const uint64_t one = 1;
  // A full counter still reads as readable, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void PollWakeup::Drain() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
}

}  // namespace kota::platform
