// The text layer keeps printed cells and draws their pixels when they are looked at, and the
// activity indicator's pixel is kept the same way. Whatever the order of printing, scrolling,
// drawing and reading, what anyone sees must be what drawing at once gives: a display looked
// at after every service (so that nothing stays pending) and one looked at only now and then
// must answer every read alike and end with the same picture.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/devices/Speaker.h"
#include "platform/display/Display.h"

namespace kota {
namespace {

using platform::Display;
using platform::ScreenHeight;
using platform::ScreenWidth;

struct Screen {
  Screen() { display.GraphicsMode(); }
  std::vector<uint8_t> Picture() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < ScreenHeight; ++y)
      out.insert(out.end(), display.Row(y), display.Row(y) + ScreenWidth);
    return out;
  }
  platform::Bus bus;
  platform::Speaker speaker{bus};
  Display display{bus, speaker};
};

// Bytes that print, scroll and move the cursor, the plain ones most often.
uint8_t RandomByte(std::mt19937& rng) {
  static constexpr std::array<uint8_t, 12> controls = {13, 10, 9, 12, 11, 28, 29, 30, 31, 0, 7, 1};
  if (rng() % 4 == 0) return controls[rng() % controls.size()];
  return static_cast<uint8_t>(32 + rng() % 224);
}

// Steps between two comparisons of the whole pictures.
constexpr int EveryCompare = 500;

void RunSeed(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Screen eager, lazy;
  // Near the indicator, the scrolling edge, or anywhere.
  auto x = [&] { return pick(3) == 0 ? 630 + pick(10) : pick(ScreenWidth + 20) - 10; };
  auto y = [&] {
    return pick(3) == 0 ? pick(8) : pick(3) == 0 ? 455 + pick(25) : pick(ScreenHeight);
  };
  platform::Block block;
  for (int step = 0; step < 3000; ++step) {
    const int op = pick(17);
    std::string trace = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                        std::to_string(op);
    SCOPED_TRACE(trace);
    auto both = [&](auto service) {
      service(eager.display);
      service(lazy.display);
    };
    switch (op) {
      case 0:
      case 1:
      case 2: {
        std::string text;
        for (int n = pick(120); n > 0; --n) text += static_cast<char>(RandomByte(rng));
        both([&](Display& d) { d.Print(text); });
        break;
      }
      case 3: {
        const uint8_t c = RandomByte(rng);
        both([&](Display& d) { d.PrintCharacter(c); });
        break;
      }
      case 4: {
        // Often the last row and column, next to the indicator and the scrolling edge.
        const int row = pick(2) == 0 ? (pick(2) == 0 ? 1 : 29 + pick(2)) : 1 + pick(30);
        const int column = pick(2) == 0 ? 79 + pick(2) : 1 + pick(80);
        both([&](Display& d) { d.Locate(row, column); });
        break;
      }
      case 5: {
        const int c = pick(16);
        both([&](Display& d) { d.SetColour(c); });
        break;
      }
      case 6:
      case 7: {
        // The indicator, now and then somewhere else.
        const int px = pick(8) == 0 ? x() : 636;
        const int py = pick(8) == 0 ? y() : 4;
        const int c = pick(16);
        for (int n = 1 + pick(20); n > 0; --n)
          both([&](Display& d) { d.IndicatorPoint(px, py, (c + n) % 16); });
        break;
      }
      case 8: {
        const int px = x(), py = y(), c = pick(16);
        both([&](Display& d) { d.Point(px, py, c); });
        break;
      }
      case 9: {
        const int x1 = x(), y1 = y(), x2 = x(), y2 = y(), c = pick(16), kind = pick(4);
        const int radius = pick(2) == 0 ? 2 : pick(60);
        both([&](Display& d) {
          if (kind == 0) d.Line(x1, y1, x2, y2, c);
          if (kind == 1) d.Box(x1, y1, x2, y2, c);
          if (kind == 2) d.FilledBox(x1, y1, x1 + (x2 - x1) / 8, y1 + (y2 - y1) / 8, c);
          if (kind == 3) d.Circle(x1, y1, radius, c);
        });
        break;
      }
      case 10: {
        const int px = x(), py = y(), fill = pick(16), border = pick(16);
        if (pick(4) == 0) both([&](Display& d) { d.FloodFill(px, py, fill, border); });
        break;
      }
      case 11: {
        const int x1 = x(), y1 = y(), w = pick(40), h = pick(40);
        const int tx = x(), ty = y();
        const auto mode = static_cast<platform::PutMode>(pick(3));
        platform::Block seen;
        eager.display.SaveBlock(x1, y1, x1 + w, y1 + h, block);
        lazy.display.SaveBlock(x1, y1, x1 + w, y1 + h, seen);
        ASSERT_EQ(block.Width(), seen.Width());
        for (int by = 0; by < block.Height(); ++by) {
          for (int bx = 0; bx < block.Width(); ++bx) {
            ASSERT_EQ(block.At(bx, by), seen.At(bx, by));
          }
        }
        both([&](Display& d) { d.PutBlock(tx, ty, block, mode); });
        break;
      }
      case 12: {
        const int px = x(), py = y();
        ASSERT_EQ(eager.display.PointColour(px, py), lazy.display.PointColour(px, py));
        break;
      }
      case 13:
        if (pick(20) == 0) both([](Display& d) { d.ClearScreen(); });
        break;
      case 14:
        if (pick(20) == 0) {
          // Text mode leaves the framebuffer as it is, to be read.
          both([](Display& d) { d.TextMode(); });
          both([](Display& d) { d.Print("in text mode\r\n"); });
          ASSERT_EQ(eager.Picture(), lazy.Picture());
          both([](Display& d) { d.GraphicsMode(); });
        }
        break;
      case 15: {
        // Received text a run at a time, each byte after its activity pixel, as the terminal
        // loop takes it: the eager display byte by byte, the lazy one in one call.
        std::vector<uint8_t> text(static_cast<size_t>(pick(2) == 0 ? pick(7) : pick(40)));
        for (uint8_t& c : text) c = pick(8) == 0 ? RandomByte(rng) : 32 + pick(95);
        const int px = pick(8) == 0 ? x() : 636;
        const int py = pick(8) == 0 ? y() : 4;
        const int c = pick(16);
        for (size_t i = 0; i < text.size(); ++i) {
          eager.display.IndicatorPoint(px, py, c + 1 + static_cast<int>(i));
          eager.display.PrintCharacter(text[i]);
        }
        lazy.display.PrintWithIndicator(text, px, py, c);
        ASSERT_EQ(eager.display.CursorRow(), lazy.display.CursorRow());
        ASSERT_EQ(eager.display.CursorColumn(), lazy.display.CursorColumn());
        break;
      }
      default: {
        // Many new lines: the picture scrolls while cells are pending.
        const int lines = pick(40);
        both([&](Display& d) {
          d.Locate(29, 1);
          for (int n = 0; n < lines; ++n) d.Print("line\r");
        });
        break;
      }
    }
    // The eager one is looked at in full after every service.
    (void)eager.Picture();
    ASSERT_EQ(eager.display.Generation(), lazy.display.Generation());
    ASSERT_EQ(eager.bus.ActivityCount(), lazy.bus.ActivityCount());
    ASSERT_EQ(eager.display.LastX(), lazy.display.LastX());
    ASSERT_EQ(eager.display.LastY(), lazy.display.LastY());
    if (step % EveryCompare == EveryCompare - 1) {
      ASSERT_EQ(eager.Picture(), lazy.Picture());
    }
  }
  ASSERT_EQ(eager.Picture(), lazy.Picture());
  // What scrolled away is kept alike, whether its cells were drawn before or not.
  const platform::Scrollback& kept = eager.display.History();
  ASSERT_EQ(kept.Total(), lazy.display.History().Total());
  std::vector<uint8_t> a(platform::ScreenWidth * platform::CellHeight);
  std::vector<uint8_t> b(a.size());
  for (uint64_t row = kept.First(); row < kept.Total(); ++row) {
    kept.DrawRow(row, a.data());
    lazy.display.History().DrawRow(row, b.data());
    ASSERT_EQ(a, b) << "seed " << seed << ", row " << row << " of the scrollback";
  }
}

TEST(LookedAtTest, TheIndicatorIsAPointThatLeavesTheGraphicsCursorWhereTheHostPutIt) {
  Screen s;
  Display& d = s.display;
  d.Line(10, 10, 20, 30, 3);
  d.IndicatorPoint(636, 4, 5);
  d.IndicatorPoint(636, 4, 6);
  EXPECT_EQ(d.LastX(), 20);
  EXPECT_EQ(d.LastY(), 30);
  EXPECT_EQ(d.PointColour(636, 4), 6);
  // A glyph printed on its cell covers it; the next one shows on the glyph.
  d.Locate(1, 80);
  d.Print("\xdb");
  EXPECT_EQ(d.PointColour(636, 4), 15);
  d.IndicatorPoint(636, 4, 2);
  EXPECT_EQ(d.PointColour(636, 4), 2);
  EXPECT_EQ(d.PointColour(635, 4), 15);
  // A scroll takes it up with the picture: off the top, gone.
  d.Locate(29, 1);
  d.Print("\r");
  EXPECT_EQ(d.PointColour(636, 4), 0);
}

TEST(LookedAtTest, WhatIsSeenDoesNotDependOnWhenItIsLookedAt) {
  for (unsigned seed = 1; seed <= 12; ++seed) RunSeed(seed);
}

}  // namespace
}  // namespace kota
