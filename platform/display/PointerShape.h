#pragma once
// The mouse pointer as the frontends draw it over the picture: an arrow with a black outline
// and a white inside, its hot spot at the tip (the pixel the mouse position names).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kota::platform {

inline constexpr int PointerWidth = 11;
inline constexpr int PointerHeight = 19;
// The hot spot, relative to the shape's top-left corner.
inline constexpr int PointerHotX = 0;
inline constexpr int PointerHotY = 0;

enum class PointerPixel : uint8_t { Clear, Outline, Inside };

// '#' outline, 'o' inside, '.' the picture shows through.
inline constexpr std::array<std::string_view, PointerHeight> PointerRows = {
    "#..........",  //
    "##.........",  //
    "#o#........",  //
    "#oo#.......",  //
    "#ooo#......",  //
    "#oooo#.....",  //
    "#ooooo#....",  //
    "#oooooo#...",  //
    "#ooooooo#..",  //
    "#oooooooo#.",  //
    "#ooooo#####",  //
    "#oo#oo#....",  //
    "#o#.#oo#...",  //
    "##..#oo#...",  //
    "#....#oo#..",  //
    ".....#oo#..",  //
    "......#oo#.",  //
    "......#oo#.",  //
    ".......##..",  //
};

static_assert(
    [] {
      for (std::string_view row : PointerRows)
        if (row.size() != static_cast<size_t>(PointerWidth)) return false;
      return true;
    }(),
    "every row of the pointer is PointerWidth wide");

// The shape's pixel at (x, y) of its own grid; outside the grid it is clear.
constexpr PointerPixel PointerAt(int x, int y) {
  if (x < 0 || y < 0 || x >= PointerWidth || y >= PointerHeight) return PointerPixel::Clear;
  const char c = PointerRows[static_cast<size_t>(y)][static_cast<size_t>(x)];
  return c == '#' ? PointerPixel::Outline : c == 'o' ? PointerPixel::Inside : PointerPixel::Clear;
}

// Calls paint(px, py, pixel) for every pixel of the pointer with its hot spot at (x, y) that
// falls inside a width x height image: the clipping every frontend needs, written once.
template <typename Paint>
constexpr void ForEachPointerPixel(int x, int y, int width, int height, Paint&& paint) {
  const int left = x - PointerHotX;
  const int top = y - PointerHotY;
  for (int row = 0; row < PointerHeight; ++row) {
    const int py = top + row;
    if (py < 0 || py >= height) continue;
    for (int column = 0; column < PointerWidth; ++column) {
      const int px = left + column;
      if (px < 0 || px >= width) continue;
      const PointerPixel pixel = PointerAt(column, row);
      if (pixel != PointerPixel::Clear) paint(px, py, pixel);
    }
  }
}

// Draws the pointer with its hot spot at (x, y) over an image of width x height pixels, pitch
// bytes a row and bytesPerPixel (3 or more) bytes a pixel. Black and white are the same in
// every byte order, so this serves RGB, BGR and 32-bit formats with the extra byte last
// (which is left as it is).
inline void DrawPointer(uint8_t* image, int width, int height, size_t pitch, int bytesPerPixel,
                        int x, int y) {
  if (image == nullptr || bytesPerPixel < 3) return;
  ForEachPointerPixel(x, y, width, height, [&](int px, int py, PointerPixel pixel) {
    uint8_t* p = image + static_cast<size_t>(py) * pitch +
                 static_cast<size_t>(px) * static_cast<size_t>(bytesPerPixel);
    const uint8_t v = pixel == PointerPixel::Outline ? 0x00 : 0xFF;
    p[0] = p[1] = p[2] = v;
  });
}

}  // namespace kota::platform
