#pragma once
#include <poll.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>

#include "platform/machine/Cpu.h"

namespace kota::platform {

class Bus;

// Wakes the machine when a started program has given it something to do — printed on its
// console, written to a line lent to it, read what waited for it there, or ended — so a frontend
// that waits for events while the program is quiet goes on at once: the program's answer on the
// line must not wait for the frontend's next frame. After each wake-up it waits until the program
// has taken what was there (Rearm) before it looks again.
class OutputWatcher {
 public:
  // The program's console, its end, and a line for each COM port.
  static constexpr size_t MaxWatched = 2 + ComPorts;

  // Watches `watched` (descriptors and the events that call for the machine; a negative
  // descriptor is left out) from the start; at most MaxWatched of them.
  OutputWatcher(Bus& bus, std::span<const pollfd> watched);
  OutputWatcher(const OutputWatcher&) = delete;
  OutputWatcher& operator=(const OutputWatcher&) = delete;
  ~OutputWatcher();

  // The program has taken everything that was waiting; from now on `watched` is looked at (a
  // set that has changed is taken at once, also while the last one is being watched).
  void Rearm(std::span<const pollfd> watched);

 private:
  void Watch();
  // Takes the set to watch (under the lock); false when it is the one already held.
  bool Take(std::span<const pollfd> watched);
  void Nudge();

  Bus& bus_;
  int nudge_ = -1;  // the watching thread looks at stopping_ and the set again
  std::mutex mutex_;
  std::condition_variable armed_;
  std::array<pollfd, MaxWatched> fds_{};
  size_t count_ = 0;
  bool rearmed_ = true;  // the thread is to watch (it clears this when it wakes the machine)
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kota::platform
