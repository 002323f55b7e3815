#pragma once
#include <cstddef>

#include "core/ProtocolState.h"

namespace kota {

struct ProtocolContext;

// Full: the terminal loop's collection, every command is dispatched. Download: the background
// pump's, which takes only the two download commands and leaves anything else in the buffer.
enum class CollectMode { Full, Download };

// A packet is abandoned once the host has sent nothing for this long in its middle: far above
// a byte's time at the slowest line speed (about 8 ms at 1200 bits per second) and any pause a
// host makes within one packet, short enough that a broken packet does not hold the terminal
// for long. Measured by the clock, so it means the same on any machine.
inline constexpr double PacketIdleSeconds = 3.0;

// Gathers one command packet from the receive buffer, called right after its start byte 1 was
// taken, and hands it to the CommandDispatcher. Returns when the packet has been dispatched or
// abandoned.
void CollectPacket(ProtocolContext& term, CollectMode mode);

}  // namespace kota
