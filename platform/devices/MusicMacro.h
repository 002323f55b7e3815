#pragma once
#include <string_view>

namespace kota::platform {

class Speaker;

// The music macro language: notes, octaves, lengths, tempo and modes played on the speaker.
// Octave, length, tempo and the articulation and foreground/background modes persist from one
// string to the next. In the foreground (the default, MF) Play returns when the music has
// played; in the background (MB) it returns as soon as the notes are queued.
//
// Commands (letters in either case; blanks and ";" separate them):
//   A..G    a note of the current octave; "#" or "+" after it raises it a semitone, "-" lowers
//           it. A length number may follow at once (1..64, for this note only), then dots.
//   O n     the octave, 0..6 (default 4).   "<" and ">": one octave down or up, within 0..6.
//   L n     the length of the notes that follow, 1..64: 1 a whole note, 4 a quarter (default).
//   N n     note number n, 0..84, at the current length; N 0 is a rest. Dots may follow.
//   P n     a pause of length n (1..64), dots allowed.
//   T n     the tempo, 32..255 quarter notes a minute (default 120).
//   MN, ML, MS   normal (a note sounds 7/8 of its length, then rests), legato (the full length),
//                staccato (3/4).
//   MF, MB  foreground (the default) or background.
//   X       the text up to the next ";" (or the end) is played as a sub-string. The host has no
//           variables to name, so the sub-string is written in place; sub-strings nest up to
//           MaxSubStringDepth deep, and one deeper is skipped whole.
// Each dot after a length adds half of the previous addition: "C4." is 1.5 quarters, "C4.."
// 1.75. A number follows its letter at once or after blanks (a note's length at once).
// An out-of-range value or a malformed command ("O9", "L0", "Q", "=name;" where a number
// belongs, a sharp that leaves the 84 notes) is skipped and nothing else changes.
//
// Pitch: equal temperament with A = 440 Hz. The octaves are numbered as the language's own
// documentation numbers them: octave 0 to 6, each running from C up to B, with middle C at
// the start of octave 3. So "O3 A" (N 46) is 440 Hz and the default octave's A is 880 Hz;
// N 1 is C of octave 0 (about 32.7 Hz), N 37 is middle C and N 84 is B of octave 6 (about
// 3951 Hz); "O o" then a note of semitone s (C = 0 .. B = 11) is N (12 o + s + 1).
// Time: a length L n lasts 4 / n quarter notes, and a quarter note lasts 60 / T seconds.
//
// Work is bounded by the string: each byte is looked at once, nothing is allocated.
class MusicMacro {
 public:
  static constexpr int MaxSubStringDepth = 8;
  static constexpr int MinOctave = 0, MaxOctave = 6, DefaultOctave = 4;
  static constexpr int MinLength = 1, MaxLength = 64, DefaultLength = 4;
  static constexpr int MinTempo = 32, MaxTempo = 255, DefaultTempo = 120;
  static constexpr int MaxNote = 84;
  static constexpr int ConcertANote = 46;  // N 46, A of octave 3
  static constexpr double ConcertA = 440.0;

  // Frequency in Hz of note number 1..84.
  static double NoteFrequency(int note);

  explicit MusicMacro(Speaker& speaker) : speaker_(speaker) {}
  void Play(std::string_view commands);

 private:
  void Run(std::string_view commands);
  // Queues one note (0 a rest) of `length` with `dots`, as the articulation says.
  void Sound(int note, int length, int dots);

  Speaker& speaker_;
  int octave_ = DefaultOctave;  // 0..6
  int length_ = DefaultLength;  // 1..64: quarter notes
  int tempo_ = DefaultTempo;    // 32..255 quarter notes a minute
  int style_ = 0;               // 0 normal (7/8), 1 legato (1), 2 staccato (3/4)
  bool background_ = false;
  bool queuedInForeground_ = false;  // sounds queued by this Play while in the foreground
  int depth_ = 0;                    // X nesting
};

}  // namespace kota::platform
