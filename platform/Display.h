#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Bus.h"
#include "platform/Geometry.h"
#include "platform/Palette.h"

namespace kota::platform {

class Speaker;

enum class PutMode : uint8_t {
  Replace,  // the block's pixels replace the screen's
  Invert,   // each colour c shown as 15 - c
  Or,       // bitwise OR of screen and block colour numbers
};

// A saved rectangle of pixels, one colour number per byte, row by row. Holds any rectangle;
// storage grows only when a larger block than ever before is saved into it, so a buffer made
// with the capacity it needs never allocates again.
class Block {
 public:
  Block() = default;
  explicit Block(int capacityPixels) { pixels_.reserve(static_cast<size_t>(capacityPixels)); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  uint8_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }

  // Makes the block width x height (negative sizes give an empty block); contents undefined.
  void Resize(int width, int height);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

// One cell of the 80x25 text-mode screen.
struct TextCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;  // foreground in the low nibble, background in the high nibble
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

// The plain character screen used while a child program runs.
struct TextScreen {
  std::array<std::array<TextCell, TextModeColumns>, TextModeRows> cells{};
  int cursorRow = 1;     // 1..25
  int cursorColumn = 1;  // 1..80
  bool cursorVisible = true;
};

// The 640x480 16-colour display with its text layer.
//
// Every service clips: no call writes outside the framebuffer whatever its arguments, and
// colour numbers are masked to 0..15. Rows 1..29 of the text layer form the scrolling area; a
// scroll moves the whole picture in pixel rows 0..463 up by 16 (graphics included) through a
// table of row pointers, so it costs a few hundred pointer moves and one blank row.
class Display {
 public:
  Display(Bus& bus, Speaker& speaker);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Modes.
  void GraphicsMode();  // 640x480x16: all pixels 0, default palette, cursor 1,1, colour 15
  void TextMode();      // the 80x25 character screen, cleared
  bool IsTextMode() const { return textMode_; }

  // Text layer.
  void ClearScreen();  // all pixels 0; cursor at row 1, column 1 (text mode: all cells blank)
  void SetColour(int colour);
  int Colour() const { return colour_; }
  void Locate(int row, int column);  // limited to 1..30 and 1..80
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  // Prints from the cursor with the control bytes of the text layer:
  //  7 bell; 9 tab to the next column 9, 17, ...; 10 and 13 new line; 11 home; 12 clear rows
  //  1..29 and home; 28/29 right/left with row wrap; 30/31 up/down within rows 1..29.
  // Every other byte prints its glyph in the current colour on colour 0.
  void Print(std::string_view text);
  void PrintLine(std::string_view text);  // Print, then a new line
  void PrintCharacter(uint8_t c);         // Print of one byte

  // Graphics. Each moves the graphics cursor ("last point referenced").
  void Point(int x, int y, int colour);
  int PointColour(int x, int y) const;  // 0 off the screen
  void Line(int x1, int y1, int x2, int y2, int colour);
  void Box(int x1, int y1, int x2, int y2, int colour);
  void FilledBox(int x1, int y1, int x2, int y2, int colour);
  void Circle(int x, int y, int radius, int colour);  // a negative radius draws nothing
  void FloodFill(int x, int y, int fill, int border);
  void SaveBlock(int x1, int y1, int x2, int y2, Block& into) const;
  void PutBlock(int x, int y, const Block& block, PutMode mode);
  // value = red + 256 * green + 65536 * blue, each 0..63; other values and entries are ignored.
  void SetPaletteEntry(int entry, int32_t value);
  void DefaultPalette();

  int LastX() const { return lastX_; }
  int LastY() const { return lastY_; }
  void SetLastPoint(int x, int y);

  // Read side, for frontends, screenshots and tests.
  const uint8_t* Row(int y) const { return rows_[static_cast<size_t>(y)]; }
  const PaletteTable& Palette() const { return palette_; }
  const TextScreen& Text() const { return text_; }
  TextScreen& Text() { return text_; }
  // Rises with every change of the picture, the palette, the mode or the text screen.
  uint64_t Generation() const { return generation_; }
  void Touch() {
    ++generation_;
    bus_.Activity();
  }

 private:
  uint8_t* MutableRow(int y) { return rows_[static_cast<size_t>(y)]; }
  void NewLine();
  void ScrollUp();
  void DrawGlyph(uint8_t c);
  void PrintTextMode(uint8_t c);

  Bus& bus_;
  Speaker& speaker_;
  std::vector<uint8_t> pixels_;                 // ScreenWidth * ScreenHeight
  std::array<uint8_t*, ScreenHeight> rows_{};  // logical row -> storage
  PaletteTable palette_ = DefaultPaletteTable;
  TextScreen text_;
  bool textMode_ = false;
  int colour_ = 15;
  int row_ = 1;
  int column_ = 1;
  int lastX_ = CentreX;
  int lastY_ = CentreY;
  uint64_t generation_ = 0;
  // Scratch storage for flood fill, sized once.
  std::vector<uint8_t> fillSeen_;
  std::vector<uint32_t> fillStack_;
};

}  // namespace kota::platform
