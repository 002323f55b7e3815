#pragma once
// The screen emulation's state, and what it keeps of the host's text beside the screen (the
// hot text's spots, the capture): data only.
#include <cstdint>
#include <string>

#include "core/FileHandle.h"
#include "core/FixedTable.h"

namespace kota {

inline constexpr int TextSpotCapacity = 100;

struct TextSpotEntry {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string text;
};

using TextSpotTable = FixedTable<TextSpotEntry, TextSpotCapacity>;

enum class EscapeState : uint8_t { Text, AfterEscape, InSequence };

inline constexpr int SequenceParameterLimit = 32;

// The hot text's count is a 16-bit integer: a run of digits and blanks longer than it can count
// stops growing the box and the word there, and its characters are still printed.
inline constexpr int HotTextCountLimit = 32767;

struct HotText {
  int count = 0;  // 0: none; 1 after byte 5; +1 for every digit or blank collected
  int x = 0, y = 0;
  std::string word;
};

struct EmulatorState {
  EscapeState escapeState = EscapeState::Text;
  std::string sequenceParameters;  // at most 31 characters
  bool colourCodePending = false;
  int16_t textColour = 15;
  bool brightText = false;
  HotText hotText;
};

inline constexpr size_t CaptureFlushSize = 1024;

struct CaptureFile {
  std::string captureName;  // empty while capture is off
  std::string captureBuffer;
  FileHandle file;
  // A piece could not be written, and capture turned itself off: the main menu says so.
  bool writeFailed = false;
};

}  // namespace kota
