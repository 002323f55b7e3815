/*
 * Fits a picture into a window and maps positions between the two in whole numbers. Fit chooses
 * the rectangle the picture fills, and PictureX and PictureY map a position back through that
 * rectangle, so the position must be in the units Fit was given. Where window and output units
 * differ, OutputPosition converts the position first.
 */
#include "platform/sdl/Viewport.h"

#include <algorithm>

namespace kota::platform {
namespace {

int Scaled(int position, int origin, int length, int pictureLength) {
  if (length <= 0 || pictureLength <= 0) return 0;
  const long offset = static_cast<long>(position) - origin;
  // Multiplying before dividing keeps the precision: offset 101 in a length of 1280 showing 640
  // pixels gives 64640 / 1280 = 50.
  const long pixel = offset * pictureLength / length;
  return static_cast<int>(std::clamp<long>(pixel, 0, pictureLength - 1));
}

}  // namespace

Viewport Viewport::Fit(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight) {
  if (windowWidth <= 0 || windowHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
    return Viewport{};
  }
  // A 1500 x 1000 window and a 640 x 480 picture give min(2, 2) = 2, so 1280 x 960 at (110, 20).
  const int factor = std::min(windowWidth / pictureWidth, windowHeight / pictureHeight);
  int width, height;
  if (factor >= 1) {
    width = pictureWidth * factor;
    height = pictureHeight * factor;
  } else if (static_cast<long>(windowWidth) * pictureHeight <=
             static_cast<long>(windowHeight) * pictureWidth) {
    // Narrower than the picture's shape: the width decides.
    width = windowWidth;
    // A very flat result would round down to 0, and Scaled then answers 0 for every position.
    height = std::max(
        1, static_cast<int>(static_cast<long>(windowWidth) * pictureHeight / pictureWidth));
  } else {
    height = windowHeight;
    width = std::max(
        1, static_cast<int>(static_cast<long>(windowHeight) * pictureWidth / pictureHeight));
  }
  return Viewport{(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

int Viewport::PictureX(int windowX, int pictureWidth) const {
  return Scaled(windowX, x, width, pictureWidth);
}

int Viewport::PictureY(int windowY, int pictureHeight) const {
  return Scaled(windowY, y, height, pictureHeight);
}

int OutputPosition(int windowPosition, int windowLength, int outputLength) {
  if (windowLength <= 0) return 0;
  return static_cast<int>(static_cast<long>(windowPosition) * outputLength / windowLength);
}

int DesktopScale(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0) return 1;
  return std::max(1, std::min(areaWidth / pictureWidth, areaHeight / pictureHeight));
}

}  // namespace kota::platform
