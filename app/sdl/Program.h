#pragma once
#include "platform/machine/Machine.h"
#include "terminal/StartUp.h"

namespace kota::app {

// The program the window runs: the terminal.
inline constexpr void (*TerminalProgram)(platform::Machine&) = &kota::RunProgram;

}  // namespace kota::app
