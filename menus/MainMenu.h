#pragma once
#include "core/Terminal.h"

namespace kota {

// The user's way to every local operation (F1 or both mouse buttons).
Next MainMenu(Terminal& term);

// The orderly end of the program: capture written, in-band download closed, port closed.
void QuitToDos(Terminal& term);

}  // namespace kota
