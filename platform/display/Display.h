#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/base/Words.h"
#include "platform/display/Font.h"
#include "platform/display/Geometry.h"
#include "platform/display/Palette.h"
#include "platform/display/Scrollback.h"

namespace kota::platform {

class Speaker;

enum class PutMode : uint8_t {
  Replace,  // the block's pixels replace the screen's
  Invert,   // each colour c shown as 15 - c
  Or,       // bitwise OR of screen and block colour numbers
};

// The largest block, in pixels: a whole screen. A save of a larger rectangle keeps only the
// part that lies on the screen.
inline constexpr int MaxBlockPixels = ScreenWidth * ScreenHeight;

// A saved rectangle of pixels, one colour number per byte, row by row. Holds any rectangle of
// up to MaxBlockPixels; storage grows only when a larger block than ever before is saved into
// it, so a buffer made with the capacity it needs never allocates again.
class Block {
 public:
  Block() = default;
  explicit Block(int capacityPixels) {
    if (capacityPixels > 0 && capacityPixels <= MaxBlockPixels) {
      pixels_.reserve(static_cast<size_t>(capacityPixels));
    }
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  uint8_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }

  // Makes the block width x height; contents undefined. A negative or zero size gives an empty
  // block; so does one of more than MaxBlockPixels, and then the result is false.
  bool Resize(int width, int height);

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
// table of row pointers, so it costs a few hundred pointer moves.
//
// Printed text is kept as cells and drawn when it is looked at: a glyph printed in the
// graphics screen records its character and colour for its cell (a later glyph on the cell
// replaces it), and the blank row a scroll brings in is recorded as pending blank cells.
// Everything that reads or draws pixels (Row, PointColour, the blocks, every drawing service)
// first draws the pending cells it touches, so what anyone sees of the framebuffer is exactly
// what drawing at once would have given. Text that scrolls away or is printed over before
// anyone looks costs no pixels at all (the receive path's benchmark shows it).
//
// In text mode the plain 80x25 character screen is shown instead: Print, ClearScreen and
// Locate act on it, and the graphics services (drawing, blocks put, palette, graphics cursor)
// are ignored. The framebuffer stays as it was and can still be read.
class Display {
 public:
  // Bytes below 32 that the text layer acts on instead of printing their glyphs.
  static constexpr uint32_t ControlBytes = (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) |
                                           (1u << 12) | (1u << 13) | (1u << 28) | (1u << 29) |
                                           (1u << 30) | (1u << 31);
  static constexpr bool PrintsGlyph(uint8_t c) { return c >= 32 || ((ControlBytes >> c) & 1) == 0; }

  Display(Bus& bus, Speaker& speaker);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Modes.
  // 640x480x16: all pixels 0, default palette, cursor 1,1, colour 15, graphics cursor at the
  // centre.
  void GraphicsMode();
  void TextMode();  // the 80x25 character screen, cleared, printing in light grey
  bool IsTextMode() const { return textMode_; }

  // Text layer.
  // All pixels 0; cursor at row 1, column 1; graphics cursor at the centre (text mode: all
  // cells blank, cursor home).
  void ClearScreen();
  void SetColour(int colour);  // masked to 0..15
  int Colour() const { return colour_; }
  void Locate(int row, int column);  // limited to 1..30 (text mode 1..25) and 1..80
  int CursorRow() const { return textMode_ ? text_.cursorRow : row_; }
  int CursorColumn() const { return textMode_ ? text_.cursorColumn : column_; }
  // Prints from the cursor with the control bytes of the text layer:
  //  7 bell; 9 tab to the next column 9, 17, ... printing blanks; 10 and 13 new line; 11 home;
  //  12 clear rows 1..29 and home; 28/29 right/left with row wrap; 30/31 up/down within rows
  //  1..29. Every other byte prints its glyph in the current colour on colour 0.
  // After column 80 printing goes on at column 1 of the next row. A new line on row 29 or 30
  // scrolls rows 1..29 up and leaves the cursor at row 29, column 1. Cursor moves (28..31)
  // never scroll and never enter row 30: 28 at the end of row 29 or 30 and 29 at row 1,
  // column 1 stay where they are. A tab from columns 73..80 fills the row and wraps.
  // In text mode the same rules hold on the 25 rows, all of which scroll.
  void Print(std::string_view text);
  void PrintLine(std::string_view text);  // Print, then a new line
  // Print of one byte. A glyph that does not end its row, the common case of received text, is
  // drawn here at once when no interrupt waits at the boundary; everything else, the boundary
  // included, is left to the slow path, so that the inline path calls nothing.
  void PrintCharacter(uint8_t c) {
    if (!bus_.BoundaryPending() && !textMode_ && column_ < TextColumns && PrintsGlyph(c))
        [[likely]] {
      RecordGlyph(c);
      ++column_;
      Touch();  // the cursor has moved
      return;
    }
    PrintCharacterSlow(c);
  }

  // Graphics. Each drawing service moves the graphics cursor ("last point referenced"), even
  // to a point off the screen: a point to itself, line, box and filled box to their second
  // point, circle to its centre, flood fill to its start.
  void Point(int x, int y, int colour) {
    bus_.Boundary();
    if (textMode_) return;
    if (static_cast<unsigned>(x) < ScreenWidth && static_cast<unsigned>(y) < ScreenHeight) {
      DrawPendingCell(x, y);
      DrawnOver(y, x, x);
      uint8_t& p = rows_[static_cast<size_t>(y)][x];
      const auto c = static_cast<uint8_t>(colour & (Colours - 1));
      if (p != c) {
        p = c;
        Touch();
      }
    }
    lastX_ = x;
    lastY_ = y;
  }
  // Point for an indicator of the terminal's own that changes with every received byte: the
  // same pixel, but the graphics cursor, which belongs to the host, stays where it is; and the
  // pixel is kept as display state and drawn when its cell is looked at or drawn over, so that
  // setting it again costs a compare and a store (the receive path's benchmark shows it).
  void IndicatorPoint(int x, int y, int colour) {
    bus_.Boundary();
    if (textMode_) return;
    if (indicatorLive_ && x == indicatorX_ && y == indicatorY_) [[likely]] {
      const auto c = static_cast<uint8_t>(colour & (Colours - 1));
      if (c != indicatorColour_) {
        indicatorColour_ = c;
        Touch();
      }
      return;
    }
    IndicatorPointSlow(x, y, colour);
  }
  // IndicatorPoint(x, y, colour + 1 + i) and then PrintCharacter(text[i]) for each byte of
  // text in turn, with nothing looked at in between: the common case of received text, each
  // byte with its activity pixel. While the indicator stays in its last column and the text
  // prints glyphs that end before it, that is one boundary, one colour store and the cells'
  // records, each change still counted as its own (bench_ReceivePathBench shows it).
  void PrintWithIndicator(std::span<const uint8_t> text, int x, int y, int colour) {
    bus_.Boundary();
    const size_t count = text.size();
    if (count != 0 && !AnyBelow32(text) && !textMode_ && indicatorLive_ && x == indicatorX_ &&
        y == indicatorY_ && static_cast<size_t>(column_) + count <= TextColumns) [[likely]] {
      const size_t band = bandOf_[static_cast<size_t>(row_ - 1)];
      const auto column = static_cast<size_t>(column_ - 1);
      const auto cellColour = static_cast<uint8_t>(colour_);
      PendingBand& p = pending_[band];
      for (size_t i = 0; i < count; ++i) {
        p.glyph[column + i] = text[i];
        p.colour[column + i] = cellColour;
      }
      p.any = Pending::Some;
      // Colours one after the other differ, so every pixel but perhaps the first is a change.
      const auto first = static_cast<uint8_t>((colour + 1) & (Colours - 1));
      const size_t changes = count - (first == indicatorColour_ ? 1 : 0);
      indicatorColour_ = static_cast<uint8_t>((colour + static_cast<int>(count)) & (Colours - 1));
      column_ += static_cast<int>(count);
      generation_ += changes + count;
      bus_.Activity(changes + count);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      IndicatorPoint(x, y, colour + 1 + static_cast<int>(i));
      PrintCharacter(text[i]);
    }
  }

  int PointColour(int x, int y) const;                    // 0 off the screen
  void Line(int x1, int y1, int x2, int y2, int colour);  // both end points included
  void Box(int x1, int y1, int x2, int y2, int colour);
  void FilledBox(int x1, int y1, int x2, int y2, int colour);  // outline included
  // The outline of radius r, equal in both directions; radius 0 is one pixel. A negative
  // radius is ignored (nothing drawn, graphics cursor unchanged).
  void Circle(int x, int y, int radius, int colour);
  // Every pixel 4-connected to (x, y) through pixels not of the border colour becomes the fill
  // colour; nothing happens when (x, y) is off the screen or of the border colour.
  void FloodFill(int x, int y, int fill, int border);
  // The rectangle between two opposite corners; pixels off the screen are saved as 0. A
  // rectangle of more than MaxBlockPixels keeps only its part on the screen.
  void SaveBlock(int x1, int y1, int x2, int y2, Block& into) const;
  // The block with its top-left corner at (x, y), clipped; block colours are masked to 0..15.
  void PutBlock(int x, int y, const Block& block, PutMode mode);
  // value = red + 256 * green + 65536 * blue, each 0..63; other values and entries are ignored.
  void SetPaletteEntry(int entry, int32_t value);
  void DefaultPalette();

  int LastX() const { return lastX_; }
  int LastY() const { return lastY_; }
  // Inline: the terminal loop puts the host's point back after every received byte's lamp.
  void SetLastPoint(int x, int y) {
    bus_.Boundary();
    if (textMode_) return;
    lastX_ = x;
    lastY_ = y;
  }

  // Read side, for frontends, screenshots and tests: pixel row y, its pending text drawn.
  const uint8_t* Row(int y) const {
    if (pending_[bandOf_[static_cast<size_t>(y / CellHeight)]].any != Pending::None) [[unlikely]]
      DrawPending(0, y, ScreenWidth - 1, y);
    return rows_[static_cast<size_t>(y)];
  }
  const PaletteTable& Palette() const { return palette_; }
  const TextScreen& Text() const { return text_; }
  TextScreen& Text() { return text_; }
  // The rows that scrolled off the top of the scrolling area.
  const Scrollback& History() const { return scrollback_; }
  // Rises with every change of the picture, the palette, the mode, the colour, the text cursor
  // or the text screen.
  uint64_t Generation() const { return generation_; }
  void Touch() {
    ++generation_;
    bus_.Activity();
  }

 private:
  // Pixel rows as they are in storage, pending cells not drawn: for services that have drawn
  // the pending cells they touch already.
  uint8_t* RawRow(int y) const { return rows_[static_cast<size_t>(y)]; }
  // Ends a service: counts a change if the service made one.
  void Commit();
  // The glyph of each byte as the 8-byte pixel rows of a cell, 0xFF where the glyph has a pixel.
  using GlyphMaskTable = std::array<std::array<uint64_t, GlyphHeight>, 256>;

  static constexpr uint64_t RepeatedColour(int colour) {
    return static_cast<uint64_t>(colour) * 0x0101010101010101u;
  }
  void SetColourBytes(int colour) {
    colour_ = colour;
    colourBytes_ = RepeatedColour(colour);
  }

  // Whether a byte of text lies below 32, where the text layer's control bytes all are: eight
  // bytes at a time, for PrintWithIndicator, whose glyphs there take the byte-by-byte path.
  static bool AnyBelow32(std::span<const uint8_t> text) {
    size_t i = 0;
    bool any = false;
    for (; i + sizeof(uint64_t) <= text.size(); i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      any |= AnyByteBelow(word, 32);
    }
    for (; i < text.size(); ++i) any |= text[i] < 32;
    return any;
  }
  // PrintCharacter from its boundary on.
  [[gnu::noinline]] void PrintCharacterSlow(uint8_t c);
  void PrintByte(uint8_t c);
  void NewLine();
  void ScrollUp();
  // Records the glyph in the current colour for the cursor cell, to be drawn when looked at.
  // The glyph paints the whole cell, so it replaces whatever the cell had pending, the
  // indicator's pixel too.
  void RecordGlyph(uint8_t c) {
    const size_t band = bandOf_[static_cast<size_t>(row_ - 1)];
    const auto column = static_cast<size_t>(column_ - 1);
    const auto colour = static_cast<uint8_t>(colour_);
    PendingBand& p = pending_[band];
    p.glyph[column] = c;
    p.colour[column] = colour;
    p.any = Pending::Some;
  }
  // Drawing other than the text layer's glyphs has touched pixels x1..x2 (on the screen) of
  // pixel row y: those cells are no longer a glyph on the blank, and the scrollback keeps their
  // pixels.
  void DrawnOver(int y, int x1, int x2) {
    PendingBand& p = pending_[bandOf_[static_cast<size_t>(y / CellHeight)]];
    for (int c = x1 / CellWidth; c <= x2 / CellWidth; ++c) p.drawnOver.Set(static_cast<size_t>(c));
  }
  void DrawnOverRows(int64_t top, int64_t bottom, int x1, int x2);  // clipped rows
  // The top row of the scrolling area as it looks, into the scrollback.
  void KeepTopRow();
  // A cell's colour in PendingBand: 0..15 for a pending glyph, or one of these. A pending cell
  // IndicatorCell holds no glyph, only the indicator's pixel over pixels that are up to date.
  static constexpr uint8_t NothingPending = 0x80;
  static constexpr uint8_t IndicatorCell = 0x81;
  bool IndicatorPending() const {
    const size_t band = bandOf_[static_cast<size_t>(indicatorY_ / CellHeight)];
    return band == indicatorBand_ &&
           pending_[band].colour[static_cast<size_t>(indicatorX_ / CellWidth)] == IndicatorCell;
  }
  [[gnu::noinline]] void IndicatorPointSlow(int x, int y, int colour);
  // Draws glyph c in colour on colour 0 into the cell at column (from 0) of storage band band.
  // A text row's 16 pixel rows lie together in storage (the scroll moves them as one band).
  void DrawGlyph(size_t band, size_t column, uint8_t c, uint8_t colour) const {
    uint8_t* p = pixels_.get() + band * BandPixels + column * CellWidth;
    // The cell is worked out whole before the first store, so no store can be feared to change
    // the mask or the colour.
    const uint64_t colourBytes = RepeatedColour(colour);
    const uint64_t* mask = (*glyphMasks_)[c].data();
    uint64_t pixels[GlyphHeight];
    for (size_t r = 0; r < GlyphHeight; ++r) pixels[r] = mask[r] & colourBytes;
    for (size_t r = 0; r < GlyphHeight; ++r)
      std::memcpy(p + r * ScreenWidth, &pixels[r], sizeof pixels[r]);
  }
  // Draws the pending cells that the rectangle (inclusive, on the screen) touches.
  void DrawPending(int x1, int y1, int x2, int y2) const;
  void DrawPendingCell(int x, int y) const {
    const size_t band = bandOf_[static_cast<size_t>(y / CellHeight)];
    if (pending_[band].colour[static_cast<size_t>(x / CellWidth)] != NothingPending) [[unlikely]]
      DrawPending(x, y, x, y);
  }
  // Draws every pending cell.
  void DrawAllPending() const { DrawPending(0, 0, ScreenWidth - 1, ScreenHeight - 1); }
  // Every cell of storage band band becomes a pending blank.
  void MarkBlank(size_t band);
  void PrintTextMode(uint8_t c);
  void ClearTextScreen();
  void ClearPixelRows(int first, int count);
  // DrawPending for the part of the rectangle between two corners that lies on the screen.
  void DrawPendingIn(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
  // Clipped drawing on the framebuffer, once the pending cells they touch are drawn; they note
  // whether a pixel changed.
  void PlotClipped(int64_t x, int64_t y, uint8_t colour);
  void Span(int64_t y, int64_t x1, int64_t x2, uint8_t colour);  // x1 <= x2
  void LineClipped(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour);
  void BoxOutline(int x1, int y1, int x2, int y2, uint8_t colour);

  Bus& bus_;
  Speaker& speaker_;
  static constexpr size_t BandPixels = size_t{CellHeight} * ScreenWidth;
  std::unique_ptr<uint8_t[]> pixels_;          // ScreenWidth * ScreenHeight
  std::array<uint8_t*, ScreenHeight> rows_{};  // logical row -> storage
  // The text layer's cells not drawn yet, by storage band (one text row's pixel rows), so that
  // they move with their band when the picture scrolls. The pixels under a pending cell are
  // stale until it is drawn; drawing the cells is no change of the picture, so the read side
  // may do it.
  // What a band has pending: nothing, some cells, or every cell as a blank and nothing else
  // (a cleared or scrolled-in row before anything is printed on it), which is drawn whole.
  enum class Pending : uint8_t { None, Some, AllBlank };
  struct PendingBand {
    std::array<uint8_t, TextColumns> glyph{};
    std::array<uint8_t, TextColumns> colour{};  // NothingPending, a glyph's colour, IndicatorCell
    Pending any = Pending::None;
    // The colour of each cell's glyph once it is drawn (a pending glyph's is in colour): the
    // cells not drawn over since the band was blanked look like glyph and these say.
    std::array<uint8_t, TextColumns> kept{};
    CellMarks drawnOver;
  };
  static bool AnyPending(const PendingBand& band);
  mutable std::array<PendingBand, TextRows> pending_{};
  std::array<uint8_t, TextRows> bandOf_;  // text row (from 0) -> storage band
  // The indicator pixel last set: its point, the storage band it lies in and its place there,
  // and its colour. Pending while its cell is pending with the colour IndicatorCell.
  // Set while the pixel is pending in the last column of a row, where the printing of a glyph
  // in one store (PrintCharacter's inline path) never reaches: every other change of that cell
  // or of the bands' order clears it.
  mutable bool indicatorLive_ = false;
  int indicatorX_ = -1;
  int indicatorY_ = -1;
  size_t indicatorBand_ = TextRows;  // none
  size_t indicatorOffset_ = 0;
  uint8_t indicatorColour_ = 0;
  PaletteTable palette_ = DefaultPaletteTable;
  TextScreen text_;
  bool textMode_ = false;
  bool changed_ = false;  // a change not yet counted by Commit
  int colour_ = 15;
  uint64_t colourBytes_ = RepeatedColour(15);  // colour_ in every byte
  int row_ = 1;
  int column_ = 1;
  int lastX_ = CentreX;
  int lastY_ = CentreY;
  uint64_t generation_ = 0;
  std::unique_ptr<const GlyphMaskTable> glyphMasks_;
  Scrollback scrollback_;
  // Scratch storage for flood fill, sized by the first fill.
  std::vector<uint8_t> fillSeen_;
  std::vector<uint32_t> fillStack_;
};

}  // namespace kota::platform
