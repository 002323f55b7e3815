/*
 * Each test sends encoded packets through Receive and then reads the outcome from the display's
 * pixels, palette, cursor and text cells, or from the terminal's own state. Words lays out the
 * numeric fields of a packet, while text commands take a plain string. Several tests first put
 * state straight onto the display or terminal, so that a change and a value left alone can be told
 * apart. Packets within one test act on the same screen, so their order matters.
 */
#include <string>

#include "protocol/CommandDispatcher.h"
#include "protocol/DrawingCommands.h"
#include "tests/protocol/ProtocolFixture.h"
#include "tests/support/Tables.h"

namespace kota::test {
namespace {

// The axes are judged separately: x outside 0..639 becomes 0 and y outside 0..479 becomes 0, while
// a valid partner is kept. So (640, 479) gives (0, 479), not (639, 479).
TEST(CoordinateRuleTest, OffScreenGoesToTheLeftOrTopEdge) {
  struct Case {
    int16_t x, y, wantX, wantY;
  };
  const Case cases[] = {{0, 0, 0, 0},         {639, 479, 639, 479}, {640, 479, 0, 479},
                        {639, 480, 639, 0},   {-1, 5, 0, 5},        {700, -5, 0, 0},
                        {-32768, 32767, 0, 0}};
  for (const Case& c : cases) {
    // The rule rewrites its arguments, so it gets copies and the table row still supplies the
    // original pair for the failure message.
    int16_t x = c.x, y = c.y;
    ApplyCoordinateRule(x, y);
    EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
  }
}

class DrawingTest : public ProtocolTest {};

TEST_F(DrawingTest, LineMovesOffScreenEndsToZero) {
  // x2 = 700 becomes 0 and y1 = y2 = -5 become 0: a line along the top from x = 100 to 0.
  Receive(Packet(code::Line, Words({100, -5, 700, -5, 4, 0})));
  EXPECT_EQ(Pixel(0, 0), 4);
  EXPECT_EQ(Pixel(100, 0), 4);
  EXPECT_EQ(Pixel(101, 0), 0);
  EXPECT_EQ(Pixel(639, 0), 0);  // not the nearest edge
}

TEST_F(DrawingTest, LineIsSolidAndTheBoxFlagDrawsOnlyTheOutline) {
  Receive(Packet(code::Line, Words({10, 20, 50, 60, 14, 0})));
  EXPECT_EQ(Pixel(30, 40), 14);
  EXPECT_EQ(Pixel(50, 20), 0);

  // The box sits 100 pixels to the right of the line, so neither shape can satisfy the other's
  // checks.
  Receive(Packet(code::Line, Words({110, 20, 150, 60, 14, 1})));
  const std::pair<int, int> outline[] = {{110, 20}, {150, 60}, {130, 20}, {110, 40}, {150, 40}};
  for (const auto& [x, y] : outline) {
    EXPECT_EQ(Pixel(x, y), 14) << x << "," << y;
  }
  // (130, 40) is both the box's centre and the midpoint of its diagonal, so a black pixel here
  // rules out a fill as well as a plain line.
  EXPECT_EQ(Pixel(130, 40), 0);
}

TEST_F(DrawingTest, CircleClampsItsCentreButNotItsRadius) {
  Receive(Packet(code::Circle, Words({-10, 100, 20, 5})));
  // The centre (-10, 100) becomes (0, 100), so radius 20 puts the outline at x = 20 and at y = 80
  // and 120.
  EXPECT_EQ(Pixel(20, 100), 5);
  EXPECT_EQ(Pixel(0, 80), 5);
  EXPECT_EQ(Pixel(0, 120), 5);
  EXPECT_EQ(Pixel(0, 100), 0);
  // A negative radius reaches the display unchanged and draws nothing.
  Receive(Packet(code::Circle, Words({300, 300, -20, 5})));
  // These two points would be coloured if -20 were taken as a radius of 20.
  EXPECT_EQ(Pixel(280, 300), 0);
  EXPECT_EQ(Pixel(320, 300), 0);
}

TEST_F(DrawingTest, PaintFillsUpToTheBorderColour) {
  display().Box(10, 10, 50, 50, 2);
  Receive(Packet(code::Paint, Words({30, 30, 6, 2})));
  EXPECT_EQ(Pixel(30, 30), 6);
  EXPECT_EQ(Pixel(11, 49), 6);
  EXPECT_EQ(Pixel(10, 10), 2);
  EXPECT_EQ(Pixel(60, 60), 0);
  // The start point follows the coordinate rule: (700, 30) starts at (0, 30), outside the box.
  Receive(Packet(code::Paint, Words({700, 30, 3, 2})));
  EXPECT_EQ(Pixel(0, 30), 3);
  EXPECT_EQ(Pixel(600, 400), 3);
  // The second fill spreads around the box, and the border in colour 2 keeps it from the inside,
  // which still holds 6.
  EXPECT_EQ(Pixel(30, 30), 6);
}

TEST_F(DrawingTest, PlotSetsOnePixel) {
  Receive(Packet(code::Plot, Words({639, 479, 3})));
  Receive(Packet(code::Plot, Words({-1, 600, 9})));
  Receive(Packet(code::Plot, Words({200, 100, 12})));
  EXPECT_EQ(Pixel(639, 479), 3);
  EXPECT_EQ(Pixel(0, 0), 9);
  EXPECT_EQ(Pixel(200, 100), 12);
  EXPECT_EQ(Pixel(201, 100), 0);
}

TEST_F(DrawingTest, DrawRunsTheGraphicsMacro) {
  Receive(Packet(code::Draw, "C4BM10,10R20"));
  // BM moves to (10, 10) without drawing, then R20 draws to x = 30 with both ends included.
  EXPECT_EQ(Pixel(10, 10), 4);
  EXPECT_EQ(Pixel(30, 10), 4);
  EXPECT_EQ(Pixel(31, 10), 0);
}

TEST_F(DrawingTest, PaletteTakesRedFromTheLowByteAndGreenFromTheHigh) {
  Receive(Packet(code::Palette, Words({4, 63})));
  Receive(Packet(code::Palette, Words({5, 63 * 256})));
  // 21 + 256 * 42 = 10773 has low byte 21 and high byte 42, hence red 21 and green 42.
  Receive(Packet(code::Palette, Words({6, 21 + 256 * 42})));
  EXPECT_EQ(display().Palette()[4], (platform::Rgb6{63, 0, 0}));
  EXPECT_EQ(display().Palette()[5], (platform::Rgb6{0, 63, 0}));
  EXPECT_EQ(display().Palette()[6], (platform::Rgb6{21, 42, 0}));
  // Values the display cannot take leave it as it was.
  Receive(Packet(code::Palette, Words({7, -1})));
  Receive(Packet(code::Palette, Words({16, 63})));
  EXPECT_EQ(display().Palette()[7], platform::DefaultPaletteTable[7]);
}

TEST_F(DrawingTest, ColorThenTsAndTrPrintAtTheCursor) {
  Receive(Packet(code::Color, Word(12)));
  Receive(Packet(code::Ts, "Hi"));
  Receive(Packet(code::Tr, "yo"));
  EXPECT_TRUE(TextAt(1, 1, "Hiyo", 12));
  EXPECT_EQ(display().CursorRow(), 1);
  // Neither command ends the line: "Hi" fills columns 1 and 2, "yo" 3 and 4, leaving the cursor at
  // 5.
  EXPECT_EQ(display().CursorColumn(), 5);
  // Color changes the display's colour only; the emulator keeps a separate text colour.
  EXPECT_EQ(term.emulator.textColour, 15);
}

TEST_F(DrawingTest, XyMovesOnlyWithinEightyColumnsAndTwentyFourRows) {
  struct Case {
    int column, row;
    bool moves;
  };
  const Case cases[] = {{1, 1, true},    {80, 24, true}, {0, 5, false},  {81, 5, false},
                        {10, 25, false}, {10, 0, false}, {-3, -3, false}};
  for (const Case& c : cases) {
    // Starting each case from (2, 2) makes a refused move visible. One bad value refuses the whole
    // move: column 0 with row 5 leaves the row at 2.
    display().Locate(2, 2);
    Receive(Packet(code::Xy, Words({c.column, c.row})));
    EXPECT_EQ(display().CursorRow(), c.moves ? c.row : 2) << c.column << "," << c.row;
    EXPECT_EQ(display().CursorColumn(), c.moves ? c.column : 2) << c.column << "," << c.row;
  }
}

TEST_F(DrawingTest, ClsResetsTheScreenAndForgetsSpotsButKeepsTheCache) {
  display().SetPaletteEntry(3, 63);
  display().FilledBox(0, 0, 639, 479, 5);
  display().SetColour(4);
  display().Locate(10, 10);
  term.emulator.textColour = 12;
  FillTo(term.iconSpots, 4);
  FillTo(term.textSpots, 5);
  FillTo(term.iconCache, 2);
  term.iconCache[1].SetName("HOUSE");

  Receive(Packet(code::Cls));
  EXPECT_EQ(Pixel(0, 0), 0);
  EXPECT_EQ(Pixel(639, 479), 0);
  EXPECT_EQ(display().Palette(), platform::DefaultPaletteTable);
  // The display returns to 15 even though the emulator's text colour is 12, and that setting
  // survives too.
  EXPECT_EQ(display().Colour(), 15);
  EXPECT_EQ(term.emulator.textColour, 12);
  EXPECT_EQ(display().CursorRow(), 1);
  EXPECT_EQ(display().CursorColumn(), 1);
  EXPECT_EQ(term.iconSpots.Count(), 0);
  EXPECT_EQ(term.textSpots.Count(), 0);
  EXPECT_EQ(term.iconCache.Count(), 2);
  EXPECT_EQ(term.iconCache[1].Name(), "HOUSE");
}

TEST_F(DrawingTest, PlayObeysTheSoundSetting) {
  term.settings.sound = 0;
  Receive(Packet(code::Play, "CDE"));
  // The silent case has to run first, since nothing in this test empties the sound list.
  EXPECT_TRUE(tm.sounds.empty());
  term.settings.sound = 1;
  Receive(Packet(code::Play, "CDE"));
  EXPECT_FALSE(tm.sounds.empty());
}

TEST_F(DrawingTest, EveryCommandLeavesThePointerShown) {
  const std::string packets[] = {
      Packet(code::Cls),
      Packet(code::Color, Word(3)),
      Packet(code::Ts, "text"),
      Packet(code::Xy, Words({5, 5})),
      Packet(code::Line, Words({0, 0, 9, 9, 1, 1})),
      Packet(code::Circle, Words({50, 50, 10, 2})),
      Packet(code::Paint, Words({50, 50, 3, 2})),
      Packet(code::Draw, "R10D10"),
      Packet(code::Palette, Words({1, 5})),
      Packet(code::Play, "C"),
      Packet(code::Plot, Words({1, 1, 1})),
      Packet(code::Iconify),
  };
  for (const std::string& p : packets) {
    Receive(p);
    // All packets go to one terminal, so a hide without its matching show would be caught right
    // after the command that caused it. Byte 1 is the command code, cast so that it prints as a
    // number.
    EXPECT_EQ(term.pointerCount, 1) << static_cast<int>(p[1]);
    EXPECT_TRUE(tm.machine.mouse.PointerShown()) << static_cast<int>(p[1]);
  }
}

}  // namespace
}  // namespace kota::test
