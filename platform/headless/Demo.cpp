#include "platform/headless/Demo.h"

#include <string>

#include "platform/machine/Machine.h"

namespace kota::platform {

namespace {
constexpr uint8_t EscKey = 27;
}  // namespace

void RunDemo(Machine& machine) {
  Display& d = machine.display;
  d.GraphicsMode();

  d.SetColour(15);
  d.PrintLine("KOTA - the emulated PC");
  d.PrintLine("");
  for (int colour = 9; colour <= 14; ++colour) {
    d.SetColour(colour);
    d.PrintLine("Text in colour " + std::to_string(colour));
  }
  d.SetColour(7);
  d.Locate(29, 1);
  d.Print("Press Esc to end.");

  // A fan of lines and a row of boxes.
  for (int i = 0; i < 8; ++i) d.Line(20, 440, 20 + i * 30, 240, 1 + i);
  d.Box(300, 40, 420, 120, 15);
  d.FilledBox(310, 50, 410, 110, 4);
  d.Box(440, 40, 620, 120, 11);

  // A circle filled up to its outline.
  d.Circle(360, 300, 80, 14);
  d.FloodFill(360, 300, 2, 14);

  // A house in the graphics macro language.
  machine.graphicsMacro.Run("BM500,380 C13 U60 E40 F40 D60 L80 BM+20,-10 C15 U20 R15 D20 L15");

  machine.musicMacro.Play("T160 O3 L8 C E G > C4 < G4 C2");

  machine.mouse.Reset();
  machine.mouse.Show();
  while (true) {
    const std::optional<Key> key = machine.keyboard.ReadKey();
    if (key && key->character == EscKey) return;
  }
}

}  // namespace kota::platform
