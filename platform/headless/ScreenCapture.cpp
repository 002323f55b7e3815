/*
 * Turns what a Display shows into an RGB picture, a PNG file or a raw dump. RenderScreen chooses a
 * painter by the display's mode, and either painter sizes the image and writes each of its pixels,
 * so one RgbImage can be used again. WritePng needs nothing but such an image. FrameDump goes past
 * the picture and copies colour numbers and palette entries as they are. It takes its rows from
 * ShownRow with the caller's overlays, as the graphics painter does, so the two agree on what is
 * on the screen.
 */
#include "platform/headless/ScreenCapture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/devices/MouseDriver.h"
#include "platform/display/Display.h"
#include "platform/display/Font.h"
#include "platform/display/Overlays.h"
#include "platform/display/PointerShape.h"

namespace kota::platform {

namespace {

struct Rgb8 {
  uint8_t red, green, blue;
};

Rgb8 Colour8(const Rgb6& c) {
  return Rgb8{Expand6(c.red), Expand6(c.green), Expand6(c.blue)};
}

void RenderGraphics(const Display& display, const MouseDriver* mouse, RgbImage& image,
                    const Overlays* overlays) {
  image.width = ScreenWidth;
  image.height = ScreenHeight;
  image.pixels.resize(static_cast<size_t>(ScreenWidth) * ScreenHeight * 3);
  // The palette is converted once up front, so the loop over the pixels only looks colours up.
  std::array<Rgb8, Colours> colours{};
  for (int i = 0; i < Colours; ++i) colours[i] = Colour8(display.Palette()[static_cast<size_t>(i)]);
  uint8_t* out = image.pixels.data();
  for (int y = 0; y < ScreenHeight; ++y) {
    const uint8_t* row = ShownRow(display, overlays, y);
    for (int x = 0; x < ScreenWidth; ++x) {
      // The mask keeps the index inside the 16 entries whatever the row holds: 0x1F would show as
      // colour 15.
      const Rgb8& c = colours[row[x] & 0x0F];
      *out++ = c.red;
      *out++ = c.green;
      *out++ = c.blue;
    }
  }
  // The pointer comes last because it is drawn into the finished pixels; drawn earlier, the rows
  // would cover it.
  if (mouse != nullptr && mouse->PointerShown())
    DrawPointer(image.pixels.data(), image.width, image.height,
                static_cast<size_t>(image.width) * 3, 3, mouse->X(), mouse->Y());
}

void RenderText(const Display& display, RgbImage& image) {
  image.width = TextModeImageWidth;
  image.height = TextModeImageHeight;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
  const TextScreen& screen = display.Text();
  for (int r = 0; r < TextModeRows; ++r) {
    for (int c = 0; c < TextModeColumns; ++c) {
      const TextCell& cell = screen.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      // The low four bits of the attribute are the foreground and the high four the background:
      // 0x1F is colour 15 on colour 1. Both come from the fixed default table, not from the
      // display's current palette.
      const Rgb8 fg = Colour8(DefaultPaletteTable[cell.attribute & 0x0F]);
      const Rgb8 bg = Colour8(DefaultPaletteTable[cell.attribute >> 4]);
      for (int y = 0; y < CellHeight; ++y) {
        const uint8_t bits = Cp437Font[cell.character][y];
        uint8_t* out = image.pixels.data() +
                       (static_cast<size_t>(r * CellHeight + y) * image.width + c * CellWidth) * 3;
        for (int x = 0; x < CellWidth; ++x) {
          // The top bit is the leftmost pixel: 0x81 lights the first and the last of the eight.
          const Rgb8& p = (bits & (0x80 >> x)) ? fg : bg;
          *out++ = p.red;
          *out++ = p.green;
          *out++ = p.blue;
        }
      }
    }
  }
}

}  // namespace

void RenderScreen(const Display& display, const MouseDriver* mouse, RgbImage& image,
                  const Overlays* overlays) {
  if (display.IsTextMode()) {
    RenderText(display, image);
  } else {
    RenderGraphics(display, mouse, image, overlays);
  }
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    // The info struct is null on either way in here, so there is only the write struct to free.
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    error = path + ": out of memory";
    return false;
  }
  // libpng reports its errors by a long jump back here; a failed write leaves its reason.
  errno = 0;
  if (setjmp(png_jmpbuf(png))) {
    // Saved first, since the clean-up calls below may change errno.
    const int reason = errno;
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error =
        path + ": " + (reason != 0 ? std::strerror(reason) : "the picture could not be written");
    return false;
  }
  png_init_io(png, f);
  // Screens are large areas of one colour: the fastest filter and compression settings keep
  // them small anyway, at a fraction of the time of the defaults.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.pixels.data() + static_cast<size_t>(y) * image.width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (std::fclose(f) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string FrameDump(const Display& display, const Overlays* overlays) {
  std::string out;
  out.reserve(DumpBytes);
  for (int y = 0; y < ScreenHeight; ++y) {
    const uint8_t* row = ShownRow(display, overlays, y);
    out.append(reinterpret_cast<const char*>(row), ScreenWidth);
  }
  // Palette entries stay in their 6-bit form, unlike in the picture, and complete the DumpBytes
  // reserved above.
  for (const Rgb6& c : display.Palette()) {
    out += static_cast<char>(c.red);
    out += static_cast<char>(c.green);
    out += static_cast<char>(c.blue);
  }
  return out;
}

}  // namespace kota::platform
