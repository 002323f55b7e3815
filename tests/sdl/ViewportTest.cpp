#include "platform/sdl/Viewport.h"

#include <gtest/gtest.h>

namespace kota::platform {
namespace {

TEST(Viewport, ThePictureKeepsItsShapeAndIsCentred) {
  struct Case {
    int windowWidth, windowHeight, pictureWidth, pictureHeight;
    Viewport expected;
  };
  const Case cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {1280, 960, 640, 480, {0, 0, 1280, 960}},
      {1920, 1080, 640, 480, {320, 60, 1280, 960}},  // whole factor 2, bars all round
      {1300, 1000, 640, 480, {10, 20, 1280, 960}},
      {1280, 960, 640, 400, {0, 80, 1280, 800}},  // the text screen in a graphics window
      {320, 480, 640, 480, {0, 120, 320, 240}},   // smaller than the picture: shrunk
      {640, 240, 640, 480, {160, 0, 320, 240}},
      {0, 480, 640, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Viewport::Fit(c.windowWidth, c.windowHeight, c.pictureWidth, c.pictureHeight),
              c.expected)
        << c.windowWidth << "x" << c.windowHeight;
  }
}

TEST(Viewport, WindowPositionsBecomePicturePixels) {
  const Viewport v = Viewport::Fit(1920, 1080, 640, 480);  // scale 2 at (320, 60)
  EXPECT_EQ(v.PictureX(320, 640), 0);
  EXPECT_EQ(v.PictureX(321, 640), 0);
  EXPECT_EQ(v.PictureX(322, 640), 1);
  EXPECT_EQ(v.PictureX(1599, 640), 639);
  EXPECT_EQ(v.PictureY(60 + 2 * 240, 480), 240);
  // The bars belong to the nearest edge.
  EXPECT_EQ(v.PictureX(0, 640), 0);
  EXPECT_EQ(v.PictureX(1919, 640), 639);
  EXPECT_EQ(v.PictureY(-50, 480), 0);
  EXPECT_EQ(v.PictureY(5000, 480), 479);
}

TEST(Viewport, WindowPositionsReachTheOutputsPixels) {
  // On a high-density display the window's units are several pixels each; elsewhere one.
  struct Case {
    int position, windowLength, outputLength, pixel;
  };
  for (const Case& c : {Case{0, 640, 640, 0}, Case{639, 640, 640, 639}, Case{10, 640, 1280, 20},
                        Case{639, 640, 1280, 1278}, Case{100, 800, 1200, 150},
                        Case{-5, 640, 1280, -10}, Case{5, 0, 1280, 0}}) {
    EXPECT_EQ(OutputPosition(c.position, c.windowLength, c.outputLength), c.pixel)
        << c.position << " of " << c.windowLength << " in " << c.outputLength;
  }
  // A doubled window of 640x480 units: the picture fills its 1280x960 pixels, and the unit the
  // mouse is on is the picture pixel under it.
  const Viewport v = Viewport::Fit(1280, 960, 640, 480);
  EXPECT_EQ(v.PictureX(OutputPosition(320, 640, 1280), 640), 320);
  EXPECT_EQ(v.PictureY(OutputPosition(479, 480, 960), 480), 479);
}

TEST(Viewport, DesktopScale) {
  EXPECT_EQ(DesktopScale(1920, 1032, 640, 480), 2);
  EXPECT_EQ(DesktopScale(3840, 2112, 640, 480), 4);
  EXPECT_EQ(DesktopScale(1366, 720, 640, 480), 1);
  EXPECT_EQ(DesktopScale(800, 400, 640, 480), 1);  // never below 1
}

}  // namespace
}  // namespace kota::platform
