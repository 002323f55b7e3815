#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/base/Bus.h"

namespace kota::platform {

// One key as the keyboard delivers it: a character 1..255, or (character 0) an extended key
// given by its scan code.
struct Key {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool Extended() const { return character == 0; }
  static Key Char(uint8_t c) { return Key{c, 0}; }
  static constexpr Key Scan(uint8_t s) { return Key{0, s}; }
  friend bool operator==(const Key&, const Key&) = default;
};

// Scan codes the system uses.
namespace scan {
inline constexpr uint8_t ShiftTab = 15;
inline constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66;
inline constexpr uint8_t F9 = 67, F10 = 68;
inline constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79;
inline constexpr uint8_t Down = 80, PgDn = 81, Insert = 82, Delete = 83;
inline constexpr uint8_t CtrlLeft = 115, CtrlRight = 116;
inline constexpr uint8_t AltE = 18, AltS = 31, AltH = 35, AltX = 45, AltC = 46, AltB = 48;
}  // namespace scan

// The keyboard buffer. The frontend pushes keys; the program reads them without waiting.
class Keyboard {
 public:
  static constexpr size_t Capacity = 32;

  explicit Keyboard(Bus& bus) : bus_(bus) {}

  // The oldest key, or nothing; never waits. An input poll. A busy program reads the keyboard
  // every few bytes it receives, so the empty read is inline.
  std::optional<Key> ReadKey() {
    bus_.Poll();
    if (count_ == 0) [[likely]]
      return std::nullopt;
    return TakeKey();
  }
  // Whether a key is waiting, without taking it. An input poll.
  bool KeyWaiting() {
    bus_.Poll();
    return count_ != 0;
  }

  // Frontend side. A key pushed into a full buffer is dropped (returns false).
  bool Push(Key key);
  bool Empty() const { return count_ == 0; }
  void Clear() { head_ = count_ = 0; }

 private:
  Key TakeKey();

  Bus& bus_;
  std::array<Key, Capacity> keys_{};
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace kota::platform
