#pragma once

namespace kota {

struct UiContext;

// The exit status of the stop on an unbalanced hide or show.
inline constexpr int PointerStopStatus = 3;

// Take the mouse pointer off the screen and put it back. A hide while hidden, or a show while
// shown, stops the program with "STOP". Without a mouse both do nothing.
void HidePointer(UiContext& term);
void ShowPointer(UiContext& term);

// The marker: a 9x9 square centred on the pointer, kept on the screen.
inline constexpr int MarkerHalf = 4;
inline constexpr double PressHoldSeconds = 1.0;

// How a press under the marker ended.
enum class Press { Released = 1, Held = 2 };

// An inverted 9x9 square at the pointer until every button is up.
void ClickMarker(UiContext& term, int x, int y);
// The same, but gives up after a second of holding.
Press PressMarker(UiContext& term, int x, int y);

}  // namespace kota
