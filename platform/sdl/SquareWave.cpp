/*
 * Turns queued sounds into 16-bit square-wave samples through a ring of tones, their lengths
 * counted in samples. Queue adds at the tail on the program's thread, and Generate plays from the
 * head on the audio device's thread. Neither takes a lock, so callers of Queue and Clear must hold
 * the device's.
 */
#include "platform/sdl/SquareWave.h"

#include <algorithm>
#include <cmath>

namespace kota::platform {

bool SquareWave::Queue(const Sound& sound) {
  if (Full()) return false;
  double milliseconds = std::isnan(sound.milliseconds) ? 0 : sound.milliseconds;
  milliseconds = std::clamp(milliseconds, 0.0, LongestMilliseconds);
  double frequency = 0;
  if (sound.kind == Sound::Kind::Tone) frequency = sound.frequency;
  if (sound.kind == Sound::Kind::Beep) {
    frequency = BeepFrequency;
    milliseconds = BeepMilliseconds;
  }
  // A tone the samples cannot carry is silence.
  if (!std::isfinite(frequency) || frequency <= 0 || frequency >= sampleRate_ / 2.0) frequency = 0;

  // Lengths are kept to the sample across a tune, so many short notes do not drift.
  const double exact = milliseconds * sampleRate_ / 1000.0 + carry_;
  // At 44100 Hz a 10.01 ms note is 441.441 samples: 441 are queued and 0.441 carried, so the next
  // such note gets 442.
  const double whole = std::floor(exact + 0.5);
  carry_ = exact - whole;
  // Too short for one sample still counts as taken, so the caller does not retry; the fraction
  // stays in carry_.
  if (whole <= 0) return true;
  queue_[(head_ + count_) % Capacity] = Queued{frequency, static_cast<uint64_t>(whole)};
  ++count_;
  return true;
}

bool SquareWave::Generate(int16_t* samples, size_t count) {
  const bool wasPlaying = count_ > 0;
  size_t done = 0;
  while (done < count && count_ > 0) {
    Queued& current = queue_[head_];
    const size_t run = static_cast<size_t>(std::min<uint64_t>(current.samples, count - done));
    if (current.frequency == 0) {
      std::fill(samples + done, samples + done + run, int16_t{0});
    } else {
      const double step = current.frequency / sampleRate_;
      for (size_t i = 0; i < run; ++i) {
        samples[done + i] = phase_ < 0.5 ? Amplitude : static_cast<int16_t>(-Amplitude);
        phase_ += step;
        // One subtraction is enough, as Queue keeps the step below 0.5.
        if (phase_ >= 1.0) phase_ -= 1.0;
      }
    }
    done += run;
    current.samples -= run;
    if (current.samples == 0) {
      head_ = (head_ + 1) % Capacity;
      --count_;
      phase_ = 0;  // each tone starts on a rising edge, like the speaker's timer
    }
  }
  std::fill(samples + done, samples + count, int16_t{0});
  // True only for the call that empties the queue, not for the silent buffers after it.
  return wasPlaying && count_ == 0;
}

void SquareWave::Clear() {
  head_ = count_ = 0;
  phase_ = carry_ = 0;
}

}  // namespace kota::platform
