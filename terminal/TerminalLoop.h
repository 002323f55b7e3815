#pragma once
#include <array>
#include <string>
#include <string_view>

#include "core/HostBytes.h"
#include "terminal/Terminal.h"

namespace kota {

// The indicators at the top-right corner: the carrier lamp's circle, and the activity pixel at
// its centre.
inline constexpr int LampX = 636;
inline constexpr int LampY = 4;
inline constexpr int LampRadius = 2;
inline constexpr int CarrierOnColour = 4;
inline constexpr int CarrierOffColour = 7;

// During a burst of received bytes, keyboard and mouse are looked at after this many.
inline constexpr int BurstLookEvery = 4;

// What the cursor keys send.
inline constexpr std::string_view CursorUpKeys = "\x1b[A";
inline constexpr std::string_view CursorDownKeys = "\x1b[B";
inline constexpr std::string_view CursorRightKeys = "\x1b[C";
inline constexpr std::string_view CursorLeftKeys = "\x1b[D";

// The terminal's main loop, entered at its top. Returns only when control leaves it for good:
// Next::InitPortAndScreen (the configuration changed) or Next::Quit.
Next TerminalLoop(Terminal& term);

// The answer to the host's login request (byte 0xF8): 0xCB, the user number, the password and
// the sum of their bytes modulo 256.
std::string LoginReply(const Terminal& term);

}  // namespace kota
