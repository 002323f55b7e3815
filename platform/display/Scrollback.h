#pragma once
// What scrolled off the top of the scrolling area, kept as it looked: the last ScrollbackRows
// text rows. A row of text on the blank background (the common case) is kept as its 80 cells,
// 160 bytes, with the pixels of up to CellsKeptAsPixels cells that something else was drawn on
// (a host's small drawing); any other row (graphics, hot-text boxes, a
// restored panel) as its pixels, packed two to a byte. Nothing is kept before the first row
// scrolls away, and nothing of it ever changes the picture: the frontends show it over the
// screen when the user asks.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/display/Geometry.h"

namespace kota::platform {

inline constexpr int ScrollbackRows = 2048;

// One mark for each cell of a text row.
struct CellMarks {
  std::array<uint64_t, 2> bits{};
  void Set(size_t cell) { bits[cell / 64] |= uint64_t{1} << (cell % 64); }
  void Unset(size_t cell) { bits[cell / 64] &= ~(uint64_t{1} << (cell % 64)); }
  bool Test(size_t cell) const { return (bits[cell / 64] >> (cell % 64)) & 1; }
  void Clear() { bits = {}; }
  bool Any() const { return (bits[0] | bits[1]) != 0; }
  // How many are set, counted up to limit + 1 at most (a row has few, if any).
  int CountUpTo(int limit) const {
    int count = 0;
    for (uint64_t word : bits) {
      for (; word != 0 && count <= limit; word &= word - 1) ++count;
    }
    return count;
  }
};

class Scrollback {
 public:
  // The row's pixels, packed: two pixels a byte, 16 pixel rows.
  static constexpr size_t PackedRowBytes = size_t{ScreenWidth} * CellHeight / 2;

  static constexpr int CellsKeptAsPixels = 2;
  static constexpr size_t PackedCellBytes = size_t{CellWidth} * CellHeight / 2;

  // A row: glyph and colour per cell, drawn on colour 0 — the colour is `pending`'s where that
  // is a colour (0..15), else `drawn`'s — but for the cells marked drawn over, which are as
  // `pixels` shows them (16 pixel rows of ScreenWidth colour numbers, one after another, up to
  // date for those cells; for the whole row when more than CellsKeptAsPixels are marked).
  void Keep(const uint8_t* glyphs, const uint8_t* pending, const uint8_t* drawn,
            const CellMarks& drawnOver, const uint8_t* pixels);

  // Rows kept ever, and how many of the last of them are still held.
  uint64_t Total() const { return total_; }
  int Held() const { return static_cast<int>(std::min<uint64_t>(total_, ScrollbackRows)); }
  // The oldest row still held, counted as Total counts.
  uint64_t First() const { return total_ - static_cast<uint64_t>(Held()); }
  // Draws row `index` (First() <= index < Total()) into 16 pixel rows of colour numbers.
  void DrawRow(uint64_t index, uint8_t* pixels) const;
  // Bytes of memory the rows kept so far have taken: the figure the memory bound is about.
  size_t HeldBytes() const;

 private:
  struct Row {
    std::array<uint8_t, TextColumns> glyph;
    std::array<uint8_t, TextColumns> pending;
    std::array<uint8_t, TextColumns> drawn;
    CellMarks drawnOver;  // cells whose pixels are in cellPixels, in order
    std::array<std::array<uint8_t, PackedCellBytes>, CellsKeptAsPixels> cellPixels;
    bool pixels;  // the row is its packed pixels in the slot's place of packed_, not its cells
  };
  // The slot the next row takes, the oldest one once all are used.
  size_t Next();

  // Made with the first row that scrolls away, whole and not written to, so the pages of
  // memory a slot's pixels would take are the system's until a row of graphics takes them; no
  // row kept later allocates.
  std::unique_ptr<Row[]> rows_;
  std::unique_ptr<uint8_t[]> packed_;  // ScrollbackRows * PackedRowBytes
  std::bitset<ScrollbackRows> packedUsed_;
  uint64_t total_ = 0;
};

}  // namespace kota::platform
