// What scrolls off the top of the scrolling area is kept as it looked: text in its colours,
// whatever else was drawn on the row, and not the terminal's own lamp in the activity
// indicator's cell.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/devices/Speaker.h"
#include "platform/display/Display.h"
#include "platform/display/ScrollbackView.h"

namespace kota {
namespace {

using platform::CellHeight;
using platform::Display;
using platform::ScreenWidth;

struct Screen {
  Screen() { display.GraphicsMode(); }
  // The top text row's pixels as the screen shows them.
  std::vector<uint8_t> TopRow() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < CellHeight; ++y)
      out.insert(out.end(), display.Row(y), display.Row(y) + ScreenWidth);
    return out;
  }
  std::vector<uint8_t> Kept(uint64_t row) const {
    std::vector<uint8_t> out(size_t{ScreenWidth} * CellHeight);
    display.History().DrawRow(row, out.data());
    return out;
  }
  void Scroll() {
    display.Locate(29, 1);
    display.Print("\n");
  }
  platform::Bus bus;
  platform::Speaker speaker{bus};
  Display display{bus, speaker};
};

TEST(Scrollback, EachRowIsKeptAsItLookedWhetherItsCellsWereDrawnOrNot) {
  const struct {
    const char* what;
    std::function<void(Display&)> draw;
  } cases[] = {
      {"text in colours",
       [](Display& d) {
         for (int c = 1; c < 16; ++c) {
           d.SetColour(c);
           d.Print("Hi! ");
         }
       }},
      {"a glyph printed over another",
       [](Display& d) {
         d.Print("AAAA");
         d.Locate(1, 2);
         d.SetColour(4);
         d.Print("B");
       }},
      {"a small drawing among the text",
       [](Display& d) {
         d.Print("before the box, and after it");
         d.Box(84, 2, 92, 12, 13);
       }},
      {"a line across the row",
       [](Display& d) {
         d.Print("struck through");
         d.Line(0, 7, 639, 9, 12);
       }},
      {"a block put over the text, then text over it",
       [](Display& d) {
         platform::Block block;
         d.Print("under the block");
         d.SaveBlock(300, 100, 340, 130, block);
         d.FilledBox(0, 0, 639, 20, 6);
         d.PutBlock(0, 0, block, platform::PutMode::Replace);
         d.Locate(1, 1);
         d.Print("over it");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screen looked, unlooked;
    c.draw(looked.display);
    c.draw(unlooked.display);
    const std::vector<uint8_t> shown = looked.TopRow();
    looked.Scroll();
    unlooked.Scroll();
    ASSERT_EQ(looked.display.History().Total(), 1u);
    EXPECT_EQ(looked.Kept(0), shown);
    EXPECT_EQ(unlooked.Kept(0), shown);
  }
}

TEST(Scrollback, TheLampInTheIndicatorsCellStaysWithTheScreen) {
  Screen lamp, plain;
  for (Screen* s : {&lamp, &plain}) s->display.Print(std::string(80, 'x'));
  lamp.display.Circle(636, 4, 2, 4);
  lamp.display.IndicatorPoint(636, 4, 9);
  const std::vector<uint8_t> text = plain.TopRow();
  lamp.Scroll();
  EXPECT_EQ(lamp.Kept(0), text);
}

TEST(Scrollback, KeepsTheLastRowsInBoundedMemory) {
  Screen s;
  const int rows = platform::ScrollbackRows + 100;
  for (int i = 0; i < rows; ++i) s.display.Print("row " + std::to_string(i) + "\r");
  const platform::Scrollback& kept = s.display.History();
  // The first 28 rows are still on the screen.
  EXPECT_EQ(kept.Total(), static_cast<uint64_t>(rows - 28));
  EXPECT_EQ(kept.Held(), platform::ScrollbackRows);
  const size_t textBytes = kept.HeldBytes();
  // A row of graphics scrolled away costs its packed pixels once, for its slot.
  for (int i = 0; i < platform::ScrollbackRows; ++i) {
    s.display.Line(0, 460, 639, 460, 3);
    s.display.Print("\r");
  }
  EXPECT_LE(kept.HeldBytes(),
            textBytes + size_t{platform::ScrollbackRows} * platform::Scrollback::PackedRowBytes);
  std::printf("scrollback: %zu bytes for %d rows of text, %zu with every row graphics\n", textBytes,
              platform::ScrollbackRows, kept.HeldBytes());
}

TEST(ScrollbackView, PagesBackAndForthAndClosesPastTheScreen) {
  Screen s;
  platform::ScrollbackView view;
  EXPECT_FALSE(view.PageUp(s.display));  // nothing has scrolled away
  EXPECT_FALSE(view.IsOpen());
  for (int i = 1; i <= 100; ++i) s.display.Print("row " + std::to_string(i) + "\r");
  // 72 rows kept: pages of 29 rows back from row 72, then the first rows.
  const auto topKept = [&] { return view.Row(s.display, 0); };
  ASSERT_TRUE(view.Take(platform::ScrollbackView::Input::PageUp, s.display));
  std::vector<uint8_t> expected(size_t{ScreenWidth} * CellHeight);
  s.display.History().DrawRow(72 - 29, expected.data());
  EXPECT_TRUE(std::equal(topKept(), topKept() + ScreenWidth - 8, expected.begin()));
  view.PageUp(s.display);
  view.PageUp(s.display);
  s.display.History().DrawRow(0, expected.data());
  EXPECT_TRUE(std::equal(topKept(), topKept() + ScreenWidth - 8, expected.begin()));
  // The last text row is always the screen's.
  EXPECT_EQ(view.Row(s.display, 470), s.display.Row(470));
  view.PageDown(s.display);
  view.PageDown(s.display);
  EXPECT_TRUE(view.IsOpen());
  view.PageDown(s.display);
  EXPECT_FALSE(view.IsOpen());
  // Other input closes an open view and is taken; with the view closed it is the program's.
  view.PageUp(s.display);
  EXPECT_TRUE(view.Take(platform::ScrollbackView::Input::Other, s.display));
  EXPECT_FALSE(view.IsOpen());
  EXPECT_FALSE(view.Take(platform::ScrollbackView::Input::Other, s.display));
}

}  // namespace
}  // namespace kota
