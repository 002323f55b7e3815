#pragma once
#include "core/Terminal.h"

namespace kota {

// The first half of start-up, run once: tables, settings files, mouse reset.
void StartUp(Terminal& term);
// The second half, run again after the configuration changed: port, screen, banner.
void InitPortAndScreen(Terminal& term);

// Writes KOTA.CFG from the settings, replacing the file atomically. False when it could not be
// written (the settings still hold for this run).
bool SaveSettings(Terminal& term);

// The whole program on a machine: StartUp, then InitPortAndScreen and the TerminalLoop in turn
// until the user quits.
void RunProgram(platform::Machine& machine);

}  // namespace kota
