#include "platform/headless/TextRecognition.h"

#include <array>
#include <cstdint>

#include "platform/display/Display.h"
#include "platform/display/Font.h"
#include "platform/display/Overlays.h"

namespace kota::platform {

namespace {

constexpr char32_t Unrecognised = 0xFFFD;
constexpr char32_t FullBlock = 0x2588;

// A cell's shape: the 16 row masks packed into two words.
struct Shape {
  uint64_t top = 0;
  uint64_t bottom = 0;
  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape GlyphShape(int code) {
  Shape s;
  for (int y = 0; y < 8; ++y) {
    s.top |= uint64_t{Cp437Font[code][y]} << (8 * y);
    s.bottom |= uint64_t{Cp437Font[code][y + 8]} << (8 * y);
  }
  return s;
}

// An open-addressed table from shape to code, built once. Several codes may share a shape (the
// blanks, and glyphs a font draws alike); the first one entered keeps it, and the printable
// ASCII characters are entered first so that text reads back as it was written.
class GlyphTable {
 public:
  static constexpr size_t Slots = 1024;  // a power of two, well above 256 for short probes

  GlyphTable() {
    for (int c = 0x21; c <= 0x7E; ++c) Enter(c);
    for (int c = 0x80; c <= 0xFF; ++c) Enter(c);
    for (int c = 0x01; c <= 0x1F; ++c) Enter(c);
    Enter(0x7F);
  }

  // The code with this shape, or -1.
  int Find(const Shape& s) const {
    for (size_t i = Hash(s);; i = (i + 1) & (Slots - 1)) {
      const Slot& slot = slots_[i];
      if (slot.code < 0) return -1;
      if (slot.shape == s) return slot.code;
    }
  }

 private:
  struct Slot {
    Shape shape;
    int code = -1;
  };

  static size_t Hash(const Shape& s) {
    uint64_t h = s.top * 0x9E3779B97F4A7C15ull ^ (s.bottom + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h) & (Slots - 1);
  }

  void Enter(int code) {
    const Shape s = GlyphShape(code);
    if (s == Shape{} || Find(s) >= 0) return;  // blank, or taken by an earlier code
    size_t i = Hash(s);
    while (slots_[i].code >= 0) i = (i + 1) & (Slots - 1);
    slots_[i] = Slot{s, code};
  }

  std::array<Slot, Slots> slots_{};
};

const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

char32_t TextModeCharacter(uint8_t code) {
  // Code 0 shows as a blank cell.
  return code == 0 ? U' ' : Cp437ToUnicode[code];
}

}  // namespace

char32_t CellCharacter(const Display& display, int row, int column, const Overlays* overlays) {
  const int left = (column - 1) * CellWidth;
  const int top = (row - 1) * CellHeight;
  // The shape is the pixels that differ from the top-left one; a third colour is no glyph.
  const uint8_t corner = ShownRow(display, overlays, top)[left];
  bool twoColours = false;
  uint8_t other = 0;
  Shape shape;
  for (int y = 0; y < CellHeight; ++y) {
    const uint8_t* p = ShownRow(display, overlays, top + y) + left;
    uint64_t mask = 0;
    for (int x = 0; x < CellWidth; ++x) {
      const uint8_t c = p[x];
      if (c == corner) continue;
      if (!twoColours) {
        twoColours = true;
        other = c;
      } else if (c != other) {
        return Unrecognised;
      }
      mask |= uint64_t{0x80} >> x;
    }
    if (y < 8) {
      shape.top |= mask << (8 * y);
    } else {
      shape.bottom |= mask << (8 * (y - 8));
    }
  }
  if (!twoColours) return corner == 0 ? U' ' : FullBlock;
  // The glyph is read first as the pixels not of colour 0 (the corner's colour when neither is
  // 0), then as the others, so text on any single background reads, inverse text included.
  const Shape inverse{~shape.top, ~shape.bottom};
  const bool cornerIsGlyph = other == 0;
  int code = Glyphs().Find(cornerIsGlyph ? inverse : shape);
  if (code < 0) code = Glyphs().Find(cornerIsGlyph ? shape : inverse);
  return code < 0 ? Unrecognised : Cp437ToUnicode[static_cast<size_t>(code)];
}

std::vector<std::u32string> ReadTextGrid(const Display& display, const Overlays* overlays) {
  std::vector<std::u32string> grid;
  if (display.IsTextMode()) {
    const TextScreen& screen = display.Text();
    grid.resize(TextModeRows);
    for (int r = 0; r < TextModeRows; ++r) {
      grid[r].reserve(TextModeColumns);
      for (const TextCell& cell : screen.cells[static_cast<size_t>(r)])
        grid[r].push_back(TextModeCharacter(cell.character));
    }
    return grid;
  }
  grid.resize(TextRows);
  for (int r = 0; r < TextRows; ++r) {
    grid[r].reserve(TextColumns);
    for (int c = 1; c <= TextColumns; ++c)
      grid[r].push_back(CellCharacter(display, r + 1, c, overlays));
  }
  return grid;
}

std::string Utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string TextGridFile(const std::vector<std::u32string>& grid) {
  std::string out;
  for (const std::u32string& row : grid) {
    out += Utf8(row);
    out += '\n';
  }
  return out;
}

}  // namespace kota::platform
