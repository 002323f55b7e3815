#pragma once
// The character tests and the upper-casing the system applies to the line's bytes, the
// keyboard's characters and its own texts: ASCII only, whatever the locale, so a byte above
// 127 is never a letter or a digit and never changes case.

namespace kota::platform {

constexpr bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Only a to z change.
constexpr char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace kota::platform
