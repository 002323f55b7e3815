#pragma once
// Reading the text back from the screen, as a person looking at it would.
#include <string>
#include <string_view>
#include <vector>

namespace kota::platform {

class Display;

// The character a text cell of the picture shows: when the cell holds exactly one glyph of the
// font in one colour on colour 0, that glyph's Unicode character (code page 437); a blank cell
// is a space; any other cell is U+FFFD. Row 1..30, column 1..80.
char32_t CellCharacter(const Display& display, int row, int column);

// The whole text grid, a string of Unicode characters a row: in graphics mode the 30 rows of
// the picture by CellCharacter, in text mode the 25 rows of the character screen.
std::vector<std::u32string> ReadTextGrid(const Display& display);

// The grid as a file holds it: each row in UTF-8 followed by a line feed.
std::string TextGridFile(const std::vector<std::u32string>& grid);

std::string Utf8(std::u32string_view text);

}  // namespace kota::platform
