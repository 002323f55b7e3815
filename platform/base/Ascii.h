#pragma once
// The character tests and the upper-casing the system applies to the line's bytes, the
// keyboard's characters and its own texts: ASCII only, whatever the locale, so a byte above
// 127 is never a letter or a digit and never changes case.

#include <string_view>

namespace kota::platform {

constexpr bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The value of a hexadecimal digit in either case, or -1 for any other character.
constexpr int HexDigitValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The upper-case hexadecimal digit of the value's low four bits.
constexpr char HexDigit(int value) {
  return "0123456789ABCDEF"[value & 15];
}

// Only a to z change.
constexpr char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same letters, whatever their case: names from a system where case does not tell files
// apart, and the terminal's own names in any spelling.
constexpr bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

// A blank: a space or a tab.
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The text without the blanks at either end.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace kota::platform
