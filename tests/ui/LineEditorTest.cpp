#include "ui/LineEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/UiFixture.h"
#include "ui/InputDialog.h"

namespace kota::test {
namespace {

using platform::Key;
namespace scan = platform::scan;

// Keys as a string: every character is typed as it stands, except '~' followed by a letter,
// which is an extended key.
std::vector<Key> Keys(std::string_view text) {
  std::vector<Key> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '~' || i + 1 == text.size()) {
      keys.push_back(Key::Char(static_cast<uint8_t>(text[i])));
      continue;
    }
    switch (text[++i]) {
      case 'I':
        keys.push_back(Key::Scan(scan::Insert));
        break;
      case 'D':
        keys.push_back(Key::Scan(scan::Delete));
        break;
      case 'L':
        keys.push_back(Key::Scan(scan::Left));
        break;
      case 'R':
        keys.push_back(Key::Scan(scan::Right));
        break;
      case 'E':
        keys.push_back(Key::Scan(scan::End));
        break;
      case 'H':
        keys.push_back(Key::Scan(scan::Home));
        break;
      case 'U':
        keys.push_back(Key::Scan(scan::Up));
        break;
      case 'N':
        keys.push_back(Key::Scan(scan::Down));
        break;
      case 'x':
        keys.push_back(Key::Scan(scan::AltX));
        break;
      case 'e':
        keys.push_back(Key::Scan(scan::AltE));
        break;
      case 'b':
        keys.push_back(Key::Scan(scan::AltB));
        break;
      case 'h':
        keys.push_back(Key::Scan(scan::AltH));
        break;
      case 's':
        keys.push_back(Key::Scan(scan::AltS));
        break;
      case 'c':
        keys.push_back(Key::Scan(scan::AltC));
        break;
      case '<':
        keys.push_back(Key::Scan(scan::CtrlLeft));
        break;
      case '>':
        keys.push_back(Key::Scan(scan::CtrlRight));
        break;
      case '1':
        keys.push_back(Key::Scan(scan::F1));
        break;
      default:
        ADD_FAILURE() << "no key ~" << text[i];
    }
  }
  return keys;
}

class Editor : public UiTest {
 protected:
  static constexpr int Row = 5, Column = 10;

  Editor() { HidePointer(term); }

  // Types the keys ahead and runs the editor on the text at row 5, column 10.
  std::string Edit(std::string text, int width, std::string_view keys, bool upper = false,
                   bool masked = false) {
    tm.machine.keyboard.Clear();
    for (const Key& key : Keys(keys)) tm.machine.keyboard.Push(key);
    display().Locate(Row, Column);
    status = Run([&] { LineEditor(term, text, width, upper, masked); });
    return text;
  }

  int status = 0;
};

TEST_F(Editor, EditingKeys) {
  struct Case {
    std::string text;
    int width;
    std::string keys;
    std::string result;  // without its padding
  };
  const Case cases[] = {
      {"abc  ", 8, "X\r", "Xbc"},
      // Insert before the cursor, which stays on the same character.
      {"abc", 8, "~IX\r", "Xabc"},
      {"abc", 8, "~IX~IY\r", "XYbc"},
      // A full text: insert is ignored; overwrite on the last cell moves past the field.
      {"abcd", 4, "~IX\r", "abcd"},
      {"abcd", 4, "~R~R~RXYZ\r", "abcX"},
      {"abcd", 4, "~R~R~RX~R~LY\r", "abcY"},
      {"abcd", 4, "~E~R~LZ\r", "abcZ"},
      // Backspace and Delete.
      {"abcd", 8, "~R~R\bZ\r", "aZd"},
      {"abcd", 8, "\b\r", "abcd"},
      {"", 8, "\b\r", ""},
      {"abcd", 8, "~R~DZ\r", "aZd"},
      {"abc", 8, "~E~D\r", "abc"},
      // Alt+E, Alt+B, Alt+X.
      {"abcdef", 8, "~R~R~e\r", "ab"},
      {"abcdef", 8, "~R~R~bZ\r", "Zdef"},
      {"abcdef", 8, "~R~R~xZ\r", "Z"},
      // End, and Right only as far as the text goes.
      {"abc", 8, "~EZ\r", "abcZ"},
      {"ab", 8, "~R~R~R~R~RX\r", "abX"},
      {"ab", 8, "~R~R~R~LX\r", "aX"},
      {"", 8, "~R~RX\r", "X"},
      // Left at the start, Alt+H and unknown extended keys change nothing.
      {"abc", 8, "~L~h~1X\r", "Xbc"},
      // Esc keeps the edit; every ending key ends it, and what follows stays typed ahead.
      {"abc", 8, "~R~RX\x1b", "abX"},
      {"abc", 8, "~HX", "abc"},
      {"abc", 8, "~UX", "abc"},
      {"abc", 8, "~NX", "abc"},
      {"abc", 8, "~sX", "abc"},
      {"abc", 8, "~cX", "abc"},
      {"abc", 8, "~<X", "abc"},
      {"abc", 8, "~>X", "abc"},
      // Control characters and characters above 127 are ignored; 127 is taken.
      {"", 8, "\ta\xc8\x7f\x01\r", "a\x7f"},
      // A text longer than the field keeps what fits.
      {"abcdefghij", 4, "\r", "abcd"},
  };
  for (const Case& c : cases) {
    const std::string result = Edit(c.text, c.width, c.keys);
    ASSERT_EQ(status, -1) << c.keys;
    std::string expected = c.result;
    expected.resize(static_cast<size_t>(c.width), ' ');
    EXPECT_EQ(result, expected) << '"' << c.text << "\" " << c.keys;
    // The field shows exactly the text handed back, and the cursor stands after it.
    EXPECT_TRUE(TextAt(Row, Column, expected, 15)) << c.keys;
    EXPECT_EQ(display().CursorRow(), Row);
    EXPECT_EQ(display().CursorColumn(), Column + static_cast<int>(c.result.size())) << c.keys;
  }
}

TEST_F(Editor, UpperCasing) {
  EXPECT_EQ(Edit("", 4, "aZ1\r", true), "AZ1 ");
  EXPECT_EQ(Edit("", 4, "aZ1\r", false), "aZ1 ");
  // What was there before is not changed.
  EXPECT_EQ(Edit("ab", 4, "~Ec\r", true), "abC ");
}

TEST_F(Editor, MaskedShowsOnlyAsterisks) {
  // The field shows asterisks at every step: typing over, appending, inserting, deleting.
  for (const char* keys : {"", "X", "~E", "~EYZ", "~IQ", "~D", "~R\b", "~R~e"}) {
    std::string text = "abc";
    tm.machine.keyboard.Clear();
    for (const Key& key : Keys(keys)) tm.machine.keyboard.Push(key);
    display().Locate(Row, Column);
    size_t shownLength = 0;
    tm.onIdle = [&](TestMachine&) {
      // Waiting for the next key: no cell of the field shows a letter.
      for (char letter : std::string("abcXYZQ")) {
        for (int column = Column; column < Column + 8; ++column) {
          EXPECT_FALSE(test::CellShows(display(), Row, column, static_cast<uint8_t>(letter), 15))
              << keys;
        }
      }
      shownLength = 0;
      // The cursor bar covers the lowest lines of its cell.
      while (TextLinesAt(Row, Column + static_cast<int>(shownLength), "*", 15, 0, 11)) {
        ++shownLength;
      }
      tm.TypeKeys("\r");
    };
    ASSERT_EQ(Run([&] { LineEditor(term, text, 8, false, true); }), -1);
    const size_t end = text.find_last_not_of(' ');
    EXPECT_EQ(shownLength, end == std::string::npos ? 0 : end + 1) << keys;
  }
  EXPECT_EQ(Edit("abc", 8, "X\r", false, true), "Xbc     ");
  EXPECT_TRUE(TextAt(Row, Column, "***     ", 15));
}

TEST_F(Editor, TheCursorBarAndTheInsertMode) {
  Paint();
  const std::vector<uint8_t> before = Snapshot();
  std::string text = "abcdefgh";
  // The field at row 5 from column 10; the cursor on the second cell.
  const int x = Column * 8, y = Row * 16;
  std::vector<int> barHeights;
  auto barHeight = [&] {
    // Lines of the cell, from the bottom, that show inverted: the glyph's colour 15 becomes 0
    // and its background 0 becomes 15.
    int height = 0;
    for (int line = 15; line >= 0; --line) {
      const uint8_t glyph = platform::Cp437Font['b'][line];
      bool inverted = true;
      for (int dx = 0; dx < 8; ++dx) {
        const bool on = (glyph >> (7 - dx)) & 1;
        if (Pixel(x + dx, y - 16 + line) != (on ? 0 : 15)) inverted = false;
      }
      if (!inverted) break;
      ++height;
    }
    return height;
  };
  tm.machine.keyboard.Push(Key::Scan(scan::Right));
  display().Locate(Row, Column);
  int turn = 0;
  tm.onIdle = [&](TestMachine&) {
    barHeights.push_back(barHeight());
    if (++turn == 3) {
      tm.TypeKeys("\r");
    } else {
      tm.PressScan(scan::Insert);
    }
  };
  ASSERT_EQ(Run([&] { LineEditor(term, text, 8, false, false); }), -1);
  EXPECT_EQ(barHeights, (std::vector<int>{2, 4, 2}));
  // Only the field changed.
  const std::vector<uint8_t> after = Snapshot();
  for (int py = 0; py < platform::ScreenHeight; ++py) {
    for (int px = 0; px < platform::ScreenWidth; ++px) {
      const bool field = py >= (Row - 1) * 16 && py < Row * 16 && px >= (Column - 1) * 8 &&
                         px < (Column - 1 + 8) * 8;
      if (!field) {
        ASSERT_EQ(after[static_cast<size_t>(py) * 640 + px],
                  before[static_cast<size_t>(py) * 640 + px])
            << px << ',' << py;
      }
    }
  }
}

class Input : public UiTest {};

TEST_F(Input, LayoutAndTheScreenPutBack) {
  Paint();
  display().Locate(7, 33);
  display().SetColour(14);
  display().SetLastPoint(12, 34);
  const std::vector<uint8_t> before = Snapshot();
  std::string text = "old";
  steps.Then([&] {
    EXPECT_FALSE(tm.machine.mouse.PointerShown());
    EXPECT_TRUE(TextAt(13, 32, "Zmodem Send File", 14));
    EXPECT_TRUE(TextLinesAt(16, 24, "old" + std::string(29, ' '), 14, 0, 13));
    for (const auto& [px, py] : {std::pair{180, 239}, {452, 256}, {300, 239}, {180, 250}}) {
      EXPECT_EQ(Pixel(px, py), 2) << px << ',' << py;
    }
    EXPECT_EQ(Pixel(165, 165), 7);
    EXPECT_EQ(Pixel(175, 175), 0);
    tm.TypeKeys("~new\r");
  });
  ASSERT_EQ(Run([&] { InputDialog(term, text, "Zmodem Send File", 32, true, false); }), -1);
  EXPECT_EQ(text, "~NEW" + std::string(28, ' '));
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_EQ(display().CursorRow(), 7);
  EXPECT_EQ(display().CursorColumn(), 33);
  EXPECT_EQ(display().LastX(), 12);
  EXPECT_EQ(display().LastY(), 34);
  EXPECT_TRUE(tm.machine.mouse.PointerShown());
}

TEST_F(Input, FieldColumnForEveryWidth) {
  struct Case {
    int width, column;
  };
  for (const Case c : {Case{5, 37}, {8, 36}, {20, 30}, {30, 25}, {76, 2}, {79, 2}}) {
    std::string text;
    steps.Then([&] {
      // The frame's left edge 12 pixels before the field.
      EXPECT_EQ(Pixel(c.column * 8 - 12, 248), 2) << c.width;
      tm.TypeKeys("x\r");
    });
    ASSERT_EQ(Run([&] { InputDialog(term, text, "Caption", c.width, false, false); }), -1);
    EXPECT_EQ(text.size(), static_cast<size_t>(c.width));
    EXPECT_EQ(text[0], 'x');
  }
}

}  // namespace
}  // namespace kota::test
