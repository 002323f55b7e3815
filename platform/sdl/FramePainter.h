#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/devices/MouseDriver.h"
#include "platform/display/Display.h"
#include "platform/display/Overlays.h"

namespace kota::platform {

// The size of what the display shows: the 640x480 picture, or the 80x25 character screen of
// text mode (640x400 with the 8x16 font).
struct PictureSize {
  int width = ScreenWidth;
  int height = ScreenHeight;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
inline constexpr PictureSize GraphicsPicture{ScreenWidth, ScreenHeight};
inline constexpr PictureSize TextPicture{TextModeColumns * CellWidth, TextModeRows* CellHeight};

PictureSize PictureOf(const Display& display);

// 0xAARRGGBB of a palette entry, alpha opaque.
constexpr uint32_t Argb(const Rgb6& c) {
  return 0xFF000000u | (uint32_t{Expand6(c.red)} << 16) | (uint32_t{Expand6(c.green)} << 8) |
         Expand6(c.blue);
}

// Paints what the display shows into 32-bit 0xAARRGGBB pixels (pitch in bytes, at least the
// picture's width): in graphics mode each framebuffer pixel through the palette, with the
// mouse pointer drawn over it while the driver shows it; in text mode the character screen in
// the 16 standard colours, with an underline cursor while the screen's cursor is visible.
// The framebuffer itself is never changed. While the overlays are open (the scrollback view, a
// question), they are painted over the picture.
void PaintFrame(const Display& display, const MouseDriver& mouse, uint32_t* pixels, size_t pitch,
                const Overlays* overlays = nullptr);

}  // namespace kota::platform
