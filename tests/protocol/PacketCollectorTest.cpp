/*
 * Checks how host packets are cut out of the byte stream and given to their commands. A packet is
 * a start byte of 1, a code byte, a fixed part whose length in words comes from the command table,
 * and then anything up to the first 13. The table and the word decoding are tested alone first;
 * after that, bytes go down a simulated line and the result is read from the screen, from the
 * bytes still unread, or from output, which gathers what belonged to no packet.
 */
#include <algorithm>
#include <array>
#include <string>

#include "protocol/CommandDispatcher.h"
#include "protocol/InbandDownload.h"
#include "tests/protocol/ProtocolFixture.h"
#include "tests/support/Tables.h"

namespace kota::test {
namespace {

TEST(CommandTableTest, LoadsTheBuiltInRows) {
  TestMachine tm;
  Terminal term(tm.machine);
  LoadCommandTable(term);
  struct Row {
    int code;
    const char* name;
    int count;
  };
  const Row rows[] = {{1, "cls", 0},
                      {2, "color", 1},
                      {3, "ts", 0},
                      {4, "tr", 0},
                      {5, "xy", 2},
                      {6, "line", 6},
                      {7, "circle", 4},
                      {8, "paint", 4},
                      {9, "draw", 0},
                      {10, "palette", 2},
                      {11, "play", 0},
                      {12, "plot", 3},
                      {14, "icon", 9},
                      {15, "iconify", 0},
                      {16, "", 0},
                      {32, "sysinfo", 40},
                      {33, "newlistbox", 2},
                      {34, "addlistbox", 0},
                      {35, "selectlistbox", 0},
                      {36, "vhdr", 3},
                      {37, "vdata", 128}};
  // Marks the codes found in the rows, so the second loop can check that the remaining byte values
  // have no command.
  std::array<bool, 256> listed{};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const Command* command = FindCommand(static_cast<uint8_t>(row.code));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->code, row.code);
    EXPECT_EQ(command->name, row.name);
    EXPECT_EQ(command->count, row.count);
    EXPECT_EQ(term.commandTable.counts[row.code], row.count);
    listed[row.code] = true;
  }
  // Every other code has no command, and no fixed part: its packet ends at the first 13.
  for (int c = 0; c < 256; ++c) {
    if (listed[c]) continue;
    SCOPED_TRACE(c);
    EXPECT_EQ(FindCommand(static_cast<uint8_t>(c)), nullptr);
    // The lookup takes any byte, but counts is indexed only below CommandCodes, so larger codes
    // must not be used as an index.
    if (c < CommandCodes) {
      EXPECT_EQ(term.commandTable.counts[c], 0);
    }
  }
}

// Runs over all 256 byte values, so a code wrongly added to the set fails just as a missing one
// does.
TEST(DispatcherTest, OwnLayoutCodesAreExactlyTheTwelve) {
  const std::array<int, 12> own = {3, 4, 9, 11, 14, 15, 16, 32, 34, 35, 36, 37};
  for (int c = 0; c < 256; ++c) {
    const bool expected = std::find(own.begin(), own.end(), c) != own.end();
    EXPECT_EQ(IsOwnLayout(static_cast<uint8_t>(c)), expected) << c;
  }
}

TEST(DispatcherTest, DecodesWordsLowByteFirstAndRefusesMoreThan32) {
  WordList words;
  // The first byte is the code, so 8 bytes leave 7: three words and one odd byte. Words are
  // numbered from 1.
  ASSERT_TRUE(DecodeWordList(std::string("\x06") + Words({-5, 700, 0x1234}) + "\x7f", words));
  EXPECT_EQ(words.count, 3);  // the last odd byte is not used
  EXPECT_EQ(words[1], -5);
  EXPECT_EQ(words[2], 700);
  EXPECT_EQ(words[3], 0x1234);
  // A word past the count reads as 0 and not as something left over.
  EXPECT_EQ(words[4], 0);

  // 66 bytes are the code, 32 words and an odd byte, which does not count as a 33rd word.
  EXPECT_TRUE(DecodeWordList(std::string(1 + 2 * 32 + 1, '\x02'), words));
  EXPECT_EQ(words.count, 32);
  EXPECT_FALSE(DecodeWordList(std::string(1 + 2 * 33, '\x02'), words));
}

class CollectorTest : public ProtocolTest {};

TEST_F(CollectorTest, OneOneThirteenIsACompleteCls) {
  display().FilledBox(0, 0, 100, 100, 4);
  FillTo(term.iconSpots, 3);
  FillTo(term.textSpots, 2);
  // This command has no fixed part, so the 13 right after the code ends the packet and Z is
  // ordinary text.
  Receive("\x01\x01\x0dZ");
  EXPECT_EQ(Pixel(50, 50), 0);
  EXPECT_EQ(term.iconSpots.Count(), 0);
  EXPECT_EQ(term.textSpots.Count(), 0);
  EXPECT_EQ(output, "Z");
}

TEST_F(CollectorTest, ThirteenInsideTheFixedPartIsData) {
  // A vertical line at x = 13 from y = 13 to 269 in colour 13: four of its twelve argument
  // bytes are 13; the packet ends at the first 13 after them.
  Receive(Packet(code::Line, Words({13, 13, 13, 269, 13, 0})) + "after");
  // 269 is 0x010D, so its low byte is 13 as well. Had the packet ended at an early 13, the line
  // would be missing and argument bytes would show up in output.
  EXPECT_EQ(Pixel(13, 13), 13);
  EXPECT_EQ(Pixel(13, 200), 13);
  EXPECT_EQ(Pixel(14, 200), 0);
  EXPECT_EQ(output, "after");
}

TEST_F(CollectorTest, WordListLengthRules) {
  struct Case {
    const char* what;
    std::string extra;  // bytes after the colour word
    int colour;         // the screen colour afterwards
  };
  // With the colour word itself, 62 extra bytes make 1 + 31 = 32 words and 64 make 33, one too
  // many.
  const Case cases[] = {
      {"three extra bytes give an unused second word", "abc", 4},
      {"32 words in all", std::string(62, 'x'), 4},
      {"33 words: the packet is ignored", std::string(64, 'x'), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, so a packet that is ignored shows as 15.
    display().SetColour(15);
    Receive(Packet(code::Color, Word(4) + c.extra));
    EXPECT_EQ(display().Colour(), c.colour);
    EXPECT_EQ(output, "");
  }
}

TEST_F(CollectorTest, PacketsThatDispatchNothing) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Literals with a zero byte are given an explicit length, since the string would otherwise end
  // at that byte.
  const Case cases[] = {
      {"start byte then end byte", "\x01\x0d"},
      {"code 200 up to its first 13", std::string("\x01\xc8\x05\x00xyz\x0d", 8)},
      {"code 0", std::string("\x01\x00xy\x0d", 5)},
      {"code without a command", std::string("\x01\x14") + Words({1, 2}) + "\x0d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.clear();
    display().Locate(3, 3);
    Receive(c.bytes + "after");
    EXPECT_EQ(output, "after");
    EXPECT_EQ(display().CursorRow(), 3);
    EXPECT_EQ(display().CursorColumn(), 3);
  }
}

// The pauses fall inside the fixed part, between the code and its words, where the collector has
// to wait for more bytes.
TEST_F(CollectorTest, APauseOfASecondKeepsThePacket) {
  line.Send("\x01\x05");
  Later(1.0, Word(10));
  Later(1.0, Word(7) + "\x0d");
  Drain();
  EXPECT_EQ(display().CursorColumn(), 10);
  EXPECT_EQ(display().CursorRow(), 7);
  EXPECT_EQ(output, "");
}

TEST_F(CollectorTest, SilenceAbandonsThePacketAndLeavesTheRestToTheLoop) {
  struct Case {
    const char* what;
    double clockStart;
  };
  // 86399 is one second before midnight, so the clock starts again from 0 during the wait and the
  // elapsed time must allow for that.
  const Case cases[] = {{"at noon", 43200.0}, {"across midnight", 86399.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tm.time.Set(c.clockStart);
    waited = 0;
    output.clear();
    line.Send(std::string("\x01\x05") + Word(10));
    // Four seconds is longer than the collector waits, so these bytes arrive after the packet has
    // been given up.
    Later(4.0, Word(7) + "\x0d");
    Drain();
    EXPECT_EQ(display().CursorRow(), 1);
    EXPECT_EQ(display().CursorColumn(), 1);
    // The late bytes are no longer arguments: they reach the loop as ordinary input, the 13
    // included.
    EXPECT_EQ(output, Word(7) + "\x0d");
    // Abandoned after about three seconds, and never later than ten.
    EXPECT_LT(waited, 10.0);
  }
}

TEST_F(CollectorTest, AnOverlongPacketIsReadToItsEndAndDropped) {
  // The excess is still read up to the 13; stopping at the limit would spill the remaining x's
  // into output.
  Receive(Packet(code::Ts, std::string(PacketTextLimit + 10, 'x')) + "after");
  EXPECT_EQ(display().CursorColumn(), 1);
  EXPECT_EQ(Pixel(3, 8), 0);
  EXPECT_EQ(output, "after");

  // A packet of exactly the limit is kept.
  Receive(Packet(code::Ts, std::string(PacketTextLimit - 2, ' ') + "x"));
  // The code byte counts towards the limit: 1 + (limit - 2) spaces + 1 for the x.
  EXPECT_NE(display().CursorColumn(), 1);
}

TEST_F(CollectorTest, DownloadModeTakesOnlyTheDownloadCommands) {
  ScratchDirectory dir;
  // Any other code: the collector returns after it; the rest stays in the buffer.
  line.Send(std::string("\x05") + Words({10, 7}) + "\x0d");
  // The collector is called directly here, so the bytes sent begin with the code: the start byte
  // is taken before it runs.
  CollectPacket(term, CollectMode::Download);
  EXPECT_EQ(Unread(), Words({10, 7}) + "\x0d");
  EXPECT_EQ(display().CursorColumn(), 1);

  // 0x24 is 36, the vhdr code. This packet is read whole and opens a file, which is why the test
  // has a scratch directory.
  line.Send(std::string("\x24") + Long(3) + Word(4) + "F.BIN\x0d");
  CollectPacket(term, CollectMode::Download);
  EXPECT_EQ(term.download.size, 3);
  EXPECT_EQ(Unread(), "");
}

}  // namespace
}  // namespace kota::test
