#pragma once
// What the screen emulation works on: the machine, the port it answers on, its own state and
// what it keeps beside the screen. The layers above extend it, each by its own state, up to the
// Terminal that owns them all; a layer is handed its own context and sees nothing above it.
#include "core/ProtocolState.h"
#include "core/ScreenState.h"
#include "platform/machine/Machine.h"
#include "serial/SerialPort.h"

namespace kota {

struct ScreenContext {
  explicit ScreenContext(platform::Machine& m);
  ScreenContext(const ScreenContext&) = delete;
  ScreenContext& operator=(const ScreenContext&) = delete;

  platform::Machine& machine;
  SerialPort serial;
  EmulatorState emulator;
  TextSpotTable textSpots;
  // The host's icons on the screen, cleared with it.
  IconSpotTable iconSpots;
  CaptureFile capture;
};

}  // namespace kota
