/*
 * Pushes keys into the keyboard's fixed-size queue and reads them back, checking order, loss when
 * full, and the form of extended keys. The fixture counts polls through a bus hook, while the bus
 * counts activity itself, so the tests can tell looking for a key from taking one.
 */
#include <gtest/gtest.h>

#include "platform/base/Bus.h"
#include "platform/devices/Keyboard.h"

namespace kota::platform {
namespace {

struct Fixture {
  Fixture() {
    bus.SetPollHook([](void* self) { ++static_cast<Fixture*>(self)->polls; }, this);
  }
  Bus bus;
  Keyboard keyboard{bus};
  int polls = 0;
};

TEST(Keyboard, DeliversKeysInOrderAcrossTheRingAndDropsWhenFull) {
  Fixture f;
  uint8_t next = 1;
  uint8_t expected = 1;
  for (size_t i = 0; i < Keyboard::Capacity; ++i) ASSERT_TRUE(f.keyboard.Push(Key::Char(next++)));
  EXPECT_FALSE(f.keyboard.Push(Key::Char(200)));  // the 33rd key is lost
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.keyboard.ReadKey(), Key::Char(expected++));
  // Ten reads freed ten places, so these keys run past the end of the storage and reuse its start;
  // order must survive that.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.keyboard.Push(Key::Char(next++)));
  EXPECT_FALSE(f.keyboard.Push(Key::Char(200)));
  while (auto key = f.keyboard.ReadKey()) EXPECT_EQ(*key, Key::Char(expected++));
  EXPECT_EQ(expected, next);
  EXPECT_TRUE(f.keyboard.Empty());
}

TEST(Keyboard, ExtendedKeysAreAZeroCharacterAndTheirScanCode) {
  Fixture f;
  f.keyboard.Push(Key::Scan(scan::F1));
  // 255 is the highest character code and must still not pass for an extended key.
  f.keyboard.Push(Key::Char(255));
  const auto f1 = f.keyboard.ReadKey();
  ASSERT_TRUE(f1);
  EXPECT_TRUE(f1->Extended());
  EXPECT_EQ(f1->character, 0);
  EXPECT_EQ(f1->scan, 59);
  const auto c = f.keyboard.ReadKey();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->Extended());
  EXPECT_EQ(c->character, 255);
}

TEST(Keyboard, ReadsArePollsAndOnlyATakenKeyIsActivity) {
  Fixture f;
  EXPECT_FALSE(f.keyboard.ReadKey());
  EXPECT_FALSE(f.keyboard.KeyWaiting());
  EXPECT_EQ(f.polls, 2);
  EXPECT_EQ(f.bus.ActivityCount(), 0u);

  f.keyboard.Push(Key::Char('a'));
  EXPECT_TRUE(f.keyboard.KeyWaiting());
  EXPECT_TRUE(f.keyboard.KeyWaiting());  // looking does not take it
  EXPECT_EQ(f.bus.ActivityCount(), 0u);
  EXPECT_EQ(f.keyboard.ReadKey(), Key::Char('a'));
  EXPECT_EQ(f.bus.ActivityCount(), 1u);
  // Two polls came from the empty queue, two from KeyWaiting and one from ReadKey; Push adds none.
  EXPECT_EQ(f.polls, 5);

  f.keyboard.Push(Key::Char('b'));
  f.keyboard.Clear();
  EXPECT_FALSE(f.keyboard.KeyWaiting());
}

}  // namespace
}  // namespace kota::platform
