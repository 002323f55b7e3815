#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace kota::testpeer {

// A host command packet as it travels on the line: start byte 1, the code, the fields, and
// the end byte 13. Words and longs are signed, low byte first; texts are raw bytes.
//   HostPacket(7).Word(320).Word(240).Word(50).Word(15).Bytes()
class HostPacket {
 public:
  static constexpr uint8_t Start = 1;
  static constexpr uint8_t End = 13;

  explicit HostPacket(uint8_t code) : bytes_{Start, code} {}

  HostPacket& Byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  // Takes -32768..65535, so both signed values and unsigned bit patterns read naturally.
  HostPacket& Word(int32_t value) {
    const auto bits = static_cast<uint16_t>(value);
    bytes_.push_back(static_cast<uint8_t>(bits & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(bits >> 8));
    return *this;
  }
  HostPacket& Long(int64_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
      bytes_.push_back(static_cast<uint8_t>((bits >> shift) & 0xFF));
    }
    return *this;
  }
  HostPacket& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // The whole packet, end byte included.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> packet = bytes_;
    packet.push_back(End);
    return packet;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace kota::testpeer
