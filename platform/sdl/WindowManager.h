#pragma once
#include <SDL.h>

namespace kota::platform {

// Whether a window manager looks after the window, one that carries out a request for full
// screen. Without one (an X server on its own), SDL's request is never answered while SDL goes on
// as if it had been: the picture and the mouse would be placed for a size the window never got.
// True wherever the window system is not X11, which always has a compositor in charge.
bool WindowManagerPresent(SDL_Window* window);

}  // namespace kota::platform
