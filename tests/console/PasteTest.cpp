// A paste's keys: the desktop's text as code page 437 keys with CR line ends, typed one at a
// time, each once the program has taken the last and every line has room.
#include "platform/console/Paste.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/FakeLine.h"
#include "tests/support/TestMachine.h"

namespace kota::platform {
namespace {

TEST(Paste, TheTextsKeysAndLines) {
  const struct {
    std::string text;
    std::string keys;
    int lines;
  } cases[] = {
      {"one line", "one line", 1},
      {"two\r\nlines\r\n", "two\rlines\r", 2},
      {"unix\nand\rold mac\n\n", "unix\rand\rold mac\r\r", 4},
      {"caf\xc3\xa9 \xe2\x82\xac \xe2\x98\xba", "caf\x82  \x01", 1},  // é, no euro, the smiley
      {"\ttab\x1b[1m\x7f", "\ttab[1m", 1},
      {"\xff\xfe broken", " broken", 1},  // no character of code page 437
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paste::KeysOf(c.text), c.keys) << c.text;
    EXPECT_EQ(Paste::LinesOf(Paste::KeysOf(c.text)), c.lines) << c.text;
  }
  EXPECT_EQ(Paste::KeysOf(std::string(Paste::KeyLimit + 10, 'x')).size(), Paste::KeyLimit);
}

TEST(Paste, ManyLinesWaitForTheAnswer) {
  Paste paste;
  ASSERT_TRUE(paste.Offer("one\rtwo\rthree"));
  EXPECT_EQ(paste.Question(), "Paste 3 lines? (Y/N)");
  EXPECT_FALSE(paste.Typing());
  paste.Answer(false);
  EXPECT_FALSE(paste.Typing());
  ASSERT_TRUE(paste.Offer("one\rtwo\r"));
  paste.Answer(true);
  EXPECT_TRUE(paste.Typing());
}

TEST(Paste, AKeyOnlyOnceTheLastIsTakenAndTheLineHasRoom) {
  test::TestMachine t;
  test::FakeLine line;
  t.machine.cpu.UartAt(1).Plug(&line);
  Paste paste;
  ASSERT_FALSE(paste.Offer("ab"));  // one line: typed without a question
  ASSERT_TRUE(paste.Feed(t.machine));
  EXPECT_FALSE(paste.Feed(t.machine));  // "a" is not taken yet
  ASSERT_TRUE(t.machine.keyboard.ReadKey());
  line.transmitReady = false;  // a host that reads slowly
  EXPECT_FALSE(paste.Feed(t.machine));
  line.transmitReady = true;
  EXPECT_TRUE(paste.Feed(t.machine));
  EXPECT_FALSE(paste.Typing());
  t.machine.cpu.UartAt(1).Plug(nullptr);
}

}  // namespace
}  // namespace kota::platform
