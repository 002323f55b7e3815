#pragma once
#include <string_view>

#include "terminal/Terminal.h"

namespace kota {

// The banner, line by line.
inline constexpr std::string_view BannerTitle = "KOTA .30 alpha";
inline constexpr std::string_view BannerSubtitle = "Tessaline";
inline constexpr std::string_view BannerMouse = "Active Mouse Driver Detected!";
inline constexpr std::string_view BannerReady[] = {
    "KOTA Ready.",
    "Press [F1] or Both Mouse Buttons for Menu.",
    "Press Left Mouse Button to Make Selections.",
    "Press Right Mouse Button to simulate [ENTER].",
};
inline constexpr int BannerColour = 15;
// Below the first banner, on the row the host's scrolling text never reaches: how to call a
// host. It goes with the first dial or the first byte from a host, and is not shown again.
inline constexpr std::string_view BannerDialHint =
    "To call a host: [F1], then Dialing Directory, then [Enter] on the host's line.";
inline constexpr int BannerDialHintRow = 30;
inline constexpr int BannerDialHintColour = 7;

// What the banner says when a settings file could not be used or saved.
inline constexpr std::string_view SettingsDefaultsNotice = ": defaults in use.";

// The first half of start-up, run once: tables, settings files, mouse reset.
void StartUp(Terminal& term);
// The second half, run again after the configuration changed: port, screen, banner.
void InitPortAndScreen(Terminal& term);

// StartUp, then InitPortAndScreen and the TerminalLoop in turn until the user quits.
void RunTerminal(Terminal& term);

// The whole program on a machine: a Terminal, with the window's close registered as the
// user's quit, run by RunTerminal.
void RunProgram(platform::Machine& machine);
// The same, with what the command line set over kota.ini.
void RunProgramWith(platform::Machine& machine, const ExtraSettingsOverride& extraOverride);

}  // namespace kota
