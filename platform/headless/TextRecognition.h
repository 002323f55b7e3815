#pragma once
// Reading the text back from the screen, as a person looking at it would.
#include <string>
#include <string_view>
#include <vector>

namespace kota::platform {

class Display;
struct Overlays;

// The character a text cell of the picture shows (row 1..30, column 1..80): a cell all of
// colour 0 is a space, a cell all of one other colour a full block. A cell of exactly two
// colours is the glyph (its Unicode character, code page 437) formed by the pixels of one of
// them: first the pixels not of colour 0 (with neither colour 0, not of the colour of the
// cell's top-left pixel), then, where that forms no glyph, the other pixels; so text in any
// colour on any single background reads, inverse text included. Any other cell is U+FFFD.
char32_t CellCharacter(const Display& display, int row, int column,
                       const Overlays* overlays = nullptr);

// The whole text grid, a string of Unicode characters a row: in graphics mode the 30 rows of
// the picture by CellCharacter, in text mode the 25 rows of the character screen. Read from
// what the user sees: the overlays' rows while they are open.
std::vector<std::u32string> ReadTextGrid(const Display& display,
                                         const Overlays* overlays = nullptr);

// The grid as a file holds it: each row in UTF-8 followed by a line feed.
std::string TextGridFile(const std::vector<std::u32string>& grid);

std::string Utf8(std::u32string_view text);

}  // namespace kota::platform
