#pragma once
// Tests on the eight bytes of a word at once, for scans of received text.
#include <cstdint>

namespace kota::platform {

inline constexpr uint64_t EveryByte = 0x0101010101010101u;

// Whether a byte of word is below n (n at most 128).
constexpr bool AnyByteBelow(uint64_t word, uint8_t n) {
  return ((word - EveryByte * n) & ~word & (EveryByte * 0x80)) != 0;
}

// Whether a byte of word is value.
constexpr bool AnyByteIs(uint64_t word, uint8_t value) {
  return AnyByteBelow(word ^ (EveryByte * value), 1);
}

static_assert(AnyByteBelow(0x2020202020201f20u, 32) && !AnyByteBelow(0xff80202121207f20u, 32));
static_assert(AnyByteIs(0x20f8202020202020u, 0xf8) && !AnyByteIs(0xf9f7202020202020u, 0xf8));

}  // namespace kota::platform
