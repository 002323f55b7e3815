#pragma once
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/devices/Keyboard.h"
#include "platform/display/ScrollbackView.h"

namespace kota::platform {

// The key a press gives by itself: Enter, Esc, Backspace, Tab, Ctrl and a letter, Alt and a
// letter or digit, the function, cursor and editing keys (with Shift, Ctrl or Alt where a PC
// keyboard has a code for the combination), the keypad's cursor keys with Num Lock off.
// Nothing for a key whose character comes as text input, or that has no code.
std::optional<Key> KeyOfPress(SDL_Keycode key, uint16_t modifiers);

// Keys that only change others (Shift, Ctrl, Alt, the logo keys, the locks): no input alone.
bool IsModifier(SDL_Keycode key);

// What a press means to the scrollback view: Shift+PgUp and Shift+PgDn move it, and any other
// key is other input.
ScrollbackView::Input ScrollbackInput(const SDL_Keysym& key);

// Shift+Insert and Ctrl+Shift+V: the clipboard's text typed to the line.
bool IsPasteKey(const SDL_Keysym& key);

// Turns the window's keyboard events into the keys of the PC keyboard.
//
// Characters come from text input, so the desktop's layout and compose keys decide them,
// mapped to code page 437 (a character without a code is dropped). Presses that give a key by
// themselves come from the key events. Alt and a letter gives the letter key's scan code; the
// text the desktop may send for the same press is then dropped, except when it is another
// character (AltGr on many layouts is a right Alt that types symbols): then the character
// wins. Repeated presses, as the desktop repeats a held key, are keys like any other.
class KeyTranslator {
 public:
  explicit KeyTranslator(Keyboard& keyboard) : keyboard_(keyboard) {}

  // True when the press gave a key (so input arrived).
  bool Press(SDL_Keycode key, uint16_t modifiers);
  bool Text(std::string_view utf8);
  // After a batch of events: an Alt key still waiting for its text is given.
  bool Flush();

 private:
  bool GivePending();

  Keyboard& keyboard_;
  std::optional<Key> pendingAlt_;
  char pendingLetter_ = 0;
  bool controlHeld_ = false;
};

}  // namespace kota::platform
