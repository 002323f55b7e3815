/*
 * Checks the number formatting, then plays the baud list through with scripted keys. A test queues
 * its steps first, and they run only inside Open, which calls BaudList, so the rate must be set
 * before Open. HighlightedEntry turns the drawn rows back into an entry number, and the pick is
 * read from term.settings.baudRate. term lives on through several openings in one test, which lets
 * the remembered position be tested.
 */
#include "menus/BaudList.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/UiFixture.h"
#include "ui/ListDialog.h"

namespace kota::test {
namespace {

constexpr int Yellow = 14;
constexpr int Grey = 7;

// Too narrow a width loses leading digits: 123 in width 2 gives 23, and width 0 gives nothing. A
// minus sign is dropped even where there is room for it, so -2400 in width 6 reads as 2400 after
// two spaces.
TEST(FormatNumber, RightAlignsAndKeepsTheRightmostDigits) {
  struct Case {
    int width;
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {6, 2400, "  2400"},    {6, 38400, " 38400"}, {6, 0, "     0"},
      {2, 7, " 7"},           {2, 99, "99"},        {2, 123, "23"},
      {6, 1234567, "234567"}, {0, 5, ""},           {6, -2400, "  2400"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.width, c.value), c.text) << c.width << ' ' << c.value;
  }
}

class Baud : public UiTest {
 protected:
  // Opens the list; false when it was still waiting when the steps ran out.
  bool Open() {
    return Run([&] { BaudList(term); }) == -1;
  }

  ListGeometry Geometry() const { return ListGeometryFor(BaudListWidth, 5); }
  // Whether entry n (1..5) shows in the colour.
  bool EntryIn(int n, int colour) {
    const ListGeometry g = Geometry();
    return TextAt(g.tr + n, g.col + 1, term.listItems.items[n], colour);
  }
  // Returns the one yellow entry, 0 when all five are grey, -1 at a second yellow one, and -2 at
  // an entry that shows in neither colour. No failure value equals an entry number, so a
  // comparison with 1..5 also checks the other rows.
  int HighlightedEntry() {
    int found = 0;
    for (int n = 1; n <= 5; ++n) {
      if (EntryIn(n, Yellow)) {
        if (found != 0) return -1;
        found = n;
      } else if (!EntryIn(n, Grey)) {
        return -2;
      }
    }
    return found;
  }
};

TEST_F(Baud, ShowsTheFiveRatesWithoutButtons) {
  steps.Then([this] {
    const ListGeometry g = Geometry();
    // The title box's lines cross the title's row.
    EXPECT_TRUE(TextLinesAt(g.tr, g.col + 2, "Baud", 15, 1, 13));
    // No button box under the frame.
    for (int x = g.x1; x <= g.x1 + 208; ++x) EXPECT_EQ(Pixel(x, g.y2 + 8), 0) << x;
  });
  // Esc and Q do not close it.
  steps.Keys("\x1bQq");
  steps.Keys("\r");
  term.settings.baudRate = 2400;
  ASSERT_TRUE(Open());
  const char* texts[] = {"  1200 ", "  2400 ", "  9600 ", " 19200 ", " 38400 "};
  ASSERT_EQ(term.listItems.items.Count(), 5);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(term.listItems.items[n], texts[n - 1]);
  EXPECT_EQ(term.listItems.width, 7);
  EXPECT_EQ(term.settings.baudRate, 2400);
}

TEST_F(Baud, OpensOnTheCurrentRateAndSetsTheChosenOne) {
  struct Case {
    int32_t rate;
    int highlighted;
  };
  const Case cases[] = {{1200, 1}, {2400, 2}, {9600, 3}, {19200, 4}, {38400, 5}};
  for (const Case& c : cases) {
    term.settings.baudRate = c.rate;
    int seen = 0;
    steps.Then([&] { seen = HighlightedEntry(); });
    steps.Scan(platform::scan::Up);
    steps.Keys("\r");
    ASSERT_TRUE(Open());
    EXPECT_EQ(seen, c.highlighted) << c.rate;
    // Up moves one row back except on the first. Entries count from 1 and BaudListRates from 0, so
    // 9600 on entry 3 ends at index 1, while 1200 stays at index 0.
    EXPECT_EQ(term.settings.baudRate,
              BaudListRates[static_cast<size_t>(c.highlighted > 1 ? c.highlighted - 2 : 0)])
        << c.rate;
  }
}

TEST_F(Baud, AnUnofferedRateOpensWhereThePreviousOpeningWas) {
  // First time: entry 1.
  term.settings.baudRate = 300;
  int seen = 0;
  steps.Then([&] { seen = HighlightedEntry(); });
  steps.Scan(platform::scan::Down);
  steps.Scan(platform::scan::Down);
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(term.settings.baudRate, 9600);

  // Opened on 9600, left on 38400: the next unknown rate opens where that opening began.
  steps.Then([] {});
  steps.Scan(platform::scan::Down);
  steps.Scan(platform::scan::Down);
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(term.settings.baudRate, 38400);
  term.settings.baudRate = 300;
  steps.Then([&] { seen = HighlightedEntry(); });
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(seen, 3);
}

TEST_F(Baud, A57600RateHighlightsOnlyRowsThatExistAndStaysUntilOneIsPicked) {
  term.settings.baudRate = 57600;
  int seen = 0;
  // Keys that mean nothing here, and Down on the last entry, change nothing.
  steps.Then([&] { seen = HighlightedEntry(); });
  steps.Keys("\x1bq");
  steps.Scan(platform::scan::Down);
  steps.Then([&] {
    EXPECT_EQ(HighlightedEntry(), 5);
    EXPECT_EQ(term.settings.baudRate, 57600);
  });
  // Up from entry 5 lands on entry 4, so Enter sets 19200 and the stored position is 4 as well.
  steps.Scan(platform::scan::Up);
  steps.Keys("\r");
  ASSERT_TRUE(Open());
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(term.settings.baudRate, 19200);
  EXPECT_EQ(term.menu.baudListPosition, 4);
}

}  // namespace
}  // namespace kota::test
