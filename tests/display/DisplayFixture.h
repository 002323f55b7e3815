#pragma once
// A display on a bare bus, with a speaker that records what it is asked to play.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/devices/Speaker.h"
#include "platform/display/Display.h"

namespace kota::test {

class RecordingSink final : public platform::SoundSink {
 public:
  void Queue(const platform::Sound& sound) override { sounds.push_back(sound); }
  void WaitUntilPlayed() override {}
  std::vector<platform::Sound> sounds;
};

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() { speaker.SetSink(&sink); }

  int At(int x, int y) const { return display.PointColour(x, y); }

  // Pixels of colour c in the rectangle (inclusive), the whole screen by default.
  int Count(int c, int x1 = 0, int y1 = 0, int x2 = platform::ScreenWidth - 1,
            int y2 = platform::ScreenHeight - 1) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) n += display.Row(y)[x] == c ? 1 : 0;
    }
    return n;
  }
  int NonZero() const { return platform::ScreenWidth * platform::ScreenHeight - Count(0); }

  // The whole picture, row by row, for before/after comparisons.
  std::vector<uint8_t> Snapshot() const {
    std::vector<uint8_t> out;
    out.reserve(platform::ScreenWidth * platform::ScreenHeight);
    for (int y = 0; y < platform::ScreenHeight; ++y) {
      out.insert(out.end(), display.Row(y), display.Row(y) + platform::ScreenWidth);
    }
    return out;
  }

  platform::Bus bus;
  RecordingSink sink;
  platform::Speaker speaker{bus};
  platform::Display display{bus, speaker};
};

}  // namespace kota::test
