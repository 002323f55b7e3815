/*
 * A background thread polls a set of descriptors and calls Wake on the bus when one is ready. It
 * then sleeps until Rearm, so that input not yet taken does not wake the machine over and over.
 * mutex_ guards the set and both flags, and writing to an eventfd breaks into a poll under way.
 */
#include "platform/console/OutputWatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/base/Bus.h"

namespace kota::platform {

OutputWatcher::OutputWatcher(Bus& bus, std::span<const pollfd> watched) : bus_(bus) {
  Take(watched);
  nudge_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (nudge_ >= 0) thread_ = std::thread([this] { Watch(); });
}

OutputWatcher::~OutputWatcher() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    armed_.notify_one();
    // The thread may be in poll, which armed_ cannot end; without this, join could wait for ever.
    Nudge();
    thread_.join();
  }
  if (nudge_ >= 0) close(nudge_);
}

void OutputWatcher::Nudge() {
  const uint64_t one = 1;
  ssize_t ignored = write(nudge_, &one, sizeof one);
  (void)ignored;
}

bool OutputWatcher::Take(std::span<const pollfd> watched) {
  const size_t count = std::min(watched.size(), MaxWatched);
  const auto same = [](const pollfd& a, const pollfd& b) {
    return a.fd == b.fd && a.events == b.events;
  };
  if (count == count_ && std::equal(fds_.begin(), fds_.begin() + count, watched.begin(), same))
    return false;
  count_ = count;
  std::copy_n(watched.begin(), count, fds_.begin());
  return true;
}

void OutputWatcher::Rearm(std::span<const pollfd> watched) {
  {
    std::lock_guard lock(mutex_);
    if (rearmed_) {
      // Watched already: a changed set (a line that has room for the program's bytes again)
      // is looked at from now on, not after the next wake-up.
      if (Take(watched)) Nudge();
      return;
    }
    Take(watched);
    rearmed_ = true;
  }
  armed_.notify_one();
}

void OutputWatcher::Watch() {
  for (;;) {
    std::array<pollfd, MaxWatched + 1> fds{};
    size_t count = 0;
    {
      std::unique_lock lock(mutex_);
      armed_.wait(lock, [this] { return rearmed_ || stopping_; });
      if (stopping_) return;
      count = count_;
      std::copy_n(fds_.begin(), count, fds.begin());
    }
    // Sits right after the count watched entries, so the test for woken leaves it out.
    fds[count] = {nudge_, POLLIN, 0};
    while (poll(fds.data(), count + 1, -1) < 0 && errno == EINTR) {
    }
    const bool woken = std::any_of(fds.begin(), fds.begin() + count,
                                   [](const pollfd& f) { return f.revents != 0; });
    if (fds[count].revents != 0) {
      // Empties the eventfd's counter, or the next poll would return at once.
      uint64_t value = 0;
      ssize_t ignored = read(nudge_, &value, sizeof value);
      (void)ignored;
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // rearmed_ is still true, so the loop passes the wait at once and copies the set again.
      if (!woken) continue;  // a new set: watch that
      rearmed_ = false;
    }
    bus_.Wake();
  }
}

}  // namespace kota::platform
