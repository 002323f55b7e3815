/*
 * Waits on its own thread for terminal output and wakes the bus once per Rearm, so unread output
 * does not wake it repeatedly. The owner calls Rearm for each further wake, including the first.
 */
#include "platform/console/OutputWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/Bus.h"

namespace kota::platform {

OutputWatcher::OutputWatcher(Bus& bus, int master) : bus_(bus), master_(master) {
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_ >= 0) thread_ = std::thread([this] { Watch(); });
}

OutputWatcher::~OutputWatcher() {
  if (thread_.joinable()) {
    {
      // The thread may be waiting in either of two places: the flag and notification end the wait
      // for Rearm, and the eventfd ends poll.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    armed_.notify_one();
    const uint64_t one = 1;
    ssize_t ignored = write(stop_, &one, sizeof one);
    (void)ignored;
    thread_.join();
  }
  if (stop_ >= 0) close(stop_);
}

void OutputWatcher::Rearm() {
  {
    std::lock_guard lock(mutex_);
    // Repeated calls before the thread takes the request count as one.
    if (rearmed_) return;
    rearmed_ = true;
  }
  armed_.notify_one();
}

void OutputWatcher::Watch() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      armed_.wait(lock, [this] { return rearmed_ || stopping_; });
      if (stopping_) return;
      rearmed_ = false;
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[1].revents != 0) return;
    bus_.Wake();
    // A terminal whose child side has closed stays readable: the program's loop finds that
    // out by itself, so there is nothing more to watch.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
  }
}

}  // namespace kota::platform
