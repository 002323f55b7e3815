#pragma once
#include <cstdint>
#include <string_view>

#include "platform/base/Ascii.h"

namespace kota {

// Binary fields of a packet text. Positions count from 1 at the code byte; a field that runs
// past the end of the text reads the missing bytes as 0.

inline uint8_t PacketByte(std::string_view packet, int position) {
  const auto index = static_cast<size_t>(position - 1);
  return position >= 1 && index < packet.size() ? static_cast<uint8_t>(packet[index]) : 0;
}

// A 16-bit signed word, low byte first.
inline int16_t PacketWord(std::string_view packet, int position) {
  const auto low = static_cast<uint16_t>(PacketByte(packet, position));
  const auto high = static_cast<uint16_t>(PacketByte(packet, position + 1));
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// A 32-bit signed long, low byte first.
inline int32_t PacketLong(std::string_view packet, int position) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | PacketByte(packet, position + i);
  return static_cast<int32_t>(value);
}

// The text from a position to the end (empty when the packet is shorter).
inline std::string_view PacketTail(std::string_view packet, int position) {
  const auto index = static_cast<size_t>(position - 1);
  return position >= 1 && index < packet.size() ? packet.substr(index) : std::string_view{};
}

// The host's texts are upper-cased letter by letter; only a to z change.
using platform::UpperCase;

}  // namespace kota
