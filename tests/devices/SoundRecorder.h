#pragma once
// A sound sink for the speaker and music tests: records what is queued and counts the waits.

#include <cstddef>
#include <vector>

#include "platform/devices/Speaker.h"

namespace kota::platform::testing {

class SoundRecorder final : public SoundSink {
 public:
  void Queue(const Sound& sound) override { sounds.push_back(sound); }
  void WaitUntilPlayed() override {
    ++waits;
    waitsAt.push_back(sounds.size());
  }

  std::vector<Sound> sounds;
  int waits = 0;
  std::vector<size_t> waitsAt;  // how many sounds had been queued at each wait
};

}  // namespace kota::platform::testing
