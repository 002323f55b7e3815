#include "protocol/BackgroundPump.h"

#include "core/HostBytes.h"
#include "protocol/PacketCollector.h"
#include "protocol/ProtocolContext.h"

namespace kota {

void BackgroundPump(ProtocolContext& term) {
  SerialPort& serial = term.serial;
  if (!serial.CarrierDetect() || term.download.size == 0) return;
  if (!serial.DataWaiting()) return;
  // Taking a byte is a reaction to what the host sent, as drawing it would be: the machine is
  // not idle while the pump still has bytes to take.
  term.machine.bus.Activity();
  // Anything but a packet start is lost: the dialog holds the screen.
  if (serial.ReadByte() != PacketStartByte) return;
  CollectPacket(term, CollectMode::Download);
}

void RegisterBackgroundPump(ProtocolContext& term) {
  // The dialogs call the hook with the context it was set on, which is this one.
  term.backgroundPumpHook = [](UiContext& ui) {
    BackgroundPump(static_cast<ProtocolContext&>(ui));
  };
}

}  // namespace kota
