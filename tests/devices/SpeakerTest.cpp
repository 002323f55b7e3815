/*
 * Sends tones, rests and beeps through a Speaker into a recording sink, then checks what was
 * queued, how often the speaker waited and how much activity the bus counted. Only sounds queued
 * after SetSink reach the recorder.
 */
#include <gtest/gtest.h>

#include <limits>

#include "SoundRecorder.h"
#include "platform/base/Bus.h"
#include "platform/devices/Speaker.h"

namespace kota::platform {
namespace {

using Kind = Sound::Kind;

TEST(Speaker, QueuesPlayableTonesAndTurnsTheRestIntoRests) {
  Bus bus;
  Speaker speaker(bus);
  testing::SoundRecorder sink;
  speaker.SetSink(&sink);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double frequency;
    Kind kind;
  } cases[] = {
      {440.0, Kind::Tone}, {19.0, Kind::Tone},   {32767.0, Kind::Tone}, {18.0, Kind::Rest},
      {0.0, Kind::Rest},   {-440.0, Kind::Rest}, {32768.0, Kind::Rest}, {nan, Kind::Rest},
  };
  // Playable frequencies run from 19 to 32767 inclusive. Anything else, NaN included, still takes
  // up its 100 ms as a rest, so the timing of a sequence is kept.
  for (const Case& c : cases) {
    sink.sounds.clear();
    speaker.Tone(c.frequency, 100);
    ASSERT_EQ(sink.sounds.size(), 1u) << c.frequency;
    EXPECT_EQ(sink.sounds[0].kind, c.kind) << c.frequency;
    EXPECT_EQ(sink.sounds[0].milliseconds, 100);
  }
  sink.sounds.clear();
  // A length that is zero, negative or NaN queues nothing at all, not even a rest.
  for (double ms : {0.0, -5.0, nan}) {
    speaker.Tone(440, ms);
    speaker.Rest(ms);
  }
  EXPECT_TRUE(sink.sounds.empty());
  EXPECT_EQ(sink.waits, 0);  // tones and rests never wait
}

TEST(Speaker, BeepWaitsAndEverySoundIsActivity) {
  Bus bus;
  Speaker speaker(bus);
  testing::SoundRecorder sink;
  speaker.SetSink(&sink);
  speaker.Tone(440, 10);
  speaker.Rest(10);
  EXPECT_EQ(bus.ActivityCount(), 2u);
  speaker.Beep();
  EXPECT_EQ(bus.ActivityCount(), 3u);
  ASSERT_EQ(sink.sounds.size(), 3u);
  EXPECT_EQ(sink.sounds[2].kind, Kind::Beep);
  EXPECT_NEAR(sink.sounds[2].frequency, 800, 50);
  EXPECT_NEAR(sink.sounds[2].milliseconds, 250, 50);
  // The single wait is the beep's; the tone and rest before it added none.
  EXPECT_EQ(sink.waits, 1);
  speaker.WaitUntilPlayed();
  EXPECT_EQ(sink.waits, 2);

  Speaker silent(bus);  // no sink: nothing is heard and nothing fails
  silent.Tone(440, 10);
  silent.Beep();
  silent.WaitUntilPlayed();
}

}  // namespace
}  // namespace kota::platform
