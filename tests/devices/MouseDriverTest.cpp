#include <gtest/gtest.h>

#include <string>

#include "platform/base/Bus.h"
#include "platform/devices/MouseDriver.h"

namespace kota::platform {
namespace {

// The graphics screen the driver serves.
constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;

struct Fixture {
  Fixture() {
    bus.SetPollHook([](void* self) { ++static_cast<Fixture*>(self)->polls; }, this);
  }
  Bus bus;
  MouseDriver mouse{bus, ScreenWidth, ScreenHeight};
  int polls = 0;
};

TEST(MouseDriver, ResetAnswersByInstallationAndLeavesThePointerHidden) {
  Fixture f;
  EXPECT_EQ(f.mouse.Reset(), -1);
  EXPECT_EQ(f.mouse.Level(), -1);
  EXPECT_FALSE(f.mouse.PointerShown());
  f.mouse.Show();
  EXPECT_TRUE(f.mouse.PointerShown());
  EXPECT_EQ(f.mouse.Reset(), -1);  // a second reset hides it again
  EXPECT_FALSE(f.mouse.PointerShown());

  Fixture none;
  none.mouse.SetInstalled(false);
  EXPECT_EQ(none.mouse.Reset(), 0);
  none.mouse.Show();
  EXPECT_FALSE(none.mouse.PointerShown());
}

TEST(MouseDriver, ShowAndHideNestAndShowStopsAtZero) {
  // Each step: '+' show, '-' hide; then the level expected after it.
  struct Case {
    std::string steps;
    int level;
  } cases[] = {
      {"", -1},  {"+", 0},    {"++", 0},      {"+-", -1},
      {"-", -2}, {"--+", -2}, {"---++++", 0}, {"+++-", -1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.mouse.Reset();
    for (char step : c.steps) step == '+' ? f.mouse.Show() : f.mouse.Hide();
    EXPECT_EQ(f.mouse.Level(), c.level) << c.steps;
    EXPECT_EQ(f.mouse.PointerShown(), c.level == 0) << c.steps;
  }
}

TEST(MouseDriver, RangesAreOrderedKeptOnTheScreenAndHoldThePointer) {
  Fixture f;
  f.mouse.Reset();
  f.mouse.SetPosition(0, 0);
  EXPECT_EQ(f.mouse.Read().x, 0);

  f.mouse.SetHorizontalRange(600, 100);  // reversed: swapped
  f.mouse.SetVerticalRange(50, 400);
  MouseState s = f.mouse.Read();
  EXPECT_EQ(s.x, 100);  // moved into the new range
  EXPECT_EQ(s.y, 50);

  f.mouse.MoveTo(700, 479);
  s = f.mouse.Read();
  EXPECT_EQ(s.x, 600);
  EXPECT_EQ(s.y, 400);
  f.mouse.SetPosition(-10, 200);
  s = f.mouse.Read();
  EXPECT_EQ(s.x, 100);
  EXPECT_EQ(s.y, 200);

  f.mouse.SetHorizontalRange(-100, 5000);  // beyond the screen: limited to it
  f.mouse.MoveTo(5000, 200);
  EXPECT_EQ(f.mouse.Read().x, ScreenWidth - 1);
  f.mouse.MoveTo(-5, 200);
  EXPECT_EQ(f.mouse.Read().x, 0);
}

TEST(MouseDriver, ReadIsAPollAndATakenChangeIsActivity) {
  Fixture f;
  f.mouse.Reset();
  f.mouse.SetButtons(LeftButton | 0x80);  // bits beyond the three buttons do not exist
  f.mouse.MoveTo(10, 20);
  EXPECT_TRUE(f.mouse.ChangePending());
  const uint64_t before = f.bus.ActivityCount();
  const MouseState s = f.mouse.Read();
  EXPECT_EQ(s.buttons, LeftButton);
  EXPECT_EQ(s.x, 10);
  EXPECT_EQ(s.y, 20);
  EXPECT_FALSE(f.mouse.ChangePending());
  EXPECT_EQ(f.bus.ActivityCount(), before + 1);
  f.mouse.Read();
  f.mouse.MoveTo(10, 20);  // no change
  f.mouse.SetButtons(LeftButton);
  EXPECT_FALSE(f.mouse.ChangePending());
  f.mouse.Read();
  EXPECT_EQ(f.bus.ActivityCount(), before + 1);
  EXPECT_EQ(f.polls, 3);
}

// A press and its release that both come before the program reads the mouse (a touchpad's tap,
// one batch of window events) still count as one reading with the button down.
TEST(MouseDriver, AQuickClickIsSeenOnceByTheNextRead) {
  Fixture f;
  f.mouse.Reset();
  f.mouse.SetButtons(LeftButton);
  f.mouse.SetButtons(0);
  f.mouse.SetButtons(RightButton);
  EXPECT_EQ(f.mouse.Read().buttons, LeftButton | RightButton);
  EXPECT_EQ(f.mouse.Read().buttons, RightButton);
  f.mouse.SetButtons(0);
  EXPECT_EQ(f.mouse.Read().buttons, 0);
  EXPECT_EQ(f.mouse.Read().buttons, 0);
}

TEST(MouseDriver, WithoutADriverReadsGiveNoButtonAndNothingWaits) {
  Fixture f;
  f.mouse.SetInstalled(false);
  f.mouse.Reset();
  f.mouse.SetButtons(LeftButton | RightButton);
  f.mouse.MoveTo(30, 40);
  EXPECT_FALSE(f.mouse.ChangePending());
  const MouseState s = f.mouse.Read();
  EXPECT_EQ(s.buttons, 0);
  EXPECT_EQ(f.polls, 1);
  f.mouse.SetPosition(100, 100);  // no driver answers
  EXPECT_EQ(f.mouse.Read().x, s.x);
}

}  // namespace
}  // namespace kota::platform
