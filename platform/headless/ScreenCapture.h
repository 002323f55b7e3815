#pragma once
// Pictures and dumps of the headless machine's screen, for the outputs of a session.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/Geometry.h"

namespace kota::platform {

class Display;
struct Overlays;
class MouseDriver;

// An image of 8-bit red, green and blue, row by row from the top-left.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3
};

// The size of the text-mode picture: 80 x 25 cells of 8 x 16.
inline constexpr int TextModeImageWidth = 640;
inline constexpr int TextModeImageHeight = 400;
// The dump: one colour number a pixel, then 16 palette entries of red, green and blue (0..63).
inline constexpr size_t DumpBytes = size_t{ScreenWidth} * ScreenHeight + Colours * 3;

// The screen as a user sees it: in graphics mode the picture through the palette with the
// pointer over it while the mouse driver shows it (no pointer when `mouse` is null: a preview
// of what the host drew); in text mode the character screen drawn with the font in the 16
// standard colours.
void RenderScreen(const Display& display, const MouseDriver* mouse, RgbImage& image,
                  const Overlays* overlays = nullptr);

// Writes a PNG (no time stamp or other varying chunk: the same image gives the same file).
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);

// The framebuffer without the pointer, and the palette.
std::string FrameDump(const Display& display, const Overlays* overlays = nullptr);

}  // namespace kota::platform
