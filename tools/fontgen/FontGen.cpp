// Builds the compiled-in 8x16 code page 437 font from the system's PC Screen Fonts.
//
//   kota-fontgen OUTPUT.cpp FONT.psf.gz [FONT.psf.gz ...]
//
// Each font's Unicode table maps its glyphs to characters; every code page 437 code takes the
// glyph of its Unicode character from the first font that has one (so the VGA console fonts
// come first and Unifont fills the gaps). Code 0x00 is blank. A code that no font covers is an
// error: the font must be complete.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/display/Font.h"

namespace {

constexpr int Height = 16;

struct Font {
  std::string name;
  // Character -> 16 rows, once for the glyph's own character (the first its table lists) and
  // once for every character the table also lets it stand in for (a single-line corner drawn
  // for a double-line one, a triangle for a pointer).
  std::map<char32_t, std::vector<uint8_t>> primary;
  std::map<char32_t, std::vector<uint8_t>> standIn;
};

bool ReadGzip(const char* path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  gzclose(f);
  return n == 0;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Decodes one UTF-8 character; advances i. Returns 0xFFFFFFFF on a malformed byte.
char32_t Utf8(const std::vector<uint8_t>& d, size_t& i) {
  uint8_t b = d[i++];
  if (b < 0x80) return b;
  int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : (b >= 0xC0) ? 1 : -1;
  if (extra < 0) return 0xFFFFFFFF;
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= d.size()) return 0xFFFFFFFF;
    c = (c << 6) | (d[i++] & 0x3F);
  }
  return c;
}

bool Load(const char* path, Font& font) {
  std::vector<uint8_t> d;
  if (!ReadGzip(path, d)) {
    std::fprintf(stderr, "kota-fontgen: cannot read %s\n", path);
    return false;
  }
  font.name = path;
  size_t count = 0, charSize = 0, height = 0, offset = 0;
  bool hasTable = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 0x01) ? 512 : 256;
    hasTable = (d[2] & 0x06) != 0;
    charSize = height = d[3];
    offset = 4;
  } else if (d.size() >= 32 && Le32(d.data()) == 0x864AB572u) {
    psf2 = true;
    offset = Le32(d.data() + 8);
    hasTable = (Le32(d.data() + 12) & 1) != 0;
    count = Le32(d.data() + 16);
    charSize = Le32(d.data() + 20);
    height = Le32(d.data() + 24);
    if (Le32(d.data() + 28) != 8) return true;  // only 8-pixel-wide fonts serve here
  } else {
    std::fprintf(stderr, "kota-fontgen: %s is not a PC Screen Font\n", path);
    return false;
  }
  if (height != Height || !hasTable || offset + count * charSize > d.size()) return true;
  size_t i = offset + count * charSize;
  for (size_t g = 0; g < count && i < d.size(); ++g) {
    std::vector<uint8_t> rows(d.begin() + offset + g * charSize,
                              d.begin() + offset + g * charSize + Height);
    bool inSequence = false;
    bool first = true;
    while (i < d.size()) {
      char32_t c;
      if (psf2) {
        if (d[i] == 0xFF) {
          ++i;
          break;
        }
        if (d[i] == 0xFE) {
          ++i;
          inSequence = true;
          continue;
        }
        c = Utf8(d, i);
      } else {
        if (i + 1 >= d.size()) {
          i = d.size();
          break;
        }
        c = d[i] | (d[i + 1] << 8);
        i += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE) {
          inSequence = true;
          continue;
        }
      }
      // Combining sequences describe the glyph, not a single character: skip them.
      if (!inSequence && c != 0xFFFFFFFF) {
        (first ? font.primary : font.standIn).emplace(c, rows);
        first = false;
      }
    }
  }
  return true;
}

// Characters that fonts commonly carry under a near-identical code point instead.
char32_t Alternate(char32_t c) {
  switch (c) {
    case 0x25BA:
      return 0x25B6;  // black right-pointing pointer -> triangle
    case 0x25C4:
      return 0x25C0;  // black left-pointing pointer -> triangle
    case 0x2219:
      return 0x00B7;  // bullet operator -> middle dot
    default:
      return 0;
  }
}

// A glyph drawn for the character itself, from the first font that has one; failing that, a
// stand-in.
const std::vector<uint8_t>* Find(const std::vector<Font>& fonts, char32_t c) {
  for (const Font& f : fonts) {
    auto it = f.primary.find(c);
    if (it != f.primary.end()) return &it->second;
  }
  for (const Font& f : fonts) {
    auto it = f.standIn.find(c);
    if (it != f.standIn.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kota-fontgen OUTPUT.cpp FONT.psf.gz...\n");
    return 2;
  }
  std::vector<Font> fonts(static_cast<size_t>(argc - 2));
  for (int a = 2; a < argc; ++a)
    if (!Load(argv[a], fonts[static_cast<size_t>(a - 2)])) return 1;

  std::vector<std::vector<uint8_t>> table(256, std::vector<uint8_t>(Height, 0));
  int missing = 0;
  for (int code = 1; code < 256; ++code) {
    char32_t c = kota::platform::Cp437ToUnicode[static_cast<size_t>(code)];
    const std::vector<uint8_t>* glyph = Find(fonts, c);
    if (glyph == nullptr && Alternate(c) != 0) glyph = Find(fonts, Alternate(c));
    if (glyph != nullptr) {
      table[static_cast<size_t>(code)] = *glyph;
    } else {
      std::fprintf(stderr, "kota-fontgen: no glyph for code 0x%02X (U+%04X)\n", code,
                   static_cast<unsigned>(c));
      ++missing;
    }
  }
  if (missing != 0) return 1;

  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out,
               "// Generated by kota-fontgen from the system's console fonts. Do not edit.\n"
               "#include \"platform/display/Font.h\"\n\n"
               "namespace kota::platform {\n\n"
               "const uint8_t Cp437Font[256][GlyphHeight] = {\n");
  for (int code = 0; code < 256; ++code) {
    std::fprintf(out, "    {");
    for (int r = 0; r < Height; ++r)
      std::fprintf(out, "0x%02X%s", table[static_cast<size_t>(code)][static_cast<size_t>(r)],
                   r + 1 < Height ? ", " : "");
    std::fprintf(out, "},  // 0x%02X\n", code);
  }
  std::fprintf(out, "};\n\n}  // namespace kota::platform\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
