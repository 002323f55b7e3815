/*
 * Checks the counted hiding and showing of the pointer, the markers drawn at a press, and the
 * dialog panels, down to single pixels. The idle hook plays the user: a marker waits for the
 * buttons in a loop that goes idle, so the hook looks at the screen mid-wait, then lets the button
 * go or moves the clock. Pictures taken before and after show that nothing drawn stays behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/devices/MouseDriver.h"
#include "tests/core/CoreFixture.h"
#include "ui/DialogPanel.h"
#include "ui/Pointer.h"

namespace kota::test {
namespace {

class Pointer : public CoreTest {
 protected:
  Pointer() { tm.machine.display.GraphicsMode(); }

  // SetInstalled has to come before Reset, because the -1 that Reset returns for a mouse is what
  // sets mousePresent. The count then stands at 1 with a mouse and stays 0 without one.
  void Start(bool mouse) {
    tm.machine.mouse.SetInstalled(mouse);
    term.mousePresent = tm.machine.mouse.Reset() == -1;
    ShowPointer(term);
  }

  // A picture with every colour in it, so that inverting shows everywhere.
  void Paint() {
    // Point (15, 0) gets colour 15 and (1, 3) gets 1 + 1 = 2. No colour from 0 to 15 equals 15
    // minus itself, so each inverted pixel differs from its original.
    for (int y = 0; y < platform::ScreenHeight; ++y) {
      for (int x = 0; x < platform::ScreenWidth; ++x) display().Point(x, y, (x + y / 3) % 16);
    }
  }

  // The status the call stopped the machine with, or -1 when it returned.
  template <typename F>
  int StopStatus(F call) {
    return RunToHalt(call).value_or(-1);
  }
};

TEST_F(Pointer, UnbalancedHideOrShowStops) {
  Start(true);
  EXPECT_EQ(term.pointerCount, 1);
  EXPECT_TRUE(tm.machine.mouse.PointerShown());
  HidePointer(term);
  EXPECT_FALSE(tm.machine.mouse.PointerShown());
  EXPECT_EQ(StopStatus([&] { HidePointer(term); }), 3);

  // The count belongs to its Terminal, so a new one on the same machine starts afresh: its first
  // show is accepted and the second halts.
  Terminal other(tm.machine);
  other.mousePresent = true;
  ShowPointer(other);
  EXPECT_EQ(StopStatus([&] { ShowPointer(other); }), 3);

  // Without a mouse nothing is counted and nothing stops.
  Terminal none(tm.machine);
  none.mousePresent = false;
  EXPECT_EQ(StopStatus([&] {
              HidePointer(none);
              HidePointer(none);
              ShowPointer(none);
              ShowPointer(none);
              ShowPointer(none);
            }),
            -1);
  EXPECT_EQ(none.pointerCount, 0);
}

TEST_F(Pointer, ClickMarkerInvertsItsSquareUntilTheButtonsAreUp) {
  // The block is 9 by 9 with the press in its middle, moved back inside at the edges. A press at x
  // 639 would start at 635, but 631 + 8 = 639 is the last column; one at x 2 would start at -2 and
  // starts at 0.
  struct Case {
    int x, y;
    int cx, cy;  // the marked block's corner
  } cases[] = {
      {0, 0, 0, 0},         {639, 479, 631, 471}, {2, 300, 0, 296},
      {320, 240, 316, 236}, {-50, 9999, 0, 471},
  };
  Start(true);
  Paint();
  const std::vector<uint8_t> before = Snapshot();
  for (const Case& c : cases) {
    // The mouse itself is kept on the screen, while ClickMarker below gets the raw values, such as
    // -50 and 9999, and has to limit them.
    tm.Mouse(c.x < 0 ? 0 : c.x, c.y > 479 ? 479 : c.y, platform::LeftButton);
    int checks = 0;
    tm.onIdle = [&](TestMachine& m) {
      ++checks;
      for (int y = 0; y < platform::ScreenHeight; ++y) {
        for (int x = 0; x < platform::ScreenWidth; ++x) {
          const bool inside = x >= c.cx && x <= c.cx + 8 && y >= c.cy && y <= c.cy + 8;
          const int original = before[static_cast<size_t>(y) * 640 + x];
          if (Pixel(x, y) != (inside ? 15 - original : original)) {
            ADD_FAILURE() << "at " << x << "," << y << " for a press at " << c.x << "," << c.y;
            m.Mouse(0, 0, 0);
            return;
          }
        }
      }
      EXPECT_FALSE(m.machine.mouse.PointerShown());
      m.Mouse(c.x < 0 ? 0 : c.x, c.y > 479 ? 479 : c.y, 0);
    };
    ClickMarker(term, c.x, c.y);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(term.pointerCount, 1);
    EXPECT_TRUE(tm.machine.mouse.PointerShown());
  }
}

TEST_F(Pointer, PressMarkerTellsAReleaseFromAHold) {
  struct Case {
    double start;    // time of day when the press begins
    double release;  // seconds held
    Press result;
    double ended;  // seconds after the start when the marker went
  } cases[] = {
      {43200.0, 0.5, Press::Released, 0.5},
      {43200.0, 3.0, Press::Held, 1.0},
      // The release is found in the reading that would time out.
      {43200.0, 0.95, Press::Released, 1.0},
      {86399.5, 3.0, Press::Released, 3.0},  // across midnight only the release ends it
  };
  for (const Case& c : cases) {
    TestMachine t(c.start);
    Terminal pt(t.machine);
    t.machine.display.GraphicsMode();
    pt.mousePresent = t.machine.mouse.Reset() == -1;
    ShowPointer(pt);
    t.Mouse(100, 100, platform::RightButton);
    double held = 0;
    t.onIdle = [&](TestMachine& m) {
      EXPECT_EQ(m.machine.display.PointColour(100, 100), 15);  // the marker is there
      // Time moves a quarter second at each idle call. With a release due at 0.95 the button goes
      // up at the fourth call, when a full second has passed too, and the release wins.
      held += 0.25;
      m.Advance(0.25);
      if (held >= c.release) m.Mouse(100, 100, 0);
      if (held > 10) TestMachine::Halt(TestMachine::HungStatus);
    };
    EXPECT_EQ(PressMarker(pt, 100, 100), c.result) << c.start << " held " << c.release;
    EXPECT_NEAR(held, c.ended, 0.26) << c.start << " held " << c.release;
    EXPECT_EQ(t.machine.display.PointColour(100, 100), 0);
    EXPECT_EQ(pt.pointerCount, 1);
  }
}

TEST_F(Pointer, WithoutAMouseTheMarkersGoAtOnce) {
  Start(false);
  Paint();
  const std::vector<uint8_t> before = Snapshot();
  tm.machine.mouse.SetButtons(platform::LeftButton);  // nobody reads it without a driver
  // Either marker going idle would halt the machine, so both must return without waiting although
  // a button is down.
  tm.onIdle = [](TestMachine&) { TestMachine::Halt(TestMachine::HungStatus); };
  ClickMarker(term, 10, 10);
  EXPECT_EQ(PressMarker(term, 10, 10), Press::Released);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(term.pointerCount, 0);
}

TEST_F(Pointer, PanelsFrameTheMiddleAndLeaveTheScreenAsItWas) {
  Start(true);
  Paint();
  const std::vector<uint8_t> before = Snapshot();
  // Tall opens on the picture that closing Standard put back, so one snapshot serves for both.
  for (const PanelKind kind : {PanelKind::Standard, PanelKind::Tall}) {
    const PanelGeometry& g = PanelGeometryFor(kind);
    HidePointer(term);
    OpenDialogPanel(term, kind);
    EXPECT_EQ(Pixel(g.left, g.top), 7);
    EXPECT_EQ(Pixel(g.right, g.bottom), 7);
    EXPECT_EQ(Pixel(g.innerLeft - 1, g.innerTop - 1), 7);
    EXPECT_EQ(Pixel(g.innerLeft, g.innerTop), 0);
    EXPECT_EQ(Pixel(g.innerRight, g.innerBottom), 0);
    EXPECT_EQ(Pixel(g.right + 1, g.bottom + 1),
              before[static_cast<size_t>(g.bottom + 1) * 640 + static_cast<size_t>(g.right + 1)]);
    display().SetColour(12);
    display().Locate(PanelFirstRow, PanelFirstColumn);
    display().Print("drawn on the panel");
    CloseDialogPanel(term, kind);
    ShowPointer(term);
    EXPECT_EQ(Snapshot(), before);
  }
}

}  // namespace
}  // namespace kota::test
