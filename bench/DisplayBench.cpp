// Speed of the display's hot paths: printing (with scrolling), flood fill, lines, circles,
// blocks and a macro drawing.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/base/Bus.h"
#include "platform/devices/Speaker.h"
#include "platform/display/Display.h"
#include "platform/display/GraphicsMacro.h"

namespace {

using kota::platform::Block;
using kota::platform::Bus;
using kota::platform::Display;
using kota::platform::GraphicsMacro;
using kota::platform::PutMode;
using kota::platform::Speaker;

// Member order matters: the speaker is built from the bus and the display from both. A benchmark
// builds its own set, so no pixels or cursor position carry over from another.
struct Machine {
  Bus bus;
  Speaker speaker{bus};
  Display display{bus, speaker};
};

// Characters per second, a new line after every 80 so that each line on row 29 scrolls.
void BM_PrintWithScrolling(benchmark::State& state) {
  Machine m;
  std::string line;
  // Runs from '!' (33) to 'p' (112), so the line holds printable characters only until the return
  // that makes it 81 bytes.
  for (int i = 0; i < 80; ++i) line += static_cast<char>('!' + i % 90);
  line += '\r';
  m.display.Locate(29, 1);
  for (auto _ : state) {
    m.display.Print(line);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_PrintWithScrolling);

// One character at a time, as the screen emulator prints.
void BM_PrintCharacter(benchmark::State& state) {
  Machine m;
  uint8_t c = 'A';
  for (auto _ : state) {
    m.display.PrintCharacter(c);
    // Steps through the 58 codes from 'A' to 'z' and back, so no control code ever moves the
    // cursor.
    c = c == 'z' ? 'A' : static_cast<uint8_t>(c + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintCharacter);

void BM_FloodFillScreen(benchmark::State& state) {
  Machine m;
  int colour = 1;
  for (auto _ : state) {
    m.display.FloodFill(320, 240, colour, 15);
    // Goes 1 to 14, then 14 % 14 + 1 = 1: never the 15 passed as the last argument, and never the
    // same colour twice running.
    colour = colour % 14 + 1;
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FloodFillScreen)->Unit(benchmark::kMicrosecond);

void BM_LineAcross(benchmark::State& state) {
  Machine m;
  int colour = 0;
  for (auto _ : state) {
    m.display.Line(0, 0, 639, 479, colour);
    colour = (colour + 1) & 15;
  }
}
BENCHMARK(BM_LineAcross);

void BM_LineHuge(benchmark::State& state) {
  Machine m;
  int colour = 0;
  for (auto _ : state) {
    // Each end fits a 32-bit int, but the spans, 4,000,000,000 across and 2,500,000,000 down, do
    // not. At x = 0 the line is at y = 250,000,000, so it misses the screen.
    m.display.Line(-2000000000, -1000000000, 2000000000, 1500000000, colour);
    colour = (colour + 1) & 15;
  }
}
BENCHMARK(BM_LineHuge);

void BM_Circle(benchmark::State& state) {
  Machine m;
  const int radius = static_cast<int>(state.range(0));
  int colour = 0;
  for (auto _ : state) {
    m.display.Circle(320, 240, radius, colour);
    colour = (colour + 1) & 15;
  }
}
// Radii 10 and 200 fit on the screen around (320, 240); the outlines of the other two lie wholly
// outside it.
BENCHMARK(BM_Circle)->Arg(10)->Arg(200)->Arg(30000)->Arg(2000000000);

// The standard and tall dialog panels' largest block.
void BM_SaveAndPutPanelBlock(benchmark::State& state) {
  Machine m;
  m.display.FilledBox(0, 0, 639, 479, 3);
  // Both corners count: 480 - 160 + 1 = 321 wide, 350 - 140 + 1 = 211 high. Allocated once,
  // outside the timed loop.
  Block block(321 * 211);
  for (auto _ : state) {
    m.display.SaveBlock(160, 140, 480, 350, block);
    m.display.PutBlock(160, 140, block, PutMode::Replace);
  }
  state.SetItemsProcessed(state.iterations() * 321 * 211);
}
BENCHMARK(BM_SaveAndPutPanelBlock);

void BM_DrawString(benchmark::State& state) {
  Machine m;
  GraphicsMacro macro(m.display);
  const std::string house =
      "BM300,300 C14 U60 E30 F30 D60 L60 BM+10,-10 C4 U20 R15 D20 L15 BM+30,0 C11 U25 R12 D25 "
      "NL12 TA30 BM320,200 C10 R40 TA0 BM310,280 P9,11";
  for (auto _ : state) {
    // The clear is timed with the drawing, but the byte rate counts only the macro's text.
    m.display.ClearScreen();
    macro.Run(house);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(house.size()));
}
BENCHMARK(BM_DrawString);

}  // namespace

BENCHMARK_MAIN();
