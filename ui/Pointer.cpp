#include "ui/Pointer.h"

#include <algorithm>

#include "platform/display/Geometry.h"
#include "ui/UiContext.h"

namespace kota {

namespace {

struct Corner {
  int x, y;
};

// The marker's top-left corner for a pointer position: the block lies on the screen.
Corner MarkerCorner(int x, int y) {
  return {std::clamp(x - MarkerHalf, 0, platform::ScreenWidth - MarkerSize),
          std::clamp(y - MarkerHalf, 0, platform::ScreenHeight - MarkerSize)};
}

void ShowMarker(UiContext& term, int cx, int cy) {
  platform::Display& display = term.machine.display;
  HidePointer(term);
  display.SaveBlock(cx, cy, cx + MarkerSize - 1, cy + MarkerSize - 1, term.markerBlock);
  display.PutBlock(cx, cy, term.markerBlock, platform::PutMode::Invert);
}

void RemoveMarker(UiContext& term, int cx, int cy) {
  term.machine.display.PutBlock(cx, cy, term.markerBlock, platform::PutMode::Replace);
  ShowPointer(term);
}

}  // namespace

void HidePointer(UiContext& term) {
  if (!term.mousePresent) return;
  --term.pointerCount;
  term.machine.mouse.Hide();
  if (term.pointerCount != 0) term.machine.Stop("STOP", PointerStopStatus);
}

void ShowPointer(UiContext& term) {
  if (!term.mousePresent) return;
  ++term.pointerCount;
  term.machine.mouse.Show();
  if (term.pointerCount != 1) term.machine.Stop("STOP", PointerStopStatus);
}

void ClickMarker(UiContext& term, int x, int y) {
  const auto [cx, cy] = MarkerCorner(x, y);
  ShowMarker(term, cx, cy);
  // The driver is read whether or not it is there; without one it reports no button down.
  while (term.machine.mouse.Read().buttons != 0) {
  }
  RemoveMarker(term, cx, cy);
}

Press PressMarker(UiContext& term, int x, int y) {
  const auto [cx, cy] = MarkerCorner(x, y);
  ShowMarker(term, cx, cy);
  platform::Clock& clock = term.machine.clock;
  const double start = clock.Now();
  Press result;
  for (;;) {
    if (term.machine.mouse.Read().buttons == 0) {
      result = Press::Released;
      break;
    }
    // Across midnight the difference is negative and only a release ends the wait.
    if (clock.Now() - start >= PressHoldSeconds) {
      result = Press::Held;
      break;
    }
  }
  RemoveMarker(term, cx, cy);
  return result;
}

}  // namespace kota
