#include "platform/devices/MusicMacro.h"

#include <cmath>
#include <cstddef>
#include <optional>

#include "platform/base/Ascii.h"
#include "platform/devices/Speaker.h"

namespace kota::platform {

namespace {

constexpr int SemitonesPerOctave = 12;
// Semitones above C of the notes A..G.
constexpr int NoteSemitone[7] = {9, 11, 0, 2, 4, 5, 7};
// A number stops growing past this value (its further digits are still read): every range is
// far below it, so an overlong number is simply out of range.
constexpr int NumberCeiling = 100000;
constexpr double QuarterNotes = 4.0;
constexpr double MillisecondsPerMinute = 60000.0;
// The part of its length for which a note sounds, by articulation.
constexpr double NormalPart = 7.0 / 8.0;
constexpr double LegatoPart = 1.0;
constexpr double StaccatoPart = 3.0 / 4.0;

enum Style { Normal = 0, Legato = 1, Staccato = 2 };

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// A cursor over one command string.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  char Take() { return AtEnd() ? '\0' : text_[at_++]; }
  void SkipBlanks() {
    while (!AtEnd() && Blank(text_[at_])) ++at_;
  }
  // The rest of the text up to the next ";" (which is passed over) or the end.
  std::string_view TakeUpToSemicolon() {
    const size_t start = at_;
    const size_t semicolon = text_.find(';', start);
    const size_t end = semicolon == std::string_view::npos ? text_.size() : semicolon;
    at_ = semicolon == std::string_view::npos ? text_.size() : semicolon + 1;
    return text_.substr(start, end - start);
  }
  // A decimal number, if one stands here. A "=name;" in its place (a variable reference, which
  // the host has no way to name) is passed over and gives no number.
  std::optional<int> Number(bool blanksFirst) {
    if (blanksFirst) SkipBlanks();
    if (Peek() == '=') {
      TakeUpToSemicolon();
      return std::nullopt;
    }
    if (!IsDigit(Peek())) return std::nullopt;
    int value = 0;
    while (IsDigit(Peek())) {
      const int digit = Take() - '0';
      if (value < NumberCeiling) value = value * 10 + digit;
    }
    return value;
  }
  int Dots() {
    int dots = 0;
    while (Peek() == '.') {
      Take();
      ++dots;
    }
    return dots;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

bool InRange(const std::optional<int>& value, int min, int max) {
  return value && *value >= min && *value <= max;
}

}  // namespace

double MusicMacro::NoteFrequency(int note) {
  return ConcertA * std::exp2(static_cast<double>(note - ConcertANote) / SemitonesPerOctave);
}

void MusicMacro::Play(std::string_view commands) {
  depth_ = 0;
  queuedInForeground_ = false;
  Run(commands);
  if (!background_) speaker_.WaitUntilPlayed();
  queuedInForeground_ = false;
}

void MusicMacro::Run(std::string_view commands) {
  Reader in(commands);
  while (!in.AtEnd()) {
    const char c = UpperCase(in.Take());
    switch (c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G': {
        int note = octave_ * SemitonesPerOctave + NoteSemitone[c - 'A'] + 1;
        const char accidental = in.Peek();
        if (accidental == '#' || accidental == '+') {
          in.Take();
          ++note;
        } else if (accidental == '-') {
          in.Take();
          --note;
        }
        const std::optional<int> length = in.Number(false);
        const int dots = in.Dots();
        if (length && !InRange(length, MinLength, MaxLength)) break;
        if (note < 1 || note > MaxNote) break;
        Sound(note, length ? *length : length_, dots);
        break;
      }
      case 'O': {
        const std::optional<int> n = in.Number(true);
        if (InRange(n, MinOctave, MaxOctave)) octave_ = *n;
        break;
      }
      case '<':
        if (octave_ > MinOctave) --octave_;
        break;
      case '>':
        if (octave_ < MaxOctave) ++octave_;
        break;
      case 'L': {
        const std::optional<int> n = in.Number(true);
        if (InRange(n, MinLength, MaxLength)) length_ = *n;
        break;
      }
      case 'N': {
        const std::optional<int> n = in.Number(true);
        const int dots = in.Dots();
        if (InRange(n, 0, MaxNote)) Sound(*n, length_, dots);
        break;
      }
      case 'P': {
        const std::optional<int> n = in.Number(true);
        const int dots = in.Dots();
        if (InRange(n, MinLength, MaxLength)) Sound(0, *n, dots);
        break;
      }
      case 'T': {
        const std::optional<int> n = in.Number(true);
        if (InRange(n, MinTempo, MaxTempo)) tempo_ = *n;
        break;
      }
      case 'M': {
        // The letter after M names the mode; an unknown one is passed over with it.
        const char mode = UpperCase(in.Peek());
        if (mode < 'A' || mode > 'Z') break;
        in.Take();
        if (mode == 'N') style_ = Normal;
        if (mode == 'L') style_ = Legato;
        if (mode == 'S') style_ = Staccato;
        if (mode == 'F') background_ = false;
        if (mode == 'B' && !background_) {
          // What was queued in the foreground finishes before the program goes on.
          if (queuedInForeground_) speaker_.WaitUntilPlayed();
          queuedInForeground_ = false;
          background_ = true;
        }
        break;
      }
      case 'X': {
        const std::string_view sub = in.TakeUpToSemicolon();
        if (depth_ >= MaxSubStringDepth) break;
        ++depth_;
        Run(sub);
        --depth_;
        break;
      }
      default:
        // Blanks, ";" and anything unknown (a stray digit, dot or sign) separate or are skipped.
        break;
    }
  }
}

void MusicMacro::Sound(int note, int length, int dots) {
  double factor = 1;
  double addition = 0.5;
  for (int i = 0; i < dots && addition > 0; ++i) {
    factor += addition;
    addition /= 2;
  }
  const double milliseconds = QuarterNotes / length * (MillisecondsPerMinute / tempo_) * factor;
  if (!background_) queuedInForeground_ = true;
  if (note == 0) {
    speaker_.Rest(milliseconds);
    return;
  }
  const double sounding = style_ == Legato     ? LegatoPart
                          : style_ == Staccato ? StaccatoPart
                                               : NormalPart;
  speaker_.Tone(NoteFrequency(note), milliseconds * sounding);
  if (sounding < LegatoPart) speaker_.Rest(milliseconds * (1.0 - sounding));
}

}  // namespace kota::platform
