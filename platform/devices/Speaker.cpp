/*
 * Passes tones, rests and beeps to the sink in call order, and reports activity to the bus only
 * when a sound was handed over.
 */
#include "platform/devices/Speaker.h"

#include <cmath>

namespace kota::platform {

namespace {

bool Playable(double milliseconds) {
  return std::isfinite(milliseconds) && milliseconds > 0;
}

}  // namespace

void Speaker::Tone(double frequency, double milliseconds) {
  bus_.Boundary();
  if (!Playable(milliseconds)) return;
  // NaN fails both comparisons and so becomes a rest as well.
  if (!(frequency >= LowestFrequency && frequency <= HighestFrequency)) {
    // The rest takes up the same time, so the sounds queued after it keep their place.
    Rest(milliseconds);
    return;
  }
  if (sink_ == nullptr) return;
  sink_->Queue(Sound{Sound::Kind::Tone, frequency, milliseconds});
  bus_.Activity();
}

void Speaker::Rest(double milliseconds) {
  bus_.Boundary();
  if (!Playable(milliseconds)) return;
  if (sink_ == nullptr) return;
  sink_->Queue(Sound{Sound::Kind::Rest, 0, milliseconds});
  bus_.Activity();
}

void Speaker::Beep() {
  bus_.Boundary();
  if (sink_ == nullptr) return;
  sink_->Queue(Sound{Sound::Kind::Beep, BeepFrequency, BeepMilliseconds});
  bus_.Activity();
  // The sink waits for its whole queue, so sounds queued before the beep are waited for too.
  sink_->WaitUntilPlayed();
}

void Speaker::WaitUntilPlayed() {
  bus_.Boundary();
  if (sink_ != nullptr) sink_->WaitUntilPlayed();
}

}  // namespace kota::platform
