#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kota::platform {

class Bus;

// Wakes the machine when the child has printed something, so a frontend that waits for events
// while the program is quiet shows the output at once. After each wake-up it waits until the
// program has read what was there (Rearm) before it looks again.
class OutputWatcher {
 public:
  OutputWatcher(Bus& bus, int master);
  OutputWatcher(const OutputWatcher&) = delete;
  OutputWatcher& operator=(const OutputWatcher&) = delete;
  ~OutputWatcher();

  // The program has read everything the child had printed.
  void Rearm();

 private:
  void Watch();

  Bus& bus_;
  int master_;
  int stop_ = -1;
  std::mutex mutex_;
  std::condition_variable armed_;
  bool rearmed_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kota::platform
