#pragma once
#include <cstdint>
#include <string_view>

namespace kota {

struct Terminal;

// Interprets one received byte that is not part of a command packet: text, control codes,
// ESC [ sequences, colour codes after byte 3 and hot text after byte 5.
void ScreenEmulator(Terminal& term, uint8_t b);

// Prints one character at the cursor in the screen's colour and captures it.
void OutputCharacter(Terminal& term, uint8_t c);

// Ends the current hot text: draws its box and records its TextSpot entry.
void FinishHotText(Terminal& term);

}  // namespace kota
