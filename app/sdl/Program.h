#pragma once
#include "core/StartUp.h"
#include "platform/machine/Machine.h"

namespace kota::app {

// The program the window runs: the terminal.
inline constexpr void (*TerminalProgram)(platform::Machine&) = &kota::RunProgram;

}  // namespace kota::app
