// What the outputs show of the screen: the text grid, the dump, the rendered picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/console/CommandInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/display/PointerShape.h"
#include "platform/headless/Demo.h"
#include "platform/headless/ScreenCapture.h"
#include "platform/headless/TextRecognition.h"
#include "platform/machine/Frontend.h"
#include "platform/machine/Machine.h"
#include "tests/headless/SessionSupport.h"

namespace kota::platform {
namespace {

class NoFrontend final : public Frontend {
 public:
  void OnPoll(Machine&) override {}
};

// A bare machine for drawing on.
struct Bench {
  NoFrontend frontend;
  VirtualTimeSource time;
  RecordingInterpreter interpreter;
  Machine machine{frontend, time, interpreter};
  Display& display = machine.display;
  Bench() { display.GraphicsMode(); }
};

constexpr char32_t Unrecognised = 0xFFFD;

TEST(TextRecognition, PrintedTextReadsBack) {
  Bench b;
  b.display.Locate(2, 3);
  b.display.SetColour(14);
  // ASCII, a box-drawing line, code page 437 letters and symbols, and a full block.
  b.display.Print("Hello, world! \xC4\xC4\xB3 \x82\x9C\xE1 \x03\xDB");
  const std::vector<std::u32string> grid = ReadTextGrid(b.display);
  ASSERT_EQ(grid.size(), 30u);
  for (const auto& row : grid) ASSERT_EQ(row.size(), 80u);
  EXPECT_EQ(grid[1].substr(0, 26), U"  Hello, world! ──│ é£ß ♥█");
  EXPECT_EQ(grid[0], std::u32string(80, U' '));
  // The file form: UTF-8 rows, a line feed after each.
  const std::string file = TextGridFile(grid);
  EXPECT_EQ(file.substr(81, 30),
            "  Hello, world! \xe2\x94\x80\xe2\x94\x80\xe2\x94\x82 \xc3\xa9\xc2\xa3");
}

TEST(TextRecognition, CellsThatAreNotOneGlyphInOneColour) {
  Bench b;
  Display& d = b.display;
  d.SetColour(15);
  d.Locate(1, 1);
  d.Print("AB CD");
  d.Point(12, 5, 4);              // a second colour in the "B" cell
  d.FilledBox(24, 0, 31, 15, 9);  // a cell full of colour: the full-block glyph
  d.Point(33, 1, 2);              // a dot of another colour in the "D" cell
  d.Point(49, 1, 2);              // a lone dot matches no glyph
  d.SetPaletteEntry(0, 63);       // the palette does not change what the cells hold
  EXPECT_EQ(CellCharacter(d, 1, 1), U'A');
  EXPECT_EQ(CellCharacter(d, 1, 2), Unrecognised);
  EXPECT_EQ(CellCharacter(d, 1, 3), U' ');
  EXPECT_EQ(CellCharacter(d, 1, 4), U'█');
  EXPECT_EQ(CellCharacter(d, 1, 5), Unrecognised);
  EXPECT_EQ(CellCharacter(d, 1, 7), Unrecognised);
  EXPECT_EQ(CellCharacter(d, 30, 80), U' ');
}

// Redraws the cell at row 1, column `column` (printed in colour 15 on 0) as `ink` on `paper`.
void Recolour(Display& d, int column, int ink, int paper) {
  const int left = (column - 1) * CellWidth;
  for (int y = 0; y < CellHeight; ++y)
    for (int x = left; x < left + CellWidth; ++x)
      d.Point(x, y, d.PointColour(x, y) == 15 ? ink : paper);
}

TEST(TextRecognition, TextOnAnySingleBackground) {
  struct Case {
    uint8_t glyph;
    int ink, paper;
    char32_t reads;
  };
  const Case cases[] = {
      {'A', 14, 0, U'A'},   // the usual: a colour on colour 0
      {'A', 14, 1, U'A'},   // on a coloured background
      {'A', 0, 7, U'A'},    // inverse: colour 0 on a background
      {'g', 2, 4, U'g'},    // neither colour 0
      {'g', 0, 15, U'g'},   // inverse, a glyph reaching the cell's foot
      {0xDC, 0, 12, U'▄'},  // a half block, inverse
      {0xDC, 3, 12, U'▄'},  // and with neither colour 0
      {' ', 15, 6, U'█'},   // a cell of one colour that is not 0
      {' ', 15, 0, U' '},   // a cell of colour 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.glyph)) + " in " + std::to_string(c.ink) +
                 " on " + std::to_string(c.paper));
    Bench b;
    b.display.SetColour(15);
    b.display.Print(std::string(1, static_cast<char>(c.glyph)));
    Recolour(b.display, 1, c.ink, c.paper);
    EXPECT_EQ(CellCharacter(b.display, 1, 1), c.reads);
  }
  // A third colour in the cell is no glyph, on any background.
  Bench b;
  b.display.SetColour(15);
  b.display.Print("A");
  Recolour(b.display, 1, 0, 7);
  b.display.Point(0, 15, 3);
  EXPECT_EQ(CellCharacter(b.display, 1, 1), Unrecognised);
}

TEST(TextRecognition, TextModeReadsTheCharacterScreen) {
  Bench b;
  b.display.TextMode();
  TextScreen& screen = b.display.Text();
  screen.cells[0][0].character = 'C';
  screen.cells[0][1].character = 0xC9;  // ╔
  screen.cells[24][79].character = 0;   // code 0 shows blank
  const std::vector<std::u32string> grid = ReadTextGrid(b.display);
  ASSERT_EQ(grid.size(), 25u);
  EXPECT_EQ(grid[0].substr(0, 3), U"C╔ ");
  EXPECT_EQ(grid[24][79], U' ');
}

TEST(ScreenCapture, DumpIsColourNumbersThenThePalette) {
  Bench b;
  b.display.Point(0, 0, 5);
  b.display.Point(639, 0, 6);
  b.display.Point(3, 479, 15);
  b.display.SetPaletteEntry(2, 1 + 256 * 2 + 65536 * 3);
  const std::string dump = FrameDump(b.display);
  ASSERT_EQ(dump.size(), DumpBytes);
  EXPECT_EQ(dump[0], 5);
  EXPECT_EQ(dump[639], 6);
  EXPECT_EQ(dump[640], 0);
  EXPECT_EQ(dump[479 * 640 + 3], 15);
  const size_t palette = 640 * 480;
  EXPECT_EQ(dump.substr(palette, 9), std::string("\0\0\0\0\0\x2a\x01\x02\x03", 9));
  EXPECT_EQ(dump.substr(palette + 45), "\x3f\x3f\x3f");
}

TEST(ScreenCapture, PictureThroughThePaletteWithThePointer) {
  Bench b;
  b.display.FilledBox(0, 0, 639, 479, 1);
  b.display.SetPaletteEntry(1, 10 + 256 * 20 + 65536 * 63);
  RgbImage image;
  auto at = [&](int x, int y) {
    const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> blue = {Expand6(10), Expand6(20), 255};

  RenderScreen(b.display, &b.machine.mouse, image);  // the pointer starts hidden
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  EXPECT_EQ(at(320, 240), blue);

  b.machine.mouse.Show();
  b.machine.mouse.SetPosition(630, 470);
  RenderScreen(b.display, &b.machine.mouse, image);
  EXPECT_EQ(at(630, 470), (std::array<int, 3>{0, 0, 0}));  // the tip: outline
  EXPECT_EQ(at(631, 472), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(at(639, 470), blue);  // clear pixels of the shape leave the picture
  EXPECT_EQ(at(629, 470), blue);  // nothing left of the hot spot
  // The framebuffer itself is untouched.
  EXPECT_EQ(b.display.PointColour(630, 470), 1);
  // A preview leaves the shown pointer out.
  RenderScreen(b.display, nullptr, image);
  EXPECT_EQ(at(630, 470), blue);
  EXPECT_EQ(at(631, 472), blue);
}

TEST(ScreenCapture, TextModePicture) {
  Bench b;
  b.display.TextMode();
  TextCell& cell = b.display.Text().cells[1][2];
  cell.character = 0xDB;  // full block: every pixel foreground
  cell.attribute = 0x1E;  // yellow on blue
  b.machine.mouse.Show();
  RgbImage image;
  RenderScreen(b.display, &b.machine.mouse, image);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  const uint8_t* inside = &image.pixels[(static_cast<size_t>(16 + 3) * 640 + 16 + 4) * 3];
  EXPECT_EQ(inside[0], 255);
  EXPECT_EQ(inside[2], Expand6(21));
  // No pointer in text mode: the centre is the blank cell's background.
  const uint8_t* centre = &image.pixels[(static_cast<size_t>(200) * 640 + 320) * 3];
  EXPECT_EQ(centre[0] + centre[1] + centre[2], 0);
}

TEST(ScreenCapture, PngHoldsTheImage) {
  kota::test::ScratchDirectory dir;
  RgbImage image;
  image.width = 3;
  image.height = 2;
  image.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  std::string error;
  ASSERT_TRUE(WritePng("a.png", image, error)) << error;
  EXPECT_FALSE(WritePng("no/such/dir/a.png", image, error));
  EXPECT_NE(error.find("no/such/dir/a.png"), std::string::npos);

  const kota::test::PngPixels read = kota::test::ReadPng("a.png");
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(read.rgb, image.pixels);
}

TEST(Pointer, ShapeAndClipping) {
  EXPECT_EQ(PointerAt(PointerHotX, PointerHotY), PointerPixel::Outline);
  EXPECT_EQ(PointerAt(-1, 0), PointerPixel::Clear);
  EXPECT_EQ(PointerAt(PointerWidth, 0), PointerPixel::Clear);
  int painted = 0;
  ForEachPointerPixel(-5, -5, 640, 480, [&](int x, int y, PointerPixel) {
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    ++painted;
  });
  EXPECT_GT(painted, 0);
  // A 32-bit image: the fourth byte of each pixel is left alone.
  std::vector<uint8_t> image(4 * 4 * 4, 0x55);
  DrawPointer(image.data(), 4, 4, 16, 4, 0, 0);
  EXPECT_EQ(image[0], 0);
  EXPECT_EQ(image[3], 0x55);
  EXPECT_EQ(image[(2 * 4 + 1) * 4], 0xFF);
}

TEST(Determinism, TheSameScriptGivesTheSameFiles) {
  const char* script = "screenshot demo.png\ndump demo.dmp\ntext demo.txt\nsound demo.snd\n";
  std::string first[4];
  for (int run = 0; run < 2; ++run) {
    kota::test::ScratchDirectory dir;
    const kota::test::SessionResult r = kota::test::RunSession(script, RunDemo);
    ASSERT_EQ(r.status, ExitPassed) << r.messages;
    const std::string files[4] = {
        kota::test::ReadFile("demo.png"), kota::test::ReadFile("demo.dmp"),
        kota::test::ReadFile("demo.txt"), kota::test::ReadFile("demo.snd")};
    EXPECT_EQ(files[1].size(), DumpBytes);
    EXPECT_FALSE(files[3].empty());
    for (int i = 0; i < 4; ++i) {
      if (run == 0) {
        first[i] = files[i];
      } else {
        EXPECT_EQ(files[i], first[i]) << "file " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kota::platform
