#pragma once
#include <string_view>

#include "menus/MenuContext.h"

namespace kota {

// The main menu's list; its items and what each does are the table in MainMenu.cpp.
inline constexpr std::string_view MainMenuTitle = "KOTA Main Menu";
inline constexpr int MainMenuWidth = 24;

// The user's way to every local operation (F1 or both mouse buttons): shows the menu until an
// action leaves it, and says how: the top of the terminal loop, start-up's second half (after
// the configuration), or the end of the program.
Next MainMenu(MenuContext& term);

// The orderly end of the program: capture written, in-band download closed with what it
// holds, port closed (DTR stays as it is).
void QuitToDos(MenuContext& term);

// What ending the program asks while a call is up, from the menu or the window's close button.
inline constexpr std::string_view CloseQuestion = "Hang up and quit KOTA?";

// The end of the program with the call, if one is up, hung up (DTR dropped): QuitToDos.
void EndInOrder(MenuContext& term);

// The machine's quit handler. The window's close button with no call up, or a signal from the
// system, ends the program in order at once (true: the machine may be powered off). While a
// call is up a stray click must not drop it: the close asks "Hang up and quit KOTA?" there
// and then, over whatever is open, and No (the default) goes on where the program was (false).
bool QuitRequested(MenuContext& term, platform::QuitReason reason);

}  // namespace kota
