#pragma once

namespace kota::platform {

// Where the picture sits in the window: scaled by the same factor in both directions and
// centred, with black bars on the sides that are left over.
struct Viewport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // The viewport of a picture of pictureWidth x pictureHeight in a window of windowWidth x
  // windowHeight: the largest whole multiple of the picture that fits; a window smaller than
  // the picture shrinks it, still undistorted.
  static Viewport Fit(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);

  // A window position as the picture's pixel, limited to the picture.
  int PictureX(int windowX, int pictureWidth) const;
  int PictureY(int windowY, int pictureHeight) const;

  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// A window position in the renderer's output pixels. The window system gives positions in
// its own units, which on a high-density display are several pixels each; a window of no size
// gives 0.
int OutputPosition(int windowPosition, int windowLength, int outputLength);

// The largest whole factor by which the picture still fits a desktop area of areaWidth x
// areaHeight (at least 1).
int DesktopScale(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight);

}  // namespace kota::platform
