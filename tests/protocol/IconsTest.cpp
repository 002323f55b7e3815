#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/IconRecord.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/Icons.h"
#include "tests/protocol/ProtocolFixture.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/Tables.h"

namespace kota::test {
namespace {

using Record = std::array<uint8_t, icon::RecordBytes>;

// A 48x48 icon: a frame of `colour` around a black interior with one pixel of `colour` in the
// middle, so both black and coloured pixels can be checked.
Record FramedIcon(std::string_view name, uint8_t colour, int width = icon::Side,
                  int height = icon::Side) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      if (frame || (x == 24 && y == 24)) pixels[static_cast<size_t>(y * width + x)] = colour;
    }
  }
  Record r{};
  EXPECT_TRUE(icon::EncodeRecord(name, width, height, pixels, r));
  return r;
}

void WriteLibrary(const std::vector<Record>& records, std::string_view tail = {}) {
  std::ofstream out(IconLibraryFileName, std::ios::binary);
  for (const Record& r : records) out.write(reinterpret_cast<const char*>(r.data()), r.size());
  out.write(tail.data(), static_cast<long>(tail.size()));
}

std::string IconPacket(std::string_view name, int x, int y, int mode,
                       std::string_view keyAndLabel = {}) {
  std::string field(name);
  field.resize(icon::NameLength, ' ');
  return Packet(code::Icon, field + Words({x, y, mode}) + std::string(keyAndLabel));
}

TEST(IconRecordTest, EncodesPlanesAndDecodesThemBack) {
  // Every colour, at widths that do and do not fill whole bytes.
  for (int width : {48, 13, 1}) {
    const int height = 7;
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) % 16);
    Record r{};
    ASSERT_TRUE(icon::EncodeRecord("ABC", width, height, pixels, r));
    EXPECT_EQ(icon::RecordName(r), "ABC");
    const icon::ImageSize size = icon::ImageBlockSize(icon::RecordImage(r));
    EXPECT_EQ(size.width, width);
    EXPECT_EQ(size.height, height);
    EXPECT_EQ(size.rows, height);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      icon::DecodeImageRow(icon::RecordImage(r), y, row);
      EXPECT_TRUE(std::equal(row.begin(), row.end(), pixels.begin() + y * width)) << width;
    }
  }
  // The planes in the block: leftmost pixel in the top bit, plane 0 first.
  std::vector<uint8_t> one(48 * 48, 0);
  one[0] = 5;  // planes 0 and 2
  Record r{};
  ASSERT_TRUE(icon::EncodeRecord("X", 48, 48, one, r));
  EXPECT_EQ(r[12 + 4 + 0], 0x80);
  EXPECT_EQ(r[12 + 4 + 6], 0x00);
  EXPECT_EQ(r[12 + 4 + 12], 0x80);
  EXPECT_EQ(r[12 + 0], 48);
  EXPECT_EQ(r[12 + 2], 48);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 12), "X           ");
  // What does not fit is refused.
  EXPECT_FALSE(icon::EncodeRecord("BIG", 64, 48, std::vector<uint8_t>(64 * 48), r));
  EXPECT_FALSE(icon::EncodeRecord("THIRTEENCHARS", 48, 48, one, r));
  EXPECT_FALSE(icon::EncodeRecord("", 48, 48, one, r));
}

TEST(IconRecordTest, ADamagedBlockYieldsOnlyTheRowsItHolds) {
  Record r{};
  r[12] = 0xFF;  // width 65535: not one row fits
  r[13] = 0xFF;
  r[14] = 48;
  EXPECT_EQ(icon::ImageBlockSize(icon::RecordImage(r)).rows, 0);
  r[12] = 48;  // 48 wide, 1000 high: 62 rows of 24 bytes fit
  r[13] = 0;
  r[14] = 0xE8;
  r[15] = 0x03;
  EXPECT_EQ(icon::ImageBlockSize(icon::RecordImage(r)).rows, 62);
}

TEST(IconLabelTest, RowAndColumnRule) {
  struct Case {
    int x, y, length, row, column;
  };
  const Case cases[] = {
      {100, 0, 4, 4, 14},  // m = 0
      {0, 10, 1, 6, 3},    // m = 10
      {0, 8, 1, 5, 3},     // m = 8, F = 4 even
      {0, 24, 1, 7, 3},    // m = 8, F = 5 odd
      {0, 7, 1, 5, 3},     // m = 7
      {0, 6, 1, 4, 3},     // m = 6
      {0, 0, 40, 4, 1},    // a long label starts at column 1
      {592, 432, 1, 31, 77},
  };
  for (const Case& c : cases) {
    const LabelCell cell = IconLabelCell(c.x, c.y, c.length);
    EXPECT_EQ(cell.row, c.row) << c.x << "," << c.y << "," << c.length;
    EXPECT_EQ(cell.column, c.column) << c.x << "," << c.y << "," << c.length;
  }
}

class IconsTest : public ProtocolTest {
 protected:
  ScratchDirectory dir;
};

TEST_F(IconsTest, LowerCaseNameFindsTheUpperCaseRecordAndTheKeyIsUpperCased) {
  WriteLibrary({FramedIcon("lower", 2), FramedIcon("HOUSE", 4)});
  Receive(IconPacket("house", 100, 200, 0, "y"));
  EXPECT_EQ(Pixel(100, 200), 4);
  EXPECT_EQ(Pixel(147, 247), 4);
  EXPECT_EQ(Pixel(101, 201), 0);
  EXPECT_EQ(Pixel(124, 224), 4);
  ASSERT_EQ(term.iconSpots.Count(), 1);
  EXPECT_EQ(term.iconSpots[1].key, 'Y');
  EXPECT_EQ(term.iconSpots[1].x, 100);
  EXPECT_EQ(term.iconSpots[1].y, 200);
  EXPECT_EQ(term.iconCache.Count(), 1);
  EXPECT_EQ(term.iconCache[1].Name(), "HOUSE");

  // A record whose name field holds lower case is never found: the blue box stands in.
  Receive(IconPacket("LOWER", 300, 200, 0, "k"));
  EXPECT_EQ(Pixel(300, 200), MissingIconColour);
  EXPECT_EQ(Pixel(347, 247), MissingIconColour);
  EXPECT_EQ(term.iconSpots.Count(), 1);
  EXPECT_EQ(term.iconCache.Count(), 1);
  EXPECT_EQ(term.pointerCount, 1);
}

TEST_F(IconsTest, LabelIsPrintedInLightBlueAndTheColourAndCursorComeBack) {
  WriteLibrary({FramedIcon("MAIL", 4)});
  term.emulator.textColour = 7;
  Receive(Packet(code::Color, Word(4)));
  display().Locate(20, 30);
  Receive(IconPacket("mail", 100, 0, 0, "MBox!"));
  EXPECT_TRUE(TextAt(4, 14, "Box!", IconLabelColour));
  EXPECT_EQ(display().Colour(), 7);
  EXPECT_EQ(display().CursorRow(), 20);
  EXPECT_EQ(display().CursorColumn(), 30);

  // Below the last text row the label is left out; the icon is drawn.
  Receive(IconPacket("mail", 0, 432, 0, "Mlow"));
  EXPECT_EQ(Pixel(0, 432), 4);
  EXPECT_EQ(display().CursorRow(), 20);
  EXPECT_EQ(Pixel(0, 479), 4);  // the frame's bottom row, no label over it
}

TEST_F(IconsTest, PositionLimitsAndModes) {
  WriteLibrary({FramedIcon("DOT", 4)});
  // Past the limits: nothing drawn, no spot, but cached.
  Receive(IconPacket("DOT", 593, 0, 0, "A"));
  Receive(IconPacket("DOT", 0, 433, 0, "A"));
  Receive(IconPacket("DOT", -1, 0, 0, "A"));
  EXPECT_EQ(Pixel(593, 0), 0);
  EXPECT_EQ(Pixel(0, 433), 0);
  EXPECT_EQ(term.iconSpots.Count(), 0);
  EXPECT_EQ(term.iconCache.Count(), 1);

  // At the limits, and OR over a coloured background: black icon pixels keep it.
  display().FilledBox(592, 432, 639, 479, 2);
  Receive(IconPacket("DOT", 592, 432, 1));
  EXPECT_EQ(Pixel(592, 432), 2 | 4);
  EXPECT_EQ(Pixel(600, 440), 2);
  EXPECT_EQ(Pixel(616, 456), 2 | 4);
  // Mode 0 replaces.
  display().FilledBox(0, 0, 47, 47, 2);
  Receive(IconPacket("DOT", 0, 0, 0));
  EXPECT_EQ(Pixel(0, 0), 4);
  EXPECT_EQ(Pixel(8, 8), 0);
  EXPECT_EQ(term.iconSpots.Count(), 0);  // no key, no spot
}

TEST_F(IconsTest, UnknownNameDrawsTheBlueBoxAsFarAsItLiesOnTheScreen) {
  WriteLibrary({FramedIcon("DOT", 4)});
  Receive(IconPacket("NOSUCH", 620, 100, 0, "Klabel"));
  EXPECT_EQ(Pixel(620, 100), MissingIconColour);
  EXPECT_EQ(Pixel(639, 100), MissingIconColour);
  EXPECT_EQ(Pixel(620, 147), MissingIconColour);
  EXPECT_EQ(Pixel(630, 120), 0);
  EXPECT_EQ(term.iconSpots.Count(), 0);
  EXPECT_EQ(term.iconCache.Count(), 0);
  // Without a library every name is unknown.
  std::filesystem::remove(IconLibraryFileName);
  Receive(IconPacket("DOT", 0, 0, 0));
  EXPECT_EQ(Pixel(0, 0), MissingIconColour);
  EXPECT_EQ(Pixel(8, 8), 0);
}

TEST_F(IconsTest, ALibraryThatIsNoFileHasNoIcons) {
  // A named pipe would otherwise hold the terminal at the host's first icon.
  ForEachNotAFile({IconLibraryFileName}, [this] {
    Receive(IconPacket("DOT", 0, 0, 0, "Klabel"));
    EXPECT_EQ(Pixel(0, 0), MissingIconColour);
    EXPECT_EQ(Pixel(8, 8), 0);
    EXPECT_EQ(term.iconCache.Count(), 0);
  });
}

TEST_F(IconsTest, TheFortyFirstNameReplacesSlotForty) {
  std::vector<Record> records;
  for (int i = 1; i <= 41; ++i) records.push_back(FramedIcon("I" + std::to_string(i), 4));
  WriteLibrary(records);
  for (int i = 1; i <= 41; ++i) Receive(IconPacket("I" + std::to_string(i), 0, 0, 0));
  EXPECT_EQ(term.iconCache.Count(), IconCacheCapacity);
  EXPECT_EQ(term.iconCache[39].Name(), "I39");
  EXPECT_EQ(term.iconCache[40].Name(), "I41");
  EXPECT_EQ(FindCachedIcon(term.iconCache, "I40"), 0);

  // I40 has to come from the file again: without it, the box.
  WriteLibrary({});
  Receive(IconPacket("I41", 100, 100, 0));
  EXPECT_EQ(Pixel(124, 124), 4);
  Receive(IconPacket("I40", 200, 100, 0));
  EXPECT_EQ(Pixel(224, 124), 0);
  EXPECT_EQ(Pixel(200, 100), MissingIconColour);
}

TEST_F(IconsTest, TheHundredAndFirstClickableIconIsDrawnButNotClickable) {
  WriteLibrary({FramedIcon("DOT", 4)});
  FillTo(term.iconSpots, IconSpotCapacity - 1);
  Receive(IconPacket("DOT", 0, 0, 0, "a"));
  EXPECT_EQ(term.iconSpots.Count(), IconSpotCapacity);
  EXPECT_EQ(term.iconSpots[IconSpotCapacity].key, 'A');
  Receive(IconPacket("DOT", 100, 0, 0, "b"));
  EXPECT_EQ(Pixel(100, 0), 4);
  EXPECT_EQ(term.iconSpots.Count(), IconSpotCapacity);
  EXPECT_EQ(term.iconSpots[IconSpotCapacity].key, 'A');
}

TEST_F(IconsTest, IconifyForgetsTheSpotsAndLeavesTheScreen) {
  WriteLibrary({FramedIcon("DOT", 4)});
  Receive(IconPacket("DOT", 0, 0, 0, "a"));
  FillTo(term.textSpots, 3);
  Receive(Packet(code::Iconify));
  EXPECT_EQ(term.iconSpots.Count(), 0);
  EXPECT_EQ(term.textSpots.Count(), 0);
  EXPECT_EQ(Pixel(0, 0), 4);
}

TEST_F(IconsTest, ShortPacketsAndOddLibrariesAreHarmless) {
  // 18 bytes: ignored.
  WriteLibrary({FramedIcon("DOT", 4)});
  Receive(Packet(code::Icon, "DOT         " + Words({0, 0}) + "\x00"));
  EXPECT_EQ(term.iconCache.Count(), 0);
  EXPECT_EQ(Pixel(0, 0), 0);

  // A larger block is clipped at the screen's edges; a short piece at the file's end is no
  // record; a damaged block draws nothing but keeps its label and spot.
  Record wide = FramedIcon("WIDE", 3, 200, 7);
  Record damaged = FramedIcon("BAD", 5);
  damaged[12] = 0xFF;
  damaged[13] = 0xFF;
  WriteLibrary({wide, damaged}, "TAIL        \x30\x00");
  Receive(IconPacket("WIDE", 592, 0, 0));
  EXPECT_EQ(Pixel(639, 0), 3);
  EXPECT_EQ(Pixel(592, 6), 3);
  Receive(IconPacket("TAIL", 0, 100, 0));
  EXPECT_EQ(Pixel(0, 100), MissingIconColour);
  Receive(IconPacket("BAD", 200, 200, 0, "Zbad"));
  EXPECT_EQ(Pixel(200, 200), 0);
  EXPECT_EQ(term.iconSpots.Count(), 1);
}

}  // namespace
}  // namespace kota::test
