/*
 * Turns the state of the display into a 32-bit picture in a buffer the caller owns. PaintFrame
 * chooses the graphics or the text painter by the same mode test that gives PictureOf its size, so
 * the two agree as long as the mode does not change between the calls. Each painter turns its
 * palette into ARGB values once, then writes pixels through RowOf. No state is kept here between
 * calls: the whole picture is painted each time.
 */
#include "platform/sdl/FramePainter.h"

#include <array>

#include "platform/display/Font.h"
#include "platform/display/PointerShape.h"

namespace kota::platform {
namespace {

// The text cursor: the cell's two lowest pixel rows, as a VGA card draws it.
inline constexpr int CursorFirstRow = CellHeight - 2;

uint32_t* RowOf(uint32_t* pixels, size_t pitch, int y) {
  // The pitch counts bytes, so the step is taken on a byte pointer: row 2 at pitch 2560 starts
  // 5120 bytes in, where the same sum on a uint32_t pointer would go four times as far.
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                     static_cast<size_t>(y) * pitch);
}

void PaintGraphics(const Display& display, const MouseDriver& mouse, uint32_t* pixels, size_t pitch,
                   const Overlays* overlays) {
  std::array<uint32_t, Colours> colours;
  for (int i = 0; i < Colours; ++i) {
    colours[static_cast<size_t>(i)] = Argb(display.Palette()[static_cast<size_t>(i)]);
  }
  for (int y = 0; y < ScreenHeight; ++y) {
    const uint8_t* source = ShownRow(display, overlays, y);
    uint32_t* target = RowOf(pixels, pitch, y);
    for (int x = 0; x < ScreenWidth; ++x) target[x] = colours[source[x] & 0x0F];
  }
  // Drawn after the rows, which would otherwise overwrite it.
  if (mouse.PointerShown()) {
    DrawPointer(reinterpret_cast<uint8_t*>(pixels), ScreenWidth, ScreenHeight, pitch, 4, mouse.X(),
                mouse.Y());
  }
}

void PaintText(const TextScreen& text, uint32_t* pixels, size_t pitch) {
  std::array<uint32_t, Colours> colours;
  for (int i = 0; i < Colours; ++i) {
    colours[static_cast<size_t>(i)] = Argb(DefaultPaletteTable[static_cast<size_t>(i)]);
  }
  for (int row = 0; row < TextModeRows; ++row) {
    for (int column = 0; column < TextModeColumns; ++column) {
      const TextCell cell = text.cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
      const uint32_t fg = colours[cell.attribute & 0x0F];
      // All four high bits choose the background, so attribute 0x9F is colour 15 on colour 9; bit
      // 7 does not blink.
      const uint32_t bg = colours[(cell.attribute >> 4) & 0x0F];
      // The cursor's position counts from 1, the cells from 0.
      const bool cursorHere =
          text.cursorVisible && text.cursorRow == row + 1 && text.cursorColumn == column + 1;
      for (int line = 0; line < CellHeight; ++line) {
        uint8_t bits = Cp437Font[cell.character][line];
        if (cursorHere && line >= CursorFirstRow) bits = 0xFF;
        uint32_t* target = RowOf(pixels, pitch, row * CellHeight + line) + column * CellWidth;
        for (int bit = 0; bit < CellWidth; ++bit) {
          // Bit 7 is the leftmost pixel of the cell.
          target[bit] = (bits & (0x80 >> bit)) ? fg : bg;
        }
      }
    }
  }
}

}  // namespace

PictureSize PictureOf(const Display& display) {
  return display.IsTextMode() ? TextPicture : GraphicsPicture;
}

void PaintFrame(const Display& display, const MouseDriver& mouse, uint32_t* pixels, size_t pitch,
                const Overlays* overlays) {
  if (display.IsTextMode()) {
    PaintText(display.Text(), pixels, pitch);
  } else {
    PaintGraphics(display, mouse, pixels, pitch, overlays);
  }
}

}  // namespace kota::platform
