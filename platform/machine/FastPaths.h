#pragma once
// The speed-driven entry points of the processor and of the lines, for the few places whose
// speed depends on them. Everyone else uses the plain interfaces (Cpu::In, Cpu::DisableInterrupts,
// Line::Receive); scripts/check-layers lets only the files named there include this header.
#include <cstdint>

#include "platform/machine/Cpu.h"
#include "platform/machine/Line.h"

namespace kota::platform {

// For the serial driver's receive path.
struct CpuFastPath {
  static bool InInline(Cpu& cpu, uint16_t port, uint8_t& value) {
    return cpu.InInline(port, value);
  }
  static void ClearInterruptFlag(Cpu& cpu) { cpu.ClearInterruptFlag(); }
  static void OutInterruptEnable(Cpu& cpu, uint16_t port, uint8_t value) {
    cpu.OutInterruptEnable(port, value);
  }
};

// For a line that hands over another line's bytes through that line's window, and for tests
// that take bytes as the UART does.
struct LineFastPath {
  static ReceiveWindow& Window(Line& line) { return line.Window(); }
  static bool Take(Line& line, uint8_t& byte) { return line.Take(byte); }
};

}  // namespace kota::platform
