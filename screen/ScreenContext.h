#pragma once
// What the screen emulation works on: the machine, the port it answers on, its own state and
// what it keeps beside the screen. The layers above extend it, each by its own state, up to the
// Terminal that owns them all; a layer is handed its own context and sees nothing above it.
#include <string_view>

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

// Sends what a host gave the terminal to send back (a hot text's or an icon's key, the answer
// to its list box or question) only while a call is up. Without carrier the line leads to the
// modem's commands, where a host's text would be a dial, or a program run, that the user never
// typed.
inline void SendForHost(ScreenContext& term, std::string_view text) {
  if (term.serial.CarrierDetect()) term.serial.SendString(text);
}

}  // namespace kota
