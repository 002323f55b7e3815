#pragma once

namespace kota {

struct Terminal;

// Take the mouse pointer off the screen and put it back. A hide while hidden, or a show while
// shown, stops the program with "STOP".
void HidePointer(Terminal& term);
void ShowPointer(Terminal& term);

// An inverted 9x9 square at the pointer until every button is up.
void ClickMarker(Terminal& term, int x, int y);
// The same, but gives up after a second of holding: result 1 when released, 2 when held.
void PressMarker(Terminal& term, int x, int y, int& result);

}  // namespace kota
