/*
 * Stores rows leaving the screen in a ring of slots and redraws them later. Keep picks the
 * storage: cells alone, cells plus a few packed cell pictures, or the whole row packed. DrawRow
 * follows the row's flag and marks to undo that choice, so the two must agree on nibble order and
 * cell order. total_ numbers the rows and, modulo the ring size, places them.
 */
#include "platform/display/Scrollback.h"

#include <cstring>

#include "platform/display/Font.h"

namespace kota::platform {

size_t Scrollback::Next() {
  if (rows_ == nullptr) {
    rows_ = std::make_unique_for_overwrite<Row[]>(ScrollbackRows);
    packed_ = std::make_unique_for_overwrite<uint8_t[]>(ScrollbackRows * PackedRowBytes);
  }
  // Row 2048 lands in slot 0 again, replacing row 0.
  return static_cast<size_t>(total_++ % ScrollbackRows);
}

void Scrollback::Keep(const uint8_t* glyphs, const uint8_t* pending, const uint8_t* drawn,
                      const CellMarks& drawnOver, const uint8_t* pixels) {
  const size_t slot = Next();
  Row& row = rows_[slot];
  // Counting stops at three marks, enough to know that two cell pictures won't do.
  if (drawnOver.Any() && drawnOver.CountUpTo(CellsKeptAsPixels) > CellsKeptAsPixels) {
    packedUsed_.set(slot);
    uint8_t* out = packed_.get() + slot * PackedRowBytes;
    for (size_t i = 0; i < PackedRowBytes; ++i) {
      // The left pixel goes in the low half: colours 3 and 12 pack to 0xC3.
      out[i] = static_cast<uint8_t>((pixels[2 * i] & 0x0F) | (pixels[2 * i + 1] << 4));
    }
    row.pixels = true;
    return;
  }
  std::memcpy(row.glyph.data(), glyphs, TextColumns);
  std::memcpy(row.pending.data(), pending, TextColumns);
  std::memcpy(row.drawn.data(), drawn, TextColumns);
  row.drawnOver = drawnOver;
  row.pixels = false;
  if (!drawnOver.Any()) return;
  size_t kept = 0;
  for (size_t column = 0; column < TextColumns; ++column) {
    if (!drawnOver.Test(column)) continue;
    // Marked cells fill cellPixels from the left, so marks at columns 5 and 70 use entries 0 and
    // 1; DrawRow counts them the same way.
    uint8_t* out = row.cellPixels[kept++].data();
    for (size_t y = 0; y < CellHeight; ++y) {
      const uint8_t* in = pixels + y * ScreenWidth + column * CellWidth;
      for (size_t x = 0; x < CellWidth; x += 2) {
        *out++ = static_cast<uint8_t>((in[x] & 0x0F) | (in[x + 1] << 4));
      }
    }
  }
}

void Scrollback::DrawRow(uint64_t index, uint8_t* pixels) const {
  const auto slot = static_cast<size_t>(index % ScrollbackRows);
  const Row& row = rows_[slot];
  if (row.pixels) {
    const uint8_t* in = packed_.get() + slot * PackedRowBytes;
    for (size_t i = 0; i < PackedRowBytes; ++i) {
      pixels[2 * i] = in[i] & 0x0F;
      pixels[2 * i + 1] = in[i] >> 4;
    }
    return;
  }
  size_t kept = 0;
  for (size_t column = 0; column < TextColumns; ++column) {
    if (row.drawnOver.Test(column)) {
      const uint8_t* in = row.cellPixels[kept++].data();
      for (size_t y = 0; y < CellHeight; ++y) {
        uint8_t* out = pixels + y * ScreenWidth + column * CellWidth;
        for (size_t x = 0; x < CellWidth; x += 2, ++in) {
          out[x] = *in & 0x0F;
          out[x + 1] = *in >> 4;
        }
      }
      continue;
    }
    const uint8_t* glyph = Cp437Font[row.glyph[column]];
    const uint8_t pending = row.pending[column];
    // A pending value of 16 or more is no colour, so the drawn one applies.
    const uint8_t colour = (pending < Colours ? pending : row.drawn[column]) & 0x0F;
    for (size_t y = 0; y < CellHeight; ++y) {
      uint8_t* out = pixels + y * ScreenWidth + column * CellWidth;
      for (size_t x = 0; x < CellWidth; ++x) out[x] = (glyph[y] & (0x80 >> x)) ? colour : 0;
    }
  }
}

size_t Scrollback::HeldBytes() const {
  if (rows_ == nullptr) return 0;
  const auto used = static_cast<size_t>(std::min<uint64_t>(total_, ScrollbackRows));
  // Slots once packed stay counted, even after a text row reuses them.
  return used * sizeof(Row) + packedUsed_.count() * PackedRowBytes;
}

}  // namespace kota::platform
