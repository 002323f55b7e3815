// The graphics macro language with arbitrary bytes: every string draws to its end without a
// crash, and leaves the display and the language in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/Bus.h"
#include "platform/devices/Speaker.h"
#include "platform/display/Display.h"
#include "platform/display/GraphicsMacro.h"

namespace {

using namespace kota::platform;

struct Machine {
  Bus bus;
  Speaker speaker{bus};
  Display display{bus, speaker};
  GraphicsMacro macro{display};
};

void Check(const Machine& m) {
  for (int y = 0; y < ScreenHeight; ++y) {
    const uint8_t* row = m.display.Row(y);
    for (int x = 0; x < ScreenWidth; ++x) {
      if (row[x] >= Colours) std::abort();
    }
  }
  for (const Rgb6& entry : m.display.Palette()) {
    if (entry.red > 63 || entry.green > 63 || entry.blue > 63) std::abort();
  }
  if (m.macro.Scale() < 1 || m.macro.Scale() > MaxMacroScale) std::abort();
  if (m.macro.Angle() < -MaxMacroDegrees || m.macro.Angle() > MaxMacroDegrees) std::abort();
  if (m.macro.Colour() < 0 || m.macro.Colour() >= Colours) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One machine for the whole run (its framebuffer is large), set back before every input.
  static Machine m;
  m.display.GraphicsMode();
  m.macro.Reset();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Twice, so that what the first string leaves set (scale, angle, colour, position) meets the
  // second.
  m.macro.Run(text);
  m.macro.Run(text);
  Check(m);
  return 0;
}
