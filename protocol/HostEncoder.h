#pragma once
// The host's side of the command packets: the bytes a host system sends to make the terminal
// draw, place icons, ask and send files. Shared by the demo host and the tests, so both speak
// exactly what the terminal's collector and dispatcher take apart.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/HostBytes.h"
#include "protocol/CommandTable.h"

namespace kota::host {

// Fields of host command packets as they travel on the line: words and longs signed, low byte
// first; texts raw bytes.

// Takes -32768..65535, so both signed values and unsigned bit patterns read naturally.
inline std::string Word(int32_t value) {
  const auto bits = static_cast<uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}
inline std::string Long(int64_t value) {
  const auto bits = static_cast<uint32_t>(value);
  std::string s;
  for (int shift = 0; shift < 32; shift += 8) s += static_cast<char>((bits >> shift) & 0xFF);
  return s;
}
inline std::string Words(std::initializer_list<int32_t> values) {
  std::string s;
  for (const int32_t v : values) s += Word(v);
  return s;
}

inline constexpr uint8_t PacketStart = PacketStartByte;
inline constexpr uint8_t PacketEnd = PacketEndByte;

// Bytes of the host's ordinary output that the terminal treats specially: the next byte is a
// colour code; the next word or number is clickable; the terminal answers with its login reply,
// which starts with LoginReplyStart.
inline constexpr uint8_t ColourPrefix = ColourCodeByte;
inline constexpr uint8_t HotTextMark = HotTextByte;
inline constexpr uint8_t LoginRequest = LoginRequestByte;
inline constexpr uint8_t LoginReplyStart = LoginReplyByte;

// Start byte, the code, the rest of the packet text, end byte.
inline std::string Packet(uint8_t code, std::string_view rest = {}) {
  std::string s;
  s += static_cast<char>(PacketStart);
  s += static_cast<char>(code);
  s += rest;
  s += static_cast<char>(PacketEnd);
  return s;
}

// The same, field by field:
//   HostPacket(7).Word(320).Word(240).Word(50).Word(15).Bytes()
class HostPacket {
 public:
  static constexpr uint8_t Start = PacketStart;
  static constexpr uint8_t End = PacketEnd;

  explicit HostPacket(uint8_t code) : code_(code) {}

  HostPacket& Byte(uint8_t value) {
    rest_ += static_cast<char>(value);
    return *this;
  }
  HostPacket& Word(int32_t value) {
    rest_ += host::Word(value);
    return *this;
  }
  HostPacket& Long(int64_t value) {
    rest_ += host::Long(value);
    return *this;
  }
  HostPacket& Text(std::string_view text) {
    rest_ += text;
    return *this;
  }
  // The whole packet, end byte included.
  std::string String() const { return Packet(code_, rest_); }
  std::vector<uint8_t> Bytes() const {
    const std::string s = String();
    return std::vector<uint8_t>(s.begin(), s.end());
  }

 private:
  uint8_t code_;
  std::string rest_;
};

// A text for the free part of a packet, which ends at the first byte 13: those bytes are left
// out, so a text can never cut its packet short and spill the rest onto the screen.
inline std::string FreeText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    if (static_cast<uint8_t>(c) != PacketEnd) s += c;
  }
  return s;
}

// The commands, one builder each. Texts go through FreeText. Each builder is checked against
// the table of commands when it is compiled: a word-list builder sends exactly the words of its
// command's fixed part, and an own-layout builder's fixed fields fill that part to the byte.

// The field sizes are the terminal's own (IconNameLength, StatsCounters, StatsLineLength).
inline constexpr int IconReplaces = 0;  // icon mode: replaces the screen; any other value ORs
inline constexpr int IconCombines = 1;
inline constexpr int WordBytes = 2;
inline constexpr int LongBytes = 4;

// The fixed part of word-list command C: its words, as many as the table gives it.
template <uint8_t C, typename... W>
std::string FixedWords(W... words) {
  static_assert(HasCommand(C) && !IsOwnLayout(C), "a word-list command");
  static_assert(sizeof...(W) == ArgumentCount(C), "the words of the command's fixed part");
  return Words({static_cast<int32_t>(words)...});
}

// The fixed fields of each own-layout command fill its fixed part exactly.
static_assert(IconNameLength + 3 * WordBytes == WordBytes * ArgumentCount(code::Icon));
static_assert(StatsCounters * LongBytes == WordBytes * ArgumentCount(code::Sysinfo));
static_assert(LongBytes + WordBytes == WordBytes * ArgumentCount(code::Vhdr));

inline std::string Cls() {
  return Packet(code::Cls, FixedWords<code::Cls>());
}
inline std::string Color(int colour) {
  return Packet(code::Color, FixedWords<code::Color>(colour));
}
inline std::string Ts(std::string_view text) {
  return Packet(code::Ts, FreeText(text));
}
inline std::string Xy(int column, int row) {
  return Packet(code::Xy, FixedWords<code::Xy>(column, row));
}
inline std::string Line(int x1, int y1, int x2, int y2, int colour, bool box = false) {
  return Packet(code::Line, FixedWords<code::Line>(x1, y1, x2, y2, colour, box ? 1 : 0));
}
inline std::string Circle(int x, int y, int radius, int colour) {
  return Packet(code::Circle, FixedWords<code::Circle>(x, y, radius, colour));
}
inline std::string Paint(int x, int y, int fill, int border) {
  return Packet(code::Paint, FixedWords<code::Paint>(x, y, fill, border));
}
inline std::string Draw(std::string_view macro) {
  return Packet(code::Draw, FreeText(macro));
}
// Red and green, each 0 to 63; the command has no room for blue.
inline std::string Palette(int entry, int red, int green) {
  return Packet(code::Palette,
                FixedWords<code::Palette>(entry, (red & 0xFF) | ((green & 0xFF) << 8)));
}
inline std::string Play(std::string_view macro) {
  return Packet(code::Play, FreeText(macro));
}
inline std::string Plot(int x, int y, int colour) {
  return Packet(code::Plot, FixedWords<code::Plot>(x, y, colour));
}
// The name is padded with spaces to its 12 places (longer names are cut); a key of 0 places an
// icon that is not clickable and then carries no label either, since the label follows the key.
inline std::string Icon(std::string_view name, int x, int y, int mode, uint8_t key = 0,
                        std::string_view label = {}) {
  std::string rest(name.substr(0, IconNameLength));
  rest.resize(IconNameLength, ' ');
  rest += Words({x, y, mode});
  if (key != 0 && key != PacketEnd) {
    rest += static_cast<char>(key);
    rest += FreeText(label);
  }
  return Packet(code::Icon, rest);
}
inline std::string Iconify() {
  return Packet(code::Iconify);
}
// The terminal answers with "Y", "N" or the default.
inline std::string YesNo(char defaultAnswer, std::string_view question) {
  std::string rest(1, defaultAnswer);
  return Packet(code::YesNo, FreeText(rest + std::string(question)));
}
// Counters 1 to 20 in order (calls total and today, nets, ..., see the panel's rows); the two
// text lines are cut to their 40 places. The terminal answers with one byte 13.
inline std::string Sysinfo(const std::array<int32_t, StatsCounters>& counters,
                           std::string_view line1, std::string_view line2) {
  std::string rest;
  for (const int32_t c : counters) rest += Long(c);
  std::string first = FreeText(line1.substr(0, StatsLineLength));
  first.resize(StatsLineLength, ' ');
  rest += first;
  rest += FreeText(line2.substr(0, StatsLineLength));
  return Packet(code::Sysinfo, rest);
}
inline std::string NewListBox(int capacity, int buttonFlags, std::string_view title) {
  return Packet(code::NewListBox,
                FixedWords<code::NewListBox>(capacity, buttonFlags) + FreeText(title));
}
inline std::string AddListBox(std::string_view item) {
  return Packet(code::AddListBox, FreeText(item));
}
// The terminal answers with the chosen item's number and a 13, or a button's letter.
inline std::string SelectListBox() {
  return Packet(code::SelectListBox);
}
inline std::string Vhdr(int32_t size, int blockLength, std::string_view name) {
  return Packet(code::Vhdr, Long(size) + Word(blockLength) + FreeText(name));
}
// One block: exactly blockLength bytes of data (any values; a short last block is padded with
// zeros, which the terminal does not write past the announced size). The block length must be
// even: the terminal reads 2 x (length div 2) bytes as the block.
inline std::string Vdata(std::string_view data, int blockLength) {
  std::string block(data.substr(0, static_cast<size_t>(blockLength)));
  block.resize(static_cast<size_t>(blockLength), '\0');
  return Packet(code::Vdata, block);
}

// Ordinary output: a colour code after its prefix, and a hot text mark before a word.
inline std::string ColourCode(int colourCode) {
  return {static_cast<char>(ColourPrefix), static_cast<char>(colourCode)};
}

}  // namespace kota::host
