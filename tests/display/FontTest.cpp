// The compiled-in code page 437 font.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/display/Font.h"

namespace kota::test {
namespace {

using platform::Cp437Font;
using platform::Cp437ToUnicode;

// The code indexes the table directly, so it must be 0 to 255.
bool Blank(int code) {
  return std::all_of(std::begin(Cp437Font[code]), std::end(Cp437Font[code]),
                     [](uint8_t row) { return row == 0; });
}

TEST(Font, EveryCodeHasAGlyph) {
  for (int code = 0; code < 256; ++code) {
    // Code page 437 shows nothing for NUL, space and the no-break space at 0xFF.
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    EXPECT_EQ(Blank(code), blank) << "code " << code;
  }
}

TEST(Font, DistinctCharactersHaveDistinctGlyphs) {
  std::map<std::array<uint8_t, platform::GlyphHeight>, int> seen;
  for (int code = 0; code < 256; ++code) {
    // The blank codes all share one empty glyph and would collide here.
    if (Blank(code)) continue;
    std::array<uint8_t, platform::GlyphHeight> glyph;
    std::memcpy(glyph.data(), Cp437Font[code], glyph.size());
    // When the glyph is already present, emplace keeps the old entry, so it->second is the earlier
    // code. Sharing is accepted only if both codes map to the same Unicode character.
    const auto [it, fresh] = seen.emplace(glyph, code);
    if (!fresh) {
      EXPECT_EQ(Cp437ToUnicode[static_cast<size_t>(it->second)],
                Cp437ToUnicode[static_cast<size_t>(code)])
          << "codes " << it->second << " and " << code << " share a glyph";
    }
  }
}

}  // namespace
}  // namespace kota::test
