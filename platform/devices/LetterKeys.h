#pragma once
#include <array>
#include <cstdint>

namespace kota::platform {

// The scan codes of the letter keys A..Z, as Alt and a letter report them: the keyboard's
// rows Q..P (16..25), A..L (30..38) and Z..M (44..50).
inline constexpr std::array<uint8_t, 26> LetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

// The letter ('a'..'z') whose key has this scan code, or 0 when none has.
constexpr char LetterOfScan(uint8_t scan) {
  for (int i = 0; i < 26; ++i) {
    if (LetterScan[static_cast<size_t>(i)] == scan) return static_cast<char>('a' + i);
  }
  return 0;
}

}  // namespace kota::platform
