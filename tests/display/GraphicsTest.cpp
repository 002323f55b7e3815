// The drawing primitives, their clipping, flood fill, blocks, the palette and the accounting
// of changes.

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DisplayFixture.h"

namespace kota::test {
namespace {

using platform::Block;
using platform::PutMode;
using platform::Rgb6;
using Pixels = std::set<std::pair<int, int>>;

// Adds to the base fixture a way to judge a picture by where its pixels lie, and not just by how
// many there are.
class GraphicsTest : public DisplayTest {
 protected:
  // Scans the whole screen through At. The result is a set, so two drawings compare equal whatever
  // order their pixels were drawn in, and a single pixel can be looked up.
  Pixels PixelsOf(int colour) const {
    Pixels out;
    for (int y = 0; y < platform::ScreenHeight; ++y) {
      for (int x = 0; x < platform::ScreenWidth; ++x) {
        if (At(x, y) == colour) out.insert({x, y});
      }
    }
    return out;
  }
};

// The pixels of a line on an unbounded plane, stepped one by one from its first point.
Pixels ReferenceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t dx = x2 - x1;
  const int64_t dy = y2 - y1;
  const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
  Pixels out;
  // A line of no length has no longer axis to step along, and the division by 2 * n below would be
  // by zero.
  if (n == 0) {
    if (x1 >= 0 && x1 < 640 && y1 >= 0 && y1 < 480) out.insert({x1, y1});
    return out;
  }
  for (int64_t i = 0; i <= n; ++i) {
    // Offsets rounded half away from the start, in exact integers.
    auto along = [&](int64_t d) {
      // Adding n before dividing by 2 * n rounds i * |d| / n to the nearest integer. From 100,100
      // to 90,200, n is 100 and |dx| is 10: step 4 gives 180 / 200 = 0, step 5 gives 200 / 200 =
      // 1, so the tie moves away from the start. The product needs 64 bits: with n and |d| at
      // 100000 it reaches 20000000000.
      const int64_t q = (2 * i * std::llabs(d) + n) / (2 * n);
      // The sign is put back after rounding, because integer division truncates toward zero and
      // would treat ties on a negative offset differently.
      return d < 0 ? -q : q;
    };
    const int64_t x = x1 + along(dx);
    const int64_t y = y1 + along(dy);
    // Clipping is done by dropping pixels after they are computed, so the visible ones stay where
    // the unclipped line has them.
    if (x >= 0 && x < 640 && y >= 0 && y < 480)
      out.insert({static_cast<int>(x), static_cast<int>(y)});
  }
  return out;
}

TEST_F(GraphicsTest, LinesIncludeBothEndPointsAndHaveNoGaps) {
  // A single point, flat, shallow and steep lines, one line in both directions, and a full
  // diagonal. From 3,400 to 4,0 the one sideways step falls on an exact tie, at step 200 of 400.
  const int lines[][4] = {{10, 10, 10, 10},    {0, 0, 639, 0},   {5, 5, 50, 20}, {50, 20, 5, 5},
                          {100, 100, 90, 200}, {639, 479, 0, 0}, {3, 400, 4, 0}, {600, 10, 20, 11}};
  for (const auto& l : lines) {
    display.ClearScreen();
    display.Line(l[0], l[1], l[2], l[3], 6);
    const std::string name = std::to_string(l[0]) + "," + std::to_string(l[1]) + " to " +
                             std::to_string(l[2]) + "," + std::to_string(l[3]);
    EXPECT_EQ(At(l[0], l[1]), 6) << name;
    EXPECT_EQ(At(l[2], l[3]), 6) << name;
    const int dx = std::abs(l[2] - l[0]);
    const int dy = std::abs(l[3] - l[1]);
    // The longer axis decides the count: 5,5 to 50,20 spans 45 by 15 and so takes 46 pixels.
    EXPECT_EQ(Count(6), std::max(dx, dy) + 1) << name;
    // One pixel for each step of the longer axis, each next to the one before.
    const Pixels drawn = PixelsOf(6);
    EXPECT_EQ(drawn, ReferenceLine(l[0], l[1], l[2], l[3])) << name;
    EXPECT_EQ(display.LastX(), l[2]);
    EXPECT_EQ(display.LastY(), l[3]);
  }
}

TEST_F(GraphicsTest, AClippedLineDrawsExactlyItsVisiblePart) {
  // At least one end of each line is off the screen, and the slopes are such that a rounding begun
  // afresh at the screen edge could land on other pixels than the full line does.
  const int lines[][4] = {{-700, -300, 1400, 900},
                          {2000, -50, -900, 600},
                          {320, -5000, 321, 6000},
                          {-1, 479, 5000, -4000},
                          {-50000, 1, 50000, 478}};
  for (const auto& l : lines) {
    display.ClearScreen();
    display.Line(l[0], l[1], l[2], l[3], 1);
    EXPECT_EQ(PixelsOf(1), ReferenceLine(l[0], l[1], l[2], l[3])) << l[0] << "," << l[1];
  }
}

// One drawing call with the number of pixels it must leave and, where the count alone says too
// little, a rule for their positions.
struct ExtremeCase {
  const char* name;
  std::function<void(platform::Display&)> draw;
  int visible;                                // pixels of colour 3 afterwards
  std::function<bool(int x, int y)> where{};  // where those pixels may lie
};

TEST_F(GraphicsTest, ExtremeArgumentsAreClipped) {
  // Shared by the PutBlock cases, which capture it by reference, so it has to outlive the table
  // below.
  Block square;
  square.Resize(20, 20);
  for (int y = 0; y < 20; ++y) std::fill(square.Row(y), square.Row(y) + 20, 3);
  // Counts follow from inclusive edges. Colour 19 is masked to 3. The screen-sized box has two
  // rows of 640 and two columns of 478, its corners being counted once. A 20 by 20 block put at
  // -5,-5 keeps 15 by 15. The grazing circle has its leftmost point at INT_MAX - INT_MAX = 0 and
  // is so large that it looks straight over 480 rows; the one just off reaches INT_MIN + INT_MAX =
  // -1.
  const ExtremeCase cases[] = {
      {"row across", [](auto& d) { d.Line(INT_MIN, 240, INT_MAX, 240, 19); }, 640,
       [](int, int y) { return y == 240; }},
      {"column across", [](auto& d) { d.Line(100, INT_MIN, 100, INT_MAX, 3); }, 480,
       [](int x, int) { return x == 100; }},
      {"diagonal", [](auto& d) { d.Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 3); }, 480,
       [](int x, int y) { return x == y; }},
      {"diagonal back", [](auto& d) { d.Line(INT_MAX, INT_MAX, INT_MIN, INT_MIN, 3); }, 480,
       [](int x, int y) { return x == y; }},
      {"line off left", [](auto& d) { d.Line(INT_MIN, 0, INT_MIN, 479, 3); }, 0},
      {"line off corner", [](auto& d) { d.Line(-5, -5, -1, -1, 3); }, 0},
      {"point", [](auto& d) { d.Point(INT_MIN, INT_MAX, 3); }, 0},
      {"point edge", [](auto& d) { d.Point(639, 479, 3); }, 1},
      {"box around", [](auto& d) { d.Box(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 3); }, 0},
      {"box just off", [](auto& d) { d.Box(-1, -1, 640, 480, 3); }, 0},
      {"box screen", [](auto& d) { d.Box(639, 479, 0, 0, 3); }, 2 * 640 + 2 * 478},
      {"box bands", [](auto& d) { d.Box(INT_MIN, 10, INT_MAX, 20, 3); }, 2 * 640,
       [](int, int y) { return y == 10 || y == 20; }},
      {"filled all", [](auto& d) { d.FilledBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 3); },
       640 * 480},
      {"filled corner", [](auto& d) { d.FilledBox(INT_MAX, INT_MAX, 600, 400, 3); }, 40 * 80,
       [](int x, int y) { return x >= 600 && y >= 400; }},
      {"filled off", [](auto& d) { d.FilledBox(-100, -100, -1, -1, 3); }, 0},
      {"circle huge", [](auto& d) { d.Circle(320, 240, INT_MAX, 3); }, 0},
      {"circle 30000", [](auto& d) { d.Circle(320, 240, 30000, 3); }, 0},
      {"circle far", [](auto& d) { d.Circle(INT_MIN, INT_MIN, INT_MAX, 3); }, 0},
      {"circle grazing", [](auto& d) { d.Circle(INT_MAX, 240, INT_MAX, 3); }, 480,
       [](int x, int) { return x == 0; }},
      {"circle just off", [](auto& d) { d.Circle(INT_MIN, 240, INT_MAX, 3); }, 0},
      {"fill off", [](auto& d) { d.FloodFill(INT_MIN, 0, 3, 4); }, 0},
      {"put corner", [&](auto& d) { d.PutBlock(-5, -5, square, PutMode::Replace); }, 15 * 15,
       [](int x, int y) { return x < 15 && y < 15; }},
      {"put far corner", [&](auto& d) { d.PutBlock(630, 470, square, PutMode::Or); }, 100},
      {"put max", [&](auto& d) { d.PutBlock(INT_MAX, INT_MAX, square, PutMode::Invert); }, 0},
      {"put min", [&](auto& d) { d.PutBlock(INT_MIN, INT_MIN, square, PutMode::Replace); }, 0},
  };
  for (const auto& c : cases) {
    // Starting from colour 0 also makes the Or case countable, since 0 | 3 is 3.
    display.ClearScreen();
    c.draw(display);
    EXPECT_EQ(Count(3), c.visible) << c.name;
    EXPECT_EQ(Count(0) + Count(3), 640 * 480) << c.name << ": only colour 3 is drawn";
    // Cases that leave the rule out hold an empty std::function, and calling one throws.
    if (c.where) {
      for (const auto& [x, y] : PixelsOf(3)) {
        EXPECT_TRUE(c.where(x, y)) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(GraphicsTest, AVeryLargeCircleShowsItsArc) {
  // The top of the circle is at 30240 - 30000 = 240. At the left edge, 320 columns from the
  // centre, the arc has dropped by about 320 * 320 / 60000 = 1.7 rows, hence the limit of 242
  // below.
  display.Circle(320, 30240, 30000, 2);
  EXPECT_EQ(At(320, 240), 2);
  const Pixels arc = PixelsOf(2);
  // An arc without gaps has at least one pixel in each of the 640 columns; more are allowed where
  // it steps down a row.
  EXPECT_GE(arc.size(), 640u);
  for (const auto& [x, y] : arc) EXPECT_TRUE(y >= 240 && y <= 242) << x << "," << y;
}

TEST_F(GraphicsTest, TheGraphicsCursorFollowsEveryDrawing) {
  struct Case {
    std::function<void(platform::Display&)> draw;
    int x, y;
  };
  // The cursor takes the coordinates as given, not as clipped, even when nothing is visible. Lines
  // and boxes leave it on their second point, circles on the centre and fills on the starting
  // point. Clearing the screen puts it back at 320,240.
  const Case cases[] = {
      {[](auto& d) { d.Point(10, 20, 1); }, 10, 20},
      {[](auto& d) { d.Point(-10, 2000, 1); }, -10, 2000},
      {[](auto& d) { d.Line(1, 2, INT_MAX, -7, 1); }, INT_MAX, -7},
      {[](auto& d) { d.Box(1, 2, 30, 40, 1); }, 30, 40},
      {[](auto& d) { d.FilledBox(30, 40, 1, 2, 1); }, 1, 2},
      {[](auto& d) { d.Circle(100, -200, 5, 1); }, 100, -200},
      {[](auto& d) { d.FloodFill(7, 8, 1, 2); }, 7, 8},
      {[](auto& d) { d.FloodFill(-7, 8, 1, 2); }, -7, 8},
      {[](auto& d) { d.SetLastPoint(INT_MIN, INT_MAX); }, INT_MIN, INT_MAX},
      {[](auto& d) { d.Circle(5, 5, -1, 1); }, 320, 240},  // ignored
      {[](auto& d) {
         d.Line(0, 0, 5, 5, 1);
         d.ClearScreen();
       },
       320, 240},
  };
  for (const auto& c : cases) {
    // Puts the cursor back in the middle. The ignored circle relies on this, as the case before it
    // leaves the cursor at INT_MIN,INT_MAX.
    display.GraphicsMode();
    c.draw(display);
    EXPECT_EQ(display.LastX(), c.x);
    EXPECT_EQ(display.LastY(), c.y);
  }
}

TEST_F(GraphicsTest, CirclesAreRoundAndClosed) {
  display.Circle(100, 100, 0, 4);
  EXPECT_EQ(Count(4), 1);
  EXPECT_EQ(At(100, 100), 4);
  display.ClearScreen();
  display.Circle(100, 100, -3, 4);
  EXPECT_EQ(NonZero(), 0);

  // The largest radius that still fits whole: 240 + 239 = 479 is the last row. A clipped ring
  // would fail the symmetry checks.
  for (int r : {1, 2, 5, 17, 100, 239}) {
    display.ClearScreen();
    const int cx = 320, cy = 240;
    display.Circle(cx, cy, r, 4);
    const Pixels ring = PixelsOf(4);
    for (auto [dx, dy] : {std::pair{r, 0}, {-r, 0}, {0, r}, {0, -r}}) {
      EXPECT_EQ(At(cx + dx, cy + dy), 4) << "radius " << r;
    }
    for (const auto& [x, y] : ring) {
      const int dx = x - cx, dy = y - cy;
      // Each pixel may lie less than one pixel from the true circle, measured along the radius.
      EXPECT_LT(std::abs(std::hypot(dx, dy) - r), 1.0) << "radius " << r << " at " << x << "," << y;
      // Equal in both directions: a quarter turn and a mirror give the same ring.
      EXPECT_TRUE(ring.count({cx - dy, cy + dx})) << "radius " << r;
      EXPECT_TRUE(ring.count({cx - dx, cy + dy})) << "radius " << r;
    }
    // No gap a 4-connected fill could leak through.
    if (r >= 2) {
      // Filling from the centre with the ring's colour as the border turns a gap into a visible
      // leak, caught by the two outside pixels checked next.
      display.FloodFill(cx, cy, 9, 4);
      EXPECT_EQ(At(0, 0), 0) << "radius " << r;
      EXPECT_EQ(At(cx + r + 1, cy), 0) << "radius " << r;
      // The pixel just inside the ring shows that the fill did run and reached the edge.
      EXPECT_EQ(At(cx + r - 1, cy), 9) << "radius " << r;
    }
  }
}

TEST_F(GraphicsTest, FloodFillGoesAroundHoles) {
  display.Box(100, 100, 300, 300, 4);
  display.Box(150, 150, 250, 250, 4);
  display.Point(200, 200, 7);  // inside the hole
  display.FloodFill(120, 120, 2, 4);
  // The inside of the outer box runs from 101 to 299, 199 pixels a side. The inner box is left out
  // together with its own border, 150 to 250, 101 a side.
  EXPECT_EQ(Count(2), 199 * 199 - 101 * 101);
  EXPECT_EQ(At(200, 200), 7);
  // The hole cannot be reached without crossing the border colour, so it keeps its background.
  EXPECT_EQ(At(201, 201), 0);
  EXPECT_EQ(At(50, 50), 0);
  // A box from 100 to 300 is 201 pixels a side, and its outline has 4 * 200 pixels because each
  // corner belongs to two sides.
  EXPECT_EQ(Count(4), 4 * 200 + 4 * 100);
  EXPECT_EQ(display.LastX(), 120);
}

TEST_F(GraphicsTest, FloodFillCrossesTheFillColourAndOtherColours) {
  display.Box(10, 10, 60, 60, 4);
  display.Line(11, 35, 59, 35, 2);  // already the fill colour, right across the inside
  display.Line(35, 11, 35, 59, 9);  // another colour, right across as well
  display.FloodFill(20, 20, 2, 4);
  // Just the border colour stops a fill. One that also stopped at pixels already in colour 2 would
  // leave the half below the line at row 35 unfilled. The inside runs from 11 to 59, 49 a side.
  EXPECT_EQ(Count(2), 49 * 49);
  EXPECT_EQ(Count(9), 0);
  EXPECT_EQ(At(5, 5), 0);
}

TEST_F(GraphicsTest, FloodFillEdgeCases) {
  // Starting on the border colour does nothing.
  display.Box(10, 10, 60, 60, 4);
  // Taken after the box is drawn, so that it covers the fill alone.
  const uint64_t before = display.Generation();
  display.FloodFill(10, 30, 2, 4);
  EXPECT_EQ(Count(2), 0);
  EXPECT_EQ(display.Generation(), before);

  // The fill colour may be the border colour.
  display.FloodFill(30, 30, 4, 4);
  // The 49 by 49 inside now has the colour of its border, which makes one solid square from 10 to
  // 60.
  EXPECT_EQ(Count(4), 51 * 51);
  EXPECT_EQ(At(5, 5), 0);

  // The whole screen, twice (the second changes nothing).
  display.ClearScreen();
  // No pixel has colour 15, so the edges of the screen are all that bounds this fill.
  display.FloodFill(639, 479, 5, 15);
  EXPECT_EQ(Count(5), 640 * 480);
  const uint64_t filled = display.Generation();
  // Here the fill meets its own colour everywhere and must still come to an end.
  display.FloodFill(0, 0, 5, 15);
  EXPECT_EQ(display.Generation(), filled);

  // Colours are masked.
  display.ClearScreen();
  // 22 keeps its low four bits, which gives 6.
  display.FloodFill(0, 0, 16 + 6, 15);
  EXPECT_EQ(Count(6), 640 * 480);
}

TEST_F(GraphicsTest, FloodFillMatchesAReferenceOnAnyShape) {
  // A scatter of border pixels and a serpentine of walls, against a plain 4-connected search.
  for (int pattern = 0; pattern < 2; ++pattern) {
    display.ClearScreen();
    // A fixed seed gives the same scatter on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after short
        // periods. Remainders 0 to 39 make about 40 pixels in 100 a border.
        if (pattern == 0 && (seed >> 16) % 100 < 40) display.Point(x, y, 4);
        // About one pixel in 100 already has the fill colour, which the fill must pass through.
        if (pattern == 0 && (seed >> 16) % 100 == 50) display.Point(x, y, 2);
      }
    }
    if (pattern == 1) {
      // Walls stand on the even columns with one open pixel each, in turn at the bottom and at the
      // top. The wall at x = 2 covers rows 0 to 478, the one at x = 4 rows 1 to 479, so the fill
      // has to run the full height between walls.
      for (int x = 2; x < 640; x += 2) {
        display.Line(x, (x / 2) % 2 == 0 ? 1 : 0, x, (x / 2) % 2 == 0 ? 479 : 478, 4);
      }
    }
    const int sx = 1, sy = 1;
    // The scatter may have put a border pixel here, and then the fill would do nothing.
    display.Point(sx, sy, 0);
    // Copied after the starting pixel is cleared and before the fill, so the search paints its
    // answer on the same picture the display starts from.
    std::vector<uint8_t> want = Snapshot();
    {
      std::vector<int> stack{sy * 640 + sx};
      std::vector<bool> seen(640 * 480);
      // Pixels are marked when pushed, not when popped, so none is on the stack twice.
      seen[sy * 640 + sx] = true;
      while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        want[i] = 2;
        const int x = i % 640, y = i / 640;
        for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
          // This has to come before the index is built: x = -1 on row 5 would give 3199, which is
          // the last pixel of row 4.
          if (nx < 0 || nx >= 640 || ny < 0 || ny >= 480) continue;
          const int j = ny * 640 + nx;
          // A separate record of visits is needed because colour 2 in the picture may have been
          // there from the start and does not mean that the search has been by.
          if (seen[j] || want[j] == 4) continue;
          seen[j] = true;
          stack.push_back(j);
        }
      }
    }
    display.FloodFill(sx, sy, 2, 4);
    EXPECT_EQ(Snapshot(), want) << "pattern " << pattern;
  }
}

class BlockTest : public GraphicsTest {
 protected:
  // A fan of crossing lines and a circle give saved rectangles varied content. The line colours
  // run to 39 and are masked, so they go through the 16 colours more than once. The lines span
  // rows 150 to 330, beyond the rectangle saved in the first test.
  void DrawPattern() {
    for (int i = 0; i < 40; ++i) display.Line(150 + i * 9, 150, 490 - i * 3, 330, i);
    display.Circle(320, 240, 60, 12);
  }
};

TEST_F(BlockTest, PutBackWhereSavedRestoresThePicture) {
  DrawPattern();
  const auto original = Snapshot();
  Block block(321 * 211);
  // Both corners are included: 480 - 160 + 1 = 321 wide and 320 - 160 + 1 = 161 high. The size
  // comes from the save, not from the larger pixel count the block was built with.
  display.SaveBlock(160, 160, 480, 320, block);
  EXPECT_EQ(block.Width(), 321);
  EXPECT_EQ(block.Height(), 161);
  // Wipes the saved area, so the comparison can pass just by what the put brings back.
  display.FilledBox(160, 160, 480, 320, 7);
  display.PutBlock(160, 160, block, PutMode::Replace);
  EXPECT_EQ(Snapshot(), original);

  // Reversed corners name the same rectangle.
  Block reversed;
  display.SaveBlock(480, 320, 160, 160, reversed);
  // The sizes are asserted because the loop below reads 161 rows of 321 pixels through raw
  // pointers.
  ASSERT_EQ(reversed.Width(), 321);
  ASSERT_EQ(reversed.Height(), 161);
  for (int y = 0; y < 161; ++y) {
    EXPECT_TRUE(std::equal(block.Row(y), block.Row(y) + 321, reversed.Row(y))) << y;
  }
}

TEST_F(BlockTest, InvertedTwiceIsTheOriginal) {
  DrawPattern();
  display.Point(0, 0, 7);
  display.Point(1, 0, 0);
  const auto original = Snapshot();
  Block saved, inverted;
  display.SaveBlock(0, 0, 639, 479, saved);
  // Inverting takes the four-bit complement, 15 - c: 7 becomes 8 and 0 becomes 15. Doing it again
  // gives 15 - (15 - c) = c.
  display.PutBlock(0, 0, saved, PutMode::Invert);
  EXPECT_EQ(At(0, 0), 8);
  EXPECT_EQ(At(1, 0), 15);
  display.SaveBlock(0, 0, 639, 479, inverted);
  display.PutBlock(0, 0, inverted, PutMode::Invert);
  EXPECT_EQ(Snapshot(), original);
}

TEST_F(BlockTest, OrCombinesColourNumbers) {
  display.FilledBox(0, 0, 3, 0, 5);
  Block block;
  block.Resize(4, 1);
  const uint8_t colours[] = {10, 0, 4, 0xF2};  // the last one is masked to 2
  std::copy(std::begin(colours), std::end(colours), block.Row(0));
  // Over a background of 5 the results are 5 | 10 = 15, 5 | 0 = 5, 5 | 4 = 5 and 5 | 2 = 7.
  display.PutBlock(0, 0, block, PutMode::Or);
  EXPECT_EQ(At(0, 0), 15);
  EXPECT_EQ(At(1, 0), 5);
  EXPECT_EQ(At(2, 0), 5);
  EXPECT_EQ(At(3, 0), 7);
  display.PutBlock(0, 0, block, PutMode::Replace);
  EXPECT_EQ(At(0, 0), 10);
  EXPECT_EQ(At(3, 0), 2);
}

TEST_F(BlockTest, BlocksPartlyOffTheScreen) {
  DrawPattern();
  display.FilledBox(0, 0, 9, 9, 6);
  const auto original = Snapshot();
  // Off-screen pixels are kept as 0, so the block puts back exactly where it came from.
  Block corner;
  display.SaveBlock(-10, -10, 9, 9, corner);
  ASSERT_EQ(corner.Width(), 20);
  ASSERT_EQ(corner.Height(), 20);
  EXPECT_EQ(corner.At(0, 0), 0);
  // The block begins ten pixels left of and above the screen, so its pixel 10,10 is the screen's
  // 0,0.
  EXPECT_EQ(corner.At(10, 10), 6);
  // The pattern is drawn again without the box in the corner, which leaves the put to restore it.
  display.ClearScreen();
  DrawPattern();
  display.PutBlock(-10, -10, corner, PutMode::Replace);
  EXPECT_EQ(Snapshot(), original);

  // A rectangle larger than a screen keeps its part on the screen.
  Block all;
  // The width asked for does not fit in an int. The block is cut to the screen and its origin
  // moves to the screen's 0,0, so pixel 5,5 is the same in both.
  display.SaveBlock(INT_MIN, INT_MIN, INT_MAX, INT_MAX, all);
  ASSERT_EQ(all.Width(), 640);
  ASSERT_EQ(all.Height(), 480);
  EXPECT_EQ(all.At(5, 5), 6);
  // The block still holds a full screen here; saving a rectangle with nothing on the screen must
  // empty it.
  display.SaveBlock(INT_MIN, INT_MIN, -1, -1, all);
  EXPECT_TRUE(all.Empty());
}

TEST(BlockSize, LimitsAreKept) {
  Block b(-5);
  Block huge(INT_MAX);
  EXPECT_TRUE(b.Empty());
  // A negative side is a valid request for an empty block and reports success, unlike a size over
  // the limit.
  EXPECT_TRUE(b.Resize(-1, 5));
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(b.Resize(640, 480));
  EXPECT_EQ(b.Width(), 640);
  // 641 * 480 is 480 pixels over a full screen. The refusal also drops the contents the block had,
  // rather than keeping the old size.
  EXPECT_FALSE(b.Resize(641, 480));
  EXPECT_TRUE(b.Empty());
  // The product of the sides overflows an int, so the limit must hold without relying on that
  // product.
  EXPECT_FALSE(b.Resize(INT_MAX, INT_MAX));
  EXPECT_TRUE(b.Empty());
  // A refused size does not spoil the block for later use.
  EXPECT_TRUE(b.Resize(3, 2));
  EXPECT_EQ(b.Width() * b.Height(), 6);
}

TEST_F(GraphicsTest, PaletteEntriesTakeOnlyValidValues) {
  struct Case {
    int entry;
    int32_t value;
    bool taken;
    Rgb6 rgb;
  };
  // Red is the low byte, green the next and blue the third, each from 0 to 63: 1 + 2 * 256 + 3 *
  // 65536 is {1, 2, 3}. A part of 64, a bit above the third byte, a negative value or an entry
  // outside 0 to 15 leaves the palette alone.
  const Case cases[] = {
      {0, 63, true, {63, 0, 0}},
      {1, 63 * 256, true, {0, 63, 0}},
      {2, 63 * 65536, true, {0, 0, 63}},
      {15, 1 + 2 * 256 + 3 * 65536, true, {1, 2, 3}},
      {3, 0, true, {0, 0, 0}},
      {3, 64, false, {}},
      {3, 64 * 256, false, {}},
      {3, 64 * 65536, false, {}},
      {3, 1 << 24, false, {}},
      {3, -1, false, {}},
      {3, INT32_MIN, false, {}},
      {3, INT32_MAX, false, {}},
      {16, 5, false, {}},
      {-1, 5, false, {}},
      {INT_MIN, 5, false, {}},
  };
  for (const auto& c : cases) {
    display.DefaultPalette();
    display.SetPaletteEntry(c.entry, c.value);
    auto want = platform::DefaultPaletteTable;
    // The entry is used as an index just for the cases that are taken; the refused ones include -1
    // and INT_MIN.
    if (c.taken) want[static_cast<size_t>(c.entry)] = c.rgb;
    // Comparing the whole table also catches a write to the wrong entry.
    EXPECT_EQ(display.Palette(), want) << c.entry << " " << c.value;
  }
  display.DefaultPalette();
  EXPECT_EQ(display.Palette(), platform::DefaultPaletteTable);
}

TEST_F(GraphicsTest, EveryServiceLetsPendingInterruptsIn) {
  int deliveries = 0;
  // The lambda captures nothing and gets the counter through the context pointer.
  bus.SetDeliverHook([](void* n) { ++*static_cast<int*>(n); }, &deliveries);
  bus.RaiseAttention();  // stays raised: every boundary delivers
  Block block;
  // The order matters: graphics mode comes first and text mode last, since drawing is ignored in
  // text mode, and SaveBlock fills the block that PutBlock then uses.
  const std::pair<const char*, std::function<void()>> services[] = {
      {"GraphicsMode", [&] { display.GraphicsMode(); }},
      {"ClearScreen", [&] { display.ClearScreen(); }},
      {"SetColour", [&] { display.SetColour(3); }},
      {"Locate", [&] { display.Locate(2, 2); }},
      {"Print", [&] { display.Print("x"); }},
      {"PrintLine", [&] { display.PrintLine(""); }},
      {"PrintCharacter", [&] { display.PrintCharacter('y'); }},
      {"Point", [&] { display.Point(1, 1, 1); }},
      {"PointColour", [&] { (void)display.PointColour(1, 1); }},
      {"Line", [&] { display.Line(1, 1, 5, 5, 1); }},
      {"Box", [&] { display.Box(1, 1, 5, 5, 1); }},
      {"FilledBox", [&] { display.FilledBox(1, 1, 5, 5, 1); }},
      {"Circle", [&] { display.Circle(9, 9, 5, 1); }},
      {"FloodFill", [&] { display.FloodFill(9, 9, 1, 2); }},
      {"SaveBlock", [&] { display.SaveBlock(0, 0, 5, 5, block); }},
      {"PutBlock", [&] { display.PutBlock(0, 0, block, PutMode::Or); }},
      {"SetPaletteEntry", [&] { display.SetPaletteEntry(1, 2); }},
      {"DefaultPalette", [&] { display.DefaultPalette(); }},
      {"SetLastPoint", [&] { display.SetLastPoint(3, 3); }},
      {"TextMode", [&] { display.TextMode(); }},
  };
  for (const auto& [name, call] : services) {
    const int before = deliveries;
    call();
    // A service may reach more than one boundary, so the count is a lower limit.
    EXPECT_GE(deliveries, before + 1) << name;
  }
}

TEST_F(GraphicsTest, ChangesAreCountedAndNoChangeIsNot) {
  // Runs one call and tells whether the display's generation moved. It also checks that the bus
  // counted exactly as much activity, so the two counters cannot drift apart.
  auto changes = [&](const std::function<void()>& call) {
    const uint64_t generation = display.Generation();
    const uint64_t activity = bus.ActivityCount();
    call();
    EXPECT_EQ(display.Generation() - generation, bus.ActivityCount() - activity);
    return display.Generation() != generation;
  };
  // The calls build on one another: a repeat counts as no change because the call before it left
  // that very state.
  EXPECT_TRUE(changes([&] { display.Point(5, 5, 3); }));
  EXPECT_FALSE(changes([&] { display.Point(5, 5, 3); }));
  EXPECT_FALSE(changes([&] { display.Point(-5, 5, 3); }));
  EXPECT_TRUE(changes([&] { display.Line(0, 0, 9, 0, 2); }));
  EXPECT_FALSE(changes([&] { display.Line(0, 0, 9, 0, 2); }));
  EXPECT_TRUE(changes([&] { display.FilledBox(0, 0, 9, 9, 2); }));
  // The outline lies on the filled box of the same colour, so no pixel changes.
  EXPECT_FALSE(changes([&] { display.Box(0, 0, 9, 9, 2); }));
  EXPECT_TRUE(changes([&] { display.SetColour(4); }));
  // 20 is masked to 4, the colour already set.
  EXPECT_FALSE(changes([&] { display.SetColour(4 + 16); }));
  EXPECT_TRUE(changes([&] { display.Locate(3, 3); }));
  EXPECT_FALSE(changes([&] { display.Locate(3, 3); }));
  EXPECT_TRUE(changes([&] { display.Print("\x1c"); }));  // the cursor moved
  EXPECT_TRUE(changes([&] { display.SetPaletteEntry(1, 7); }));
  EXPECT_FALSE(changes([&] { display.SetPaletteEntry(1, 7); }));
  // Counts as a change because entry 1 still holds the value set above.
  EXPECT_TRUE(changes([&] { display.DefaultPalette(); }));
  EXPECT_TRUE(changes([&] { display.ClearScreen(); }));
  EXPECT_TRUE(changes([&] { display.TextMode(); }));
  EXPECT_FALSE(changes([&] { display.Line(0, 0, 9, 9, 2); }));  // ignored in text mode
  EXPECT_TRUE(changes([&] { display.Print("t"); }));
  EXPECT_TRUE(changes([&] { display.GraphicsMode(); }));
}

}  // namespace
}  // namespace kota::test
