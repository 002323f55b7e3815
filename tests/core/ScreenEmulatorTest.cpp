/*
 * Feeds host bytes through the screen emulation and checks what they leave behind: cursor,
 * colours, pixels, hot-text spots, replies on the line and the capture file. Emulator state lasts
 * from one case to the next within a test, so the table tests set the cursor or colour first, or
 * clear the screen with ESC [ J. The last test counts heap allocations, for which the global
 * operator new and delete are replaced for the whole program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "menus/CaptureFile.h"
#include "screen/ScreenEmulator.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/Tables.h"

namespace kota::test {
namespace {

class ScreenEmulation : public CoreTest {
 protected:
  ScreenEmulation() { Ready(); }

  int Row() { return display().CursorRow(); }
  int Column() { return display().CursorColumn(); }
};

// Sequences reach rows 1 to 25 and columns 1 to 80. A zero or empty parameter counts as 1, surplus
// ones are ignored, and H without a semicolon moves nothing. The limit holds for the target, not
// the start: from row 28, down lands on 25, while up goes to 27.
TEST_F(ScreenEmulation, CursorSequencesMoveWithinTheirLimits) {
  struct Case {
    int row, column;  // where the cursor starts
    const char* sequence;
    int expectedRow, expectedColumn;
  } cases[] = {
      {1, 1, "\x1b[5;10H", 5, 10},
      {1, 1, "\x1b[5;10f", 5, 10},
      {1, 1, "\x1b[40;100H", 25, 80},
      {1, 1, "\x1b[0;0H", 1, 1},
      {3, 3, "\x1b[;H", 1, 1},
      {3, 3, "\x1b[7;H", 7, 1},
      {3, 3, "\x1b[;7H", 1, 7},
      {3, 3, "\x1b[2;4;9H", 2, 4},
      {3, 3, "\x1b[40000;99999H", 25, 80},
      {3, 3, "\x1b[H", 3, 3},
      {3, 3, "\x1b[5H", 3, 3},
      {3, 3, "\x1b[5F", 3, 3},  // upper-case F is no action
      {28, 5, "\x1b[B", 25, 5},
      {28, 5, "\x1b[A", 27, 5},
      {10, 5, "\x1b[0A", 9, 5},
      {10, 5, "\x1b[3B", 13, 5},
      {10, 5, "\x1b[20A", 1, 5},
      {10, 5, "\x1b[99999A", 1, 5},
      {10, 5, "\x1b[99999B", 25, 5},
      {10, 5, "\x1b[4C", 10, 9},
      {10, 5, "\x1b[200C", 10, 80},
      {10, 5, "\x1b[4D", 10, 1},
      {10, 5, "\x1b[2;9D", 10, 3},
      {10, 5, "\x1b[99999999999999999999C", 10, 80},
      {10, 5, "\x1b[3a", 10, 5},  // lower-case letters other than f, m, n do nothing
      {10, 5, "\x1b[3d", 10, 5},
      {10, 5, "\x08", 10, 4},
      {10, 1, "\x08", 10, 1},
      {10, 5, "\n", 10, 5},
  };
  for (const Case& c : cases) {
    display().Locate(c.row, c.column);
    Emulate(c.sequence);
    EXPECT_EQ(Row(), c.expectedRow) << c.sequence + 1 << " from " << c.row << "," << c.column;
    EXPECT_EQ(Column(), c.expectedColumn) << c.sequence + 1;
    // A sequence left half read would swallow the first bytes of the next case.
    EXPECT_EQ(term.emulator.escapeState, EscapeState::Text);
  }
}

// Bright adds 8 to a colour below 8 and leaves a higher one alone: 3 becomes 11, 12 stays 12. In
// 0;1;34 the pieces act in order, giving 7, then 15, then 1 + 8 = 9. The ignored 2147483679 is
// 2^31 + 31, so a reader that kept the low 31 bits would see 31 and set colour 4.
TEST_F(ScreenEmulation, RenditionAndColourCodesSetTheTextColour) {
  struct Case {
    int colour;  // before
    bool bright;
    // The colour-code cases give the length 2 explicitly, since the zero byte of code 0 would
    // otherwise end the string early.
    std::string bytes;
    int expected;
    bool expectedBright;
  } cases[] = {
      {15, false, "\x1b[0;1;34m", 9, true},
      {12, false, "\x1b[1m", 12, true},
      {3, false, "\x1b[1m", 11, true},
      {12, false, "\x1b[44m", 12, false},
      {12, true, "\x1b[m", 7, false},
      {12, true, "\x1b[;31m", 4, false},  // the empty piece resets first
      {12, true, "\x1b[30m", 9, true},
      {12, false, "\x1b[37m", 7, false},
      {12, false, "\x1b[0000000036m", 3, false},
      {12, false, "\x1b[2147483648m", 12, false},  // too large for its integer: ignored
      {12, false, "\x1b[2147483679m", 12, false},
      {12, false, "\x1b[1;99999999999999;32m", 10, true},
      {12, false, std::string("\x03\x01", 2), 11, false},
      {12, false, std::string("\x03\x28", 2), 9, true},
      {12, true, std::string("\x03\x00", 2), 7, false},
      {12, true, std::string("\x03\x04", 2), 15, true},  // only code 0 clears bright
      {12, false, std::string("\x03\x23", 2), 15, false},
      {12, false, std::string("\x03\x2B", 2), 15, true},
      {12, false, std::string("\x03\x2C", 2), 12, false},
      {12, false, std::string("\x03\xC8", 2), 12, false},
      {12, false, std::string("\x03\x03", 2), 5, false},  // the second 3 is the code
  };
  for (const Case& c : cases) {
    term.emulator.textColour = static_cast<int16_t>(c.colour);
    term.emulator.brightText = c.bright;
    display().SetColour(c.colour);
    Emulate(c.bytes);
    EXPECT_EQ(term.emulator.textColour, c.expected) << c.bytes.substr(1);
    EXPECT_EQ(display().Colour(), c.expected) << c.bytes.substr(1);
    EXPECT_EQ(term.emulator.brightText, c.expectedBright) << c.bytes.substr(1);
    EXPECT_FALSE(term.emulator.colourCodePending);
  }
}

// The byte that breaks a sequence is lost with it and printing resumes at the next one. With 31
// digits the sequence still counts: its huge number moves the cursor from column 1 to 80, hence 79
// blanks and a Q. With 32 it is dropped at the last digit, so the C prints as text.
TEST_F(ScreenEmulation, MalformedSequencesLoseExactlyTheirBytes) {
  struct Case {
    std::string bytes;
    std::string printed;  // what appears from row 2, column 1
  } cases[] = {
      {"\x1b[?7hX", "7hX"},
      {"\x1bXY", "Y"},
      {"\x1b\x1b[5CZ", "[5CZ"},  // the second ESC is the lost byte
      {"\x1b[5 C", "C"},
      {"\x1b[" + std::string(31, '1') + "CQ", std::string(79, ' ') + "Q"},
      {"\x1b[" + std::string(32, '1') + "CQ", "CQ"},  // abandoned at the 32nd character
  };
  for (const Case& c : cases) {
    Emulate("\x1b[J");
    display().Locate(2, 1);
    Emulate(c.bytes);
    EXPECT_TRUE(TextAt(2, 1, c.printed, DefaultTextColour)) << c.bytes.substr(1);
    EXPECT_TRUE(BlankFrom(2, 1 + static_cast<int>(c.printed.size()))) << c.bytes.substr(1);
  }
}

TEST_F(ScreenEmulation, EraseSequencesAndTheCursorReport) {
  Emulate("\x1b[5;1Hline five\x1b[6;1H" + std::string(80, 'x'));
  FillTo(term.iconSpots, 3);
  FillTo(term.textSpots, 2);
  term.emulator.brightText = true;

  // K erases from the cursor to column 79 and leaves the cursor where it was.
  Emulate("\x1b[5;5H\x1b[K");
  EXPECT_EQ(Row(), 5);
  EXPECT_EQ(Column(), 5);
  EXPECT_TRUE(TextAt(5, 1, "line", term.emulator.textColour));
  EXPECT_TRUE(BlankFrom(5, 5));
  // At column 80 it does nothing; from column 1 it leaves column 80 as it was.
  Emulate("\x1b[6;80H\x1b[K");
  EXPECT_TRUE(CellShows(6, 80, 'x', 15));
  Emulate("\x1b[6;1H\x1b[2K");
  EXPECT_TRUE(CellShows(6, 1, ' ', 0));
  EXPECT_TRUE(CellShows(6, 79, ' ', 0));
  EXPECT_TRUE(CellShows(6, 80, 'x', 15));

  line.TakeSent();
  // The cursor stands at row 6, column 1, yet both requests are answered with 1;1: the reply is
  // fixed and does not depend on the parameter.
  Emulate("\x1b[6n\x1b[n");
  EXPECT_EQ(line.TakeSent(), "\x1b[1;1R\x1b[1;1R");

  // J clears everything, whatever its parameter.
  Emulate("\x1b[2J");
  EXPECT_EQ(Row(), 1);
  EXPECT_EQ(Column(), 1);
  EXPECT_EQ(Snapshot(), std::vector<uint8_t>(640 * 480, 0));
  EXPECT_EQ(term.emulator.textColour, 7);
  EXPECT_EQ(display().Colour(), 7);
  EXPECT_EQ(term.iconSpots.Count(), 0);
  EXPECT_EQ(term.textSpots.Count(), 0);
  // Clearing puts the colour back to 7 but keeps the bright flag, so the next colour sequence
  // still comes out bright.
  EXPECT_TRUE(term.emulator.brightText);
}

TEST_F(ScreenEmulation, HotTextMakesBoxesAndSpots) {
  struct Spot {
    int column, cells;
    std::string text;
  };
  struct Case {
    // The literals are split because a hex escape takes in every hex digit after it: "\x05A" would
    // be the single byte 0x5A.
    std::string bytes;  // printed from row 3, column 5
    std::string printed;
    std::vector<Spot> spots;
  } cases[] = {
      {"\x05"
       "A",
       "A",
       {{5, 1, "A"}}},
      {"\x05"
       "a",
       "a",
       {{5, 1, "A"}}},
      {"\x05"
       "?",
       "?",
       {{5, 1, "?"}}},
      {"\x05"
       "123)",
       "123)",
       {{5, 3, "123"}}},
      {"\x05"
       "1 2\r",
       "1 2",
       {{5, 3, "1 2"}}},
      {"\x05"
       "12b",
       "12b",
       {{5, 2, "B"}}},  // the letter closes the box over the digits
      {"\x05"
       ")",
       ")",
       {{5, 1, ""}}},  // the ")" is printed over its box
      {"\x05\x05"
       "A",
       "A",
       {}},
      {"\x05\x05\x05"
       "7x",
       "7x",
       {{5, 1, "X"}}},
      {"x\x05"
       "4\x1b[1m5!",
       "x45!",
       {{6, 2, "45"}}},  // sequences pass through
      {"\x05"
       "9"
       "\x05"
       "B",
       "9B",
       {}},
  };
  for (const Case& c : cases) {
    Emulate("\x1b[J\x1b[3;5H");
    Emulate(c.bytes);
    EXPECT_EQ(term.emulator.hotText.count, 0) << c.bytes;
    ASSERT_EQ(term.textSpots.Count(), static_cast<int>(c.spots.size())) << c.bytes;
    for (size_t i = 0; i < c.spots.size(); ++i) {
      const TextSpotEntry& e = term.textSpots[static_cast<int>(i) + 1];
      // Cells are 8 by 16 pixels. Two cells from column 6 span x 40 to 55, and row 3 spans y 32 to
      // 47.
      const int x1 = (c.spots[i].column - 1) * 8;
      const int x2 = x1 + 8 * c.spots[i].cells - 1;
      EXPECT_EQ(e.x1, x1) << c.bytes;
      EXPECT_EQ(e.y1, 32) << c.bytes;
      EXPECT_EQ(e.x2, x2) << c.bytes;
      EXPECT_EQ(e.y2, 47) << c.bytes;
      EXPECT_EQ(e.text, c.spots[i].text) << c.bytes;
      if (c.printed == ")") continue;
      for (const auto& [x, y] : {std::pair{x1, 32}, {x2, 32}, {x1, 47}, {x2, 47}}) {
        EXPECT_EQ(Pixel(x, y), HotTextBoxColour) << c.bytes;
      }
    }
    // A box draws over the edges of its text cells, so the exact text is compared where no box was
    // made.
    if (c.spots.empty()) {
      EXPECT_TRUE(TextAt(3, 5, c.printed, 7)) << c.bytes;
    }
  }
}

TEST_F(ScreenEmulation, TheHundredAndFirstHotTextHasNoBox) {
  Emulate("\x1b[J");
  for (int i = 0; i < TextSpotCapacity; ++i) {
    // Ten to a row, four columns apart, which leaves room for two digits and the closing bracket.
    // Number 99 lands at row 10, column 37, and is entry 100, as entries count from 1.
    Emulate("\x1b[" + std::to_string(i / 10 + 1) + ";" + std::to_string(i % 10 * 4 + 1) + "H");
    Emulate("\x05" + std::to_string(i) + ")");
  }
  ASSERT_EQ(term.textSpots.Count(), TextSpotCapacity);
  EXPECT_EQ(term.textSpots[100].text, "99");
  Emulate(
      "\x1b[20;1H\x05"
      "55)");
  EXPECT_EQ(term.textSpots.Count(), TextSpotCapacity);
  EXPECT_TRUE(TextAt(20, 1, "55)", 7));
  EXPECT_EQ(Pixel(0, 19 * 16), 0);
  EXPECT_EQ(term.emulator.hotText.count, 0);
}

TEST_F(ScreenEmulation, AVeryLongHotTextStopsGrowingAtItsCount) {
  Emulate("\x1b[J\x05");
  for (int i = 0; i < HotTextCountLimit + 100; ++i) ScreenEmulator(term, ' ');
  EXPECT_EQ(term.emulator.hotText.count, HotTextCountLimit);
  Emulate(")");
  ASSERT_EQ(term.textSpots.Count(), 1);
  // The count runs one ahead of the characters kept, so at its limit the text is one shorter. The
  // right edge stops at 32767, the largest signed 16-bit value, however wide the text.
  EXPECT_EQ(term.textSpots[1].text.size(), static_cast<size_t>(HotTextCountLimit - 1));
  EXPECT_EQ(term.textSpots[1].x2, 32767);
}

TEST_F(ScreenEmulation, ScrollingMovesBoxesButNotTheirSpots) {
  Emulate("\x1b[J");
  display().Locate(29, 1);  // below the rows that sequences reach
  Emulate(
      "\x05"
      "42)");
  ASSERT_EQ(term.textSpots.Count(), 1);
  EXPECT_EQ(Pixel(0, 28 * 16), HotTextBoxColour);
  // On row 29 a CR scrolls the picture up by 16 pixels. The box moves from y 448 to 432, while the
  // spot keeps 448 to 463.
  Emulate("\r");
  EXPECT_EQ(Row(), 29);
  EXPECT_EQ(Pixel(0, 28 * 16), 0);
  EXPECT_EQ(Pixel(0, 27 * 16), HotTextBoxColour);
  const TextSpotEntry& e = term.textSpots[1];
  EXPECT_EQ(e.y1, 28 * 16);
  EXPECT_EQ(e.y2, 28 * 16 + 15);
}

TEST_F(ScreenEmulation, CaptureIsRefusedWhereKotaCapIsNoFile) {
  const auto refused = [this] {
    EXPECT_EQ(OpenCaptureFile(term), CaptureOpen::NotAFile);
    EXPECT_EQ(term.capture.file, nullptr);
    EXPECT_EQ(term.capture.captureName, "");
    Emulate("text");  // with capture off, nothing goes anywhere
  };
  ForEachNotAFile({CaptureFileName}, refused);
  ForEachPlantedLink({CaptureFileName}, refused);
}

TEST_F(ScreenEmulation, CaptureIsWrittenInPiecesOf1024) {
  ASSERT_EQ(OpenCaptureFile(term), CaptureOpen::Opened);
  Emulate("\x1b[J");
  // Wrapping at column 80 adds no line end to the capture, so 1022 characters are waiting here.
  // The b makes 1023 and nothing is written; the c makes 1024 and the whole piece goes out.
  Emulate(std::string(1022, 'a'));
  Emulate("\x08\x1b[K\n");  // moves and erasing are not captured
  EXPECT_EQ(ReadFile(CaptureFileName), "");
  Emulate("b");
  EXPECT_EQ(ReadFile(CaptureFileName), "");
  Emulate("c");
  EXPECT_EQ(ReadFile(CaptureFileName), std::string(1022, 'a') + "bc");
  EXPECT_TRUE(term.capture.captureBuffer.empty());

  // A CR as the 1024th character brings its LF: a piece of 1025.
  Emulate(std::string(1023, 'd') + "\r");
  EXPECT_EQ(ReadFile(CaptureFileName).size(), 1024u + 1025u);
  EXPECT_EQ(ReadFile(CaptureFileName).substr(1024), std::string(1023, 'd') + "\r\n");

  // Turning capture off writes the rest with a line end; nothing more is captured.
  Emulate(
      "\x05"
      "7)");
  ASSERT_TRUE(CloseCaptureFile(term));
  Emulate("not captured");
  EXPECT_EQ(ReadFile(CaptureFileName).substr(2049), "7)\r\n");
  EXPECT_EQ(term.capture.captureName, "");
}

TEST_F(ScreenEmulation, CaptureOffWithAnEmptyBufferAddsNothing) {
  WriteFile(CaptureFileName, "before");
  ASSERT_EQ(OpenCaptureFile(term), CaptureOpen::Opened);
  EXPECT_EQ(term.capture.captureName, CaptureFileName);
  // The line end belongs to a pending rest; with nothing pending the old content stays as it was,
  // which also shows that opening does not truncate.
  ASSERT_TRUE(CloseCaptureFile(term));
  EXPECT_EQ(ReadFile(CaptureFileName), "before");
}

// Counts allocations while `counting` is set.
bool counting = false;
size_t allocations = 0;

}  // namespace
}  // namespace kota::test

// The replacement pair is malloc and free on both sides; GCC cannot see that once it inlines
// the standard allocator into this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  // The replacement serves every plain new in the program, the test framework's included, so
  // counting is limited to the stretch where the flag is set.
  if (kota::test::counting) ++kota::test::allocations;
  // malloc(0) may return null, which would look like a failure here, while operator new must give
  // a non-null pointer even for size 0.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// Compilers may call this sized form instead of the plain one, so it too has to end in free to
// match the malloc above.
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace kota::test {
namespace {

TEST_F(ScreenEmulation, ABusyStreamAllocatesNothing) {
  ASSERT_EQ(OpenCaptureFile(term), CaptureOpen::Opened);
  std::string stream;
  for (int i = 0; i < 200; ++i) {
    stream +=
        "text \x03\x05 \x1b[1;32m more\r\n\x1b[12;40H\x05"
        "123) \x05Q \x1b[K\x1b[6n";
    stream += "\x1b[" + std::string(40, '9') + "m\x1b[0m\t";
  }
  // Over four pieces' worth of capture, so the counted pass includes writing to the file as well
  // as filling the buffer.
  stream += std::string(5000, 'z');
  Emulate(stream);  // warms up everything that is made once
  // Empties the spot table, so that the second pass makes its spots anew instead of meeting a full
  // table.
  Emulate("\x1b[J");
  // Each pass appends 200 cursor reports of 6 bytes, 1200 in all; room for three times the first
  // pass keeps the second from growing this string.
  line.sent.reserve(line.sent.size() * 3);  // the test's own record of what was sent
  allocations = 0;
  counting = true;
  Emulate(stream);
  // Counting stops before the check, as the framework may allocate while it compares and reports.
  counting = false;
  EXPECT_EQ(allocations, 0u);
  CloseCaptureFile(term);
}

}  // namespace
}  // namespace kota::test
