#pragma once
#include <optional>
#include <string>

#include "menus/MenuContext.h"
#include "platform/display/Display.h"
#include "platform/machine/Machine.h"

namespace kota {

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

// The whole terminal: every program-wide table and state field, created at start-up with its
// fixed capacity and kept for the whole run. Each layer's state comes with that layer's
// context (screen, ui, protocol, menus), which the Terminal extends by the loop's own.
struct Terminal : MenuContext {
  // Files still open when the machine is powered off are closed as they are, by their handles.
  explicit Terminal(platform::Machine& m) : MenuContext(m) {}

  // Terminal loop.
  int activityColour = 0;
  int byteCounter = 0;
  TextCursor textCursor;
  // The loop's wait for the rest of a Zmodem request header whose start is all the ring holds
  // (with the line's own speed): since when, and whether it is over (the start is then text).
  // Both go once the ring no longer holds just that start.
  struct HeaderWait {
    std::optional<double> since;
    bool over = false;
  } zmodemHeaderWait;

  // What the command line set for this run over kota.ini.
  ExtraSettingsOverride extraOverride;

  // What start-up could not do with the settings files, shown under the banner; empty when
  // both were read.
  std::string settingsNotice;
};

}  // namespace kota
