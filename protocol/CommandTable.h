#pragma once

namespace kota {

struct ProtocolContext;

// Loads the argument counts and names of the host's commands from the program's built-in data
// text into term.commandTable. Called once by start-up.
void LoadCommandTable(ProtocolContext& term);

}  // namespace kota
