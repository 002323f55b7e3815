/*
 * Turns a child program's terminal output into PC text-mode cells, and the machine's keys into the
 * bytes a terminal sends. Write feeds libvterm, whose callbacks gather a damaged rectangle and the
 * cursor state and sound the bell; CopyInto later translates that rectangle and clears it. Typed
 * keys and the terminal's own answers both arrive through OnOutput in one pending buffer, which
 * the caller reads and then shortens with Consume. Seed belongs before the child's first output
 * and keys, because it redraws the screen and empties that buffer.
 */
#include "platform/console/ChildConsole.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/console/Cp437Codec.h"
#include "platform/devices/LetterKeys.h"
#include "platform/devices/Speaker.h"
#include "platform/display/Font.h"
#include "platform/display/Palette.h"

namespace kota::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint8_t DefaultForeground = 7;
constexpr uint8_t DefaultBackground = 0;

// The eight basic terminal colours (black, red, green, yellow, blue, magenta, cyan, white) as
// the PC's colour numbers, and back.
constexpr std::array<uint8_t, 8> AnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};
// The table is its own inverse: it swaps 1 with 4 and 3 with 6 and leaves the rest, so blue goes
// from PC 1 to terminal 4 and back to 1.
constexpr std::array<uint8_t, 8> PcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour of the 16 nearest to an RGB value.
uint8_t NearestColour(uint8_t red, uint8_t green, uint8_t blue) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < Colours; ++i) {
    const Rgb6& c = DefaultPaletteTable[static_cast<size_t>(i)];
    const long dr = Expand6(c.red) - red, dg = Expand6(c.green) - green,
               db = Expand6(c.blue) - blue;
    const long distance = dr * dr + dg * dg + db * db;
    // The negative start lets the first colour in whatever its distance; the strict comparison
    // keeps the lowest number on a tie.
    if (bestDistance < 0 || distance < bestDistance) bestDistance = distance, best = i;
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

ChildConsole::ChildConsole(Speaker& speaker) : speaker_(speaker) {
  vt_ = vterm_new(ConsoleRows, ConsoleColumns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &ChildConsole::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer, not a copy. Without a moverect callback it reports
  // scrolled areas as plain damage, so OnDamage sees those too.
  static constexpr VTermScreenCallbacks Callbacks = {
      .damage = &ChildConsole::OnDamage,
      .moverect = nullptr,
      .movecursor = &ChildConsole::OnMoveCursor,
      .settermprop = &ChildConsole::OnTermProp,
      .bell = &ChildConsole::OnBell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &Callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // The screen needs a reset before use; it comes after the callbacks are set so that they hear of
  // the initial state.
  vterm_screen_reset(screen_, 1);
}

// Redraws text as one string of escape sequences sent through Write, so the terminal's own cells,
// not just the display, hold the earlier contents.
void ChildConsole::Seed(const TextScreen& text) {
  std::string seed;
  char utf8[Utf8MaxBytes];
  for (int row = 0; row < ConsoleRows; ++row) {
    // Terminal positions count from 1. Placing the cursor for each row avoids relying on line wrap
    // after a full row or a shortened one.
    seed += "\x1b[" + std::to_string(row + 1) + ";1H";
    int last = ConsoleColumns - 1;
    const auto& cells = text.cells[static_cast<size_t>(row)];
    while (last >= 0 && cells[static_cast<size_t>(last)] == TextCell{}) --last;
    for (int column = 0; column <= last; ++column) {
      const TextCell cell = cells[static_cast<size_t>(column)];
      // The low four bits are the foreground, the high four the background. Attribute 0x1E gives
      // foreground 14 and background 1, sent as 93 (90 + 3) and 44 (40 + 4).
      const int fg = cell.attribute & 0x0F, bg = (cell.attribute >> 4) & 0x0F;
      seed += "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + PcToAnsi[fg & 7]) + ';' +
              std::to_string((bg < 8 ? 40 : 100) + PcToAnsi[bg & 7]) + 'm';
      // A terminal ignores a NUL, which would shift the rest of the row left, so a zero entry is
      // sent as a blank.
      const char32_t shown = Cp437ToUnicode[cell.character];
      seed.append(utf8, EncodeUtf8(shown == 0 ? U' ' : shown, utf8));
    }
  }
  seed += "\x1b[0m\x1b[" + std::to_string(std::clamp(text.cursorRow, 1, ConsoleRows)) + ';' +
          std::to_string(std::clamp(text.cursorColumn, 1, ConsoleColumns)) + 'H';
  Write(seed.data(), seed.size());
  pending_ = 0;  // nothing the seed made the terminal answer goes to the child
}

// Bytes may stop in the middle of a sequence or character, since libvterm keeps its parsing state
// between calls. The flush delivers any damage it still holds, so the next CopyInto sees all that
// was drawn.
void ChildConsole::Write(const char* bytes, size_t length) {
  vterm_input_write(vt_, bytes, length);
  vterm_screen_flush_damage(screen_);
}

// Nothing is returned: libvterm passes the encoded key to OnOutput during the call. Backspace,
// Tab, Enter and Escape go as keys rather than characters, so that libvterm encodes them by the
// terminal's current modes.
void ChildConsole::Key(platform::Key key) {
  if (key.Extended()) {
    ExtendedKey(key.scan);
    return;
  }
  switch (key.character) {
    case 8:
      vterm_keyboard_key(vt_, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
      return;
    case 9:
      vterm_keyboard_key(vt_, VTERM_KEY_TAB, VTERM_MOD_NONE);
      return;
    case 13:
      vterm_keyboard_key(vt_, VTERM_KEY_ENTER, VTERM_MOD_NONE);
      return;
    case 27:
      vterm_keyboard_key(vt_, VTERM_KEY_ESCAPE, VTERM_MOD_NONE);
      return;
    default:
      break;
  }
  // Other control characters go as they are; the rest as the character their glyph shows.
  const uint8_t c = key.character;
  // The table holds graphic forms for codes 1 to 31, so it is bypassed below 0x80: Ctrl-C stays 3,
  // while 0x82 becomes U+00E9.
  const char32_t u = c < 0x80 ? c : Cp437ToUnicode[c];
  vterm_keyboard_unichar(vt_, u, VTERM_MOD_NONE);
}

// The caller must pass the same screen each time, as cells outside the damaged rectangle are not
// refreshed. The rectangle can include unchanged cells, so each is compared before it counts as a
// change.
bool ChildConsole::CopyInto(TextScreen& text) {
  bool changed = false;
  if (dirty_) {
    for (int row = top_; row < bottom_; ++row) {
      for (int column = left_; column < right_; ++column) {
        TextCell& target = text.cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
        const TextCell cell = CellAt(row, column);
        if (target != cell) target = cell, changed = true;
      }
    }
    dirty_ = false;
  }
  // The cursor can move without damaging a cell, so it is checked even when dirty_ is false. It
  // counts from 0 here and from 1 in the text screen.
  if (text.cursorRow != cursorRow_ + 1 || text.cursorColumn != cursorColumn_ + 1 ||
      text.cursorVisible != cursorVisible_) {
    text.cursorRow = cursorRow_ + 1;
    text.cursorColumn = cursorColumn_ + 1;
    text.cursorVisible = cursorVisible_;
    changed = true;
  }
  return changed;
}

// count must be at most PendingSize(), or the unsigned subtraction wraps. The remaining bytes move
// to the front, where Pending() points; the ranges can overlap, hence memmove.
void ChildConsole::Consume(size_t count) {
  std::memmove(pendingBytes_.data(), pendingBytes_.data() + count, pending_ - count);
  pending_ -= count;
}

TextCell ChildConsole::CellAt(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  uint8_t character = ' ';
  const char32_t c = cell.chars[0];
  // Zero is an empty cell, and libvterm marks the second half of a wide character with a value
  // beyond U+10FFFF; both show as blanks. Combining marks after chars[0] are dropped.
  if (c != 0 && c <= 0x10FFFF) character = UnicodeToCp437(c).value_or('?');
  uint8_t fg = ColourOf(cell.fg, true, cell.attrs.bold);
  uint8_t bg = ColourOf(cell.bg, false, false);
  // Swapped after bold is applied, so the brightness moves to the background: bold reversed
  // default text gives 15 over 0, then attribute 0xF0.
  if (cell.attrs.reverse) std::swap(fg, bg);
  return TextCell{character, static_cast<uint8_t>((bg << 4) | fg)};
}

uint8_t ChildConsole::ColourOf(VTermColor colour, bool foreground, bool bold) const {
  uint8_t pc;
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    pc = DefaultForeground;
  } else if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    pc = DefaultBackground;
  } else if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    const uint8_t index = colour.indexed.idx;
    // Bit 3 is brightness in both numberings, so only the low three bits are mapped: terminal 9,
    // bright red, becomes 4 | 8 = 12.
    pc = static_cast<uint8_t>(AnsiToPc[index & 7] | (index & 8));
  } else {
    // Palette indexes from 16 up and direct colours end here, and bold does not brighten them. The
    // conversion changes only this function's copy of colour.
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return NearestColour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
  }
  // Bold text in one of the eight basic colours shows as its bright form, as on a PC.
  if (bold && pc < 8) pc = static_cast<uint8_t>(pc + 8);
  return pc;
}

// Tries the fixed table, then the function keys, then Alt with a letter; a scan code that matches
// none sends nothing.
void ChildConsole::ExtendedKey(uint8_t scan) {
  struct Mapping {
    uint8_t scan;
    VTermKey key;
    VTermModifier modifier;
  };
  static constexpr Mapping Keys[] = {
      {scan::Up, VTERM_KEY_UP, VTERM_MOD_NONE},
      {scan::Down, VTERM_KEY_DOWN, VTERM_MOD_NONE},
      {scan::Left, VTERM_KEY_LEFT, VTERM_MOD_NONE},
      {scan::Right, VTERM_KEY_RIGHT, VTERM_MOD_NONE},
      {scan::Home, VTERM_KEY_HOME, VTERM_MOD_NONE},
      {scan::End, VTERM_KEY_END, VTERM_MOD_NONE},
      {scan::PgUp, VTERM_KEY_PAGEUP, VTERM_MOD_NONE},
      {scan::PgDn, VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE},
      {scan::Insert, VTERM_KEY_INS, VTERM_MOD_NONE},
      {scan::Delete, VTERM_KEY_DEL, VTERM_MOD_NONE},
      {scan::CtrlLeft, VTERM_KEY_LEFT, VTERM_MOD_CTRL},
      {scan::CtrlRight, VTERM_KEY_RIGHT, VTERM_MOD_CTRL},
      {scan::ShiftTab, VTERM_KEY_TAB, VTERM_MOD_SHIFT},
  };
  for (const Mapping& m : Keys) {
    if (m.scan == scan) {
      vterm_keyboard_key(vt_, m.key, m.modifier);
      return;
    }
  }
  if (scan >= scan::F1 && scan <= scan::F10) {
    // Relies on F1 to F10 having consecutive scan codes: the third one gives 2 + 1 = 3.
    vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(scan - scan::F1 + 1)),
                       VTERM_MOD_NONE);
    return;
  }
  // Alt and a letter: the letter behind an escape, as terminals send it.
  if (const char letter = LetterOfScan(scan); letter != 0) {
    vterm_keyboard_unichar(vt_, static_cast<uint32_t>(letter), VTERM_MOD_ALT);
  }
}

void ChildConsole::OnOutput(const char* bytes, size_t length, void* self) {
  auto& console = *static_cast<ChildConsole*>(self);
  // A child that does not read its input loses what does not fit.
  const size_t room = PendingCapacity - console.pending_;
  // pending_ never exceeds the capacity, so room cannot wrap. With 4090 bytes held, 10 new ones
  // leave 6 kept and 4 dropped.
  const size_t taken = std::min(room, length);
  std::memcpy(console.pendingBytes_.data() + console.pending_, bytes, taken);
  console.pending_ += taken;
}

// Grows one bounding rectangle until CopyInto clears dirty_; the end row and column are exclusive.
// Clamping keeps CopyInto's indexes inside the cell array, and 1 tells libvterm the event was
// handled.
int ChildConsole::OnDamage(VTermRect rect, void* self) {
  auto& console = *static_cast<ChildConsole*>(self);
  const int top = std::clamp(rect.start_row, 0, ConsoleRows);
  const int bottom = std::clamp(rect.end_row, 0, ConsoleRows);
  const int left = std::clamp(rect.start_col, 0, ConsoleColumns);
  const int right = std::clamp(rect.end_col, 0, ConsoleColumns);
  if (top >= bottom || left >= right) return 1;
  if (!console.dirty_) {
    console.top_ = top, console.bottom_ = bottom, console.left_ = left, console.right_ = right;
    console.dirty_ = true;
  } else {
    console.top_ = std::min(console.top_, top);
    console.bottom_ = std::max(console.bottom_, bottom);
    console.left_ = std::min(console.left_, left);
    console.right_ = std::max(console.right_, right);
  }
  return 1;
}

int ChildConsole::OnMoveCursor(VTermPos position, VTermPos, int visible, void* self) {
  auto& console = *static_cast<ChildConsole*>(self);
  console.cursorRow_ = std::clamp(position.row, 0, ConsoleRows - 1);
  console.cursorColumn_ = std::clamp(position.col, 0, ConsoleColumns - 1);
  console.cursorVisible_ = visible != 0;
  return 1;
}

int ChildConsole::OnTermProp(VTermProp property, VTermValue* value, void* self) {
  if (property == VTERM_PROP_CURSORVISIBLE) {
    static_cast<ChildConsole*>(self)->cursorVisible_ = value->boolean != 0;
  }
  return 1;
}

int ChildConsole::OnBell(void* self) {
  auto& console = *static_cast<ChildConsole*>(self);
  // A bell while the last one still sounds adds nothing, so a child that rings without
  // pause cannot fill the speaker's queue.
  if (console.bellSounded_ &&
      std::chrono::duration<double, std::milli>(SteadyClock::now() - console.lastBell_).count() <
          BeepMilliseconds) {
    return 1;
  }
  // A skipped bell does not reach this point, so constant ringing cannot postpone the next tone.
  // The flag is needed because lastBell_ starts at the clock's epoch, which is no real bell.
  console.bellSounded_ = true;
  console.lastBell_ = SteadyClock::now();
  console.speaker_.Tone(BeepFrequency, BeepMilliseconds);
  return 1;
}

}  // namespace kota::platform
