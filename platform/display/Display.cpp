/*
 * Keeps an emulated colour screen in two forms, a byte-per-pixel graphics screen and a grid of
 * text cells, and carries out printing, drawing, block copies and palette changes on them.
 * Graphics text is not painted when printed: each text row has a band of pixel memory with a
 * record of its pending cells, and DrawPending paints them once their pixels are needed. Code that
 * reads or writes pixels therefore has the pending cells there drawn first, or a late glyph would
 * cover newer drawing. Both text forms share the cursor rules in PrintOn. Drawing steps note a
 * visible difference in changed_, and Commit turns it into one Touch for the whole operation.
 */
#include "platform/display/Display.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/devices/Speaker.h"
#include "platform/display/Font.h"

namespace kota::platform {

namespace {

// Needed where two 64-bit distances are multiplied: the ends of a line given as int can lie almost
// 2^32 apart, and the product of two such distances does not fit in 64 bits.
__extension__ using Int128 = __int128;

inline constexpr int TabWidth = 8;
// A valid bit mask only while Colours is a power of two.
inline constexpr uint8_t ColourMask = Colours - 1;
inline constexpr uint8_t Blank = ' ';
inline constexpr int PixelCount = ScreenWidth * ScreenHeight;

// Control bytes of the text layer.
inline constexpr uint8_t Bell = 7;
inline constexpr uint8_t Tab = 9;
inline constexpr uint8_t LineFeed = 10;
inline constexpr uint8_t Home = 11;
inline constexpr uint8_t FormFeed = 12;
inline constexpr uint8_t CarriageReturn = 13;
inline constexpr uint8_t CursorRight = 28;
inline constexpr uint8_t CursorLeft = 29;
inline constexpr uint8_t CursorUp = 30;
inline constexpr uint8_t CursorDown = 31;

// Flood fill marks: untouched, waiting on the stack, filled.
inline constexpr uint8_t FillUntouched = 0;
// A queued pixel may still be crossed and filled by a run that started elsewhere; it is then done
// before its stack entry is popped, and FloodFill drops that entry.
inline constexpr uint8_t FillQueued = 1;
inline constexpr uint8_t FillDone = 2;

inline constexpr uint8_t TextAttribute = 0x07;  // light grey on black
inline constexpr int TextModeColour = 7;

// One glyph row (8 pixels, leftmost in the most significant bit) as eight bytes of 0 or 0xFF in
// memory order, so that masking a colour repeated in every byte gives the row's pixels in one
// store.
constexpr std::array<uint64_t, 256> MakeGlyphRows() {
  // Bit 7 of the font byte is the leftmost pixel. For example, 0x81 sets k = 0 and k = 7, which on
  // a little-endian machine gives 0xFF000000000000FF: the first and the last byte in memory are
  // 0xFF, the six between are 0.
  std::array<uint64_t, 256> table{};
  for (int bits = 0; bits < 256; ++bits) {
    uint64_t v = 0;
    for (int k = 0; k < CellWidth; ++k) {
      if ((bits & (0x80 >> k)) == 0) continue;
      // The lowest byte of the value is at the lowest address on a little-endian machine and at
      // the highest on a big-endian one, so the shift is mirrored to keep the leftmost pixel first
      // in memory.
      const int byte = std::endian::native == std::endian::little ? k : CellWidth - 1 - k;
      v |= uint64_t{0xFF} << (8 * byte);
    }
    table[static_cast<size_t>(bits)] = v;
  }
  return table;
}
inline constexpr std::array<uint64_t, 256> GlyphRows = MakeGlyphRows();

// Out-of-range colours wrap instead of being refused: Colours becomes 0 and -1 becomes the highest
// colour.
uint8_t Mask(int colour) {
  return static_cast<uint8_t>(colour & ColourMask);
}

// round(sqrt(v)) for v >= 0, exactly.
int64_t RoundSqrt(Int128 v) {
  // The double result is only an estimate, since a double cannot hold every large integer. The two
  // loops move it to the exact integer root below, and the last test rounds it: 12 gives 3 with 3
  // left over, not more than 3, so 3; 13 leaves 4 and gives 4.
  auto s = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (s > 0 && static_cast<Int128>(s) * s > v) --s;
  while (static_cast<Int128>(s + 1) * (s + 1) <= v) ++s;
  // (s + 1/2)^2 <= v, in integers.
  if (v - static_cast<Int128>(s) * s > s) ++s;
  return s;
}

// The cursor logic of the text layer, shared by the graphics screen and the text-mode screen:
// the surface supplies the glyph, the scroll and the clear of its scrolling area.
template <typename Surface>
void PrintOn(Surface& surface, uint8_t c, int& row, int& column, int scrollRows, Speaker& speaker) {
  // A cursor on the last scrolling row, or below it, scrolls the area and ends on its last row;
  // the row number does not grow past scrollRows here.
  auto newLine = [&] {
    column = 1;
    if (row >= scrollRows) {
      surface.Scroll();
      row = scrollRows;
    } else {
      ++row;
    }
  };
  // The wrap comes at once, not with the next character. A glyph in the last column of the last
  // scrolling row therefore scrolls the screen immediately.
  auto glyph = [&](uint8_t g) {
    surface.Glyph(g, row, column);
    if (++column > TextColumns) newLine();
  };
  switch (c) {
    case Bell:
      speaker.Beep();
      break;
    // A tab writes blanks over what is there and moves at least one cell: from column 3 it blanks
    // 3 to 8 and stops at 9, and from column 1 it blanks eight cells and also stops at 9.
    case Tab:
      // The wrap after column 80 lands on column 1, itself a tab stop.
      do {
        glyph(Blank);
      } while ((column - 1) % TabWidth != 0);
      break;
    // Either byte makes a complete new line, so a carriage return followed by a line feed moves
    // down two rows.
    case LineFeed:
    case CarriageReturn:
      newLine();
      break;
    case Home:
      row = 1;
      column = 1;
      break;
    case FormFeed:
      surface.ClearScrollArea();
      row = 1;
      column = 1;
      break;
    // The cursor keys wrap between rows but do not scroll: right stops at the end of the last
    // scrolling row, left stops at row 1, column 1.
    case CursorRight:
      if (column < TextColumns) {
        ++column;
      } else if (row < scrollRows) {
        ++row;
        column = 1;
      }
      break;
    case CursorLeft:
      if (column > 1) {
        --column;
      } else if (row > 1) {
        --row;
        column = TextColumns;
      }
      break;
    case CursorUp:
      if (row > 1) --row;
      break;
    case CursorDown:
      if (row < scrollRows) ++row;
      break;
    default:
      glyph(c);
      break;
  }
}

}  // namespace

// A size of zero or less gives an empty block and counts as success; one over MaxBlockPixels also
// leaves it empty but returns false. The product is taken in 64 bits so that it cannot overflow
// before the comparison.
bool Block::Resize(int width, int height) {
  if (width <= 0 || height <= 0) {
    width_ = height_ = 0;
    return true;
  }
  if (static_cast<int64_t>(width) * height > MaxBlockPixels) {
    width_ = height_ = 0;
    return false;
  }
  const auto size = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The buffer grows but does not shrink, and old contents are not cleared, so whoever resizes a
  // block has to write all of its pixels.
  if (pixels_.size() < size) pixels_.resize(size);
  width_ = width;
  height_ = height;
  return true;
}

// The pixel memory is allocated uninitialised. That works because each band is marked blank below,
// and DrawPending clears such a band before its pixels are used.
Display::Display(Bus& bus, Speaker& speaker)
    : bus_(bus),
      speaker_(speaker),
      pixels_(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(PixelCount))) {
  for (int y = 0; y < ScreenHeight; ++y) {
    rows_[static_cast<size_t>(y)] = pixels_.get() + static_cast<size_t>(y) * ScreenWidth;
  }
  // Text row r starts out in band r, matching the order of rows_ above. ScrollUp turns both tables
  // together, and they must go on describing the same layout.
  for (size_t r = 0; r < bandOf_.size(); ++r) bandOf_[r] = static_cast<uint8_t>(r);
  // All pixels 0: every cell a pending blank, so the screen costs nothing before it is seen.
  for (size_t band = 0; band < pending_.size(); ++band) MarkBlank(band);
  // The font is expanded once into eight-byte masks per character and glyph row, so drawing a
  // glyph needs no work on single bits.
  auto masks = std::make_unique<GlyphMaskTable>();
  for (size_t c = 0; c < masks->size(); ++c) {
    for (size_t r = 0; r < GlyphHeight; ++r) (*masks)[c][r] = GlyphRows[Cp437Font[c][r]];
  }
  glyphMasks_ = std::move(masks);
}

// The flag is cleared before Touch, so one operation gives at most one Touch and an operation that
// altered nothing gives none.
void Display::Commit() {
  if (!changed_) return;
  changed_ = false;
  Touch();
}

// ---- Modes ------------------------------------------------------------------------------

void Display::GraphicsMode() {
  bus_.Boundary();
  textMode_ = false;
  ClearPixelRows(0, ScreenHeight);
  palette_ = DefaultPaletteTable;
  SetColourBytes(15);
  row_ = 1;
  column_ = 1;
  lastX_ = CentreX;
  lastY_ = CentreY;
  // The mode change is reported unconditionally, so a mark left over from earlier is dropped;
  // otherwise the next Commit would report it again.
  changed_ = false;
  Touch();
}

// The pixels and the palette are left as they are. While textMode_ is set, the drawing and palette
// methods return early and printing goes to the text cells.
void Display::TextMode() {
  bus_.Boundary();
  textMode_ = true;
  ClearTextScreen();
  text_.cursorVisible = true;
  SetColourBytes(TextModeColour);
  changed_ = false;
  Touch();
}

// Neither sets changed_ nor calls Touch; TextMode and ClearScreen do that after it. The cells get
// the fixed light grey on black, whatever the current colour is.
void Display::ClearTextScreen() {
  for (auto& line : text_.cells) line.fill(TextCell{Blank, TextAttribute});
  text_.cursorRow = 1;
  text_.cursorColumn = 1;
}

void Display::ClearPixelRows(int first, int count) {
  // Whole text rows become pending blanks; a part of one is cleared at once.
  for (int y = first; y < first + count;) {
    const int row = y / CellHeight;
    if (y % CellHeight == 0 && y + CellHeight <= first + count) {
      MarkBlank(bandOf_[static_cast<size_t>(row)]);
      y += CellHeight;
      continue;
    }
    // The rest of this text row survives, so its pending glyphs must reach the pixels before the
    // clear. Drawn afterwards, they would bring back the pixels just set to 0.
    DrawPending(0, y, ScreenWidth - 1, y);
    DrawnOver(y, 0, ScreenWidth - 1);
    std::memset(RawRow(y), 0, ScreenWidth);
    ++y;
  }
}

void Display::MarkBlank(size_t band) {
  // No pixel is written here. The band only counts as blank until DrawPending clears it, so a row
  // that scrolls away unseen costs no painting.
  indicatorLive_ = false;
  PendingBand& p = pending_[band];
  // Glyph 0 in colour 0 paints the whole cell 0.
  p.glyph.fill(0);
  p.colour.fill(0);
  p.kept.fill(0);
  p.drawnOver.Clear();
  p.any = Pending::AllBlank;
}

// Starting from the first pixel row of the text row that holds top, each text row touched is
// marked once. Only the vertical range is clipped; callers pass an x range that is already on the
// screen.
void Display::DrawnOverRows(int64_t top, int64_t bottom, int x1, int x2) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, ScreenHeight - 1);
  for (int64_t y = top - top % CellHeight; y <= bottom; y += CellHeight)
    DrawnOver(static_cast<int>(y), x1, x2);
}

void Display::KeepTopRow() {
  const uint8_t band = bandOf_[0];
  const PendingBand& p = pending_[band];
  // The cell the activity indicator lies in belongs to the terminal's own lamp, drawn over
  // whatever row is at the top: the row keeps that cell as its text has it.
  CellMarks drawnOver = p.drawnOver;
  if (indicatorY_ >= 0 && indicatorY_ < CellHeight && indicatorX_ >= 0) {
    drawnOver.Unset(static_cast<size_t>(indicatorX_ / CellWidth));
  }
  // The cells drawn over are kept as their pixels, drawn first.
  if (drawnOver.Any()) {
    // Up to the scrollback's limit, just the cells drawn over are painted and the others stay as
    // text. Beyond it the whole row is painted.
    if (drawnOver.CountUpTo(Scrollback::CellsKeptAsPixels) > Scrollback::CellsKeptAsPixels) {
      DrawPending(0, 0, ScreenWidth - 1, CellHeight - 1);
    } else {
      for (size_t c = 0; c < TextColumns; ++c) {
        if (!drawnOver.Test(c)) continue;
        const int x = static_cast<int>(c) * CellWidth;
        DrawPending(x, 0, x + CellWidth - 1, CellHeight - 1);
      }
    }
  }
  // p refers to the band itself, so its colour and kept arrays already reflect any cells
  // DrawPending has painted a moment ago. The band must not be reused before this call.
  scrollback_.Keep(p.glyph.data(), p.colour.data(), p.kept.data(), drawnOver,
                   pixels_.get() + band * BandPixels);
}

bool Display::AnyPending(const PendingBand& band) {
  // Ten words of colours, each compared with NothingPending in every byte.
  static_assert(TextColumns % sizeof(uint64_t) == 0);
  constexpr uint64_t nothing = RepeatedColour(NothingPending);
  for (size_t i = 0; i < TextColumns; i += sizeof(uint64_t)) {
    uint64_t word;
    // Copying the bytes avoids any demand on the alignment or type of the colour array.
    std::memcpy(&word, band.colour.data() + i, sizeof word);
    if (word != nothing) return true;
  }
  return false;
}

// Paints the pending cells that touch the given rectangle, whole cells at a time. The corners are
// inclusive, in order and on the screen; DrawPendingIn prepares arbitrary ones. It is const
// because reading a pixel must also be able to bring the pixels up to date.
void Display::DrawPending(int x1, int y1, int x2, int y2) const {
  const auto first = static_cast<size_t>(x1 / CellWidth);
  const auto last = static_cast<size_t>(x2 / CellWidth);
  const bool wholeRows = first == 0 && last == TextColumns - 1;
  for (int row = y1 / CellHeight; row <= y2 / CellHeight; ++row) {
    const size_t band = bandOf_[static_cast<size_t>(row)];
    PendingBand& p = pending_[band];
    if (p.any == Pending::None) continue;
    if (p.any == Pending::AllBlank) {
      // A blank row is drawn whole: one clear of its pixels.
      std::memset(pixels_.get() + band * BandPixels, 0, BandPixels);
      p.colour.fill(NothingPending);
      p.any = Pending::None;
      continue;
    }
    for (size_t column = first; column <= last; ++column) {
      const uint8_t colour = p.colour[column];
      if (colour == NothingPending) continue;
      p.colour[column] = NothingPending;
      if (colour == IndicatorCell) [[unlikely]] {
        indicatorLive_ = false;
        // One pixel is enough: IndicatorPointSlow had the rest of the cell painted before it put
        // the marker there.
        pixels_[band * BandPixels + indicatorOffset_] = indicatorColour_;
      } else {
        DrawGlyph(band, column, p.glyph[column], colour);
        // The text stays known after painting, because glyph and kept still hold the character and
        // its colour for KeepTopRow.
        p.kept[column] = colour;
      }
    }
    // When the full width was covered nothing can be left, so the scan is needed only for part of
    // a row.
    p.any = !wholeRows && AnyPending(p) ? Pending::Some : Pending::None;
  }
}

// ---- Text layer -------------------------------------------------------------------------

void Display::ClearScreen() {
  bus_.Boundary();
  if (textMode_) {
    ClearTextScreen();
  } else {
    // Unlike GraphicsMode, a clear leaves the palette and the drawing colour alone; the text
    // cursor and the last point go back to their starting places.
    ClearPixelRows(0, ScreenHeight);
    row_ = 1;
    column_ = 1;
    lastX_ = CentreX;
    lastY_ = CentreY;
  }
  changed_ = false;
  Touch();
}

// The colour is reduced before it is compared, so a number that wraps to the current colour is no
// change.
void Display::SetColour(int colour) {
  bus_.Boundary();
  const uint8_t c = Mask(colour);
  if (c != colour_) {
    SetColourBytes(c);
    changed_ = true;
  }
  Commit();
}

void Display::Locate(int row, int column) {
  bus_.Boundary();
  const int rows = textMode_ ? TextModeRows : TextRows;
  const int columns = textMode_ ? TextModeColumns : TextColumns;
  row = std::clamp(row, 1, rows);
  column = std::clamp(column, 1, columns);
  // The references pick the cursor of the active mode, so the comparison and the store below serve
  // both. Positions off the screen have been moved to the nearest edge, not refused.
  int& r = textMode_ ? text_.cursorRow : row_;
  int& c = textMode_ ? text_.cursorColumn : column_;
  if (r != row || c != column) {
    r = row;
    c = column;
    changed_ = true;
  }
  Commit();
}

void Display::Print(std::string_view text) {
  bus_.Boundary();
  const int row = CursorRow();
  const int column = CursorColumn();
  for (char c : text) PrintByte(static_cast<uint8_t>(c));
  // The glyphs report their own changes; this adds a cursor that ends elsewhere than it began.
  // Printing over identical cells in text mode is reported for that reason alone.
  if (CursorRow() != row || CursorColumn() != column) changed_ = true;
  Commit();
}

void Display::PrintLine(std::string_view text) {
  bus_.Boundary();
  const int row = CursorRow();
  const int column = CursorColumn();
  for (char c : text) PrintByte(static_cast<uint8_t>(c));
  // The new line comes on top of any wrap: 80 characters printed from column 1 have already moved
  // the cursor to the next row, and this moves it one further, leaving an empty row.
  NewLine();
  if (CursorRow() != row || CursorColumn() != column) changed_ = true;
  Commit();
}

// Follows the same steps as Print for a single byte, control bytes included.
void Display::PrintCharacterSlow(uint8_t c) {
  bus_.Boundary();
  const int row = CursorRow();
  const int column = CursorColumn();
  PrintByte(c);
  if (CursorRow() != row || CursorColumn() != column) changed_ = true;
  Commit();
}

void Display::PrintByte(uint8_t c) {
  if (textMode_) {
    PrintTextMode(c);
    return;
  }
  struct Surface {
    Display& display;
    // The position arguments go unused because PrintOn works on row_ and column_ themselves, and
    // these still name the glyph's cell while this runs. Each glyph counts as a change, without
    // the comparison the text screen makes.
    void Glyph(uint8_t g, int, int) {
      display.indicatorLive_ = false;
      display.RecordGlyph(g);
      display.changed_ = true;
    }
    void Scroll() { display.ScrollUp(); }
    void ClearScrollArea() {
      // Rows below the scrolling area keep their contents.
      display.ClearPixelRows(0, ScrollPixelRows);
      display.changed_ = true;
    }
  } surface{*this};
  PrintOn(surface, c, row_, column_, ScrollRows, speaker_);
}

void Display::PrintTextMode(uint8_t c) {
  // The text screen is open to the frontends; a cursor put out of range there is brought back
  // before it indexes the cells.
  text_.cursorRow = std::clamp(text_.cursorRow, 1, TextModeRows);
  text_.cursorColumn = std::clamp(text_.cursorColumn, 1, TextModeColumns);
  struct Surface {
    Display& display;
    TextCell& Cell(int row, int column) {
      return display.text_.cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
    }
    void Glyph(uint8_t g, int row, int column) {
      TextCell& cell = Cell(row, column);
      const TextCell next{g, Mask(display.colour_)};
      // Writing the same character in the same colour again is no change, so it asks for no
      // redraw.
      if (cell == next) return;
      cell = next;
      display.changed_ = true;
    }
    void Scroll() {
      auto& cells = display.text_.cells;
      // Moving forwards is right for this overlap, as each row goes to the place of the one before
      // it. The rows lost at the top are not put in the scrollback, unlike those of the graphics
      // screen.
      std::move(cells.begin() + 1, cells.end(), cells.begin());
      cells.back().fill(TextCell{Blank, TextAttribute});
      display.changed_ = true;
    }
    void ClearScrollArea() {
      for (auto& line : display.text_.cells) line.fill(TextCell{Blank, TextAttribute});
      display.changed_ = true;
    }
  } surface{*this};
  PrintOn(surface, c, text_.cursorRow, text_.cursorColumn, TextModeRows, speaker_);
}

void Display::NewLine() {
  PrintByte(CarriageReturn);
}

// Scrolls by turning the row tables; no pixels are copied. The top row has to be kept first, since
// its band is blanked and reused below.
void Display::ScrollUp() {
  KeepTopRow();
  // The scrolling area's rows move up by one text row; the band that falls off the top is
  // reused, blanked, as the new last row.
  std::array<uint8_t*, CellHeight> top;
  std::copy_n(rows_.begin(), CellHeight, top.begin());
  std::memmove(rows_.data(), rows_.data() + CellHeight,
               (ScrollPixelRows - CellHeight) * sizeof rows_[0]);
  std::copy(top.begin(), top.end(), rows_.begin() + (ScrollPixelRows - CellHeight));
  // The bands turn with the rows, their pending cells with them; the band brought in as the
  // new last row is blanked when it is looked at.
  const uint8_t topBand = bandOf_[0];
  // With bands 0, 1, 2 in a scrolling area of three rows, the order becomes 1, 2, 0. Entries below
  // the scrolling area stay in place.
  std::copy(bandOf_.begin() + 1, bandOf_.begin() + ScrollRows, bandOf_.begin());
  bandOf_[ScrollRows - 1] = topBand;
  MarkBlank(topBand);  // the indicator's place has moved too
  changed_ = true;
}

// ---- Graphics ---------------------------------------------------------------------------

void Display::PlotClipped(int64_t x, int64_t y, uint8_t colour) {
  // Writes a single pixel if it is on the screen. The shape's pending cells must already be
  // painted, which the callers do with DrawPendingIn.
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
  // Marked even if the pixel already has this colour: the cell then counts as drawn over although
  // nothing visible changes.
  DrawnOver(static_cast<int>(y), static_cast<int>(x), static_cast<int>(x));
  uint8_t& p = RawRow(static_cast<int>(y))[x];
  if (p == colour) return;
  p = colour;
  changed_ = true;
}

// Fills columns x1 to x2, both included and with x1 not above x2, after clipping. As with
// PlotClipped, the caller has had the pending cells painted.
void Display::Span(int64_t y, int64_t x1, int64_t x2, uint8_t colour) {
  if (y < 0 || y >= ScreenHeight) return;
  x1 = std::max<int64_t>(x1, 0);
  x2 = std::min<int64_t>(x2, ScreenWidth - 1);
  if (x1 > x2) return;
  DrawnOver(static_cast<int>(y), static_cast<int>(x1), static_cast<int>(x2));
  uint8_t* p = RawRow(static_cast<int>(y));
  uint8_t differs = 0;
  for (int64_t x = x1; x <= x2; ++x) {
    // Differences are gathered without a branch, so the loop stays a plain pass; any bit left set
    // means that at least one pixel changed.
    differs |= static_cast<uint8_t>(p[x] ^ colour);
    p[x] = colour;
  }
  changed_ |= differs != 0;
}

void Display::DrawPendingIn(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
  // Accepts corners in either order and partly off the screen. A shape's bounding box is enough,
  // since painting a pending cell early does not alter the picture.
  const int64_t left = std::max<int64_t>(std::min(x1, x2), 0);
  const int64_t right = std::min<int64_t>(std::max(x1, x2), ScreenWidth - 1);
  const int64_t top = std::max<int64_t>(std::min(y1, y2), 0);
  const int64_t bottom = std::min<int64_t>(std::max(y1, y2), ScreenHeight - 1);
  if (left > right || top > bottom) return;
  DrawPending(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
              static_cast<int>(bottom));
}

void Display::LineClipped(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour) {
  const int64_t dx = x2 - x1;
  const int64_t dy = y2 - y1;
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  // Step along the major axis: the minor offset at step i is i * minor / major rounded, and
  // only the steps whose major coordinate lies on the screen are visited, so a line of any
  // length costs at most one screen's width or height.
  const int64_t major0 = xMajor ? x1 : y1;
  const int64_t minor0 = xMajor ? y1 : x1;
  const int64_t majorDelta = xMajor ? dx : dy;
  const int64_t minorDelta = xMajor ? dy : dx;
  const int64_t majorLimit = (xMajor ? ScreenWidth : ScreenHeight) - 1;
  const int64_t n = majorDelta < 0 ? -majorDelta : majorDelta;
  const int64_t m = minorDelta < 0 ? -minorDelta : minorDelta;
  const int64_t majorStep = majorDelta < 0 ? -1 : 1;
  const int64_t minorStep = minorDelta < 0 ? -1 : 1;
  DrawPendingIn(x1, y1, x2, y2);
  // Both ends are the same point. It is handled here because the division below would be by zero.
  if (n == 0) {
    PlotClipped(x1, y1, colour);
    return;
  }
  // These are the steps at which the major coordinate is on the screen. From x = -100 to 300, for
  // example, the first is 100, where x reaches 0, and the last is at most n = 400.
  int64_t first = majorStep > 0 ? -major0 : major0 - majorLimit;
  int64_t last = majorStep > 0 ? majorLimit - major0 : major0;
  first = std::max<int64_t>(first, 0);
  last = std::min(last, n);
  if (first > last) return;
  const int64_t twoN = 2 * n;
  // Adding n before dividing by 2n rounds to the nearest, with halves going away from the start.
  // From (0,0) to (4,1), q is 0 at steps 0 and 1 and 1 from step 2 on. A line drawn backwards can
  // differ: (0,0) to (2,1) passes through (1,1), the reverse through (1,0).
  const Int128 start = static_cast<Int128>(2) * first * m + n;
  auto q = static_cast<int64_t>(start / twoN);
  auto r = static_cast<int64_t>(start % twoN);
  for (int64_t i = first; i <= last; ++i) {
    const int64_t major = major0 + majorStep * i;
    const int64_t minor = minor0 + minorStep * q;
    if (xMajor) {
      PlotClipped(major, minor, colour);
    } else {
      PlotClipped(minor, major, colour);
    }
    // m is at most n, so the remainder passes 2n at most once per step and a single subtraction
    // brings it back into range.
    r += 2 * m;
    if (r >= twoN) {
      r -= twoN;
      ++q;
    }
  }
}

void Display::BoxOutline(int x1, int y1, int x2, int y2, uint8_t colour) {
  const int64_t left = std::min(x1, x2);
  const int64_t right = std::max(x1, x2);
  const int64_t top = std::min(y1, y2);
  const int64_t bottom = std::max(y1, y2);
  DrawPendingIn(left, top, right, bottom);
  Span(top, left, right, colour);
  Span(bottom, left, right, colour);
  // The sides leave out the corner rows, which the two spans have drawn, and are clipped so that a
  // huge box costs no more than the screen's height. A box one or two rows high has no rows left
  // here.
  const int64_t from = std::max<int64_t>(top + 1, 0);
  const int64_t to = std::min<int64_t>(bottom - 1, ScreenHeight - 1);
  for (int64_t y = from; y <= to; ++y) {
    PlotClipped(left, y, colour);
    PlotClipped(right, y, colour);
  }
}

// Sets one pixel by marking its cell as a pending indicator, so that changing its colour in the
// same place needs no pixel write. At most one such marker exists; moving the point settles the
// old one first.
void Display::IndicatorPointSlow(int x, int y, int colour) {
  const bool lastColumn = x / CellWidth == TextColumns - 1;
  if (x == indicatorX_ && y == indicatorY_ && IndicatorPending()) {
    const uint8_t c = Mask(colour);
    if (c != indicatorColour_) {
      indicatorColour_ = c;
      Touch();
    }
    indicatorLive_ = lastColumn;
    return;
  }
  indicatorLive_ = false;
  // The pixel set before, somewhere else or gone from its cell, is drawn (or was replaced).
  if (indicatorBand_ < pending_.size()) {
    PendingBand& p = pending_[indicatorBand_];
    const size_t column = indicatorOffset_ % ScreenWidth / CellWidth;
    // The marker may be gone already, replaced by a glyph, blanked or painted; writing the old
    // pixel then would damage the newer contents.
    if (p.colour[column] == IndicatorCell) {
      pixels_[indicatorBand_ * BandPixels + indicatorOffset_] = indicatorColour_;
      p.colour[column] = NothingPending;
    }
    // A band number outside the table stands for no indicator, which is what the range test above
    // relies on.
    indicatorBand_ = TextRows;
  }
  // The casts turn negative coordinates into large numbers, so one comparison covers both edges.
  // The old point has been settled by now even if the new one is refused.
  if (static_cast<unsigned>(x) >= ScreenWidth || static_cast<unsigned>(y) >= ScreenHeight) return;
  // The marker takes over the cell's pending colour, so a glyph still waiting there would be lost
  // if it were not painted first.
  DrawPendingCell(x, y);
  const uint8_t c = Mask(colour);
  if (RawRow(y)[x] != c) Touch();
  // Kept as the cell's pending indicator, over the cell's up-to-date pixels.
  const size_t band = bandOf_[static_cast<size_t>(y / CellHeight)];
  const auto column = static_cast<size_t>(x / CellWidth);
  PendingBand& p = pending_[band];
  p.colour[column] = IndicatorCell;
  p.any = Pending::Some;
  indicatorX_ = x;
  indicatorY_ = y;
  indicatorBand_ = band;
  // The place is held relative to the band, not the screen, so it still finds the same pixel after
  // ScrollUp has given the band another row.
  indicatorOffset_ = static_cast<size_t>(y % CellHeight) * ScreenWidth + static_cast<size_t>(x);
  indicatorColour_ = c;
  indicatorLive_ = lastColumn;
}

int Display::PointColour(int x, int y) const {
  bus_.Boundary();
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return 0;
  // A printed character may not be in the pixels yet, so its cell is painted before the pixel is
  // read.
  DrawPendingCell(x, y);
  return RawRow(y)[x];
}

void Display::Line(int x1, int y1, int x2, int y2, int colour) {
  bus_.Boundary();
  if (textMode_) return;
  LineClipped(x1, y1, x2, y2, Mask(colour));
  // The last point is the end as given, even when it is off the screen.
  lastX_ = x2;
  lastY_ = y2;
  Commit();
}

void Display::Box(int x1, int y1, int x2, int y2, int colour) {
  bus_.Boundary();
  if (textMode_) return;
  BoxOutline(x1, y1, x2, y2, Mask(colour));
  lastX_ = x2;
  lastY_ = y2;
  Commit();
}

void Display::FilledBox(int x1, int y1, int x2, int y2, int colour) {
  bus_.Boundary();
  if (textMode_) return;
  const uint8_t c = Mask(colour);
  const int64_t left = std::min(x1, x2);
  const int64_t right = std::max(x1, x2);
  // Clipping the rows here bounds the loop by the screen's height; Span clips the columns.
  const int64_t top = std::max<int64_t>(std::min(y1, y2), 0);
  const int64_t bottom = std::min<int64_t>(std::max(y1, y2), ScreenHeight - 1);
  DrawPendingIn(left, top, right, bottom);
  for (int64_t y = top; y <= bottom; ++y) Span(y, left, right, c);
  lastX_ = x2;
  lastY_ = y2;
  Commit();
}

void Display::Circle(int x, int y, int radius, int colour) {
  bus_.Boundary();
  if (textMode_ || radius < 0) return;
  const uint8_t c = Mask(colour);
  const int64_t cx = x;
  const int64_t cy = y;
  DrawPendingIn(cx - radius, cy - radius, cx + radius, cy + radius);
  const Int128 r2 = static_cast<Int128>(radius) * radius;
  // The distance from the centre line at offset t. For radius 5 it is 5, 5, 5, 4 at t = 0 to 3 and
  // 3 at t = 4, so last settles at 3. Radius 0 gives the centre pixel alone. The loops below keep
  // t within the radius, so the difference is not negative.
  auto height = [&](int64_t t) { return RoundSqrt(r2 - static_cast<Int128>(t) * t); };
  // One octant runs t = 0..last with t <= height(t); the other seven are its mirror images.
  auto last = static_cast<int64_t>(radius / std::sqrt(2.0));
  while (last + 1 <= radius && last + 1 <= height(last + 1)) ++last;
  while (last > 0 && last > height(last)) --last;
  // Each mirror image has t along one axis; only the t that put that axis on the screen can
  // give a visible pixel, so every radius costs at most a few screen widths.
  auto window = [&](int64_t centre, int64_t sign, int64_t limit, auto plot) {
    // Solves centre + sign * t for the values from 0 to limit - 1. With a centre of -10 and sign
    // 1, for example, t starts at 10, the first offset that reaches the screen.
    int64_t from = sign > 0 ? -centre : centre - (limit - 1);
    int64_t to = sign > 0 ? limit - 1 - centre : centre;
    from = std::max<int64_t>(from, 0);
    to = std::min(to, last);
    for (int64_t t = from; t <= to; ++t) plot(t, height(t));
  };
  window(cx, 1, ScreenWidth, [&](int64_t t, int64_t h) {
    PlotClipped(cx + t, cy - h, c);
    PlotClipped(cx + t, cy + h, c);
  });
  window(cx, -1, ScreenWidth, [&](int64_t t, int64_t h) {
    PlotClipped(cx - t, cy - h, c);
    PlotClipped(cx - t, cy + h, c);
  });
  window(cy, 1, ScreenHeight, [&](int64_t t, int64_t h) {
    PlotClipped(cx - h, cy + t, c);
    PlotClipped(cx + h, cy + t, c);
  });
  window(cy, -1, ScreenHeight, [&](int64_t t, int64_t h) {
    PlotClipped(cx - h, cy - t, c);
    PlotClipped(cx + h, cy - t, c);
  });
  lastX_ = x;
  lastY_ = y;
  Commit();
}

void Display::FloodFill(int x, int y, int fill, int border) {
  bus_.Boundary();
  if (textMode_) return;
  // The last point moves even if the start is off the screen or on the border and nothing gets
  // filled.
  lastX_ = x;
  lastY_ = y;
  const uint8_t f = Mask(fill);
  const uint8_t b = Mask(border);
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return;
  // The fill can reach any part of the screen and decides by pixel values, so no glyph may still
  // be waiting anywhere.
  DrawAllPending();
  if (RawRow(y)[x] == b) return;
  DrawnOverRows(0, ScreenHeight - 1, 0, ScreenWidth - 1);
  // Scratch for the fill, made on the first fill (start-up does without it).
  if (fillSeen_.empty()) {
    fillSeen_.resize(static_cast<size_t>(PixelCount));
    fillStack_.resize(static_cast<size_t>(PixelCount));
  }
  // Scanline fill over an explicit stack. The marks let fill-coloured pixels be crossed (they
  // are part of the region, not a barrier) and push every pixel at most once, so the stack,
  // sized for the whole screen, cannot overflow.
  std::memset(fillSeen_.data(), FillUntouched, fillSeen_.size());
  size_t top = 0;
  auto push = [&](int px, int py) {
    const size_t index = static_cast<size_t>(py) * ScreenWidth + static_cast<size_t>(px);
    fillSeen_[index] = FillQueued;
    fillStack_[top++] = static_cast<uint32_t>(index);
  };
  push(x, y);
  bool differs = false;
  while (top > 0) {
    const uint32_t index = fillStack_[--top];
    // A run from another entry has already covered this pixel.
    if (fillSeen_[index] == FillDone) continue;
    const int py = static_cast<int>(index / ScreenWidth);
    const int px = static_cast<int>(index % ScreenWidth);
    uint8_t* row = RawRow(py);
    uint8_t* seen = fillSeen_.data() + static_cast<size_t>(py) * ScreenWidth;
    // The run stretches both ways to the border colour, the screen's edge or pixels already done.
    // Queued pixels do not stop it.
    int left = px;
    while (left > 0 && row[left - 1] != b && seen[left - 1] != FillDone) --left;
    int right = px;
    while (right < ScreenWidth - 1 && row[right + 1] != b && seen[right + 1] != FillDone) ++right;
    for (int i = left; i <= right; ++i) {
      differs |= row[i] != f;
      row[i] = f;
      seen[i] = FillDone;
    }
    for (int ny : {py - 1, py + 1}) {
      if (ny < 0 || ny >= ScreenHeight) continue;
      const uint8_t* nrow = RawRow(ny);
      const uint8_t* nseen = fillSeen_.data() + static_cast<size_t>(ny) * ScreenWidth;
      bool inRun = false;
      for (int i = left; i <= right; ++i) {
        const bool open = nrow[i] != b && nseen[i] == FillUntouched;
        // One entry per open stretch is enough, since it widens to the whole stretch when popped.
        // With columns 3, 4, 5 and 8 open, just 3 and 8 are pushed.
        if (open && !inRun) push(i, ny);
        inRun = open;
      }
    }
  }
  changed_ |= differs;
  Commit();
}

void Display::SaveBlock(int x1, int y1, int x2, int y2, Block& into) const {
  bus_.Boundary();
  int64_t left = std::min(x1, x2);
  int64_t right = std::max(x1, x2);
  int64_t top = std::min(y1, y2);
  int64_t bottom = std::max(y1, y2);
  const int64_t width = right - left + 1;
  const int64_t height = bottom - top + 1;
  // The first two tests limit the factors before they are multiplied; without them the product
  // could overflow 64 bits. A block that is too large is cut down to its visible part, while a
  // smaller one keeps its full size and reads 0 off the screen.
  if (width > MaxBlockPixels || height > MaxBlockPixels || width * height > MaxBlockPixels) {
    left = std::max<int64_t>(left, 0);
    right = std::min<int64_t>(right, ScreenWidth - 1);
    top = std::max<int64_t>(top, 0);
    bottom = std::min<int64_t>(bottom, ScreenHeight - 1);
    if (left > right || top > bottom) {
      into.Resize(0, 0);
      return;
    }
  }
  into.Resize(static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1));
  const int64_t visibleLeft = std::max<int64_t>(left, 0);
  const int64_t visibleRight = std::min<int64_t>(right, ScreenWidth - 1);
  const int64_t visibleTop = std::max<int64_t>(top, 0);
  const int64_t visibleBottom = std::min<int64_t>(bottom, ScreenHeight - 1);
  if (visibleLeft <= visibleRight && visibleTop <= visibleBottom) {
    DrawPending(static_cast<int>(visibleLeft), static_cast<int>(visibleTop),
                static_cast<int>(visibleRight), static_cast<int>(visibleBottom));
  }
  for (int by = 0; by < into.Height(); ++by) {
    uint8_t* out = into.Row(by);
    const int64_t sy = top + by;
    if (sy < 0 || sy >= ScreenHeight || visibleLeft > visibleRight) {
      std::memset(out, 0, static_cast<size_t>(into.Width()));
      continue;
    }
    // Each row is zeros, visible pixels, then zeros. For columns -3 to 6 that is 3 zeros, 7 copied
    // pixels and none after, so all ten bytes are written and nothing from an earlier use of the
    // block remains.
    const auto before = static_cast<size_t>(visibleLeft - left);
    const auto count = static_cast<size_t>(visibleRight - visibleLeft + 1);
    std::memset(out, 0, before);
    std::memcpy(out + before, RawRow(static_cast<int>(sy)) + visibleLeft, count);
    std::memset(out + before + count, 0, static_cast<size_t>(into.Width()) - before - count);
  }
}

void Display::PutBlock(int x, int y, const Block& block, PutMode mode) {
  bus_.Boundary();
  if (textMode_ || block.Empty()) return;
  const int64_t left = std::max<int64_t>(x, 0);
  // The sum is taken in 64 bits, as a large x plus the width could overflow an int.
  const int64_t right = std::min<int64_t>(int64_t{x} + block.Width(), ScreenWidth);  // exclusive
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + block.Height(), ScreenHeight);
  if (left >= right || top >= bottom) return;
  const auto width = static_cast<size_t>(right - left);
  // Or reads the pixels already there, and in every mode a glyph painted later would cover the
  // block.
  DrawPending(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - 1),
              static_cast<int>(bottom - 1));
  DrawnOverRows(top, bottom - 1, static_cast<int>(left), static_cast<int>(right - 1));
  // One loop per mode, so each is a plain pass the compiler can vectorise.
  auto rows = [&](auto combine) {
    uint8_t differs = 0;
    for (int64_t sy = top; sy < bottom; ++sy) {
      // Skips the part of the block that was clipped away: at x = -3 the copy starts at the
      // block's column 3 and the screen's column 0.
      const uint8_t* src = block.Row(static_cast<int>(sy - y)) + (left - x);
      uint8_t* dst = RawRow(static_cast<int>(sy)) + left;
      for (size_t i = 0; i < width; ++i) {
        const auto v =
            static_cast<uint8_t>(combine(static_cast<uint8_t>(src[i] & ColourMask), dst[i]));
        differs |= static_cast<uint8_t>(dst[i] ^ v);
        dst[i] = v;
      }
    }
    changed_ |= differs != 0;
  };
  // Invert complements the block's own colours, not the screen's, and Replace copies colour 0 like
  // any other, so neither lets the old picture show through.
  switch (mode) {
    case PutMode::Replace:
      rows([](uint8_t b, uint8_t) { return b; });
      break;
    case PutMode::Invert:
      rows([](uint8_t b, uint8_t) { return ColourMask - b; });
      break;
    case PutMode::Or:
      rows([](uint8_t b, uint8_t screen) { return b | screen; });
      break;
  }
  Commit();
}

void Display::SetPaletteEntry(int entry, int32_t value) {
  bus_.Boundary();
  if (textMode_ || entry < 0 || entry >= Colours || value < 0) return;
  constexpr int32_t Component = 63;
  const int32_t red = value & 0xFF;
  const int32_t green = (value >> 8) & 0xFF;
  // Red is the low byte, green the next and blue all that remains: 0x3F0015 is red 21, green 0,
  // blue 63. Blue is not masked, so stray higher bits push it over the limit and the whole value
  // is refused, as with 0x01000000, where blue is 256.
  const int32_t blue = value >> 16;
  if (red > Component || green > Component || blue > Component) return;
  const Rgb6 next{static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                  static_cast<uint8_t>(blue)};
  Rgb6& slot = palette_[static_cast<size_t>(entry)];
  if (slot != next) {
    slot = next;
    changed_ = true;
  }
  Commit();
}

void Display::DefaultPalette() {
  bus_.Boundary();
  if (textMode_) return;
  // The whole table is compared first, so restoring a palette that is already the default causes
  // no Touch.
  if (palette_ != DefaultPaletteTable) {
    palette_ = DefaultPaletteTable;
    changed_ = true;
  }
  Commit();
}

}  // namespace kota::platform
