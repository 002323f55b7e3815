#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace kota {

struct ScreenContext;

// SGR colour number 30..37 -> palette colour (index 0 is 30).
inline constexpr std::array<uint8_t, 8> AnsiColourTable = {1, 4, 2, 6, 1, 5, 3, 7};
inline constexpr int AnsiColourFirst = 30;
inline constexpr int AnsiColourLast = 37;
inline constexpr int AnsiBright = 8;

// Colour code after byte 3 -> palette colour.
inline constexpr std::array<uint8_t, 36> ColourCodeTable = {
    7, 11, 14, 5, 15, 10, 12, 9, 6, 3, 2,  13, 15, 14, 11, 7, 1,  4,
    4, 14, 3,  7, 15, 6,  6,  4, 1, 7, 12, 9,  15, 6,  6,  6, 15, 15};
// Colour codes 36..43 pick the bright ANSI colours 30..37.
inline constexpr int BrightColourCodeFirst = 36;
inline constexpr int BrightColourCodeLast = 43;

// In-band bytes of the host.
inline constexpr uint8_t ColourCodeByte = 3;
inline constexpr uint8_t HotTextByte = 5;
inline constexpr uint8_t EscapeByte = 27;

// Cursor movement and positioning by ESC [ sequences stay within these rows.
inline constexpr int SequenceRows = 25;
// The colour after ESC [ J, and after SGR 0.
inline constexpr int DefaultTextColour = 7;
inline constexpr int HotTextBoxColour = 14;

// The answer to ESC [ n, wherever the cursor is.
inline constexpr std::string_view CursorPositionReport = "\x1b[1;1R";

// The bytes that plain text, outside sequences, colour codes and hot text, passes on to the
// text layer unchanged and that the text layer prints as glyphs: most of what a host sends.
inline constexpr uint32_t EmulatorControls =
    (1u << ColourCodeByte) | (1u << HotTextByte) | (1u << 8) | (1u << 10) | (1u << EscapeByte);

// Interprets one received byte that is not part of a command packet: text, control codes,
// ESC [ sequences, colour codes after byte 3 and hot text after byte 5.
void ScreenEmulator(ScreenContext& term, uint8_t b);

// Prints one character at the cursor in the screen's colour and captures it.
void OutputCharacter(ScreenContext& term, uint8_t c);

// Ends the current hot text: draws its box and records its TextSpot entry.
void FinishHotText(ScreenContext& term);

}  // namespace kota
