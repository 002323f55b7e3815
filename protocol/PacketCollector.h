#pragma once
#include <cstddef>

namespace kota {

struct Terminal;

// Full: the terminal loop's collection, every command is dispatched. Download: the background
// pump's, which takes only the two download commands and leaves anything else in the buffer.
enum class CollectMode { Full, Download };

// A packet is abandoned once the host has sent nothing for this long in its middle: far above
// a byte's time at the slowest line speed (about 8 ms at 1200 bits per second) and any pause a
// host makes within one packet, short enough that a broken packet does not hold the terminal
// for long. Measured by the clock, so it means the same on any machine.
inline constexpr double PacketIdleSeconds = 3.0;

// The longest packet text kept; the largest real packet, a "vdata" of the longest block, is
// half of it. A packet that grows beyond it is read on to its end byte and dropped whole.
inline constexpr size_t PacketTextLimit = 65536;

// Gathers one command packet from the receive buffer, called right after its start byte 1 was
// taken, and hands it to the CommandDispatcher. Returns when the packet has been dispatched or
// abandoned.
void CollectPacket(Terminal& term, CollectMode mode);

}  // namespace kota
