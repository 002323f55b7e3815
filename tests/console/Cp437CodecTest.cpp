/*
 * Checks the code page 437 table against its reverse lookup, and the UTF-8 encoder and decoder
 * against byte strings written out by hand. Input that cannot be converted has to give an empty
 * result or U+FFFD.
 */
#include "platform/console/Cp437Codec.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/display/Font.h"

namespace kota::platform {
namespace {

TEST(Cp437Codec, EveryGlyphMapsBackToItsCode) {
  // Code 0 is left out because U+0000 is expected to have no code at all.
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode[static_cast<size_t>(code)]), code) << code;
  }
}

TEST(Cp437Codec, CharactersWithoutAGlyphHaveNoCode) {
  for (char32_t c : {U'\0', U'\x01', U'\x1b', U'\x7f', U'€', U'“', U'\U0001F600'}) {
    EXPECT_FALSE(UnicodeToCp437(c).has_value()) << static_cast<uint32_t>(c);
  }
}

std::string Encode(char32_t c) {
  char out[Utf8MaxBytes];
  // The string is cut to the length EncodeUtf8 returns, 3 for '▒', so the buffer needs no
  // terminator.
  return std::string(out, EncodeUtf8(c, out));
}

TEST(Cp437Codec, EncodesUtf8) {
  EXPECT_EQ(Encode(U'A'), "A");
  EXPECT_EQ(Encode(U'é'), "\xC3\xA9");
  EXPECT_EQ(Encode(U'▒'), "\xE2\x96\x92");
  EXPECT_EQ(Encode(U'\U0001F600'), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Encode(0xD800), "\xEF\xBF\xBD");    // a surrogate
  EXPECT_EQ(Encode(0x110000), "\xEF\xBF\xBD");  // beyond Unicode
}

TEST(Cp437Codec, DecodesUtf8AndReplacesWhatIsMalformed) {
  struct Case {
    std::string text;
    std::u32string expected;
  };
  const Case cases[] = {
      {"a\xC3\xA9z", U"aéz"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\x80x", U"\uFFFDx"},                    // stray continuation byte
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x96", U"\uFFFD\uFFFD"},            // cut short at the end
      {"\xE2(x", U"\uFFFD(x"},                  // cut short by a non-continuation byte
      {"\xFF", U"\uFFFD"},
  };
  for (const Case& c : cases) {
    std::u32string decoded;
    // DecodeUtf8 moves the position on, and the loop ends only if each call takes at least one
    // byte. ED A0 80 comes out as three U+FFFD, one for each byte.
    size_t position = 0;
    while (position < c.text.size()) decoded += DecodeUtf8(c.text, position);
    EXPECT_EQ(decoded, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kota::platform
