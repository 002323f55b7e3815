// The graphics macro language on a display.

#include <climits>
#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "platform/display/GraphicsMacro.h"

namespace kota::test {
namespace {

struct Pixel {
  int x, y, colour;
};

struct MacroCase {
  std::string commands;
  std::vector<Pixel> pixels;  // pixels that must have these colours
  int x, y;                   // the graphics cursor afterwards
  int drawn = -1;             // pixels not 0 afterwards, when given
};

class GraphicsMacroTest : public DisplayTest {
 protected:
  platform::GraphicsMacro macro{display};
};

TEST_F(GraphicsMacroTest, DrawsWhatTheStringSays) {
  // Every string starts from the centre, 320,240, in colour 15 at scale 4 and angle 0.
  const MacroCase cases[] = {
      {"U10", {{320, 230, 15}, {320, 240, 15}}, 320, 230, 11},
      {"R5D5", {{325, 240, 15}, {325, 245, 15}}, 325, 245, 11},
      {"e3", {{323, 237, 15}}, 323, 237, 4},
      {"F2G2H2", {{322, 242, 15}, {320, 244, 15}, {318, 242, 15}}, 318, 242},
      {"L", {{319, 240, 15}}, 319, 240, 2},
      {"BM100,100R10", {{100, 100, 15}, {110, 100, 15}, {320, 240, 0}}, 110, 100, 11},
      {"NU10R10", {{320, 230, 15}, {330, 240, 15}}, 330, 240, 21},
      {"BNU10", {}, 320, 240, 0},
      {"M+10,-10", {{330, 230, 15}, {325, 235, 15}}, 330, 230, 11},
      {"M-10,+5", {{310, 245, 15}}, 310, 245},
      {"M10,-5", {{320, 240, 15}}, 10, -5},
      {"C4L3", {{317, 240, 4}, {320, 240, 4}}, 317, 240, 4},
      {"C20L1", {{319, 240, 4}}, 319, 240, 2},
      {"S8R5", {{330, 240, 15}}, 330, 240, 11},
      {"S0R5", {{325, 240, 15}}, 325, 240, 6},
      {"S1R4", {{321, 240, 15}}, 321, 240, 2},
      {"S2R1", {{321, 240, 15}}, 321, 240, 2},
      {"A1R10", {{320, 230, 15}}, 320, 230, 11},
      {"TA90R10", {{320, 230, 15}}, 320, 230, 11},
      {"TA-90R10", {{320, 250, 15}}, 320, 250, 11},
      {"A2U10", {{320, 250, 15}}, 320, 250, 11},
      {"A3R10", {{320, 250, 15}}, 320, 250, 11},
      {"TA45R10", {{327, 233, 15}}, 327, 233},
      {"TA360R10", {{330, 240, 15}}, 330, 240},
      {"A1NR10TA0R10", {{320, 230, 15}, {330, 240, 15}}, 330, 240, 21},
      // Separators, blanks and either case.
      {"U5;R5 D5", {{325, 235, 15}, {325, 240, 15}}, 325, 240},
      {"bm10,10 r5", {{15, 10, 15}}, 15, 10, 6},
      {"U 10", {{320, 230, 15}}, 320, 230},
      {"BM 10 , 20", {}, 10, 20, 0},
      // Malformed commands are skipped up to the next letter.
      {"Q5R10", {{330, 240, 15}}, 330, 240, 11},
      {"M10R10", {{330, 240, 15}}, 330, 240, 11},
      {"TBR10", {}, 330, 240, 0},  // T without A: skipped to the B, a prefix
      {"TA361R10", {{330, 240, 15}}, 330, 240},
      {"A7R10", {{330, 240, 15}}, 330, 240},
      {"S-1R10", {{330, 240, 15}}, 330, 240, 11},
      {"S256R10", {{330, 240, 15}}, 330, 240, 11},
      {"C R3", {{323, 240, 15}}, 323, 240, 4},
      {"U+R5", {{325, 240, 15}}, 325, 240, 6},
      {"#$%,9R3", {{323, 240, 15}}, 323, 240, 4},
      {"P1R3", {{323, 240, 15}}, 323, 240, 4},
      {"M", {}, 320, 240, 0},
      {"M5,", {}, 320, 240, 0},
      {"", {}, 320, 240, 0},
      // Numbers are limited; drawing runs off the screen and is clipped.
      {"U99999999999", {{320, 0, 15}, {320, 240, 15}}, 320, 240 - 32767, 241},
      {"S255M+32767,0", {{639, 240, 15}}, 320 + 2088896, 240, 320},
      {"BM0,0U32767U32767U32767", {{0, 0, 15}}, 0, -3 * 32767, 1},
      // X runs the text up to the next ";" as a sub-string.
      {"XR10;D10", {{330, 240, 15}, {330, 250, 15}}, 330, 250, 21},
      {"XXR5;;D5", {{325, 245, 15}}, 325, 245, 11},
      {"XXXXXXXXR10;", {{330, 240, 15}}, 330, 240, 11},
      {"XXXXXXXXXR10;D1", {{320, 241, 15}}, 320, 241, 2},  // nested too deep: skipped
      {"XC2;R1", {{321, 240, 2}}, 321, 240, 2},
  };
  for (const auto& c : cases) {
    display.GraphicsMode();
    macro.Reset();
    macro.Run(c.commands);
    for (const auto& p : c.pixels) {
      EXPECT_EQ(At(p.x, p.y), p.colour) << '"' << c.commands << "\" at " << p.x << "," << p.y;
    }
    EXPECT_EQ(display.LastX(), c.x) << '"' << c.commands << '"';
    EXPECT_EQ(display.LastY(), c.y) << '"' << c.commands << '"';
    if (c.drawn >= 0) {
      EXPECT_EQ(NonZero(), c.drawn) << '"' << c.commands << '"';
    }
  }
}

TEST_F(GraphicsMacroTest, PaintFillsFromTheCurrentPoint) {
  display.Box(300, 220, 340, 260, 15);
  macro.Run("BM320,240P4,15");
  EXPECT_EQ(At(320, 240), 4);
  EXPECT_EQ(At(301, 221), 4);
  EXPECT_EQ(At(299, 219), 0);
  EXPECT_EQ(Count(4), 39 * 39);
  EXPECT_EQ(display.LastX(), 320);
  EXPECT_EQ(display.LastY(), 240);
}

TEST_F(GraphicsMacroTest, ScaleAngleAndColourLastUntilReset) {
  macro.Run("C4S8A1");
  macro.Run("R5");
  EXPECT_EQ(At(320, 230), 4);
  EXPECT_EQ(display.LastY(), 230);
  // A prefix does not outlive its string.
  macro.Run("B");
  macro.Run("D1");
  EXPECT_EQ(At(322, 230), 4);  // down, turned a quarter counterclockwise
  macro.Reset();
  EXPECT_EQ(macro.Scale(), 4);
  EXPECT_EQ(macro.Angle(), 0);
  EXPECT_EQ(macro.Colour(), 15);
}

TEST_F(GraphicsMacroTest, TheCursorSaturatesAtTheIntegerRange) {
  std::string far = "S255";
  for (int i = 0; i < 1100; ++i) far += "BM+32767,-32767";
  macro.Run(far);
  EXPECT_EQ(display.LastX(), INT_MAX);
  EXPECT_EQ(display.LastY(), INT_MIN);
  macro.Run("M-1,+1");  // and moving on from there is still sound
  EXPECT_EQ(display.LastX(), INT_MAX - 64);
  EXPECT_EQ(NonZero(), 0);
}

TEST_F(GraphicsMacroTest, ArbitraryBytesEndAndStayOnTheScreen) {
  std::string junk;
  uint32_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    junk += static_cast<char>(seed >> 24);
  }
  for (const std::string& s : {junk, std::string(5000, 'X'), std::string("X", 1) + junk}) {
    macro.Run(s);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) ASSERT_LE(display.Row(y)[x], 15);
    }
  }
}

}  // namespace
}  // namespace kota::test
