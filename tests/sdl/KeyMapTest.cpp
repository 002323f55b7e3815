#include "platform/sdl/KeyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Bus.h"

namespace kota::platform {
namespace {

TEST(KeyMap, PressesThatGiveAKeyByThemselves) {
  struct Case {
    SDL_Keycode key;
    uint16_t modifiers;
    std::optional<Key> expected;
  };
  const Case cases[] = {
      {SDLK_RETURN, KMOD_NONE, Key::Char(13)},
      {SDLK_KP_ENTER, KMOD_NUM, Key::Char(13)},
      {SDLK_ESCAPE, KMOD_NONE, Key::Char(27)},
      {SDLK_BACKSPACE, KMOD_NONE, Key::Char(8)},
      {SDLK_TAB, KMOD_NONE, Key::Char(9)},
      {SDLK_TAB, KMOD_LSHIFT, Key::Scan(15)},
      {SDLK_a, KMOD_LCTRL, Key::Char(1)},
      {SDLK_z, KMOD_RCTRL | KMOD_LSHIFT, Key::Char(26)},
      {SDLK_F1, KMOD_NONE, Key::Scan(59)},
      {SDLK_F10, KMOD_NONE, Key::Scan(68)},
      {SDLK_F1, KMOD_LSHIFT, Key::Scan(84)},
      {SDLK_HOME, KMOD_NONE, Key::Scan(71)},
      {SDLK_UP, KMOD_NONE, Key::Scan(72)},
      {SDLK_PAGEUP, KMOD_NONE, Key::Scan(73)},
      {SDLK_LEFT, KMOD_NONE, Key::Scan(75)},
      {SDLK_RIGHT, KMOD_NONE, Key::Scan(77)},
      {SDLK_END, KMOD_NONE, Key::Scan(79)},
      {SDLK_DOWN, KMOD_NONE, Key::Scan(80)},
      {SDLK_PAGEDOWN, KMOD_NONE, Key::Scan(81)},
      {SDLK_INSERT, KMOD_NONE, Key::Scan(82)},
      {SDLK_DELETE, KMOD_NONE, Key::Scan(83)},
      {SDLK_LEFT, KMOD_LCTRL, Key::Scan(115)},
      {SDLK_RIGHT, KMOD_RCTRL, Key::Scan(116)},
      {SDLK_e, KMOD_LALT, Key::Scan(18)},
      {SDLK_s, KMOD_LALT, Key::Scan(31)},
      {SDLK_h, KMOD_LALT, Key::Scan(35)},
      {SDLK_x, KMOD_LALT, Key::Scan(45)},
      {SDLK_c, KMOD_RALT, Key::Scan(46)},
      {SDLK_b, KMOD_LALT | KMOD_CAPS, Key::Scan(48)},
      {SDLK_q, KMOD_LALT, Key::Scan(16)},
      {SDLK_m, KMOD_LALT, Key::Scan(50)},
      {SDLK_1, KMOD_LALT, Key::Scan(120)},
      {SDLK_0, KMOD_LALT, Key::Scan(129)},
      // The keypad with Num Lock off is the cursor block; with it on, its digits are text.
      {SDLK_KP_8, KMOD_NONE, Key::Scan(72)},
      {SDLK_KP_PERIOD, KMOD_NONE, Key::Scan(83)},
      {SDLK_KP_8, KMOD_NUM, std::nullopt},
      // Characters come as text input.
      {SDLK_a, KMOD_NONE, std::nullopt},
      {SDLK_a, KMOD_LSHIFT, std::nullopt},
      {SDLK_1, KMOD_NONE, std::nullopt},
      {SDLK_SPACE, KMOD_NONE, std::nullopt},
      // Nothing on a PC keyboard.
      {SDLK_a, KMOD_LCTRL | KMOD_LALT, std::nullopt},
      {SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDLK_PRINTSCREEN, KMOD_NONE, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Key> got = KeyOfPress(c.key, c.modifiers);
    EXPECT_EQ(got, c.expected) << SDL_GetKeyName(c.key) << " with modifiers " << c.modifiers;
  }
}

class Translator : public ::testing::Test {
 protected:
  std::vector<Key> Taken() {
    std::vector<Key> keys;
    while (auto key = keyboard.ReadKey()) keys.push_back(*key);
    return keys;
  }
  Bus bus;
  Keyboard keyboard{bus};
  KeyTranslator translator{keyboard};
};

TEST_F(Translator, TextArrivesInCodePage437) {
  translator.Press(SDLK_e, KMOD_NONE);
  translator.Text("é");
  translator.Text("ü£½A");
  translator.Text("€");     // no code: dropped
  translator.Text("☺");     // its code 1 is Ctrl+A: not typed as text
  translator.Text("\xff");  // not UTF-8
  EXPECT_EQ(Taken(), (std::vector<Key>{Key::Char(130), Key::Char(129), Key::Char(156),
                                       Key::Char(171), Key::Char('A')}));
}

TEST_F(Translator, AltWithALetterGivesOnlyTheScanCode) {
  // The desktop follows an Alt press with the letter as text, or with nothing.
  translator.Press(SDLK_x, KMOD_LALT);
  translator.Text("x");
  translator.Press(SDLK_h, KMOD_LALT);
  translator.Flush();
  translator.Press(SDLK_c, KMOD_LALT | KMOD_LSHIFT);
  translator.Text("C");
  EXPECT_EQ(Taken(), (std::vector<Key>{Key::Scan(scan::AltX), Key::Scan(scan::AltH),
                                       Key::Scan(scan::AltC)}));
}

TEST_F(Translator, AltGrTypesItsCharacter) {
  // A right Alt that types '@' on the Q key is AltGr: the character wins.
  translator.Press(SDLK_q, KMOD_RALT);
  translator.Text("@");
  // An Alt key that no text follows is given before the next press.
  translator.Press(SDLK_s, KMOD_LALT);
  translator.Press(SDLK_RETURN, KMOD_NONE);
  EXPECT_EQ(Taken(), (std::vector<Key>{Key::Char('@'), Key::Scan(scan::AltS), Key::Char(13)}));
}

TEST_F(Translator, CtrlGivesControlCodesAndNoText) {
  translator.Press(SDLK_c, KMOD_LCTRL);
  translator.Text("c");  // a desktop that sends it anyway
  translator.Press(SDLK_1, KMOD_LCTRL);
  translator.Text("1");
  translator.Press(SDLK_a, KMOD_NONE);
  translator.Text("a");
  EXPECT_EQ(Taken(), (std::vector<Key>{Key::Char(3), Key::Char('a')}));
}

TEST_F(Translator, RepeatedPressesAreKeysLikeAnyOther) {
  for (int i = 0; i < 3; ++i) translator.Press(SDLK_DOWN, KMOD_NONE);
  EXPECT_EQ(Taken(), std::vector<Key>(3, Key::Scan(scan::Down)));
}

}  // namespace
}  // namespace kota::platform
