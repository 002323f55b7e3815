/*
 * Checks the conversion between seconds since midnight and whole ticks, the clock that rounds its
 * readings with it, the two time sources, and the difference between two times of day. Clock tests
 * move a VirtualTimeSource by hand, so their expected readings are exact and need no real waiting.
 * RealTimeSource can be checked only for its range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/Bus.h"
#include "platform/devices/Clock.h"
#include "platform/devices/TimeSources.h"

namespace kota::platform {
namespace {

// The hook receives a raw pointer to this object, so the object must stay where it was built for
// as long as its bus can poll.
struct CountingBus {
  CountingBus() {
    bus.SetPollHook([](void* self) { ++static_cast<CountingBus*>(self)->polls; }, this);
  }
  Bus bus;
  int polls = 0;
};

TEST(TicksAt, QuantisesDownWithinTheDayAndWrapsAtMidnight) {
  // The day really holds about 1573042.68 ticks. The leftover part, some 0.037 s, has no number of
  // its own, so TicksAt must count it with tick 1573041.
  ASSERT_EQ(TicksPerDay, 1573042);  // floor(86400 * 1193182 / 65536)
  struct Case {
    double seconds;
    long ticks;
  } cases[] = {
      {0.0, 0},
      {TickSeconds * 0.999, 0},
      {TickSeconds, 1},  // a tick's own start is that tick
      {TickSeconds * 1000, 1000},
      {TickSeconds * 1000 - 1e-6, 999},
      {43200.0, 786521},
      {SecondsAtTick(TicksPerDay - 1), TicksPerDay - 1},
      {86399.999, TicksPerDay - 1},  // the partial tick belongs to the last one
      {86400.0, 0},
      {86400.0 + TickSeconds * 3, 3},
      {-TickSeconds * 0.5, TicksPerDay - 1},  // just before midnight, counted back
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TicksAt(c.seconds), c.ticks) << c.seconds;
  // A tick's start, once rounded to a double, must not fall back into the tick before it.
  for (long t : {0L, 1L, 12345L, TicksPerDay - 1}) EXPECT_EQ(TicksAt(SecondsAtTick(t)), t);
  EXPECT_EQ(SecondsAtTick(TicksPerDay), 0.0);
  EXPECT_EQ(SecondsAtTick(-1), SecondsAtTick(TicksPerDay - 1));
}

TEST(Clock, ReadsWholeTicksAboutEighteenTimesASecond) {
  CountingBus b;
  VirtualTimeSource time(1000.0);
  Clock clock(b.bus, time);
  double previous = clock.NowQuiet();
  int steps = 0;
  for (int ms = 0; ms < 1000; ++ms) {
    time.Advance(0.001);
    const double now = clock.NowQuiet();
    EXPECT_GE(now, previous);
    EXPECT_LE(now, time.SecondsSinceMidnight());
    // Rounding down may hold a reading back by less than one tick, never by a whole one.
    EXPECT_GT(now, time.SecondsSinceMidnight() - TickSeconds);
    if (now != previous) ++steps;
    previous = now;
  }
  // One second is about 18.2 ticks, so it crosses 18 or 19 tick starts depending on where in a
  // tick it begins.
  EXPECT_GE(steps, 18);
  EXPECT_LE(steps, 19);
}

TEST(Clock, NowIsAnInputPollAndNowQuietIsNot) {
  CountingBus b;
  VirtualTimeSource time;
  Clock clock(b.bus, time);
  EXPECT_EQ(clock.Now(), clock.NowQuiet());
  EXPECT_EQ(b.polls, 1);
  clock.NowQuiet();
  EXPECT_EQ(b.polls, 1);
}

TEST(Clock, StartsAgainAtZeroAfterMidnight) {
  CountingBus b;
  VirtualTimeSource time(86399.99);
  Clock clock(b.bus, time);
  const double beforeMidnight = clock.Now();
  EXPECT_LT(beforeMidnight, 86400.0);
  // 86399.99 lies in the day's partial tick, so the reading is the start of tick 1573041, about
  // 0.09 s before midnight: more than one tick but less than two.
  EXPECT_GT(beforeMidnight, 86400.0 - 2 * TickSeconds);
  time.Advance(0.02);
  // The source now stands at about 0.01 s, still inside tick 0.
  EXPECT_EQ(clock.Now(), 0.0);
  time.Advance(1.0);
  EXPECT_NEAR(clock.Now(), 1.0, TickSeconds);
  EXPECT_LT(clock.Now() - beforeMidnight, 0);  // what a wait across midnight sees
}

TEST(VirtualTimeSource, AdvancesForwardOnlyAndWrapsEachDay) {
  VirtualTimeSource time;
  EXPECT_EQ(time.SecondsSinceMidnight(), 43200.0);
  // Whole days drop out of the time of day but stay in Elapsed.
  time.Advance(3 * SecondsPerDay + 0.5);
  EXPECT_DOUBLE_EQ(time.SecondsSinceMidnight(), 43200.5);
  EXPECT_DOUBLE_EQ(time.Elapsed(), 3 * SecondsPerDay + 0.5);
  for (double bad :
       {-5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    time.Advance(bad);
    EXPECT_DOUBLE_EQ(time.SecondsSinceMidnight(), 43200.5);
  }
  // Unlike a negative Advance, which is ignored, a negative Set counts back from midnight.
  time.Set(-1.0);
  EXPECT_DOUBLE_EQ(time.SecondsSinceMidnight(), 86399.0);
  time.Set(86400.0);
  EXPECT_EQ(time.SecondsSinceMidnight(), 0.0);
  time.Set(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(time.SecondsSinceMidnight(), 0.0);
}

TEST(RealTimeSource, GivesATimeOfDay) {
  RealTimeSource time;
  for (int i = 0; i < 3; ++i) {
    const double t = time.SecondsSinceMidnight();
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, SecondsPerDay);
  }
}

// A now smaller than then means one midnight has passed: 86398 to 1 gives 1 - 86398 + 86400 = 3.
TEST(SecondsElapsed, CountsOnAcrossMidnight) {
  const struct {
    double then, now, elapsed;
  } cases[] = {{10.0, 15.5, 5.5},
               {7.0, 7.0, 0.0},
               {SecondsPerDay - 2.0, 1.0, 3.0},
               {0.5, 0.0, SecondsPerDay - 0.5}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(SecondsElapsed(c.then, c.now), c.elapsed) << c.then << " " << c.now;
}

}  // namespace
}  // namespace kota::platform
