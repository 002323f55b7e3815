#include "ui/Pointer.h"

#include <algorithm>

#include "core/Terminal.h"
#include "platform/display/Geometry.h"

namespace kota {

namespace {

// The marker's top-left corner for a pointer position: the block lies on the screen.
void MarkerCorner(int x, int y, int& cx, int& cy) {
  cx = std::clamp(x - MarkerHalf, 0, platform::ScreenWidth - MarkerSize);
  cy = std::clamp(y - MarkerHalf, 0, platform::ScreenHeight - MarkerSize);
}

void ShowMarker(Terminal& term, int cx, int cy) {
  platform::Display& display = term.machine.display;
  HidePointer(term);
  display.SaveBlock(cx, cy, cx + MarkerSize - 1, cy + MarkerSize - 1, term.markerBlock);
  display.PutBlock(cx, cy, term.markerBlock, platform::PutMode::Invert);
}

void RemoveMarker(Terminal& term, int cx, int cy) {
  term.machine.display.PutBlock(cx, cy, term.markerBlock, platform::PutMode::Replace);
  ShowPointer(term);
}

}  // namespace

void HidePointer(Terminal& term) {
  if (!term.MousePresent) return;
  --term.pointerCount;
  term.machine.mouse.Hide();
  if (term.pointerCount != 0) term.machine.Stop("STOP", PointerStopStatus);
}

void ShowPointer(Terminal& term) {
  if (!term.MousePresent) return;
  ++term.pointerCount;
  term.machine.mouse.Show();
  if (term.pointerCount != 1) term.machine.Stop("STOP", PointerStopStatus);
}

void ClickMarker(Terminal& term, int x, int y) {
  int cx = 0, cy = 0;
  MarkerCorner(x, y, cx, cy);
  ShowMarker(term, cx, cy);
  // The driver is read whether or not it is there; without one it reports no button down.
  while (term.machine.mouse.Read().buttons != 0) {
  }
  RemoveMarker(term, cx, cy);
}

void PressMarker(Terminal& term, int x, int y, int& result) {
  result = 0;
  int cx = 0, cy = 0;
  MarkerCorner(x, y, cx, cy);
  ShowMarker(term, cx, cy);
  platform::Clock& clock = term.machine.clock;
  const double start = clock.Now();
  for (;;) {
    if (term.machine.mouse.Read().buttons == 0) {
      result = PressReleased;
      break;
    }
    // Across midnight the difference is negative and only a release ends the wait.
    if (clock.Now() - start >= PressHoldSeconds) {
      result = PressHeld;
      break;
    }
  }
  RemoveMarker(term, cx, cy);
}

}  // namespace kota
