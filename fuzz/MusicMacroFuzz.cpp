// The music macro language with arbitrary bytes: every string plays to its end without a
// crash, and every sound queued is one the speaker can make.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/Bus.h"
#include "platform/devices/MusicMacro.h"
#include "platform/devices/Speaker.h"

namespace {

using kota::platform::Sound;

class CheckingSink final : public kota::platform::SoundSink {
 public:
  void Queue(const Sound& sound) override {
    if (!std::isfinite(sound.milliseconds) || sound.milliseconds <= 0) std::abort();
    if (sound.kind == Sound::Kind::Tone && !(sound.frequency >= kota::platform::LowestFrequency &&
                                             sound.frequency <= kota::platform::HighestFrequency)) {
      std::abort();
    }
  }
  void WaitUntilPlayed() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kota::platform::Bus bus;
  kota::platform::Speaker speaker(bus);
  CheckingSink sink;
  speaker.SetSink(&sink);
  kota::platform::MusicMacro music(speaker);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Twice, so that what the first string leaves set (octave, tempo, modes) meets the second.
  music.Play(text);
  music.Play(text);
  return 0;
}
