// The bus's accounting of input polls, and its short form for groups of polls that run no hook.
#include "platform/base/Bus.h"

#include <gtest/gtest.h>

#include <string>

namespace kota::platform {
namespace {

struct CountingBus {
  explicit CountingBus(uint32_t interval) {
    bus.SetPollHook(&Count, this);
    bus.SetBusyPollInterval(interval);
  }
  static void Count(void* self) { ++static_cast<CountingBus*>(self)->hooks; }
  // A group of polls with activity before its first, as the terminal loop's look after bytes.
  void Group(uint32_t each) {
    bus.Activity();
    for (uint32_t i = 0; i < each; ++i) bus.Poll();
  }
  Bus bus;
  int hooks = 0;
};

// Groups passed in the short form leave the bus as the polls themselves do: the same quiet
// count, and the hook on the same later polls; and the short form never covers a poll that
// would run the hook.
TEST(Bus, PassedGroupsOfPollsLeaveTheAccountingAsThePollsDo) {
  const struct {
    uint32_t interval, each, pollsBefore;
  } cases[] = {{1, 2, 0}, {4, 2, 1}, {64, 2, 0}, {64, 2, 37}, {64, 1, 5}, {8, 1, 3}, {64, 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("interval " + std::to_string(c.interval) + ", groups of " +
                 std::to_string(c.each) + " after " + std::to_string(c.pollsBefore));
    CountingBus polled(c.interval), passed(c.interval);
    for (CountingBus* b : {&polled, &passed})
      for (uint32_t i = 0; i < c.pollsBefore; ++i) b->bus.Poll();
    int groups = 0;
    while (groups < 500) {
      const uint32_t free = passed.bus.BusyGroupsBeforeHook(c.each);
      if (free == 0) {
        passed.Group(c.each);
        polled.Group(c.each);
        ++groups;
      } else {
        const int hooksBefore = polled.hooks;
        for (uint32_t g = 0; g < free; ++g) {
          passed.bus.Activity();
          polled.Group(c.each);
        }
        passed.bus.PassBusyGroups(free, c.each);
        groups += static_cast<int>(free);
        ASSERT_EQ(polled.hooks, hooksBefore) << "a passed group would have run the hook";
      }
      ASSERT_EQ(passed.hooks, polled.hooks) << "after " << groups << " groups";
      ASSERT_EQ(passed.bus.QuietPollCount(), polled.bus.QuietPollCount());
    }
    if (c.interval > 1) {
      EXPECT_GT(polled.hooks, 0);
    }
    // Then quiet: the hook on every poll from the QuietPolls-th on, alike.
    for (int i = 0; i < 100; ++i) {
      polled.bus.Poll();
      passed.bus.Poll();
      ASSERT_EQ(passed.hooks, polled.hooks) << "quiet poll " << i;
    }
  }
}

TEST(Bus, NoGroupsPassWhileABoundaryHasSomethingToDeliver) {
  CountingBus b(64);
  EXPECT_EQ(b.bus.BusyGroupsBeforeHook(2), 31u);
  b.bus.RaiseAttention();
  EXPECT_EQ(b.bus.BusyGroupsBeforeHook(2), 0u);
  b.bus.ClearAttention();
  EXPECT_EQ(b.bus.BusyGroupsBeforeHook(0), 0u);
}

}  // namespace
}  // namespace kota::platform
