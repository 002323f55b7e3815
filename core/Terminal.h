#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/ExtraSettings.h"
#include "core/FileHandle.h"
#include "core/FixedTable.h"
#include "core/Settings.h"
#include "menus/MenuState.h"
#include "platform/display/Display.h"
#include "platform/machine/Machine.h"
#include "protocol/ProtocolState.h"
#include "serial/SerialPort.h"
#include "ui/UiState.h"

namespace kota {

// How a routine that "never returns" hands control on.
enum class Next { LoopTop, InitPortAndScreen, Quit };

// --- Screen emulation state --------------------------------------------------------------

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
  int16_t TextColour = 15;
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

// --- The terminal ------------------------------------------------------------------------

// Every program-wide table and state field of the terminal, created at start-up with its fixed
// capacity and kept for the whole run.
struct Terminal {
  // Files still open when the machine is powered off are closed as they are, by their handles.
  explicit Terminal(platform::Machine& m);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  platform::Machine& machine;
  SerialPort serial;

  Settings settings;
  ExtraSettings extraSettings;
  // What the command line set for this run over kota.ini.
  ExtraSettingsOverride extraOverride;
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
  PacketTexts packetTexts;
  MenuState menu;

  // Pointer and panels.
  bool MousePresent = false;
  int pointerCount = 0;
  platform::Block markerBlock{MarkerSize * MarkerSize};
  platform::Block panelBlock{PanelBlockWidth * PanelBlockHeight};
  // The window's close question may open over any panel, so it saves the block under it here.
  platform::Block questionBlock{PanelBlockWidth * PanelBlockHeight};

  // Terminal loop.
  // The login the LoginReply sends: armed by a dial for the connection it made, forgotten
  // when the loop finds the carrier lost; empty until then. The password is shown only masked
  // and written only to KOTA.PHO.
  std::string LoginUserNumber;  // up to 5 characters
  std::string LoginPassword;    // up to 8 characters
  bool loginReplySent = false;
  int activityColour = 0;
  int byteCounter = 0;
  TextCursor textCursor;
  // The first screen's hint on how to call a host is not shown again once a dial has begun or
  // a host has sent a byte.
  bool dialHintRetired = false;
  // A transfer program has the line, and the call was up when it took it: the port is closed
  // meanwhile, so its carrier cannot be read.
  bool callLent = false;
  // With the line's own speed, the dialer has set the port to the dialled entry's rate; it goes
  // back to the initial rate with the call.
  bool portAtEntryRate = false;
  // The loop's wait for the rest of a Zmodem request header whose start the ring holds (with
  // the line's own speed): since when, and whether it is over (the start is then text). Both go
  // once the ring no longer holds that start.
  struct HeaderWait {
    std::optional<double> since;
    bool over = false;
  } zmodemHeaderWait;

  // Transfers: the file name shared by every transfer prompt, empty at start.
  std::string transferFileName;
  // The host's screen while a transfer it started runs on the text screen, made with the first.
  platform::Block hostScreen;

  // What start-up could not do with the settings files, shown under the banner; empty when
  // both were read.
  std::string settingsNotice;
  // The last SaveSettings could not write KOTA.CFG: the banner says so.
  bool settingsWriteFailed = false;

  // The dialogs keep an in-band download going while they wait by calling BackgroundPump.
  // Start-up registers the protocol's pump here (the dialogs do not depend on the protocol);
  // until then it does nothing.
  void (*backgroundPumpHook)(Terminal&) = nullptr;
  void BackgroundPump() {
    if (backgroundPumpHook != nullptr) backgroundPumpHook(*this);
  }
};

}  // namespace kota
