/*
 * Maps Unicode to code page 437 by binary search in a reversed glyph table, and converts single
 * characters to and from UTF-8. The encoder and decoder share one scalar-value test, so neither
 * lets a surrogate or a value beyond U+10FFFF through.
 */
#include "platform/console/Cp437Codec.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/display/Font.h"

namespace kota::platform {
namespace {

using Entry = std::pair<char32_t, uint8_t>;

// Codes 1..255 by their Unicode character, sorted once at compile time for a binary search.
constexpr std::array<Entry, 255> ByUnicode = [] {
  std::array<Entry, 255> table{};
  for (size_t code = 1; code < 256; ++code) {
    table[code - 1] = {Cp437ToUnicode[code], static_cast<uint8_t>(code)};
  }
  // Pairs sort by character, then by code, so the lowest code comes first if a character occurs
  // twice.
  std::sort(table.begin(), table.end());
  return table;
}();

constexpr bool IsScalarValue(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

std::optional<uint8_t> UnicodeToCp437(char32_t c) {
  // Code 0 is not in the table, so this key sorts before every entry for c and the search lands on
  // the first.
  const auto it = std::lower_bound(ByUnicode.begin(), ByUnicode.end(), Entry{c, 0});
  if (it == ByUnicode.end() || it->first != c) return std::nullopt;
  return it->second;
}

size_t EncodeUtf8(char32_t c, char (&out)[Utf8MaxBytes]) {
  if (!IsScalarValue(c)) c = ReplacementCharacter;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // Two bytes hold 5 + 6 bits: U+00E9 becomes C3 A9.
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

char32_t DecodeUtf8(std::string_view text, size_t& position) {
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byteAt(position);
  size_t length = 0;
  char32_t c = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    ++position;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, smallest = 0x10000;
  } else {
    ++position;
    return ReplacementCharacter;
  }
  // position is below the size, so the subtraction cannot wrap.
  if (text.size() - position < length) {
    ++position;
    return ReplacementCharacter;
  }
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byteAt(position + i);
    if ((next & 0xC0) != 0x80) {
      // Skipping only the lead lets the byte that broke the sequence be decoded itself: C3 41
      // gives U+FFFD, then A.
      ++position;
      return ReplacementCharacter;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum of 0x80, and ED A0 80 to the surrogate U+D800;
  // both are refused.
  if (c < smallest || !IsScalarValue(c)) {
    ++position;
    return ReplacementCharacter;
  }
  position += length;
  return c;
}

}  // namespace kota::platform
