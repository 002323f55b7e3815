/*
 * Asks the X server whether a window manager has announced itself, by reading a property of the
 * root window.
 */
#include "platform/sdl/WindowManager.h"

#include <SDL_syswm.h>

#if defined(KOTA_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kota::platform {

bool WindowManagerPresent(SDL_Window* window) {
#if defined(KOTA_X11) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs the version filled in beforehand, or it fails.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  // A window manager of today names its own check window on the root window.
  ::Display* display = info.info.x11.display;
  // True means look up only: None shows that no client has created the name, so the property
  // cannot exist.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  const bool named =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &items, &left, &data) == Success &&
      type == XA_WINDOW && items == 1;
  // The buffer is Xlib's and is released whether or not the property matched.
  if (data != nullptr) XFree(data);
  return named;
#else
  (void)window;
  return true;
#endif
}

}  // namespace kota::platform
