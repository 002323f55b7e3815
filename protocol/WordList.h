#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/PacketFields.h"

namespace kota {

// A packet holds at most this many words of arguments; a longer word-list packet is ignored.
inline constexpr int WordListLimit = 32;

// The decoded arguments of a word-list packet: words[1..count]; every word the packet does not
// hold reads as 0.
struct WordList {
  std::array<int16_t, WordListLimit + 1> words{};
  int count = 0;
  int16_t operator[](int i) const { return words[static_cast<size_t>(i)]; }
};

// Decodes a word-list packet's arguments: the words after the code byte, a last odd byte left
// unused. False when it holds more than WordListLimit words.
inline bool DecodeWordList(std::string_view packet, WordList& words) {
  words = WordList{};
  const size_t n = packet.empty() ? 0 : (packet.size() - 1) / 2;
  if (n > static_cast<size_t>(WordListLimit)) return false;
  words.count = static_cast<int>(n);
  for (int i = 1; i <= words.count; ++i)
    words.words[static_cast<size_t>(i)] = PacketWord(packet, 2 * i);
  return true;
}

}  // namespace kota
