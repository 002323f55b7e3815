#pragma once
// The menus' state, held by the Terminal for the whole run: data only.
#include <cstdint>

namespace kota {

// How a routine that "never returns" hands control on.
enum class Next { LoopTop, InitPortAndScreen, Quit };

struct MenuState {
  // The list dialog's position in the main menu and the configuration: entries scrolled out
  // above the first visible row, and the highlighted visible row. Set on each entry from the
  // terminal loop, kept while a menu shows itself again after an action.
  int top = 0;
  int row = 1;
  // Where the Baud list was highlighted when it was last opened (0 for its first entry).
  int baudListPosition = 0;
};

}  // namespace kota
