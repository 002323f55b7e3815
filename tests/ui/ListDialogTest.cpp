#include "ui/ListDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/UiFixture.h"

namespace kota::test {
namespace {

using platform::LeftButton;
namespace scan = platform::scan;

class List : public UiTest {
 protected:
  // Entries "Entry 1" to "Entry n" (width 10 unless given).
  void Fill(int count, int width = 10, std::string title = "Title") {
    ListItems& items = term.listItems;
    items.items.Clear();
    for (int i = 1; i <= count; ++i) items.items.Add("Entry " + std::to_string(i));
    items.width = width;
    items.title = std::move(title);
  }

  // Opens the dialog; false when it was still waiting when the steps ran out.
  bool Open(int flags = 0) {
    status = Run([&] { result = ListDialog(term, top, row, flags).Reply(); });
    return status == -1;
  }

  ListGeometry Geometry() const {
    return ListGeometryFor(term.listItems.width, term.listItems.items.Count());
  }
  // A pixel inside visible row l of the list, `dy` lines below its top.
  int RowY(int l, int dy = 8) const { return (Geometry().tr + l - 1) * platform::CellHeight + dy; }
  int ListX() const { return Geometry().x1 + 20; }

  std::string result;
  int top = 0;
  int row = 1;
  int status = 0;
};

TEST(ListGeometry, FromWidthAndCount) {
  struct Case {
    int width, count;
    ListGeometry expected;
  };
  const Case cases[] = {
      // The main menu.
      {24, 7, {24, 27, 7, 8, 208, 416, 126, 240}},
      // One entry: the arrow boxes overlap.
      {10, 1, {10, 34, 1, 11, 264, 360, 174, 192}},
      {10, 22, {10, 34, 22, 1, 264, 360, 14, 368}},
      {10, 23, {10, 34, 22, 1, 264, 360, 14, 368}},
      // Wider than the screen holds: shown at the widest that keeps the scroll bar on it.
      {75, 3, {75, 1, 3, 10, 0, 616, 158, 208}},
      {200, 3, {75, 1, 3, 10, 0, 616, 158, 208}},
  };
  for (const Case& c : cases) {
    const ListGeometry g = ListGeometryFor(c.width, c.count);
    const ListGeometry& e = c.expected;
    EXPECT_EQ(g.width, e.width) << c.width << 'x' << c.count;
    EXPECT_EQ(g.col, e.col) << c.width << 'x' << c.count;
    EXPECT_EQ(g.rows, e.rows) << c.width << 'x' << c.count;
    EXPECT_EQ(g.tr, e.tr) << c.width << 'x' << c.count;
    EXPECT_EQ(g.x1, e.x1) << c.width << 'x' << c.count;
    EXPECT_EQ(g.x2, e.x2) << c.width << 'x' << c.count;
    EXPECT_EQ(g.y1, e.y1) << c.width << 'x' << c.count;
    EXPECT_EQ(g.y2, e.y2) << c.width << 'x' << c.count;
    EXPECT_LE(g.x2 + 16, platform::ScreenWidth - 1);
  }
}

TEST_F(List, DrawsTheMainMenuLayout) {
  Fill(7, 24, "Main Menu");
  term.listItems.items[2] = "A much longer entry than twenty-four";
  Paint();
  steps.Then([&] {
    // Title centred on row 8, frame, scroll bar filled light blue inside its outline.
    EXPECT_TRUE(TextLinesAt(8, 35, "Main Menu", 15, 1, 13));
    for (const auto& [x, y] : {std::pair{208, 126},
                               {416, 240},
                               {432, 126},
                               {432, 240},
                               {208, 112},
                               {300, 112},
                               {424, 140},
                               {424, 226}}) {
      EXPECT_EQ(Pixel(x, y), 15) << x << ',' << y;
    }
    EXPECT_EQ(Pixel(420, 180), 9);
    EXPECT_EQ(Pixel(430, 135), 9);
    EXPECT_EQ(Pixel(424, 128), 15);  // the up arrow's tip
    // Row 1 highlighted, the others plain; entries cut or padded to the width.
    EXPECT_TRUE(TextAt(9, 28, "Entry 1                 ", 14));
    EXPECT_TRUE(TextAt(10, 28, "A much longer entry than", 7));
    EXPECT_TRUE(TextAt(10, 52, " ", 0));
    EXPECT_TRUE(TextAt(15, 28, "Entry 7", 7));
    // The Quit button's box and caption; the screen outside the list is clear.
    EXPECT_EQ(Pixel(208, 248), 15);
    EXPECT_EQ(Pixel(272, 276), 15);
    EXPECT_TRUE(TextAt(17, 29, "Quit", 9));
    EXPECT_EQ(Pixel(100, 400), 0);
    EXPECT_EQ(term.listItems.current, 1);
  });
  steps.Keys("q");
  ASSERT_TRUE(Open(listflag::Quit));
  EXPECT_EQ(result, "Q");
  EXPECT_TRUE(tm.machine.mouse.PointerShown());
}

TEST_F(List, KeysOfTheButtonsActOnlyWithTheirFlag) {
  struct Case {
    int flags;
    std::string key;
    std::string result;  // "" : ignored, and Enter then chooses entry 1
  };
  const Case cases[] = {
      {listflag::Quit, "\x1b", "Q"},
      {listflag::Quit, "q", "Q"},
      {listflag::Quit, "Q", "Q"},
      {0, "\x1b", ""},
      {0, "q", ""},
      {listflag::Topics, "t", "T"},
      {listflag::Reset, "R", "R"},
      {listflag::Index, "i", "I"},
      {listflag::Edit, "e", "E"},
      {listflag::Topics, "i", ""},
      {listflag::Index | listflag::Edit, "E", "E"},
      {0x0f | listflag::Edit, "x", ""},
      {0x10 | 0x8000, "t", ""},
  };
  for (const Case& c : cases) {
    Fill(3);
    top = 0;
    row = 1;
    steps.Keys(c.key);
    steps.Keys("\r");
    ASSERT_TRUE(Open(c.flags)) << c.flags << ' ' << c.key;
    EXPECT_EQ(result, c.result.empty() ? "1\r" : c.result) << c.flags << ' ' << c.key;
    steps.Clear();
  }
}

TEST_F(List, UpAndDownMoveTheHighlightAndScroll) {
  Fill(23);
  // Down to the last visible row, one more scrolls by one entry and redraws every row.
  for (int i = 0; i < 21; ++i) steps.Scan(scan::Down);
  steps.Then([&] {
    EXPECT_EQ(term.listItems.current, 22);
    EXPECT_TRUE(TextAt(2, 35, "Entry 1", 7));
    EXPECT_TRUE(TextAt(23, 35, "Entry 22", 14));
  });
  steps.Scan(scan::Down);
  steps.Then([&] {
    EXPECT_EQ(term.listItems.current, 23);
    EXPECT_TRUE(TextAt(2, 35, "Entry 2 ", 7));
    EXPECT_TRUE(TextAt(23, 35, "Entry 23", 14));
    EXPECT_TRUE(TextAt(22, 35, "Entry 22", 7));
  });
  // At the end nothing moves; other extended keys are ignored.
  steps.Scan(scan::Down);
  steps.Scan(scan::PgDn);
  steps.Scan(scan::F1);
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(result, "23\r");
  EXPECT_EQ(top, 1);
  EXPECT_EQ(row, 22);

  // Opened again with the same variables: as the user left it. Up at the top scrolls back.
  for (int i = 0; i < 22; ++i) steps.Scan(scan::Up);
  steps.Then([&] {
    EXPECT_EQ(term.listItems.current, 1);
    EXPECT_TRUE(TextAt(2, 35, "Entry 1 ", 14));
  });
  steps.Scan(scan::Up);
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(result, "1\r");
  EXPECT_EQ(top, 0);
  EXPECT_EQ(row, 1);
}

TEST_F(List, AClickOnARowChoosesIt) {
  Fill(40);
  const ListGeometry g = Geometry();  // 22 rows, tr 1, y1 14, y2 368
  struct Case {
    int y;
    int top;
    std::string result;
  };
  const Case cases[] = {
      {g.y1, 0, "1\r"},      // the frame's top line
      {g.y1 + 1, 0, "1\r"},  // the line below it
      {RowY(1, 13), 0, "1\r"},
      {RowY(1, 14), 0, "2\r"},  // the last two pixel lines of a row choose the row below
      {RowY(1, 15), 0, "2\r"},
      {RowY(3), 0, "3\r"},
      {RowY(22, 15), 0, "22\r"},  // ... but not below the last row
      {g.y2, 0, "22\r"},          // the frame's bottom line
      {RowY(3), 10, "13\r"},
  };
  for (const Case& c : cases) {
    Fill(40);
    top = c.top;
    row = 1;
    steps.Click(ListX(), c.y);
    ASSERT_TRUE(Open()) << c.y;
    EXPECT_EQ(result, c.result) << c.y;
    // A click returns without updating the current entry from the clicked row.
    EXPECT_EQ(term.listItems.current, c.top + 1) << c.y;
    steps.Clear();
  }
}

TEST_F(List, ButtonsAndTheSharedMiddleSlot) {
  struct Case {
    int flags;
    int x;               // from the frame's left edge
    int y;               // below the frame's bottom edge
    std::string result;  // "" : nothing, Enter then chooses the highlighted entry
  };
  const Case cases[] = {
      {0x4001, 100, 20, "E"},
      {0x4001, 10, 20, "Q"},
      {0x4001, 0, 8, "Q"},
      {0x4001, 64, 35, "Q"},
      {0x4001, 10, 36, ""},
      {0x4001, 10, 7, ""},
      {0x4001, 68, 20, ""},
      {0x4001, 180, 20, ""},
      {listflag::Reset, 144, 20, "R"},
      {listflag::Reset, 208, 20, "R"},
      {0x400a, 100, 20, "T"},
      {0x4008, 100, 20, "I"},
      {listflag::Quit, 100, 20, ""},
  };
  for (const Case& c : cases) {
    Fill(5);
    top = 0;
    row = 1;
    const ListGeometry g = Geometry();
    steps.Scan(scan::Down);
    steps.Click(g.x1 + c.x, g.y2 + c.y);
    steps.Keys("\r");
    ASSERT_TRUE(Open(c.flags)) << c.flags << ' ' << c.x << ',' << c.y;
    EXPECT_EQ(result, c.result.empty() ? "2\r" : c.result) << c.flags << ' ' << c.x << ',' << c.y;
    EXPECT_EQ(term.listItems.current, 2);
    steps.Clear();
  }
}

TEST_F(List, ButtonCaptionsInTheirSlots) {
  Fill(5);
  const ListGeometry g = Geometry();
  steps.Then([&] {
    const int captionRow = g.tr + g.rows + 2;
    EXPECT_TRUE(TextAt(captionRow, g.col + 2, "Quit", 9));
    EXPECT_TRUE(TextAt(captionRow, g.col + 10, " Edit", 9));
    EXPECT_TRUE(TextAt(captionRow, g.col + 19, "Reset", 9));
    EXPECT_EQ(Pixel(g.x1 + 144, g.y2 + 8), 15);
    EXPECT_EQ(Pixel(g.x1 + 208, g.y2 + 36), 15);
  });
  steps.Keys("\x1b");
  ASSERT_TRUE(Open(listflag::Quit | listflag::Reset | listflag::Edit));
  EXPECT_EQ(result, "Q");
}

TEST_F(List, ArrowsStepAndRepeatWhileHeld) {
  Fill(10);
  const ListGeometry g = Geometry();
  const int arrowX = g.x2 + 8;
  // A click on the down arrow moves one row.
  steps.Click(arrowX, g.y2 - 3);
  steps.Then([&] { EXPECT_EQ(term.listItems.current, 2); });
  // Held: one more row at each second's mark, and one when it is let go.
  steps.Press(arrowX, g.y2 - 3);
  steps.Wait(1.1);
  steps.Then([&] { EXPECT_EQ(term.listItems.current, 3); });
  steps.Wait(1.1);
  steps.Then([&] { EXPECT_EQ(term.listItems.current, 4); });
  steps.Wait(0.3);
  steps.Release();
  steps.Then([&] { EXPECT_EQ(term.listItems.current, 5); });
  steps.Click(arrowX, g.y1 + 3);
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(result, "4\r");
}

TEST_F(List, OneEntryArrowsOverlapAndMoveNothing) {
  Fill(1);
  const ListGeometry g = Geometry();
  ASSERT_LE(g.y2 - 14, g.y1 + 14);
  steps.Click(g.x2 + 8, g.y1 + 10);
  steps.Scan(scan::Up);
  steps.Scan(scan::Down);
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(result, "1\r");
}

TEST_F(List, TheTitleIsCutToTheWidthAndStaysCut) {
  Fill(3, 8, "A title far too long");
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(term.listItems.title, "A title ");
  const ListGeometry g = Geometry();
  EXPECT_TRUE(TextLinesAt(g.tr, g.col + 1, "A title ", 15, 1, 13));
}

TEST_F(List, AWideListKeepsItsFrameAndButtonsOnTheScreen) {
  Fill(3, 120, std::string(120, 'T'));
  term.listItems.items[1] = std::string(120, 'x');
  steps.Then([&] {
    EXPECT_TRUE(TextAt(11, 2, std::string(75, 'x'), 14));
    EXPECT_EQ(Pixel(632, 180), 15);  // the scroll bar's right edge
  });
  steps.Click(630, 200);  // the down arrow
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(result, "2\r");
  EXPECT_EQ(term.listItems.title.size(), 75u);
}

TEST_F(List, LeavesTheHostsGraphicsCursorAndRunsThePump) {
  Fill(4);
  display().SetLastPoint(100, 50);
  static int pumped;
  pumped = 0;
  term.backgroundPumpHook = [](UiContext&) { ++pumped; };
  steps.Click(ListX(), RowY(2));
  ASSERT_TRUE(Open());
  EXPECT_EQ(result, "2\r");
  EXPECT_EQ(display().LastX(), 100);
  EXPECT_EQ(display().LastY(), 50);
  EXPECT_GT(pumped, 0);
}

TEST_F(List, AnEmptyListReturnsAtOnce) {
  Fill(0);
  ASSERT_TRUE(Open(listflag::Quit));
  EXPECT_EQ(result, "");
}

TEST_F(List, ShowsTheCallersNoticeUnderTheButtons) {
  Fill(7, 24, "Main Menu");
  term.listItems.notice = "Something could not be done.";
  steps.Keys("q");
  ASSERT_TRUE(Open(listflag::Quit));
  const ListGeometry g = Geometry();
  EXPECT_TRUE(TextAt(g.tr + g.rows + 4, 27, "Something could not be done.", 12));
  // Said once.
  EXPECT_EQ(term.listItems.notice, "");
  steps.Keys("q");
  ASSERT_TRUE(Open(listflag::Quit));
  EXPECT_FALSE(TextAt(g.tr + g.rows + 4, 27, "Something", 12));
}

}  // namespace
}  // namespace kota::test
