#pragma once
#include <cstdint>

namespace kota::platform {

inline constexpr int GlyphHeight = 16;

// The 256 code page 437 glyphs, 8x16, one byte per pixel row, leftmost pixel in the most
// significant bit. Generated at build time from the system's console fonts.
extern const uint8_t Cp437Font[256][GlyphHeight];

}  // namespace kota::platform
