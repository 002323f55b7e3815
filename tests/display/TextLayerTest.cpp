// Printing on the graphics screen's text layer, its control bytes and scrolling, and the
// text-mode screen.

#include <string>

#include "DisplayFixture.h"
#include "platform/display/Font.h"

namespace kota::test {
namespace {

using platform::CellHeight;
using platform::CellWidth;
using platform::Cp437Font;

// Drives a display through Locate, SetColour and the Print calls, then reads the result back as
// pixels, cursor position or character cells. Rows and columns count from 1, while pixels count
// from 0, so the helpers below turn a cell into its 8 by 16 pixel block. In graphics mode the
// screen holds 30 rows of 80 cells: rows 1 to 29 scroll, and row 30 can be reached and printed on
// but stays put. Text mode has its own 25 rows of cells, which scroll together, and leaves the
// framebuffer untouched.
class TextLayerTest : public DisplayTest {
 protected:
  // The cell at (row, column) shows glyph `code` in `colour` on colour 0.
  ::testing::AssertionResult CellShows(int row, int column, uint8_t code, int colour) const {
    // Bit 0x80 of a glyph row is the leftmost pixel. Pixels that are off must be 0, so leftovers
    // of an earlier picture fail the check too. With colour 0 a glyph could not be told from a
    // blank.
    for (int r = 0; r < CellHeight; ++r) {
      for (int k = 0; k < CellWidth; ++k) {
        const bool on = (Cp437Font[code][r] & (0x80 >> k)) != 0;
        const int want = on ? colour : 0;
        const int x = (column - 1) * CellWidth + k;
        const int y = (row - 1) * CellHeight + r;
        if (At(x, y) != want) {
          return ::testing::AssertionFailure()
                 << "cell " << row << "," << column << " pixel " << x << "," << y << " is "
                 << At(x, y) << ", expected " << want;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  // Both corners passed to Count are inclusive: cell (2, 3) is x 16 to 23 and y 16 to 31, and
  // blank means 128 pixels of colour 0.
  bool CellBlank(int row, int column) const {
    return Count(0, (column - 1) * 8, (row - 1) * 16, column * 8 - 1, row * 16 - 1) == 8 * 16;
  }
};

// One cursor check: the bytes are printed from (row, column) and the cursor must end at (wantRow,
// wantColumn).
struct CursorCase {
  int row, column;
  std::string bytes;
  int wantRow, wantColumn;
};

TEST_F(TextLayerTest, ControlBytesMoveTheCursor) {
  // The last case crosses a row's end both ways: from (2, 79), "ab" fills columns 79 and 80 and
  // wraps to (3, 1), then three steps left go through (2, 80) and (2, 79) to (2, 78).
  const CursorCase cases[] = {
      {1, 1, "A", 1, 2},
      {1, 1, std::string(80, 'x'), 2, 1},  // after column 80, column 1 of the next row
      {1, 1, "\t", 1, 9},
      {1, 5, "\t", 1, 9},
      {1, 9, "\t", 1, 17},
      {1, 73, "\t", 2, 1},  // the stop after 73 lies past the row: the row is filled
      {1, 80, "\t", 2, 1},
      {5, 40, "\n", 6, 1},
      {5, 40, "\r", 6, 1},
      {5, 40, "\x0b", 1, 1},
      {5, 40, "\x0c", 1, 1},
      {3, 3, "\x1c", 3, 4},
      {3, 80, "\x1c", 4, 1},
      {29, 80, "\x1c", 29, 80},  // right never leaves the scrolling area or scrolls
      {30, 80, "\x1c", 30, 80},
      {3, 3, "\x1d", 3, 2},
      {3, 1, "\x1d", 2, 80},
      {1, 1, "\x1d", 1, 1},
      {30, 1, "\x1d", 29, 80},
      {5, 7, "\x1e", 4, 7},
      {1, 7, "\x1e", 1, 7},
      {30, 7, "\x1e", 29, 7},
      {28, 7, "\x1f", 29, 7},
      {29, 7, "\x1f", 29, 7},
      {30, 7, "\x1f", 30, 7},
      {2, 79, "ab\x1d\x1d\x1d", 2, 78},
  };
  for (const auto& c : cases) {
    // Locate sets the start afresh, so a case does not depend on where the one before it left the
    // cursor, although the picture is carried over.
    display.Locate(c.row, c.column);
    display.Print(c.bytes);
    EXPECT_EQ(display.CursorRow(), c.wantRow) << "from " << c.row << "," << c.column;
    EXPECT_EQ(display.CursorColumn(), c.wantColumn) << "from " << c.row << "," << c.column;
  }
}

// Row and column are limited independently of each other, and row 30 is a valid target although it
// lies outside the scrolling area.
TEST_F(TextLayerTest, LocateIsLimitedToTheLayer) {
  const int cases[][4] = {{0, 0, 1, 1},
                          {-5, 200, 1, 80},
                          {31, 81, 30, 80},
                          {30, 1, 30, 1},
                          {12, 40, 12, 40},
                          {INT32_MIN, INT32_MAX, 1, 80},
                          {INT32_MAX, INT32_MIN, 30, 1}};
  for (const auto& c : cases) {
    display.Locate(c[0], c[1]);
    EXPECT_EQ(display.CursorRow(), c[2]);
    EXPECT_EQ(display.CursorColumn(), c[3]);
  }
}

TEST_F(TextLayerTest, APrintedCharacterPaintsItsWholeCell) {
  display.FilledBox(0, 0, 639, 479, 3);
  display.SetColour(12);
  display.Locate(2, 3);
  display.Print("A");
  EXPECT_TRUE(CellShows(2, 3, 'A', 12));
  // Columns 1 and 2 of row 2 are x 0 to 15, and column 4 starts at x 24; the background colour 3
  // must survive right up to both edges of the new cell.
  EXPECT_EQ(Count(3, 0, 16, 15, 31), 16 * 16) << "the cells before it are untouched";
  EXPECT_EQ(Count(3, 24, 16, 31, 31), 8 * 16) << "the cell after it is untouched";

  // A blank clears the cell to colour 0; the colour is masked to 0..15.
  display.SetColour(16 + 9);
  EXPECT_EQ(display.Colour(), 9);
  display.Locate(2, 3);
  // The space lands on the A printed earlier, so a blank has to erase what was there and not just
  // move the cursor on.
  display.Print(" B");
  EXPECT_TRUE(CellBlank(2, 3));
  EXPECT_TRUE(CellShows(2, 4, 'B', 9));
}

TEST_F(TextLayerTest, OtherControlBytesPrintTheirGlyphs) {
  // The list of characters keeps the leading zero byte, which would end a plain string literal at
  // once. Backspace and escape are in it because here they are glyphs, not commands.
  const std::string bytes{'\0', '\x01', '\x08', '\x1b', '\x7f', '\x1a', '\x05'};
  display.Print(bytes);
  EXPECT_EQ(display.CursorColumn(), 1 + static_cast<int>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_TRUE(CellShows(1, 1 + static_cast<int>(i), static_cast<uint8_t>(bytes[i]), 15));
  }
}

TEST_F(TextLayerTest, PrintCharacterDoesWhatPrintOfTheByteDoes) {
  // Every byte, printed one at a time in a varying colour over a picture, from cursor cells
  // that cover the row's end and the last two rows; both displays must agree on pixels,
  // cursor, colour and the changes they counted.
  platform::Bus otherBus;
  // The second display gets a bus, speaker and sink of its own, so that what it causes is counted
  // apart and can be compared with the first at the end.
  platform::Speaker otherSpeaker{otherBus};
  RecordingSink otherSink;
  otherSpeaker.SetSink(&otherSink);
  platform::Display other{otherBus, otherSpeaker};
  for (platform::Display* d : {&display, &other}) {
    d->FilledBox(0, 0, 639, 479, 6);
    d->Circle(320, 240, 200, 9);
  }
  // The cursor is placed on every third code, and the two codes after it carry on from there. Code
  // 42 picks {29, 78}, so 42, 43 and 44 fill columns 78 to 80 and the last one wraps and scrolls.
  const std::pair<int, int> starts[] = {{1, 1}, {5, 79}, {29, 78}, {30, 77}, {12, 40}};
  int step = 0;
  for (int code = 0; code < 256; ++code) {
    const auto [row, column] = starts[static_cast<size_t>(code) % std::size(starts)];
    if (code % 3 == 0) {
      display.Locate(row, column);
      other.Locate(row, column);
    }
    display.SetColour(step % 16);
    other.SetColour(step % 16);
    ++step;
    // Comparing the increase for one byte, and stopping at the first mismatch, names the code that
    // caused it; a difference in the totals would show up only after the loop.
    const uint64_t generation = display.Generation();
    const uint64_t otherGeneration = other.Generation();
    const char c = static_cast<char>(code);
    // The explicit length of 1 lets byte 0 be printed like the others.
    display.Print(std::string_view(&c, 1));
    other.PrintCharacter(static_cast<uint8_t>(code));
    ASSERT_EQ(other.CursorRow(), display.CursorRow()) << code;
    ASSERT_EQ(other.CursorColumn(), display.CursorColumn()) << code;
    ASSERT_EQ(other.Generation() - otherGeneration, display.Generation() - generation) << code;
  }
  // The picture is gathered through Row line by line, because scrolling rotates the row table and
  // neighbouring lines need not be adjacent in memory.
  std::vector<uint8_t> picture;
  for (int y = 0; y < platform::ScreenHeight; ++y)
    picture.insert(picture.end(), other.Row(y), other.Row(y) + platform::ScreenWidth);
  EXPECT_EQ(picture, Snapshot());
  EXPECT_EQ(otherBus.ActivityCount(), bus.ActivityCount());
}

TEST_F(TextLayerTest, TabPrintsBlanks) {
  display.FilledBox(0, 0, 639, 15, 5);
  display.Locate(1, 3);
  display.Print("\t");
  // The next stop after column 3 is column 9, so six cells are blanked, x 16 to 63, and the fill
  // remains from x 64.
  EXPECT_EQ(Count(0, 16, 0, 63, 15), 6 * 8 * 16) << "columns 3..8 blanked";
  EXPECT_EQ(Count(5, 64, 0, 639, 15), 72 * 8 * 16) << "column 9 on untouched";
}

TEST_F(TextLayerTest, BellBeepsAndPrintsNothing) {
  display.Locate(4, 4);
  display.Print("\a");
  ASSERT_EQ(sink.sounds.size(), 1u);
  EXPECT_EQ(sink.sounds[0].kind, platform::Sound::Kind::Beep);
  EXPECT_EQ(display.CursorColumn(), 4);
  // An empty screen shows that the bell byte did not paint its glyph either.
  EXPECT_EQ(NonZero(), 0);
}

TEST_F(TextLayerTest, NewLineOnTheLastRowsScrollsThePictureWithTheText) {
  // A box drawn before the scroll moves up with the text; row 30 stays where it is.
  display.Box(100, 200, 140, 230, 6);
  display.Locate(29, 1);
  display.Print("Z");
  display.Locate(30, 1);
  display.Print("Q");
  // Printing Q left the cursor on row 30, so it goes back to row 29 to test the new line from
  // there first.
  display.Locate(29, 2);
  display.Print("\r");

  EXPECT_EQ(display.CursorRow(), 29);
  EXPECT_EQ(display.CursorColumn(), 1);
  // One scroll is 16 pixels: the box's top edge moves from y 200 to 184 and its bottom edge from
  // 230 to 214.
  EXPECT_EQ(At(100, 184), 6);
  EXPECT_EQ(At(140, 214), 6);
  EXPECT_EQ(At(120, 184), 6);
  EXPECT_EQ(At(120, 200), 0) << "the box has left its old place";
  // The outline is 41 pixels wide and 31 high; the sides add 29 each, since their ends belong to
  // the top and bottom edges. The total of 140 rules out a torn or doubled box.
  EXPECT_EQ(Count(6), 2 * 41 + 2 * 29);
  EXPECT_TRUE(CellShows(28, 1, 'Z', 15));
  EXPECT_TRUE(CellBlank(29, 1)) << "row 29 is blanked";
  EXPECT_TRUE(CellShows(30, 1, 'Q', 15));

  // From row 30 a new line scrolls too and comes back to row 29.
  display.Locate(30, 2);
  display.Print("\n");
  EXPECT_EQ(display.CursorRow(), 29);
  EXPECT_EQ(display.CursorColumn(), 1);
  EXPECT_TRUE(CellShows(27, 1, 'Z', 15));
  EXPECT_TRUE(CellShows(30, 1, 'Q', 15));
}

TEST_F(TextLayerTest, AWrapOnRow29Scrolls) {
  display.Locate(29, 80);
  // The wrap happens as soon as column 80 is filled, not when the next character arrives, so W has
  // already moved up to row 28.
  display.Print("W");
  EXPECT_EQ(display.CursorRow(), 29);
  EXPECT_EQ(display.CursorColumn(), 1);
  EXPECT_TRUE(CellShows(28, 80, 'W', 15));

  // A wrap on row 30 scrolls rows 1..29 and leaves row 30 alone.
  display.Locate(30, 80);
  display.Print("V");
  EXPECT_EQ(display.CursorRow(), 29);
  EXPECT_TRUE(CellShows(27, 80, 'W', 15));
  EXPECT_TRUE(CellShows(30, 80, 'V', 15));
}

TEST_F(TextLayerTest, ManyScrollsKeepThePictureWhole) {
  // The row table is rotated, not copied: after a full turn and more every line is still
  // where the text says.
  for (int i = 0; i < 100; ++i) {
    display.PrintLine(std::string(1, static_cast<char>('0' + i % 10)));
  }
  EXPECT_EQ(display.CursorRow(), 29);
  for (int row = 1; row <= 28; ++row) {
    const int line = 100 - 29 + row;  // the line printed on this row
    EXPECT_TRUE(CellShows(row, 1, static_cast<uint8_t>('0' + line % 10), 15)) << row;
  }
  EXPECT_TRUE(CellBlank(29, 1));
}

TEST_F(TextLayerTest, FormFeedClearsTheScrollingAreaOnly) {
  display.FilledBox(0, 0, 639, 479, 2);
  display.Locate(10, 10);
  display.Print("\x0c");
  EXPECT_EQ(Count(0, 0, 0, 639, 463), 640 * 464);
  EXPECT_EQ(Count(2, 0, 464, 639, 479), 640 * 16);
  EXPECT_EQ(display.CursorRow(), 1);
  EXPECT_EQ(display.CursorColumn(), 1);
}

TEST_F(TextLayerTest, PrintLineEndsWithANewLine) {
  display.Locate(3, 5);
  display.PrintLine("ab");
  EXPECT_TRUE(CellShows(3, 5, 'a', 15));
  EXPECT_TRUE(CellShows(3, 6, 'b', 15));
  EXPECT_EQ(display.CursorRow(), 4);
  EXPECT_EQ(display.CursorColumn(), 1);
  display.PrintCharacter('c');
  EXPECT_TRUE(CellShows(4, 1, 'c', 15));
}

TEST_F(TextLayerTest, ModesAndClearScreenResetWhatTheySay) {
  display.SetColour(4);
  display.SetPaletteEntry(1, 63);
  // The diagonal runs down into row 30, so ClearScreen must also clear the row that a form feed
  // spares.
  display.Line(0, 0, 639, 479, 9);
  display.Locate(7, 7);
  display.ClearScreen();
  EXPECT_EQ(NonZero(), 0);
  EXPECT_EQ(display.CursorRow(), 1);
  EXPECT_EQ(display.CursorColumn(), 1);
  EXPECT_EQ(display.LastX(), 320);
  EXPECT_EQ(display.LastY(), 240);
  EXPECT_EQ(display.Colour(), 4) << "clearing keeps the colour";
  EXPECT_EQ(display.Palette()[1].red, 63) << "and the palette";

  display.Point(5, 5, 5);
  display.Locate(3, 3);
  // Unlike ClearScreen, GraphicsMode also puts back colour 15 and the default palette, which were
  // both changed above.
  display.GraphicsMode();
  EXPECT_EQ(NonZero(), 0);
  EXPECT_EQ(display.Colour(), 15);
  EXPECT_EQ(display.Palette(), platform::DefaultPaletteTable);
  EXPECT_EQ(display.CursorRow(), 1);
  EXPECT_EQ(display.CursorColumn(), 1);
  EXPECT_EQ(display.LastX(), 320);
  EXPECT_EQ(display.LastY(), 240);
}

TEST_F(TextLayerTest, TextModeUsesTheCharacterScreen) {
  display.Point(1, 1, 7);
  display.TextMode();
  ASSERT_TRUE(display.IsTextMode());
  display.SetColour(14);
  // Carriage return and line feed each start a new row, so the pair leads from row 1 to row 3; the
  // tab then goes to column 9, which is cells[2][8] counted from 0.
  display.Print("hi\r\n\tx");
  // This refers to the display's own screen, so the checks further down see later prints without
  // fetching it again.
  const auto& text = display.Text();
  EXPECT_EQ(text.cells[0][0], (platform::TextCell{'h', 14}));
  EXPECT_EQ(text.cells[0][1], (platform::TextCell{'i', 14}));
  EXPECT_EQ(text.cells[2][8], (platform::TextCell{'x', 14}));
  EXPECT_EQ(display.CursorRow(), 3);
  EXPECT_EQ(display.CursorColumn(), 10);

  // Graphics services are ignored; the framebuffer stays as it was.
  const auto before = Snapshot();
  display.Line(0, 0, 639, 479, 3);
  display.FilledBox(0, 0, 639, 479, 3);
  display.Circle(100, 100, 50, 3);
  display.FloodFill(300, 300, 3, 1);
  display.Point(2, 2, 3);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(At(1, 1), 7);

  // All 25 rows scroll; locate is limited to them.
  display.Locate(99, 99);
  EXPECT_EQ(display.CursorRow(), 25);
  EXPECT_EQ(display.CursorColumn(), 80);
  // Filling the last cell wraps and scrolls at once. No row is held back here, so E ends up on row
  // 24, which is cells[23].
  display.Print("E");
  EXPECT_EQ(display.CursorRow(), 25);
  EXPECT_EQ(text.cells[23][79].character, 'E');
  EXPECT_EQ(text.cells[1][8].character, 'x') << "row 3 moved up to row 2";

  // A cursor put out of range from outside is brought back before printing.
  display.Text().cursorRow = 1000;
  display.Text().cursorColumn = -3;
  display.Print("k");
  EXPECT_EQ(text.cells[24][0].character, 'k');

  display.ClearScreen();
  EXPECT_EQ(text.cells[24][0], platform::TextCell{});
  display.GraphicsMode();
  EXPECT_FALSE(display.IsTextMode());
}

}  // namespace
}  // namespace kota::test
