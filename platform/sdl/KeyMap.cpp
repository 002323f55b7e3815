/*
 * Translates SDL key presses and text input into the keys of the PC keyboard. KeyOfPress keeps no
 * state: it tries the keypad, then the table of extended codes, then the control characters and
 * the Alt and Ctrl combinations, and gives nothing where the character is to come as text.
 * KeyTranslator adds the state that ties a press to its text: Press may hold back an Alt key, and
 * the next Text, Press or Flush settles it. Events must therefore arrive in their order, with
 * Flush after each batch.
 */
#include "platform/sdl/KeyMap.h"

#include <array>

#include "platform/console/Cp437Codec.h"
#include "platform/devices/LetterKeys.h"

namespace kota::platform {
namespace {

// A key of the PC keyboard that gives an extended code, by itself and with each modifier
// (0: the combination has no code).
struct ExtendedKey {
  SDL_Keycode key;
  uint8_t plain, shift, control, alt;
};

inline constexpr std::array<ExtendedKey, 22> ExtendedKeys = {{
    {SDLK_F1, 59, 84, 94, 104},
    {SDLK_F2, 60, 85, 95, 105},
    {SDLK_F3, 61, 86, 96, 106},
    {SDLK_F4, 62, 87, 97, 107},
    {SDLK_F5, 63, 88, 98, 108},
    {SDLK_F6, 64, 89, 99, 109},
    {SDLK_F7, 65, 90, 100, 110},
    {SDLK_F8, 66, 91, 101, 111},
    {SDLK_F9, 67, 92, 102, 112},
    {SDLK_F10, 68, 93, 103, 113},
    {SDLK_F11, 133, 135, 137, 139},
    {SDLK_F12, 134, 136, 138, 140},
    {SDLK_HOME, scan::Home, scan::Home, 119, 151},
    {SDLK_UP, scan::Up, scan::Up, 141, 152},
    {SDLK_PAGEUP, scan::PgUp, scan::PgUp, 132, 153},
    {SDLK_LEFT, scan::Left, scan::Left, scan::CtrlLeft, 155},
    {SDLK_RIGHT, scan::Right, scan::Right, scan::CtrlRight, 157},
    {SDLK_END, scan::End, scan::End, 117, 159},
    {SDLK_DOWN, scan::Down, scan::Down, 145, 154},
    {SDLK_PAGEDOWN, scan::PgDn, scan::PgDn, 118, 161},
    {SDLK_INSERT, scan::Insert, scan::Insert, 146, 162},
    {SDLK_DELETE, scan::Delete, scan::Delete, 147, 163},
}};

// The keypad's keys with Num Lock off are the cursor and editing keys.
struct KeypadKey {
  SDL_Keycode keypad;
  SDL_Keycode key;
};
// The keypad's 5 has no entry, so with Num Lock off it gives no key.
inline constexpr std::array<KeypadKey, 10> KeypadKeys = {{
    {SDLK_KP_7, SDLK_HOME},
    {SDLK_KP_8, SDLK_UP},
    {SDLK_KP_9, SDLK_PAGEUP},
    {SDLK_KP_4, SDLK_LEFT},
    {SDLK_KP_6, SDLK_RIGHT},
    {SDLK_KP_1, SDLK_END},
    {SDLK_KP_2, SDLK_DOWN},
    {SDLK_KP_3, SDLK_PAGEDOWN},
    {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
}};

inline constexpr uint8_t CtrlTabScan = 148;
inline constexpr uint8_t AltTabScan = 165;
inline constexpr uint8_t AltDigitScan = 120;  // Alt+1 .. Alt+9, then Alt+0 is 129
inline constexpr uint8_t AltMinusScan = 130;
inline constexpr uint8_t AltEqualsScan = 131;

std::optional<Key> ExtendedOf(SDL_Keycode key, uint16_t modifiers) {
  for (const ExtendedKey& e : ExtendedKeys) {
    if (e.key != key) continue;
    // One modifier decides when several are held, Alt before Ctrl before Shift: Ctrl+Shift+F1
    // gives 94, and with Alt added 104.
    const uint8_t code = (modifiers & KMOD_ALT)     ? e.alt
                         : (modifiers & KMOD_CTRL)  ? e.control
                         : (modifiers & KMOD_SHIFT) ? e.shift
                                                    : e.plain;
    // No falling back to the plain code: a combination without a code gives no key at all.
    if (code == 0) return std::nullopt;
    return Key::Scan(code);
  }
  return std::nullopt;
}

}  // namespace

// The frontend drops these presses before it looks at questions, scrollback or paste. Otherwise
// the Shift of Shift+PgUp would itself count as other input to the view, or as an answer to a
// question.
bool IsModifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

ScrollbackView::Input ScrollbackInput(const SDL_Keysym& key) {
  // With Ctrl or Alt also held the press is not the view's, and Ctrl+Shift+PgUp can still reach
  // the program as code 132.
  const bool shift = (key.mod & KMOD_SHIFT) != 0 && (key.mod & (KMOD_CTRL | KMOD_ALT)) == 0;
  if (shift && key.sym == SDLK_PAGEUP) return ScrollbackView::Input::PageUp;
  if (shift && key.sym == SDLK_PAGEDOWN) return ScrollbackView::Input::PageDown;
  return ScrollbackView::Input::Other;
}

bool IsPasteKey(const SDL_Keysym& key) {
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  if (key.sym == SDLK_INSERT) return shift && !ctrl && !alt;
  // Ctrl+V without Shift is left to the program, as control code 22.
  return key.sym == SDLK_v && shift && ctrl && !alt;
}

std::optional<Key> KeyOfPress(SDL_Keycode key, uint16_t modifiers) {
  const bool alt = (modifiers & KMOD_ALT) != 0;
  const bool control = (modifiers & KMOD_CTRL) != 0;
  const bool shift = (modifiers & KMOD_SHIFT) != 0;

  for (const KeypadKey& k : KeypadKeys) {
    if (k.keypad == key) {
      if (modifiers & KMOD_NUM) return std::nullopt;  // the digit comes as text
      // Going through the same table gives the keypad the modifier codes too: Ctrl with the
      // keypad's 7 is Ctrl+Home, 119.
      return ExtendedOf(k.key, modifiers);
    }
  }
  if (auto extended = ExtendedOf(key, modifiers)) return extended;

  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Char(control ? '\n' : '\r');
    case SDLK_ESCAPE:
      return Key::Char(27);
    case SDLK_BACKSPACE:
      return Key::Char(control ? 127 : 8);
    case SDLK_TAB:
      if (alt) return Key::Scan(AltTabScan);
      if (control) return Key::Scan(CtrlTabScan);
      if (shift) return Key::Scan(scan::ShiftTab);
      return Key::Char(9);
    default:
      break;
  }

  // SDL names letter keys by their lower-case character whatever Shift does, so one range covers
  // both cases. Ctrl+C gives 1 + 2 = 3. Ctrl and Alt together give nothing here, since some
  // systems report AltGr that way and its character comes as text.
  if (key >= SDLK_a && key <= SDLK_z) {
    const int letter = key - SDLK_a;
    if (alt && !control) return Key::Scan(LetterScan[static_cast<size_t>(letter)]);
    if (control && !alt) return Key::Char(static_cast<uint8_t>(1 + letter));
    return std::nullopt;
  }
  if (alt && !control) {
    if (key >= SDLK_1 && key <= SDLK_9)
      return Key::Scan(static_cast<uint8_t>(AltDigitScan + (key - SDLK_1)));
    // Zero sorts before 1 in the keycodes but follows 9 in the scan codes, so it needs a case of
    // its own: 120 + 9 = 129.
    if (key == SDLK_0) return Key::Scan(AltDigitScan + 9);
    if (key == SDLK_MINUS) return Key::Scan(AltMinusScan);
    if (key == SDLK_EQUALS) return Key::Scan(AltEqualsScan);
  }
  if (control && !alt) {
    // These carry on from Ctrl+Z, which is 26.
    if (key == SDLK_LEFTBRACKET) return Key::Char(27);
    if (key == SDLK_BACKSLASH) return Key::Char(28);
    if (key == SDLK_RIGHTBRACKET) return Key::Char(29);
  }
  return std::nullopt;
}

bool KeyTranslator::Press(SDL_Keycode key, uint16_t modifiers) {
  // An Alt key still held from an earlier press goes in first, so the program reads the keys in
  // the order they were pressed. The result then reports that key even if this press gives none.
  bool gave = GivePending();
  const bool alt = (modifiers & KMOD_ALT) != 0;
  // Remembered for the text that may follow this press. Ctrl with Alt does not count, or Text
  // would drop the characters of an AltGr reported as both.
  controlHeld_ = (modifiers & KMOD_CTRL) != 0 && !alt;
  const std::optional<Key> k = KeyOfPress(key, modifiers);
  if (!k) return gave;
  if (alt && k->Extended()) {
    // The desktop may follow this press with its text; hold the key until it is known whether
    // that text is the key's own character or another one.
    char character = 0;
    // Only keys with a character of their own can be followed by matching text; Alt+F1 and the
    // like keep 0 here and are given at once.
    if (key >= SDLK_a && key <= SDLK_z) character = static_cast<char>(key);
    if (key >= SDLK_0 && key <= SDLK_9) character = static_cast<char>(key);
    if (key == SDLK_MINUS || key == SDLK_EQUALS) character = static_cast<char>(key);
    if (character != 0) {
      pendingAlt_ = k;
      pendingLetter_ = character;
      return gave;
    }
  }
  // Push stands first so that it runs even when gave is already true; the other way round, the new
  // key would be lost.
  return keyboard_.Push(*k) || gave;
}

bool KeyTranslator::Text(std::string_view utf8) {
  if (pendingAlt_) {
    const Key alt = *pendingAlt_;
    const char letter = pendingLetter_;
    pendingAlt_.reset();
    // The second comparison is the letter's upper case, for Shift or Caps Lock: for q, 113 - 97 +
    // 65 = 81, Q. For a digit, minus or equals it yields a code below 32, not another printable
    // character.
    const bool same = utf8.size() == 1 && (utf8[0] == letter || utf8[0] == letter - 'a' + 'A');
    if (same || utf8.empty()) return keyboard_.Push(alt);
    // Another character: the right Alt was AltGr, and the character is what was meant.
  } else if (controlHeld_) {
    return false;  // Ctrl and a key gives its control code or nothing, never the character
  }
  bool gave = false;
  size_t position = 0;
  while (position < utf8.size()) {
    // The loop has no step of its own and relies on DecodeUtf8 to move position on.
    const char32_t c = DecodeUtf8(utf8, position);
    const std::optional<uint8_t> code = UnicodeToCp437(c);
    // Codes 1..31 and 127 stand for control keys; as text their glyphs are not typed.
    if (!code || *code < 0x20 || *code == 0x7F) continue;
    // One key taken is enough for true, and a refused one does not stop the rest.
    if (keyboard_.Push(Key::Char(*code))) gave = true;
  }
  return gave;
}

// The frontend calls this once its event queue is empty, so text queued behind the Alt press has
// had its chance to replace the key.
bool KeyTranslator::Flush() {
  return GivePending();
}

bool KeyTranslator::GivePending() {
  if (!pendingAlt_) return false;
  const Key alt = *pendingAlt_;
  // Cleared before the push, so the key is offered only once, whether or not the keyboard takes
  // it. pendingLetter_ may stay as it is, being read only while a key is pending.
  pendingAlt_.reset();
  return keyboard_.Push(alt);
}

}  // namespace kota::platform
