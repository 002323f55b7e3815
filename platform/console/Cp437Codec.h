#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kota::platform {

// Conversions between code page 437, Unicode and UTF-8, for the places where the emulated PC
// meets the host computer: typed text, and the console of a child program.

// The code page 437 code (1..255) whose glyph shows c, or nothing when no glyph does. The
// printable ASCII characters are themselves; codes 1..31 and 127 are found by their graphic
// forms (a smiley, the card suits, the house), never by the control characters.
std::optional<uint8_t> UnicodeToCp437(char32_t c);

inline constexpr size_t Utf8MaxBytes = 4;
inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Writes the UTF-8 form of c into out and returns its length (1..4). A value that is no
// Unicode scalar value (a surrogate, beyond U+10FFFF) is written as U+FFFD.
size_t EncodeUtf8(char32_t c, char (&out)[Utf8MaxBytes]);

// Decodes the character that starts at text[position] and moves position past it. A byte that
// does not start a well-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a sequence cut short) gives U+FFFD and moves on by one byte, so decoding always
// makes progress. position must be below text.size().
char32_t DecodeUtf8(std::string_view text, size_t& position);

}  // namespace kota::platform
