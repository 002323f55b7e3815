#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/devices/Speaker.h"

namespace kota::platform {

// The PC speaker as sound samples: tones are square waves, rests silence, one sound after
// another in the order queued. Holds a fixed number of sounds; whoever feeds it waits for room
// when it is full. Not synchronised: the audio device's lock guards it.
class SquareWave {
 public:
  static constexpr size_t Capacity = 1024;
  // A loud speaker is unpleasant: about a sixth of full scale.
  static constexpr int16_t Amplitude = 5000;
  // No single sound lasts longer than this, whatever it asks for.
  static constexpr double LongestMilliseconds = 60000.0;

  explicit SquareWave(int sampleRate) : sampleRate_(sampleRate > 0 ? sampleRate : 1) {}

  int SampleRate() const { return sampleRate_; }

  // False when the queue is full (nothing is queued then).
  bool Queue(const Sound& sound);
  bool Full() const { return count_ == Capacity; }
  // Nothing is queued and nothing is sounding.
  bool Drained() const { return count_ == 0; }

  // Fills count samples; silence once everything has played. True when the queue became
  // drained while filling them.
  bool Generate(int16_t* samples, size_t count);

  // Drops everything queued.
  void Clear();

 private:
  struct Queued {
    double frequency = 0;  // 0 for silence
    uint64_t samples = 0;
  };

  int sampleRate_;
  std::array<Queued, Capacity> queue_{};
  size_t head_ = 0;
  size_t count_ = 0;
  double phase_ = 0;  // 0..1 through the current cycle
  double carry_ = 0;  // the part of a sample that rounding left over
};

}  // namespace kota::platform
