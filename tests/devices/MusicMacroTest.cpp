#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SoundRecorder.h"
#include "platform/base/Bus.h"
#include "platform/devices/MusicMacro.h"
#include "platform/devices/Speaker.h"

namespace kota::platform {
namespace {

// The sounds as text: a tone is "HZxMS" (hertz to 0.01, milliseconds to 0.1), a rest "rMS".
std::string Describe(const std::vector<Sound>& sounds) {
  std::string text;
  char item[64];
  for (const Sound& s : sounds) {
    if (s.kind == Sound::Kind::Tone) {
      std::snprintf(item, sizeof item, "%.2fx%.1f", s.frequency, s.milliseconds);
    } else {
      std::snprintf(item, sizeof item, "r%.1f", s.milliseconds);
    }
    if (!text.empty()) text += ' ';
    text += item;
  }
  return text;
}

struct Player {
  Player() { speaker.SetSink(&sink); }
  std::string Play(std::string_view commands) {
    sink.sounds.clear();
    music.Play(commands);
    return Describe(sink.sounds);
  }
  Bus bus;
  Speaker speaker{bus};
  testing::SoundRecorder sink;
  MusicMacro music{speaker};
};

struct Case {
  const char* commands;
  const char* sounds;
};

void Check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    Player p;  // every string starts from the defaults
    EXPECT_EQ(p.Play(c->commands), c->sounds) << "play \"" << c->commands << '"';
  }
}

TEST(MusicMacro, NotesPitchesAndArticulation) {
  const Case cases[] = {
      // Default: octave 4, quarter notes at 120, normal (7/8 sounding, then a rest).
      {"A", "880.00x437.5 r62.5"},
      {"a", "880.00x437.5 r62.5"},
      {"ML A", "880.00x500.0"},
      {"MS A", "880.00x375.0 r125.0"},
      {"MS ML MN A", "880.00x437.5 r62.5"},
      {"ML O3 A", "440.00x500.0"},
      {"ML O3 C", "261.63x500.0"},
      {"ML C E G", "523.25x500.0 659.26x500.0 783.99x500.0"},
      {"ML O3 A# A+ B-", "466.16x500.0 466.16x500.0 466.16x500.0"},
      {"ML C-", "493.88x500.0"},  // a flat C is B of the octave below
      // Note numbers agree with octave and letter: N 1 is C of octave 0, N 84 B of octave 6.
      {"ML N46 N37 N1 N84", "440.00x500.0 261.63x500.0 32.70x500.0 3951.07x500.0"},
      {"ML O0 C O6 B", "32.70x500.0 3951.07x500.0"},
      {"ML O3 A > A >>>>> A", "440.00x500.0 880.00x500.0 3520.00x500.0"},
      {"ML O1 <<< A", "55.00x500.0"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(MusicMacro, LengthsDotsTempoAndPauses) {
  const Case cases[] = {
      {"ML A8 A8. A8.. A2 A1",
       "880.00x250.0 880.00x375.0 880.00x437.5 880.00x1000.0 880.00x2000.0"},
      {"ML L8 A A4 A", "880.00x250.0 880.00x500.0 880.00x250.0"},  // a note's own length once
      {"ML T60 A", "880.00x1000.0"},
      {"ML T255 L64 A", "880.00x14.7"},
      {"ML T32 L1 A", "880.00x7500.0"},
      {"MN T60 L2 A", "880.00x1750.0 r250.0"},
      {"ML N46.", "440.00x750.0"},
      {"N0 ML N0", "r500.0 r500.0"},  // a rest is a rest whatever the articulation
      {"ML P4 P2. P 8 P16", "r500.0 r1500.0 r250.0 r125.0"},
      {"ML L 8 A A 8", "880.00x250.0 880.00x250.0"},  // blanks before a command's number
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(MusicMacro, MalformedAndOutOfRangeCommandsAreSkipped) {
  const Case cases[] = {
      {"ML O7 A O-1 A O A", "880.00x500.0 880.00x500.0 880.00x500.0"},
      {"ML L0 A L65 A L A", "880.00x500.0 880.00x500.0 880.00x500.0"},
      {"ML T31 A T256 A T99999999999999 A", "880.00x500.0 880.00x500.0 880.00x500.0"},
      {"ML A0 A65 C", "523.25x500.0"},
      {"ML N85 N N-3 P0 P65 P", ""},
      {"ML O0 C- O6 B# B+", ""},  // sharps and flats that leave the 84 notes
      {"ML Q Z 9 . , $ \x01\xff A", "880.00x500.0"},
      {"ML O=OCTAVE; A", "880.00x500.0"},  // a variable cannot be named
      {"ML MQ A M", "880.00x500.0"},
      {"", ""},
      {";;;   ;", ""},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(MusicMacro, SubStringsRunInPlaceAndNestOnlySoDeep) {
  const Case cases[] = {
      {"ML X O3 A; A", "440.00x500.0 440.00x500.0"},  // what a sub-string sets persists
      {"ML XX O3 A;;A", "440.00x500.0 440.00x500.0"},
      {"ML X;A", "880.00x500.0"},
      {"ML XA", "880.00x500.0"},
  };
  Check(std::begin(cases), std::end(cases));

  const std::string deepest = std::string(MusicMacro::MaxSubStringDepth, 'X') + "A";
  const std::string tooDeep = "X" + deepest;
  Player p;
  p.Play("ML");
  EXPECT_EQ(p.Play(deepest), "880.00x500.0");
  EXPECT_EQ(p.Play(tooDeep + ";B"), "987.77x500.0");  // only the sub-string is skipped
  EXPECT_EQ(p.Play(std::string(100000, 'X') + "A"), "");
}

TEST(MusicMacro, SettingsPersistFromOneStringToTheNext) {
  Player p;
  EXPECT_EQ(p.Play("O3 L8 T60 ML"), "");
  EXPECT_EQ(p.Play("A"), "440.00x500.0");
  EXPECT_EQ(p.Play("MS A"), "440.00x375.0 r125.0");
  EXPECT_EQ(p.Play("A"), "440.00x375.0 r125.0");
}

TEST(MusicMacro, ForegroundWaitsForTheMusicAndBackgroundDoesNot) {
  Player p;
  p.Play("A");
  EXPECT_EQ(p.sink.waits, 1);
  EXPECT_EQ(p.sink.waitsAt.back(), 2u);  // after the tone and its rest were queued

  p.sink.waits = 0;
  p.Play("MB A");
  p.Play("B");  // the mode persists
  EXPECT_EQ(p.sink.waits, 0);
  EXPECT_EQ(p.sink.sounds.size(), 2u);
  p.Play("MF A");
  EXPECT_EQ(p.sink.waits, 1);

  // Switching to the background mid-string first lets the foreground part play.
  p.sink.waits = 0;
  p.Play("A MB B");
  EXPECT_EQ(p.sink.waits, 1);
  EXPECT_EQ(p.sink.waitsAt.back(), 2u);
  EXPECT_EQ(p.sink.sounds.size(), 4u);
}

}  // namespace
}  // namespace kota::platform
