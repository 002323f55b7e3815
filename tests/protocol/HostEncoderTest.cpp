// The host's packet encoder against the command layouts written out byte for byte, so a fault
// in the encoder cannot hide behind the same fault in the terminal's decoder.
#include "protocol/HostEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kota::host {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) {
  return {s.begin(), s.end()};
}

// Start, code, then the fields as the layouts list them, then the end byte.
Bytes Framed(uint8_t code, Bytes fields) {
  Bytes out{1, code};
  for (const uint8_t b : fields) out.push_back(b);
  out.push_back(13);
  return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
  for (const uint8_t byte : b) a.push_back(byte);
  return a;
}

struct Case {
  const char* what;
  std::string encoded;
  Bytes expected;
};

TEST(HostEncoder, EveryCommandMatchesItsLayout) {
  const std::vector<Case> cases = {
      {"cls", Cls(), {1, 1, 13}},
      {"color 4", Color(4), Framed(2, {4, 0})},
      {"ts", Ts("Hi\xB0"), Framed(3, {'H', 'i', 0xB0})},
      {"xy column 80 row 24", Xy(80, 24), Framed(5, {80, 0, 24, 0})},
      {"line with a negative y", Line(700, -5, 10, 479, 14),
       Framed(6, {0xBC, 0x02, 0xFB, 0xFF, 10, 0, 0xDF, 0x01, 14, 0, 0, 0})},
      {"box", Line(1, 2, 3, 4, 5, true), Framed(6, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 1, 0})},
      {"circle", Circle(320, 240, 50, 15), Framed(7, {0x40, 0x01, 0xF0, 0, 50, 0, 15, 0})},
      {"paint", Paint(13, 256, 2, 15), Framed(8, {13, 0, 0, 1, 2, 0, 15, 0})},
      {"draw", Draw("C4U10"), Framed(9, B("C4U10"))},
      {"palette: red low, green high", Palette(1, 63, 32), Framed(10, {1, 0, 63, 32})},
      {"play", Play("T120O3CDE"), Framed(11, B("T120O3CDE"))},
      {"plot", Plot(639, 479, 12), Framed(12, {0x7F, 0x02, 0xDF, 0x01, 12, 0})},
      {"icon with key and label", Icon("mail", 100, 8, 1, 'M', "Mail"),
       Framed(14, Cat(B("mail        "), {100, 0, 8, 0, 1, 0, 'M', 'M', 'a', 'i', 'l'}))},
      {"icon without key", Icon("A_VERY_LONG_NAME", 0, 0, 0),
       Framed(14, Cat(B("A_VERY_LONG_"), {0, 0, 0, 0, 0, 0}))},
      {"iconify", Iconify(), {1, 15, 13}},
      {"yes/no", YesNo('Y', "Go on?"), Framed(16, B("YGo on?"))},
      {"newlistbox", NewListBox(50, 0x4001, "Pick"),
       Framed(33, Cat({50, 0, 0x01, 0x40}, B("Pick")))},
      {"addlistbox", AddListBox("Red"), Framed(34, B("Red"))},
      {"selectlistbox", SelectListBox(), {1, 35, 13}},
      {"vhdr", Vhdr(1000, 256, "DEMO.TXT"),
       Framed(36, Cat({0xE8, 0x03, 0, 0, 0, 1}, B("DEMO.TXT")))},
      {"vdata padded to its block", Vdata("\x0d\x01", 4), Framed(37, {13, 1, 0, 0})},
      {"colour code", ColourCode(36), {3, 36}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(B(c.encoded), c.expected) << c.what;
  }
}

TEST(HostEncoder, SysinfoPutsTwentyLongsThenTwoFortyPlaceLines) {
  std::array<int32_t, StatsCounters> counters{};
  for (int k = 0; k < StatsCounters; ++k) counters[static_cast<size_t>(k)] = k + 1;
  counters[0] = 0x01020304;
  counters[19] = -2;
  const Bytes packet = B(Sysinfo(counters, "Welcome", "second"));
  // Start, code, 80 counter bytes, 40 + 6 text bytes, end.
  ASSERT_EQ(packet.size(), 2u + 80 + 40 + 6 + 1);
  EXPECT_EQ(packet[1], 32);
  EXPECT_EQ(Bytes(packet.begin() + 2, packet.begin() + 6), Bytes({4, 3, 2, 1}));
  EXPECT_EQ(Bytes(packet.begin() + 6, packet.begin() + 10), Bytes({2, 0, 0, 0}));
  EXPECT_EQ(Bytes(packet.begin() + 78, packet.begin() + 82), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  // Text position 82 of the packet text is byte 83 on the line (after the start byte).
  EXPECT_EQ(std::string(packet.begin() + 82, packet.begin() + 122),
            "Welcome" + std::string(33, ' '));
  EXPECT_EQ(std::string(packet.begin() + 122, packet.end() - 1), "second");
  EXPECT_EQ(packet.back(), 13);
}

TEST(HostEncoder, FreeTextsNeverCarryTheEndByte) {
  // A 13 in a text would end the packet early and print the rest as ordinary output.
  EXPECT_EQ(B(Ts("a\rb")), Framed(3, B("ab")));
  EXPECT_EQ(B(AddListBox("\r")), Bytes({1, 34, 13}));
  EXPECT_EQ(B(Icon("X", 1, 2, 0, 'K', "l\ra")),
            Framed(14, Cat(B("X           "), {1, 0, 2, 0, 0, 0, 'K', 'l', 'a'})));
  // A key of 13 would end the packet where the key stands: the icon is placed without one.
  EXPECT_EQ(B(Icon("X", 1, 2, 0, 13, "lost")),
            Framed(14, Cat(B("X           "), {1, 0, 2, 0, 0, 0})));
  // The fixed part of a block may hold any value, 13 included.
  EXPECT_EQ(B(Vdata("\r\r", 2)), Framed(37, {13, 13}));
}

}  // namespace
}  // namespace kota::host
