/*
 * Checks the ASCII character helpers at the edges of their ranges, then takes the hex digit
 * helpers through all sixteen values and back.
 */
#include <gtest/gtest.h>

#include "platform/base/Ascii.h"

namespace kota::platform {
namespace {

TEST(Ascii, OnlyAsciiLettersAndDigitsCountAndOnlyAToZChangeCase) {
  const struct {
    char c;
    bool digit, letter;
    char upper;
  } cases[] = {
      {'0', true, false, '0'},        {'9', true, false, '9'},       {'a', false, true, 'A'},
      {'z', false, true, 'Z'},        {'Q', false, true, 'Q'},       {'@', false, false, '@'},
      {'[', false, false, '['},       {'`', false, false, '`'},      {'{', false, false, '{'},
      {'\xE1', false, false, '\xE1'}, {'\xFF', false, false, '\xFF'}};
  for (const auto& c : cases) {
    // Through unsigned char, so a byte such as 0xE1 is traced as 225 even where char is signed and
    // would give -31.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(IsDigit(c.c), c.digit);
    EXPECT_EQ(IsLetter(c.c), c.letter);
    EXPECT_EQ(UpperCase(c.c), c.upper);
    // A byte taken from the line as unsigned is judged the same.
    EXPECT_EQ(IsLetter(static_cast<unsigned char>(c.c)), c.letter);
  }
}

TEST(Ascii, HexDigitsReadInEitherCaseAndWriteInUpperCase) {
  for (int v = 0; v < 16; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(HexDigitValue(HexDigit(v)), v);
    EXPECT_EQ(HexDigitValue(static_cast<char>(std::string_view("0123456789abcdef")[v])), v);
  }
  EXPECT_EQ(HexDigit(0x3C), 'C');  // the low four bits
  // The neighbours of the valid ranges: '/' and ':' enclose the digits, '@' and '`' come just
  // before 'A' and 'a'. 0xB0 is '0' with its top bit set.
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xB0'})
    EXPECT_EQ(HexDigitValue(c), -1) << c;
}

}  // namespace
}  // namespace kota::platform
