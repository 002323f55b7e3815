#pragma once

namespace kota {

struct ProtocolContext;

// Keeps an in-band download going while a dialog waits for the user: takes one "vhdr" or
// "vdata" packet from the receive buffer, or drops at most two bytes of anything else. Does
// nothing without carrier or without an open download.
void BackgroundPump(ProtocolContext& term);

// Makes term.BackgroundPump() run the pump; called once by start-up.
void RegisterBackgroundPump(ProtocolContext& term);

}  // namespace kota
