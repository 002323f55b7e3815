#pragma once
#include <string_view>

namespace kota::platform {

class Speaker;

// The music macro language: notes, octaves, lengths, tempo and modes played on the speaker.
// Octave, length, tempo and the articulation and foreground/background modes persist from one
// string to the next. In the foreground (the default, MF) Play returns when the music has
// played; in the background (MB) it returns as soon as the notes are queued.
class MusicMacro {
 public:
  explicit MusicMacro(Speaker& speaker) : speaker_(speaker) {}
  void Play(std::string_view commands);

 private:
  Speaker& speaker_;
  int octave_ = 4;     // 0..6
  int length_ = 4;     // 1..64: quarter notes
  int tempo_ = 120;    // 32..255 quarter notes a minute
  int style_ = 0;      // 0 normal (7/8), 1 legato (1), 2 staccato (3/4)
  bool background_ = false;
  int depth_ = 0;      // X nesting
};

}  // namespace kota::platform
