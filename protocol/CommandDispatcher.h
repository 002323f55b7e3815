#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace kota {

struct ProtocolContext;

// The host's command codes.
namespace code {
inline constexpr uint8_t Cls = 1, Color = 2, Ts = 3, Tr = 4, Xy = 5, Line = 6, Circle = 7;
inline constexpr uint8_t Paint = 8, Draw = 9, Palette = 10, Play = 11, Plot = 12;
inline constexpr uint8_t Icon = 14, Iconify = 15, YesNo = 16;
inline constexpr uint8_t Sysinfo = 32, NewListBox = 33, AddListBox = 34, SelectListBox = 35;
inline constexpr uint8_t Vhdr = 36, Vdata = 37;
inline constexpr uint8_t Highest = 99;  // codes above have no table entry
}  // namespace code

// A packet holds at most this many words of arguments; a longer word-list packet is ignored.
inline constexpr int WordListLimit = 32;

// The decoded arguments of a word-list packet: words[1..count]; every word the packet does not
// hold reads as 0.
struct WordList {
  std::array<int16_t, WordListLimit + 1> words{};
  int count = 0;
  int16_t operator[](int i) const { return words[static_cast<size_t>(i)]; }
};

// The codes whose handlers read their own fields from the packet text.
bool IsOwnLayout(uint8_t code);

// Decodes a word-list packet's arguments. False when it holds more than WordListLimit words.
bool DecodeWordList(std::string_view packet, WordList& words);

// Runs the command of one packet text: its code byte followed by its fixed and free parts, at
// least one byte.
void DispatchCommand(ProtocolContext& term, std::string_view packet);

}  // namespace kota
