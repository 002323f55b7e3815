#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kota::testpeer {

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

inline constexpr uint8_t PacketStart = 1;
inline constexpr uint8_t PacketEnd = 13;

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
    rest_ += testpeer::Word(value);
    return *this;
  }
  HostPacket& Long(int64_t value) {
    rest_ += testpeer::Long(value);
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

}  // namespace kota::testpeer
