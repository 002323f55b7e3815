#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/Display.h"
#include "platform/Machine.h"
#include "serial/SerialPort.h"

namespace kota {

// How a routine that "never returns" hands control on.
enum class Next { LoopTop, InitPortAndScreen, Quit };

// --- Host command protocol state ---------------------------------------------------------

inline constexpr int CommandCodes = 100;
inline constexpr int CommandRows = 37;

// Argument counts of the codes 0..99, loaded at start-up from the built-in data text; only the
// count of code 37 ("vdata") changes at run time.
struct CommandTable {
  std::array<int16_t, CommandCodes> counts{};
  std::array<std::string, CommandCodes> names{};
};

inline constexpr int IconSpotCapacity = 100;
inline constexpr int IconSize = 48;

struct IconSpotEntry {
  int16_t key = 0;
  int16_t x = 0;
  int16_t y = 0;
};

struct IconSpotTable {
  std::array<IconSpotEntry, IconSpotCapacity> entries{};  // entries[0] is entry 1
  int count = 0;
};

inline constexpr int IconCacheCapacity = 40;
inline constexpr int IconNameLength = 12;
inline constexpr int IconImageBytes = 1500;
inline constexpr int IconRecordBytes = IconNameLength + IconImageBytes;  // 1512

struct IconCacheSlot {
  std::string name;
  std::array<uint8_t, IconImageBytes> image{};
};

struct IconCache {
  std::array<IconCacheSlot, IconCacheCapacity> slots{};  // slots[0] is slot 1
  int count = 0;
};

// The in-band download; size 0 means none is open.
struct InbandDownload {
  int32_t size = 0;
  std::string fileName;
  int16_t blockLength = 0;
  std::FILE* file = nullptr;
  int64_t written = 0;
};

// --- Screen emulation state --------------------------------------------------------------

inline constexpr int TextSpotCapacity = 100;

struct TextSpotEntry {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string text;
};

struct TextSpotTable {
  std::array<TextSpotEntry, TextSpotCapacity> entries{};  // entries[0] is entry 1
  int count = 0;
};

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
  int16_t TextColour = 15;
  bool brightText = false;
  HotText hotText;
};

inline constexpr size_t CaptureFlushSize = 1024;

struct CaptureFile {
  std::string captureName;  // empty while capture is off
  std::string captureBuffer;
  std::FILE* file = nullptr;
};

// --- Dialog toolkit state ----------------------------------------------------------------

inline constexpr int ListItemsCapacity = 100;

struct ListItems {
  std::vector<std::string> items;  // items[1..count]; items[0] unused
  int count = 0;
  int width = 0;
  std::string title;
  int current = 0;
};

// The host's list box: the most items it takes and the buttons it offers, as the host's last
// "newlistbox" set them; they outlive the list that is shown.
inline constexpr int ListBoxCapacityMin = 50;
inline constexpr int ListBoxCapacityMax = 1000;

struct ListBox {
  int capacity = ListItemsCapacity;
  int buttonFlags = 0;
};

inline constexpr int TextCursorWidth = 8;
inline constexpr int TextCursorHeight = 2;

// The underline cursor shown at the text cursor while the loop is idle: the two bottom pixel
// rows of the cursor's cell, inverted.
struct TextCursor {
  platform::Block saved{TextCursorWidth * TextCursorHeight};
  int x = 0;  // top-left pixel of the saved block
  int y = 0;
  bool shown = false;
};

inline constexpr int MarkerSize = 9;
inline constexpr int PanelBlockWidth = 321;
inline constexpr int PanelBlockHeight = 211;

// --- The terminal ------------------------------------------------------------------------

// Every program-wide table and state field of the terminal, created at start-up with its fixed
// capacity and kept for the whole run.
struct Terminal {
  explicit Terminal(platform::Machine& m);
  // Files still open when the machine is powered off are closed as they are.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  platform::Machine& machine;
  SerialPort serial;

  Settings settings;
  Directory directory;
  CommandTable commandTable;
  EmulatorState emulator;
  TextSpotTable textSpots;
  IconSpotTable iconSpots;
  IconCache iconCache;
  ListItems listItems;
  ListBox listBox;
  CaptureFile capture;
  InbandDownload download;

  // Pointer and panels.
  bool MousePresent = false;
  int16_t pointerCount = 0;
  platform::Block markerBlock{MarkerSize * MarkerSize};
  platform::Block panelBlock{PanelBlockWidth * PanelBlockHeight};

  // Terminal loop.
  std::string LoginUserNumber;  // up to 5 characters
  std::string LoginPassword;    // up to 8 characters
  int16_t loginReplySent = 0;
  int16_t activityColour = 0;
  int byteCounter = 0;
  TextCursor textCursor;

  // What start-up could not do with the settings files, shown under the banner; empty when
  // both were read.
  std::string settingsNotice;
  // The last SaveSettings could not write KOTA.CFG: the banner says so.
  bool settingsWriteFailed = false;

  // The protocol registers its background pump here, so that the dialogs can keep an in-band
  // download going without depending on the protocol.
  void (*backgroundPump)(Terminal&) = nullptr;
  void BackgroundPump() {
    if (backgroundPump != nullptr) backgroundPump(*this);
  }
};

}  // namespace kota
