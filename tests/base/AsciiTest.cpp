/*
 * Checks the digit, letter and upper-case functions on one table: the ends of the digits and small
 * letters, the characters next to the letter ranges, and bytes above 127, which must come back
 * unchanged.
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
    // Through unsigned char, so that '\xE1' is traced as 225 even where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(IsDigit(c.c), c.digit);
    EXPECT_EQ(IsLetter(c.c), c.letter);
    EXPECT_EQ(UpperCase(c.c), c.upper);
    // A byte taken from the line as unsigned is judged the same.
    EXPECT_EQ(IsLetter(static_cast<unsigned char>(c.c)), c.letter);
  }
}

}  // namespace
}  // namespace kota::platform
