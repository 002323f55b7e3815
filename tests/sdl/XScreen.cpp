// Kept apart: the X headers define names (Display, Window, None) that clash with ours.
#include "tests/sdl/XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kota::test {

std::vector<uint32_t> GrabXScreen(const std::string& display, int width, int height) {
  std::vector<uint32_t> pixels;
  ::Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return pixels;
  // Reading the root window gives the screen as displayed, with the windows on it. The rectangle
  // must lie inside the screen, or Xlib's default error handler ends the process.
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int column = 0; column < width; ++column) {
        // Row by row: column 5 of row 2 at width 640 lands at index 1285. The mask keeps the low
        // 24 bits, so stray higher bits cannot upset comparisons.
        pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(column)] =
            static_cast<uint32_t>(XGetPixel(image, column, y)) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return pixels;
}

}  // namespace kota::test
