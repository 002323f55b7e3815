#pragma once
// What a text cell of the display shows.
#include <cstdint>
#include <string_view>

#include "platform/display/Display.h"
#include "platform/display/Font.h"
#include "platform/display/Geometry.h"

namespace kota::test {

// Whether the cell at row, column shows the character in the colour, on colour 0.
inline bool CellShows(const platform::Display& display, int row, int column, uint8_t c,
                      int colour) {
  const int x0 = (column - 1) * platform::CellWidth;
  const int y0 = (row - 1) * platform::CellHeight;
  for (int dy = 0; dy < platform::CellHeight; ++dy) {
    for (int dx = 0; dx < platform::CellWidth; ++dx) {
      const bool on = (platform::Cp437Font[c][dy] >> (7 - dx)) & 1;
      if (display.PointColour(x0 + dx, y0 + dy) != (on ? colour : 0)) return false;
    }
  }
  return true;
}

// Whether the cells from row, column on show the text in the colour.
inline bool TextAt(const platform::Display& display, int row, int column, std::string_view text,
                   int colour) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!CellShows(display, row, column + static_cast<int>(i), static_cast<uint8_t>(text[i]),
                   colour)) {
      return false;
    }
  }
  return true;
}

}  // namespace kota::test
