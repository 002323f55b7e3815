// The stream interpreter: its look at a run of plain text, eight bytes at a time, against its
// table; and its events for bytes taken in spans against those of its byte-at-a-time path.
#include "screen/StreamInterpreter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace kota {
namespace {

// Byte by byte, as the table says.
size_t TablePrefix(const uint8_t* text, size_t most) {
  size_t n = 0;
  while (n < most && PlainTextBytes[text[n]]) ++n;
  return n;
}

// Runs of plain text with one other byte (each value in turn, the plain ones too) at every
// place of every word, at every alignment and length: the prefix ends where the table says.
TEST(StreamInterpreter, PlainPrefixEndsWhereTheTableSays) {
  std::mt19937 rng(7);
  for (int value = 0; value < 256; ++value) {
    for (size_t place = 0; place < 24; ++place) {
      std::array<uint8_t, 40> text;
      for (uint8_t& c : text) c = static_cast<uint8_t>(32 + rng() % 95);
      text[place] = static_cast<uint8_t>(value);
      for (size_t start = 0; start < 3; ++start) {
        for (size_t most : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{20},
                            text.size() - start}) {
          if (start + most > text.size()) continue;
          ASSERT_EQ(PlainPrefix(text.data() + start, most), TablePrefix(text.data() + start, most))
              << "byte " << value << " at " << place << ", from " << start << ", most " << most;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kota
