#pragma once
// The statements of a headless session script, and the parser that reads them.
//
// One statement a line; `#` outside a string starts a comment. Strings are in double quotes with
// the escapes \\ \" \r \n \t \e (byte 27) and \xHH. A script is parsed whole before anything
// runs, so a bad line is reported with its number and nothing happens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/Keyboard.h"

namespace kota::platform {

// The longest `advance`, `wait` or `wait-text` one statement may ask for: a day.
inline constexpr double MaxAdvanceSeconds = 86400.0;

enum class StatementKind : uint8_t {
  // Input: the program runs until idle afterwards unless `nowait` stands before it.
  Host,      // bytes: what the remote end sends (host, hosthex)
  HostFile,  // path: the remote end sends the file's bytes
  Carrier,   // on
  Cts,       // on
  Key,       // keys, in order
  Mouse,     // x, y, buttons
  Click,     // x, y, buttons: a press, then a release
  Wheel,     // x: notches of the mouse wheel, up when positive
  Paste,     // bytes: UTF-8 text pasted from the desktop, typed as the window types it
  Advance,   // seconds of virtual time
  Wait,      // seconds of real time with a real line, else of virtual time
  Run,       // only runs until idle
  Close,     // the window's close button (Machine::RequestClose)
  // Runs the program until the text grid shows the bytes at row, column, or the seconds are
  // over; when the program has ended, only looks.
  WaitText,
  // Output, written at once.
  Screenshot,
  Dump,
  Text,
  State,
  Sent,
  Sound,
  Commands,
  // Expectations.
  ExpectSent,    // bytes
  ExpectText,    // row, column, bytes
  ExpectPixel,   // x, y, colour
  ExpectFile,    // path, bytes
  ExpectNoFile,  // path
  ExpectExit,
};

struct Statement {
  StatementKind kind = StatementKind::Run;
  int line = 0;         // in the script, from 1
  bool nowait = false;  // input given without running until idle afterwards
  std::string bytes;    // host, expect-sent, expect-text, wait-text, expect-file
  std::string path;     // hostfile and the outputs, expect-file, expect-no-file
  bool pointer = true;  // screenshot: the pointer is drawn over the picture while it is shown
  std::vector<Key> keys;
  int x = 0;  // mouse, click, expect-pixel; the column of expect-text and wait-text
  int y = 0;  // mouse, click, expect-pixel; the row of expect-text and wait-text
  uint16_t buttons = 0;
  int colour = 0;
  double seconds = 0;
  bool on = false;

  // Whether the statement gives the program input (and so may stand behind `nowait`); only
  // these need the program to be running.
  bool GivesInput() const;
};

struct Script {
  std::vector<Statement> statements;
};

struct ScriptError {
  int line = 0;
  std::string message;
};

// Parses a whole script. On the first bad line, returns false with its number and the reason.
bool ParseScript(std::string_view text, Script& script, ScriptError& error);

// A named key of the script language (Enter, F1, Alt+X, ...), or nothing for an unknown name.
std::optional<Key> KeyByName(std::string_view name);

// Shift+PgUp and Shift+PgDn, which the frontend gives to the scrollback view as the window
// does: no key of the PC keyboard's buffer has this character with these scan codes.
inline constexpr Key ScrollbackPageUpKey{0xFF, scan::PgUp};
inline constexpr Key ScrollbackPageDownKey{0xFF, scan::PgDn};

// What starts a message about a statement: "NAME:LINE: ", or "NAME: " for line 0 (a statement
// no script line wrote, such as a render's).
std::string MessagePrefix(std::string_view name, int line);

// Buttons as the script writes them: none, left, right, middle, or a join such as left+right.
std::optional<uint16_t> ButtonsByName(std::string_view name);

}  // namespace kota::platform
