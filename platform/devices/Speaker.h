#pragma once
#include <cstdint>

#include "platform/base/Bus.h"

namespace kota::platform {

struct Sound {
  enum class Kind : uint8_t { Tone, Rest, Beep };
  Kind kind = Kind::Rest;
  double frequency = 0;     // Hz, tones only
  double milliseconds = 0;  // length
};

inline constexpr double BeepFrequency = 800.0;
inline constexpr double BeepMilliseconds = 250.0;
// The timer that drives the speaker divides 1193182 Hz by a 16-bit count, so it cannot make
// tones below about 18.2 Hz; above this the tone is inaudible. Frequencies outside play as rests.
inline constexpr double LowestFrequency = 1193182.0 / 65536.0;
inline constexpr double HighestFrequency = 32767.0;

// Where the speaker's sounds go: the frontend plays them (a square wave on the audio device)
// or records them (the headless machine).
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void Queue(const Sound& sound) = 0;
  // Returns when everything queued has played. The frontend keeps the machine alive meanwhile
  // (window refreshed, interrupts delivered); the headless machine moves its clock on instead.
  virtual void WaitUntilPlayed() = 0;
};

// The PC speaker: tones and rests are queued and play one after another. A sound of no length
// (or a length that is not a number) is not queued. Without a sink nothing is heard and
// nothing waits.
class Speaker {
 public:
  explicit Speaker(Bus& bus) : bus_(bus) {}

  void Tone(double frequency, double milliseconds);  // queued; returns at once
  void Rest(double milliseconds);                    // queued; returns at once
  void Beep();                                       // about 800 Hz for a quarter second; waits
  void WaitUntilPlayed();                            // returns when the queue has played

  void SetSink(SoundSink* sink) { sink_ = sink; }

 private:
  Bus& bus_;
  SoundSink* sink_ = nullptr;
};

}  // namespace kota::platform
