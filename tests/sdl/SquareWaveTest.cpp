/*
 * Checks a square-wave generator by the samples it puts out, with no audio device involved. Sounds
 * are queued first, Play then pulls samples out in pieces, and Runs cuts the result into stretches
 * separated by zeros. A stretch's length gives the duration and its rising edges give the
 * frequency, both at 44.1 samples per millisecond. Drained tells whether queued sound is still
 * left to generate.
 */
#include "platform/sdl/SquareWave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kota::platform {
namespace {

constexpr int Rate = 44100;

struct Sounding {
  size_t first = 0;   // the first sample of the run
  size_t length = 0;  // samples that sound
  int risingEdges = 0;
};

// The sounding runs of a captured buffer: stretches of non-silent samples.
std::vector<Sounding> Runs(const std::vector<int16_t>& samples) {
  std::vector<Sounding> runs;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    // At i = 0 runs is still empty, so the test stops there and samples[i - 1] is not read before
    // the buffer.
    if (runs.empty() || samples[i - 1] == 0) runs.push_back(Sounding{i, 0, 0});
    ++runs.back().length;
    // Only a step straight from negative to positive counts, so a run's first sample is no edge
    // and the count can be one below the number of periods.
    if (i > 0 && samples[i - 1] < 0 && samples[i] > 0) ++runs.back().risingEdges;
  }
  return runs;
}

std::vector<int16_t> Play(SquareWave& wave, size_t count) {
  // Prefilled with 1, not 0, so a sample that Generate left unwritten would count as sounding.
  std::vector<int16_t> samples(count, 1);
  // Filled in uneven pieces, as an audio device asks.
  for (size_t done = 0; done < count;) {
    // 44100 samples make 132 pieces of 333 and a last one of 144, so sounds begin and end inside
    // pieces.
    const size_t piece = std::min<size_t>(count - done, 333);
    wave.Generate(samples.data() + done, piece);
    done += piece;
  }
  return samples;
}

TEST(SquareWave, ToneFrequencyAndLengthFromTheSamples) {
  SquareWave wave(Rate);
  ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Tone, 440.0, 100.0}));
  // The rests also keep the tones apart: without zeros between them Runs would join two tones into
  // one run.
  ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Rest, 0, 50.0}));
  ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Tone, 1000.0, 20.0}));
  ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Rest, 0, 10.0}));
  ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Beep, 0, 0}));
  const std::vector<int16_t> samples = Play(wave, Rate);
  EXPECT_TRUE(wave.Drained());

  const std::vector<Sounding> runs = Runs(samples);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].first, 0u);
  EXPECT_EQ(runs[0].length, 4410u);         // 100 ms
  EXPECT_NEAR(runs[0].risingEdges, 44, 1);  // 440 Hz for 0.1 s
  EXPECT_EQ(runs[1].first, 4410u + 2205u);  // after the 50 ms rest
  EXPECT_EQ(runs[1].length, 882u);
  EXPECT_NEAR(runs[1].risingEdges, 20, 1);
  EXPECT_EQ(runs[2].first, runs[1].first + runs[1].length + 441);
  EXPECT_EQ(runs[2].length, static_cast<size_t>(BeepMilliseconds * Rate / 1000));
  EXPECT_NEAR(runs[2].risingEdges, BeepFrequency * BeepMilliseconds / 1000, 1);
  for (int16_t s : samples)
    EXPECT_TRUE(s == 0 || s == SquareWave::Amplitude || s == -SquareWave::Amplitude);
}

TEST(SquareWave, ManyShortNotesDoNotDrift) {
  SquareWave wave(Rate);
  // 1000 notes of 1.01 ms are 1.01 s, whatever each rounds to.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Rest, 0, 1.01}));
  ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Tone, 500.0, 10.0}));
  // The tone starts after more than a second, so two seconds are played. Each rest is 44.541
  // samples: rounding each to 45 would start the tone at 45000 instead of 44541.
  const std::vector<Sounding> runs = Runs(Play(wave, 2 * Rate));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(static_cast<double>(runs[0].first), 1.01 * Rate, 1.0);
}

TEST(SquareWave, WhatCannotSoundIsSilence) {
  SquareWave wave(Rate);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Sound& s : {Sound{Sound::Kind::Tone, nan, 10}, Sound{Sound::Kind::Tone, -5, 10},
                         Sound{Sound::Kind::Tone, 30000, 10},  // above what the samples carry
                         Sound{Sound::Kind::Tone, 440, nan}, Sound{Sound::Kind::Tone, 440, -10}}) {
    // Queue accepts these sounds too; that they are silent shows only in the generated samples.
    ASSERT_TRUE(wave.Queue(s));
  }
  EXPECT_TRUE(Runs(Play(wave, Rate)).empty());
  EXPECT_TRUE(wave.Drained());
  // An endless tone is cut to the longest a sound may last.
  ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Tone, 440, inf}));
  EXPECT_FALSE(wave.Drained());
  std::vector<int16_t> block(Rate);
  for (int second = 0; second < 60; ++second) wave.Generate(block.data(), block.size());
  EXPECT_TRUE(wave.Drained());
}

TEST(SquareWave, AFullQueueRefusesMore) {
  SquareWave wave(Rate);
  for (size_t i = 0; i < SquareWave::Capacity; ++i) {
    ASSERT_TRUE(wave.Queue(Sound{Sound::Kind::Tone, 440, 1}));
  }
  EXPECT_TRUE(wave.Full());
  EXPECT_FALSE(wave.Queue(Sound{Sound::Kind::Tone, 440, 1}));
  wave.Clear();
  EXPECT_TRUE(wave.Drained());
}

}  // namespace
}  // namespace kota::platform
