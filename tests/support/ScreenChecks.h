#pragma once
// What a text cell of the display shows.
#include <cstdint>
#include <string_view>
#include <vector>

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

// Like TextAt, on the pixel lines `from` to `to` of each cell only (where something is drawn
// over the others).
inline bool TextLinesAt(const platform::Display& display, int row, int column,
                        std::string_view text, int colour, int from, int to) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int x0 = (column - 1 + static_cast<int>(i)) * platform::CellWidth;
    const int y0 = (row - 1) * platform::CellHeight;
    for (int dy = from; dy <= to; ++dy) {
      for (int dx = 0; dx < platform::CellWidth; ++dx) {
        const bool on = (platform::Cp437Font[static_cast<uint8_t>(text[i])][dy] >> (7 - dx)) & 1;
        if (display.PointColour(x0 + dx, y0 + dy) != (on ? colour : 0)) return false;
      }
    }
  }
  return true;
}

// A picture with every colour in it, so that anything drawn or left over shows.
inline void PaintEveryColour(platform::Display& display) {
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    for (int x = 0; x < platform::ScreenWidth; ++x) display.Point(x, y, (x / 3 + y) % 16);
  }
}

// The whole picture, for before/after comparisons.
inline std::vector<uint8_t> Snapshot(const platform::Display& display) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(platform::ScreenWidth) * platform::ScreenHeight);
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    out.insert(out.end(), display.Row(y), display.Row(y) + platform::ScreenWidth);
  }
  return out;
}

}  // namespace kota::test
