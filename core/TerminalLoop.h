#pragma once
#include <string>

#include "core/Terminal.h"

namespace kota {

// The terminal's main loop, entered at its top. Returns only when control leaves it for good:
// Next::InitPortAndScreen (the configuration changed) or Next::Quit.
Next TerminalLoop(Terminal& term);

// The answer to the host's login request (byte 0xF8).
std::string LoginReply(const Terminal& term);

}  // namespace kota
