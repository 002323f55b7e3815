// Draws KOTA's own icon set as 48x48 PNG images in the 16 default colours, one file per icon,
// named as the host calls the icon. kota-icons builds the default icons.kot from them. With
// --application it draws the program's own icon for the desktop instead, at the size asked
// for (scaled from the same 48x48 drawing, pixel by pixel, so it keeps the terminal's look).
//
//   kota-iconart DIRECTORY
//   kota-iconart --application SIZE FILE
//
// The pictures keep a black background, so an icon placed over the screen with the combining
// mode leaves what lies around its figure unchanged.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display/Palette.h"

namespace {

// Width and height of each drawing in pixels. The figures below are laid out in coordinates from 0
// to 47, so changing this does not resize them.
constexpr int Side = 48;

// The first sixteen values index DefaultPaletteTable, so their order must stay that of the
// palette. Clear is 16, one past the last colour: it must never be used for a lookup, and a canvas
// holding it must not go to WritePng.
enum Colour : uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGrey,
  DarkGrey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
  // Not a screen colour: where the application icon lets the desktop show through.
  Clear
};

// The sizes a desktop asks an application icon for are 16 to 256 pixels.
constexpr int ApplicationSizeLimit = 1024;

// A position in continuous coordinates: pixel x covers x to x + 1 and has its centre at x + 0.5,
// so 24 is the middle of the canvas.
struct Point {
  double x, y;
};

// A square of colour numbers that later shapes paint over, so the order of calls decides what is
// in front. Integer coordinates name whole pixels and include both ends; the double ones are
// continuous and a pixel is painted by where its centre lies. The shapes all write through Set,
// which clips them to the canvas.
class Canvas {
 public:
  // The pixels start at zero, which is Black, the background the host icons need.
  Canvas() = default;
  explicit Canvas(uint8_t background) { pixels_.fill(background); }
  // Points outside are dropped, so a figure may run over the edge. The test also has to precede
  // the cast, which would turn a negative index into a huge one.
  void Set(int x, int y, uint8_t c) {
    if (x >= 0 && x < Side && y >= 0 && y < Side) pixels_[static_cast<size_t>(y * Side + x)] = c;
  }
  // Both corners are included: (5, 37) to (42, 43) paints 38 by 7 pixels.
  void FillRect(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }
  // A one-pixel outline just inside the box that FillRect would paint for the same corners.
  void Rect(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int x = x0; x <= x1; ++x) Set(x, y0, c), Set(x, y1, c);
    for (int y = y0; y <= y1; ++y) Set(x0, y, c), Set(x1, y, c);
  }
  // Every pixel whose centre lies within the ellipse.
  void FillEllipse(double cx, double cy, double rx, double ry, uint8_t c) {
    for (int y = 0; y < Side; ++y) {
      for (int x = 0; x < Side; ++x) {
        // The offset is measured in radii, so neither radius may be zero.
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) Set(x, y, c);
      }
    }
  }
  void FillCircle(double cx, double cy, double r, uint8_t c) { FillEllipse(cx, cy, r, r, c); }
  // A line of the given width between two points.
  void Stroke(Point a, Point b, double width, uint8_t c) {
    const double r = width / 2;
    for (int y = 0; y < Side; ++y) {
      for (int x = 0; x < Side; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double vx = b.x - a.x, vy = b.y - a.y;
        const double len2 = vx * vx + vy * vy;
        // t is where the pixel's centre projects onto the segment, 0 at a and 1 at b. Clamping it
        // makes the distance below run to the nearest end for pixels beyond the segment, which
        // gives round ends. When both points coincide, t is 0 and the stroke is a disc. For
        // example, a stroke of width 1.2 from (3, 20.5) to (45, 20.5) paints row 20 alone, from
        // column 2 to 45, as the centres of the next rows are 1 away and the radius is 0.6.
        double t = len2 == 0 ? 0 : ((px - a.x) * vx + (py - a.y) * vy) / len2;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double dx = px - (a.x + t * vx), dy = py - (a.y + t * vy);
        if (dx * dx + dy * dy <= r * r) Set(x, y, c);
      }
    }
  }
  // Even-odd fill of a polygon, by pixel centres.
  void FillPolygon(const std::vector<Point>& p, uint8_t c) {
    for (int y = 0; y < Side; ++y) {
      for (int x = 0; x < Side; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        bool inside = false;
        // j is the corner before i, starting with the last one to close the outline. With no
        // corners j wraps round, but the loop body does not run.
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
          // Counts the edges crossed by a ray going right from the pixel's centre; an odd count is
          // inside. The first test skips edges that do not span the row, level ones included, so
          // the division is never by zero, and a corner is not counted twice. For the triangle (9,
          // 20), (39, 20), (24, 35), row 20 is cut at 9.5 and 38.5, which paints columns 9 to 37.
          if ((p[i].y > py) != (p[j].y > py) &&
              px < (p[j].x - p[i].x) * (py - p[i].y) / (p[j].y - p[i].y) + p[i].x) {
            inside = !inside;
          }
        }
        if (inside) Set(x, y, c);
      }
    }
  }
  // A pattern of '#' cells, each scale x scale pixels, from (x0, y0).
  void Pattern(int x0, int y0, int scale, const std::vector<std::string>& rows, uint8_t c) {
    // Cells other than '#' leave the pixels beneath as they are. The 1 is taken off because
    // FillRect includes its far corner: with scale 4 and x0 14, column 0 covers 14 to 17 and
    // column 1 starts at 18.
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t k = 0; k < rows[r].size(); ++k)
        if (rows[r][k] == '#')
          FillRect(x0 + static_cast<int>(k) * scale, y0 + static_cast<int>(r) * scale,
                   x0 + static_cast<int>(k + 1) * scale - 1,
                   y0 + static_cast<int>(r + 1) * scale - 1, c);
  }

  const std::array<uint8_t, Side * Side>& Pixels() const { return pixels_; }

 private:
  std::array<uint8_t, Side * Side> pixels_{};
};

Canvas Home() {
  Canvas c;
  // Painted before the roof, which then covers its lower part so that only the top stands out
  // above the slope.
  c.FillRect(31, 7, 36, 18, Red);
  c.FillPolygon({{2, 25}, {24, 4}, {46, 25}}, LightRed);
  c.FillRect(9, 24, 39, 43, LightGrey);
  c.FillRect(19, 30, 28, 43, Brown);
  c.Set(26, 37, Yellow);
  c.FillRect(31, 28, 36, 33, LightCyan);
  c.FillRect(12, 28, 16, 33, LightCyan);
  c.FillRect(2, 44, 45, 46, Green);
  return c;
}

Canvas Mail() {
  Canvas c;
  c.FillRect(3, 11, 44, 38, White);
  c.Stroke({3.5, 11.5}, {24, 28}, 2.2, DarkGrey);
  c.Stroke({44.5, 11.5}, {24, 28}, 2.2, DarkGrey);
  c.Stroke({3.5, 38.5}, {18, 24}, 1.4, LightGrey);
  c.Stroke({44.5, 38.5}, {30, 24}, 1.4, LightGrey);
  // The outline follows the strokes, so it stays unbroken where they start in the corners.
  c.Rect(3, 11, 44, 38, DarkGrey);
  c.FillRect(36, 14, 41, 19, LightRed);
  return c;
}

Canvas Files() {
  Canvas c;
  c.FillRect(4, 9, 19, 14, Brown);
  c.FillRect(4, 13, 43, 40, Brown);
  c.FillRect(9, 10, 39, 30, White);
  // Lines at rows 14, 18, 22 and 26; the yellow front painted next starts at row 20 and hides the
  // last two.
  for (int y = 14; y <= 26; y += 4) c.FillRect(12, y, 36, y, LightGrey);
  c.FillPolygon({{2, 20}, {46, 20}, {43, 41}, {5, 41}}, Yellow);
  c.Stroke({3, 20.5}, {45, 20.5}, 1.2, Brown);
  return c;
}

// The part Download and Upload share. It starts at row 37 while both arrows end at row 34, so two
// black rows keep them apart.
void Tray(Canvas& c) {
  c.FillRect(5, 37, 42, 43, LightGrey);
  c.FillRect(9, 37, 38, 39, DarkGrey);
}

Canvas Download() {
  Canvas c;
  Tray(c);
  c.FillRect(19, 3, 28, 20, LightGreen);
  c.FillPolygon({{9, 20}, {39, 20}, {24, 35}}, LightGreen);
  return c;
}

Canvas Upload() {
  Canvas c;
  Tray(c);
  // The head ends at row 17 and the shaft starts at row 18, so the two join without a gap.
  c.FillPolygon({{9, 18}, {39, 18}, {24, 3}}, LightRed);
  c.FillRect(19, 18, 28, 34, LightRed);
  return c;
}

Canvas Chat() {
  Canvas c;
  // The tail has the bubble's colour and reaches up into it, so the two merge into one figure.
  c.FillPolygon({{11, 26}, {22, 31}, {6, 44}}, LightCyan);
  c.FillEllipse(24, 19, 22, 15, LightCyan);
  for (double x : {14.0, 24.0, 34.0}) c.FillCircle(x, 19, 3, Blue);
  return c;
}

Canvas Help() {
  Canvas c;
  // The smaller disc on top leaves a lighter rim two pixels wide.
  c.FillCircle(24, 24, 22, LightBlue);
  c.FillCircle(24, 24, 20, Blue);
  c.Pattern(14, 9, 4, {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}, White);
  return c;
}

Canvas Logoff() {
  Canvas c;
  c.FillCircle(24, 26, 19, LightRed);
  // Black here means background: this disc turns the red one into a ring 5 pixels thick, the
  // rectangle below then cuts the ring open at the top, and the bar painted last stands in the
  // opening with 4 black columns on either side. The order matters.
  c.FillCircle(24, 26, 14, Black);
  c.FillRect(17, 2, 30, 24, Black);
  c.FillRect(21, 3, 26, 27, LightRed);
  return c;
}

Canvas News() {
  Canvas c;
  c.FillRect(5, 4, 42, 43, White);
  c.FillRect(9, 8, 38, 13, Black);
  c.FillRect(9, 17, 21, 28, LightBlue);
  for (int y = 17; y <= 27; y += 5) c.FillRect(24, y, 38, y + 1, DarkGrey);
  for (int y = 32; y <= 38; y += 3) c.FillRect(9, y, 38, y, LightGrey);
  c.Rect(5, 4, 42, 43, LightGrey);
  return c;
}

Canvas Games() {
  Canvas c;
  // The two rectangles form a square that lacks 3 by 3 pixels at each corner, and the four discs
  // of radius 3 round those corners off.
  c.FillRect(8, 5, 39, 42, White);
  c.FillRect(5, 8, 42, 39, White);
  c.FillCircle(8, 8, 3, White);
  c.FillCircle(39.5, 8, 3, White);
  c.FillCircle(8, 39.5, 3, White);
  c.FillCircle(39.5, 39.5, 3, White);
  for (auto [x, y] : {std::pair{14.0, 14.0}, {34.0, 14.0}, {14.0, 34.0}, {34.0, 34.0}}) {
    c.FillCircle(x, y, 3.6, Black);
  }
  c.FillCircle(24, 24, 3.6, LightRed);
  return c;
}

Canvas Users() {
  Canvas c;
  // The ellipses reach below row 47 and are cut off there, which leaves only the shoulders. The
  // right figure is painted first, so the left one stands in front.
  c.FillEllipse(33, 45, 12, 15, Green);
  c.FillCircle(33, 20, 7, Brown);
  c.FillEllipse(17, 47, 13, 16, LightBlue);
  c.FillCircle(17, 22, 8, Yellow);
  return c;
}

Canvas Search() {
  Canvas c;
  // The handle starts about 12.7 from the centre of the lens, inside its radius of 16, so the
  // discs painted next cover that end.
  c.Stroke({29, 29}, {43, 43}, 7, Brown);
  c.FillCircle(20, 20, 16, LightGrey);
  c.FillCircle(20, 20, 12, Cyan);
  c.FillEllipse(15, 15, 4, 3, LightCyan);
  return c;
}

Canvas Setup() {
  Canvas c;
  // Eight spokes 45 degrees apart. Each ends 19 from the centre and its round end adds 4, so it
  // reaches 23 and stays on the canvas. The disc of radius 15 covers the inner part and leaves the
  // rest as teeth.
  for (int k = 0; k < 8; ++k) {
    const double a = k * 3.14159265358979 / 4;
    c.Stroke({24, 24}, {24 + 19 * std::cos(a), 24 + 19 * std::sin(a)}, 8, LightGrey);
  }
  c.FillCircle(24, 24, 15, LightGrey);
  c.FillCircle(24, 24, 11, DarkGrey);
  c.FillCircle(24, 24, 6, Black);
  return c;
}

Canvas Yes() {
  Canvas c;
  // Both strokes meet at (19, 38), where their round ends make a smooth corner.
  c.Stroke({7, 26}, {19, 38}, 7, LightGreen);
  c.Stroke({19, 38}, {41, 9}, 7, LightGreen);
  return c;
}

Canvas No() {
  Canvas c;
  c.Stroke({10, 10}, {38, 38}, 7, LightRed);
  c.Stroke({38, 10}, {10, 38}, 7, LightRed);
  return c;
}

Canvas Back() {
  Canvas c;
  c.FillPolygon({{3, 24}, {23, 6}, {23, 42}}, LightBlue);
  // Starts in column 22, the last one of the arrow head, so that no gap shows between them; Next
  // overlaps in column 25 in the same way.
  c.FillRect(22, 17, 44, 30, LightBlue);
  return c;
}

Canvas Next() {
  Canvas c;
  c.FillPolygon({{45, 24}, {25, 6}, {25, 42}}, LightBlue);
  c.FillRect(3, 17, 25, 30, LightBlue);
  return c;
}

// The program's own icon: the terminal's screen, a host's picture on it, and the carrier lamp.
Canvas Application() {
  // Unlike the other drawings this one starts out Clear, so it can only be written by
  // WriteScaledPng.
  Canvas c(Clear);
  c.FillRect(2, 3, 45, 36, LightGrey);
  c.Rect(2, 3, 45, 36, DarkGrey);
  c.FillRect(6, 7, 41, 31, Blue);
  c.FillRect(9, 10, 26, 11, Yellow);
  c.FillRect(9, 14, 21, 15, White);
  c.FillRect(9, 18, 24, 19, White);
  c.FillCircle(34, 15, 4.5, LightRed);
  c.FillRect(29, 22, 38, 28, LightCyan);
  c.FillRect(9, 24, 19, 28, Green);
  c.FillPolygon(
      {{22, 20}, {22, 30}, {24.4, 27.6}, {26.2, 31}, {27.8, 30.2}, {26, 26.9}, {29.2, 26.9}},
      White);
  // Lies in the grey margin between the blue screen, which ends at row 31, and the frame at row
  // 36.
  c.FillRect(39, 33, 41, 34, LightGreen);
  c.FillRect(19, 37, 28, 40, DarkGrey);
  c.FillRect(9, 41, 38, 45, LightGrey);
  c.Rect(9, 41, 38, 45, DarkGrey);
  return c;
}

// Writes the canvas at its own size without transparency; false when libpng cannot write the file.
// Each pixel must be one of the sixteen colours, as its number goes straight into the palette.
bool WritePng(const std::filesystem::path& path, const Canvas& canvas) {
  std::vector<png_byte> rgb(Side * Side * 3);
  for (size_t i = 0; i < canvas.Pixels().size(); ++i) {
    const auto& p = kota::platform::DefaultPaletteTable[canvas.Pixels()[i]];
    rgb[i * 3 + 0] = kota::platform::Expand6(p.red);
    rgb[i * 3 + 1] = kota::platform::Expand6(p.green);
    rgb[i * 3 + 2] = kota::platform::Expand6(p.blue);
  }
  // libpng's simplified interface wants the structure zeroed and the version set before the call.
  // In the call, the row stride of 0 stands for tightly packed rows, and there is no colour map to
  // pass.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Side;
  image.height = Side;
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// The canvas scaled to size x size by nearest neighbour, with an alpha channel for Clear.
bool WriteScaledPng(const std::filesystem::path& path, const Canvas& canvas, int size) {
  const size_t side = static_cast<size_t>(size);
  std::vector<png_byte> rgba(side * side * 4);
  for (size_t y = 0; y < side; ++y) {
    for (size_t x = 0; x < side; ++x) {
      // Multiplying before dividing keeps the integer division from losing the position, and the
      // result stays below 48 as x and y are below side. At size 16, x = 5 reads column 15, so
      // every third pixel is used; at size 96, x = 94 and 95 both read column 47.
      const size_t from = (y * Side / side) * Side + x * Side / side;
      const uint8_t colour = canvas.Pixels()[from];
      png_byte* out = &rgba[(y * side + x) * 4];
      if (colour == Clear) continue;  // all zero: transparent
      const auto& p = kota::platform::DefaultPaletteTable[colour];
      out[0] = kota::platform::Expand6(p.red);
      out[1] = kota::platform::Expand6(p.green);
      out[2] = kota::platform::Expand6(p.blue);
      out[3] = 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Returns the exit status: 2 for a bad size, 1 when the file cannot be written, 0 when it is done.
int WriteApplicationIcon(const char* sizeText, const std::filesystem::path& path) {
  char* end = nullptr;
  const long size = std::strtol(sizeText, &end, 10);
  // The character at end shows whether text was left over, as in "48x". A number too large for
  // long comes back as the largest or smallest long and fails the range test. The upper limit also
  // keeps the pixel buffer to 4 MiB.
  if (*sizeText == '\0' || *end != '\0' || size < 1 || size > ApplicationSizeLimit) {
    std::fprintf(stderr, "kota-iconart: the size is a whole number from 1 to %d\n",
                 ApplicationSizeLimit);
    return 2;
  }
  if (!WriteScaledPng(path, Application(), static_cast<int>(size))) {
    std::fprintf(stderr, "kota-iconart: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--application")
    return WriteApplicationIcon(argv[2], argv[3]);
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: kota-iconart DIRECTORY\n       kota-iconart --application SIZE FILE\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // The error is not looked at here: when the directory cannot be made, the first WritePng fails
  // and reports the path.
  std::filesystem::create_directories(dir, ec);
  // Each name becomes a file name, "home" giving home.png, so a new icon needs a drawing function
  // and an entry here.
  const std::pair<const char*, Canvas (*)()> icons[] = {
      {"home", Home},     {"mail", Mail},   {"files", Files}, {"download", Download},
      {"upload", Upload}, {"chat", Chat},   {"help", Help},   {"logoff", Logoff},
      {"news", News},     {"games", Games}, {"users", Users}, {"search", Search},
      {"setup", Setup},   {"yes", Yes},     {"no", No},       {"back", Back},
      {"next", Next},
  };
  for (const auto& [name, draw] : icons) {
    const auto path = dir / (std::string(name) + ".png");
    // The first failure ends the run; images written before it stay in the directory.
    if (!WritePng(path, draw())) {
      std::fprintf(stderr, "kota-iconart: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
